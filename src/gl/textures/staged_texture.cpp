// Staged sub-image updates: queueing, cancelling and the per-frame send.
#include "gl/textures/staged_texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "gl/device/gl_device.h"

namespace kel {

// Delays small texture updates by copying their bytes into mapped batches and issuing the GL
// writes from OnFrame. An update first cancels a waiting region with the same rectangle, then
// either goes to GL directly or through Queue into a batch opened this frame. OnFrame unmaps and
// fences new batches, then sends the ready ones from the front of the list. `pendingByRectangle_`
// points into the batches that `batches` owns, so the two must change together.
StagedTexture::StagedTexture() : GlResource(1) {
    target = GL_TEXTURE_2D;
}

StagedTexture::~StagedTexture() {
    StagedTexture::Destroy();
}

void StagedTexture::Destroy() {
    // Unsent regions are dropped with their batches.
    batches.clear();
    // The entries point into the batches just freed, so none may stay behind for CancelSame to
    // follow.
    pendingByRectangle_.clear();
    Texture::Destroy();
}

bool StagedTexture::RectangleKey(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t& key) {
    // Staged regions are at most kMaxStagedSide a side; positions stay below
    // 2^16 in any texture GL makes.
    if (w > kMaxStagedSide || h > kMaxStagedSide || x > 0xFFFF || y > 0xFFFF || level > 31) return false;
    // From the low end: 11 bits of height, 11 of width, 16 of y, 16 of x, 5 of level. A side of
    // 1024 needs the eleventh bit. No field overlaps the next, so different rectangles never share
    // a key.
    key = uint64_t{level} << 54 | uint64_t{x} << 38 | uint64_t{y} << 22 | uint64_t{w} << 11 | h;
    return true;
}

// Only an exact match of level, position and size is cancelled, not an overlap. The region stays
// in its batch with its bytes, because OnFrame finds the later regions by adding up the sizes
// before them.
void StagedTexture::CancelSame(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    uint64_t key;
    if (!RectangleKey(level, x, y, w, h, key)) return;
    auto it = pendingByRectangle_.find(key);
    if (it == pendingByRectangle_.end()) return;
    it->second.batch->requests[it->second.index].pending = false;
    pendingByRectangle_.erase(it);
}

void StagedTexture::UpdateSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t f,
                                   const void* bytes, bool immediate) {
    const GlDevice* device = GlDevice::Get();
    const bool canStage = device != nullptr && device->hasPixelBufferObjects2;
    const bool eligible = w <= kMaxStagedSide && h <= kMaxStagedSide && !immediate;
    // Done before the direct path as well: an older queued copy would otherwise be sent some
    // frames later and overwrite these newer bytes.
    if (!batches.empty()) CancelSame(level, x, y, w, h);
    if (!canStage || !eligible) {
        Texture2D::UpdateSubImage(level, x, y, w, h, f, bytes);
        return;
    }
    const uint32_t size = TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), f);
    uint32_t minimum = size;
    if (f >= 1 && f < TextureFormat::kCount) {
        const uint32_t bytesPerPixel = TextureFormat::GlFormatOf(f).bitsPerPixel / 8;
        // With 32 bits per pixel this is 4 * 262144 = 1048576 bytes, so many small updates share a
        // batch. Below 8 bits per pixel the product is 0 and the size itself stands.
        minimum = std::max(size, bytesPerPixel * 262144u);
    }
    Queue(level, x, y, w, h, f, bytes, size, minimum);
}

void StagedTexture::WriteTexelBlock(uint32_t x, uint32_t y, const void* texels, bool immediate) {
    const GlDevice* device = GlDevice::Get();
    const bool canStage = device != nullptr && device->hasPixelBufferObjects2;
    if (!batches.empty()) CancelSame(0, x, y, 3, 3);
    if (!canStage || immediate) {
        Texture2D::UpdateSubImage(0, x, y, 3, 3, TextureFormat::RGBA8, texels);
        return;
    }
    // Nine texels of 4 bytes make 36; 1048576 bytes have room for 29127 such blocks.
    Queue(0, x, y, 3, 3, TextureFormat::RGBA8, texels, 36, kTexelBlockBatchBytes);
}

void StagedTexture::Queue(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t f,
                          const void* bytes, uint32_t size, uint32_t minimumBatch) {
    StagingBatch* batch = nullptr;
    // Only a batch made this frame is still mapped and open.
    for (auto& b : batches)
        if (b->framesLeft == frameDelay && b->Usable() && b->capacityRequested >= b->usedBytes + size) {
            batch = b.get();
            break;
        }
    if (batch == nullptr) {
        auto made = std::make_unique<StagingBatch>(frameDelay, minimumBatch);
        if (!made->Usable()) {
            // No mapped memory to copy into: the update goes to GL now.
            Texture2D::UpdateSubImage(level, x, y, w, h, f, bytes);
            return;
        }
        // The batch lives on the heap, so this pointer, also kept in `pendingByRectangle_`, stays
        // valid when the owner moves into the list.
        batch = made.get();
        batches.push_back(std::move(made));
    }
    batch->requests.push_back(StagedRegion{x, y, w, h, level, true});
    uint64_t key;
    if (RectangleKey(level, x, y, w, h, key)) pendingByRectangle_[key] = PendingAt{batch, batch->requests.size() - 1};
    // Bytes lie back to back in the order of `requests`. No offset is stored: OnFrame works it out
    // from `desc.format`, so `f` must give the same sizes.
    std::memcpy(batch->mappedBytes + batch->usedBytes, bytes, size);
    batch->usedBytes += size;
}

bool StagedTexture::HasUnsentIn(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t shift) const {
    if (x1 <= x0 || y1 <= y0) return false;
    for (const auto& batch : batches)
        for (const StagedRegion& r : batch->requests) {
            if (!r.pending) continue;
            const uint32_t s = r.level + shift;
            if (s >= 32) continue;
            // The ends are made inclusive before shifting. For [0, 8) and s = 1 the columns are 0
            // to 3, so a region at x = 4 is not met.
            const uint32_t ax0 = x0 >> s, ay0 = y0 >> s, ax1 = (x1 - 1) >> s, ay1 = (y1 - 1) >> s;
            if (r.x <= ax1 && ax0 < r.x + r.width && r.y <= ay1 && ay0 < r.y + r.height) return true;
        }
    return false;
}

void StagedTexture::OnFrame() {
    if (Name() == 0) return;
    const bool sync = GlDevice::Get()->hasSyncObjects;
    for (auto& batch : batches) {
        --batch->framesLeft;
        // True on the first pass after the batch was filled. The buffer must be unmapped before GL
        // reads from it, and the cleared pointer keeps Queue from choosing it again.
        if (batch->buffer.mapped != 0) {
            batch->buffer.Unmap(GL_PIXEL_UNPACK_BUFFER);
            batch->mappedBytes = nullptr;
            if (sync) batch->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        if (batch->fence != nullptr) {
            GLint status = 0;
            glGetSynciv(batch->fence, GL_SYNC_STATUS, 1, nullptr, &status);
            if (status == GL_SIGNALED) {
                glDeleteSync(batch->fence);
                batch->fence = nullptr;
            } else if (batch->framesLeft < -60) {
                // Long overdue: push the command stream along once more.
                glClientWaitSync(batch->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
            }
        }
    }
    // Oldest first, and never past a batch that is not ready. The texture is
    // bound once for everything sent this frame: rebinding it around every
    // region cost more than the regions' own copies.
    bool bound = false, widened = false;
    while (!batches.empty()) {
        StagingBatch& batch = *batches.front();
        // With a delay of 4 a batch counts 3, 2, 1, 0 and can go on its fourth pass, if its fence
        // has signalled by then.
        if (batch.framesLeft > 0 || batch.fence != nullptr) break;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, batch.buffer.name);
        uintptr_t offset = 0;
        for (const StagedRegion& r : batch.requests) {
            if (r.pending) {
                if (!bound) Bind();
                bound = true;
                if (!widened && PastLevelLimit(r.level)) {
                    // The level must be reachable while it is written.
                    SetMaxLevel(levelCount);
                    widened = true;
                }
                WriteBoundSubImage(r.level, r.x, r.y, r.width, r.height, desc.format,
                                   reinterpret_cast<const void*>(offset));
                uint64_t key;
                if (RectangleKey(r.level, r.x, r.y, r.width, r.height, key)) pendingByRectangle_.erase(key);
            }
            // Cancelled regions count too: after a cancelled 3 x 3 RGBA8 block the next region
            // still starts 36 bytes further on.
            offset += TextureFormat::ByteSize(static_cast<int32_t>(r.width), static_cast<int32_t>(r.height), desc.format);
        }
        // While a buffer is bound here, GL takes upload pointers as offsets into it, which would
        // break later uploads from plain memory.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        batches.pop_front();
    }
    if (bound) EndBoundWrites(widened);
}

}  // namespace kel
