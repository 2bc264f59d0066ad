// The read-back ring: copies, fences, ageing and reading a finished slot.
#include "gl/textures/texture_readback.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture.h"

namespace kel {

// Brings rendered images back to the CPU through a ring of slots, in one of three modes chosen by
// Init: mapped textures, pixel-pack buffers, or plain reads of a target. Outside the mapped mode,
// Start stamps the write slot with a fence or a countdown; it turns the ring in every mode. Poll
// ages the stamps and ReadSlot obeys them, while Read takes the current read slot without asking.
// Init comes first and leaves the targets empty, so they must be set before use. Pixels handed out
// stay the ring's property.
TextureReadback::~TextureReadback() {
    // Unmapping needs the texture names held by the targets, so it comes before they are cleared.
    UnmapSlots();
    const GlDevice* device = GlDevice::Get();
    // A fence of an earlier context is no sync of this one.
    for (GLsync& fence : fences)
        if (fence != nullptr && device != nullptr && device->hasSyncObjects && glIsSync(fence))
            glDeleteSync(fence);
    fences.clear();
    delays.clear();
    packBuffers.Resize(0);
    targets.clear();
}

void TextureReadback::Init(int32_t slots, int32_t imageWidth, int32_t imageHeight, uint32_t pixelFormat) {
    const GlDevice& device = *GlDevice::Get();
    slotCount = std::max(slots, 1);
    width = imageWidth;
    height = imageHeight;
    format = pixelFormat;
    // Bits become bytes before the multiplication: 640 x 480 in RGBA8 is 307,200 x 4 = 1,228,800
    // bytes. An unknown format gives 0, which ReadSlot takes as nothing to read.
    imageBytes =
        format >= 1 && format < TextureFormat::kCount
            ? static_cast<uint32_t>(width * height) * (TextureFormat::GlFormatOf(format).bitsPerPixel / 8)
            : 0;
    writeSlot = 0;
    // The read slot runs one ahead of the write slot, so it names the oldest copy, made slotCount
    // - 1 Starts ago. With a single slot both are 0.
    readSlot = slotCount > 1 ? 1 : 0;
    const auto n = static_cast<size_t>(slotCount);
    if (device.hasIntelMapTexture) {
        mode = Mode::Mapped;
        targets.assign(n, SharedRef<RenderTarget>());
        packBuffers.Resize(static_cast<uint32_t>(n));
        mappedPointers.assign(n, 0);
    } else if (device.hasPixelBufferObjects) {
        mode = Mode::PixelPack;
        // One target serves the whole ring in this mode: the slots are the buffers, and Start
        // copies the same target into the next of them.
        targets.assign(1, SharedRef<RenderTarget>());
        packBuffers.Resize(static_cast<uint32_t>(n));
        // An unknown format has nothing to copy: no zero-sized stores.
        for (uint32_t i = 0; i < packBuffers.Count() && imageBytes != 0; ++i)
            packBuffers[i].Create(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_DYNAMIC_READ, imageBytes, 0,
                                  nullptr);
    } else {
        mode = Mode::Plain;
        targets.assign(n, SharedRef<RenderTarget>());
        cpuCopy.assign(imageBytes, 0);
    }
    fences.assign(n, nullptr);
    delays.assign(n, 0);
}

void TextureReadback::Start(GlContext& context) {
    const GlDevice& device = *GlDevice::Get();
    if (mode == Mode::PixelPack) {
        RenderTarget& source = *targets[0];
        const TextureFormatRow row = TextureFormat::GlFormatOf(format);
        // While a pack buffer is bound, the null pointer given to glGetTexImage means offset 0 in
        // that buffer, so the pixels land there and not in CPU memory.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers[static_cast<uint32_t>(writeSlot)].name);
        Gl().BindTexture(GL_TEXTURE_2D, source.colourTextures[0]->Name());
        glGetTexImage(GL_TEXTURE_2D, 0, row.pixelFormat, row.pixelType, nullptr);
        context.RebindActiveTexture();
        // Left bound, the buffer would make later reads into CPU memory treat their pointer as a
        // buffer offset.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // The copy holds the image now; a ring draws the next frame afresh.
        if (slotCount > 1) source.Invalidate();
        context.ResetVertexArray();
    }
    // Mapped slots get no stamp: their fences stay null and their delays never rise above 0, so
    // SlotReady accepts them at once.
    if (mode != Mode::Mapped) {
        const auto slot = static_cast<size_t>(writeSlot);
        if (device.hasSyncObjects) {
            // The ring can come round before Poll has retired the old fence; overwriting the
            // handle without deleting it would leak the sync object.
            if (fences[slot] != nullptr) glDeleteSync(fences[slot]);
            fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            delays[slot] = 60;
        } else {
            delays[slot] = 4;
        }
    }
    // With three slots, the read and write slots go 1 and 0, then 2 and 1, then 0 and 2, then 1
    // and 0 again.
    readSlot = (readSlot + 1) % slotCount;
    writeSlot = (writeSlot + 1) % slotCount;
}

void TextureReadback::Poll() {
    const GlDevice* device = GlDevice::Get();
    const bool intel = device != nullptr && device->hasIntelMapTexture;
    for (size_t i = 0; i < fences.size(); ++i) {
        // Without a fence the delay is a plain countdown: a slot stamped 4 falls to 3, 2, 1 and 0,
        // and is ready after the fourth Poll. Idle slots sink below 0 and still count as ready.
        if (fences[i] == nullptr) {
            --delays[i];
            continue;
        }
        if (device == nullptr || !device->hasSyncObjects) {
            delays[i] = intel ? -1 : 3;
            continue;
        }
        GLint status = 0;
        // This only queries the status, unlike glClientWaitSync, so a pending copy does not hold
        // up the caller.
        glGetSynciv(fences[i], GL_SYNC_STATUS, 1, nullptr, &status);
        if (status != GL_SIGNALED) {
            --delays[i];
            continue;
        }
        glDeleteSync(fences[i]);
        fences[i] = nullptr;
        // As if the wait had been the unfenced four frames, this one counted.
        delays[i] = intel ? -1 : 3;
    }
}

bool TextureReadback::SlotReady(int32_t slot) const {
    if (slot < 0 || slot >= slotCount) return false;
    const auto i = static_cast<size_t>(slot);
    // The delay alone is not enough: a fence pending for 60 Polls has counted down to 0 with its
    // copy unfinished. A slot never started passes too, since Init leaves a null fence and a delay
    // of 0.
    return fences[i] == nullptr && delays[i] <= 0;
}

// Copies a ready slot into cpuCopy and returns that. All slots share this one copy, so the next
// ReadSlot or plain Read overwrites it. Null means the slot is not ready, the image size is 0, the
// map failed or the target is missing.
const uint8_t* TextureReadback::ReadSlot(int32_t slot) {
    if (!SlotReady(slot) || imageBytes == 0) return nullptr;
    const auto i = static_cast<size_t>(slot);
    cpuCopy.resize(imageBytes);
    if (mode == Mode::PixelPack) {
        GpuBuffer& buffer = packBuffers[static_cast<uint32_t>(i)];
        const uint8_t* p =
            buffer.MapRange(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_DYNAMIC_READ, kMapRead, 0, imageBytes)
                .pointer;
        if (p == nullptr) return nullptr;
        std::memcpy(cpuCopy.data(), p, imageBytes);
        // The pixels are already copied, and Start will write into this buffer again, which GL
        // refuses while it is mapped this way.
        buffer.Unmap(GL_PIXEL_PACK_BUFFER);
        return cpuCopy.data();
    }
    const SharedRef<RenderTarget>& source = targets[i];
    if (!source || source->colourTextures.Empty()) return nullptr;
    const TextureFormatRow row = TextureFormat::GlFormatOf(format);
    glBindTexture(GL_TEXTURE_2D, source->colourTextures[0]->Name());
    glGetTexImage(GL_TEXTURE_2D, 0, row.pixelFormat, row.pixelType, cpuCopy.data());
    if (GlDevice* device = GlDevice::Get(); device != nullptr && device->mainContext)
        device->mainContext->RebindActiveTexture();
    return cpuCopy.data();
}

RenderTarget* TextureReadback::CurrentTarget() const {
    const int32_t slot = CurrentSlot();
    if (slot < 0 || slot >= static_cast<int32_t>(targets.size())) return nullptr;
    RenderTarget* target = targets[static_cast<size_t>(slot)].Get();
    if (target == nullptr || target->framebuffer == 0 || target->colourTextures.Empty()) return nullptr;
    return target;
}

// Fills in the sizes even when no pixels can be had, so a caller has to test the data pointer.
// SlotReady is not consulted.
void TextureReadback::Read(ReadbackView& out, GlContext&) {
    const bool known = format >= 1 && format < TextureFormat::kCount;
    const uint32_t pixelBytes = known ? TextureFormat::GlFormatOf(format).bitsPerPixel / 8 : 0;
    out.format = format;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
    out.byteSize = imageBytes;
    out.source = this;
    out.rowPitch = out.rowPitch2 = out.width * pixelBytes;
    out.data = nullptr;
    out.mappedSlot = -1;
    const auto slot = static_cast<size_t>(readSlot);
    if (mode == Mode::Mapped) {
        out.data =
            slot < mappedPointers.size() ? reinterpret_cast<const uint8_t*>(mappedPointers[slot]) : nullptr;
        // The slot number stays -1 here, so Release leaves the mapping alone; it lasts until
        // UnmapSlots.
        return;
    }
    if (mode == Mode::PixelPack) {
        if (slot >= packBuffers.Count() || imageBytes == 0) return;
        GpuBuffer& buffer = packBuffers[static_cast<uint32_t>(slot)];
        out.data =
            buffer.MapRange(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_DYNAMIC_READ, kMapRead, 0, imageBytes)
                .pointer;
        // Set only after a successful map, as it tells Release which buffer to unmap.
        if (out.data != nullptr) out.mappedSlot = readSlot;
        return;
    }
    if (slot >= targets.size() || !targets[slot] || imageBytes == 0 || !known) return;
    // Bound and put back behind the state cache's back: it never saw the change.
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets[slot]->framebuffer);
    const TextureFormatRow row = TextureFormat::GlFormatOf(format);
    cpuCopy.resize(imageBytes);
    // Rows packed without padding, as imageBytes counts them; the alignment
    // every other read of the frame relies on is put back afterwards.
    GLint alignment = 1;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, row.pixelFormat, row.pixelType, cpuCopy.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    out.data = cpuCopy.data();
}

// All or nothing: one target that is missing or cannot be mapped undoes the mappings made so far
// and returns false. The other modes have nothing to map and return true.
bool TextureReadback::MapSlots() {
    if (mode != Mode::Mapped) return true;
    mappedPointers.assign(targets.size(), 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        const RenderTarget* target = targets[i].Get();
        void* pixels = nullptr;
        if (glMapTexture2DINTEL != nullptr && target != nullptr && !target->colourTextures.Empty()) {
            GLint stride = 0;
            GLenum layout = 0;
            pixels = glMapTexture2DINTEL(target->colourTextures[0]->Name(), 0, GL_MAP_READ_BIT, &stride, &layout);
        }
        if (pixels == nullptr) {
            UnmapSlots();
            return false;
        }
        mappedPointers[i] = reinterpret_cast<uint64_t>(pixels);
    }
    return true;
}

// Zeroed entries are skipped, so a repeated call does nothing. It has to run while the targets
// still hold their textures.
void TextureReadback::UnmapSlots() {
    for (size_t i = 0; i < mappedPointers.size(); ++i) {
        if (mappedPointers[i] == 0) continue;
        const RenderTarget* target = i < targets.size() ? targets[i].Get() : nullptr;
        if (glUnmapTexture2DINTEL != nullptr && target != nullptr && !target->colourTextures.Empty())
            glUnmapTexture2DINTEL(target->colourTextures[0]->Name(), 0);
        mappedPointers[i] = 0;
    }
}

void TextureReadback::ReleaseTargets() {
    UnmapSlots();
    // The handles are emptied but the vector keeps its length, so slot indexes stay in range and
    // the slots can be given new targets.
    for (SharedRef<RenderTarget>& target : targets) target.Reset();
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->hasSyncObjects) return;
    for (GLsync& fence : fences) {
        if (fence != nullptr && glIsSync(fence)) glDeleteSync(fence);
        // With the fence gone, SlotReady goes by the delay alone.
        fence = nullptr;
    }
}

// The buffer is reached through the source, so the view must be released while its TextureReadback
// still exists.
void ReadbackView::Release() {
    if (source != nullptr && mappedSlot >= 0 &&
        static_cast<uint32_t>(mappedSlot) < source->packBuffers.Count())
        source->packBuffers[static_cast<uint32_t>(mappedSlot)].Unmap(GL_PIXEL_PACK_BUFFER);
    if (ownsData != 0) delete[] data;
    *this = ReadbackView{};
}

}  // namespace kel
