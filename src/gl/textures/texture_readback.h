// Asynchronous read-back of a render target's pixels through a small ring of
// slots: each frame the owner draws into the current slot's target, Start
// copies it into that slot's pixel-pack buffer (or, with mappable textures,
// leaves it in the texture) and fences it; a slot is read frames later, once
// its fence has signalled and its delay ran out. Nothing waits for the GPU.
// Main GL thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"

typedef struct __GLsync* GLsync;

namespace kel {

class GlContext;
class TextureReadback;

// One finished transfer as memory: rows from the bottom up as GL gives them.
// Release it on the thread that read it (it unmaps a pixel-pack buffer).
struct ReadbackView {
    const uint8_t* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t rowPitch2 = 0;
    uint8_t ownsData = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t byteSize = 0;
    TextureReadback* source = nullptr;
    // Mapped pixel-pack buffer to unmap, when the read mapped one.
    int32_t mappedSlot = -1;

    void Release();
};

class TextureReadback : public PerFrameGlResource {
public:
    enum class Mode { Mapped, PixelPack, Plain };

    TextureReadback() = default;
    ~TextureReadback() override;

    // Chooses the mode from the device and builds the slot arrays; the owner
    // then fills `targets` (one entry with pixel-pack buffers, else one a slot).
    void Init(int32_t slots, int32_t imageWidth, int32_t imageHeight, uint32_t pixelFormat);
    // Copies the current slot's image and moves the ring on.
    void Start(GlContext& context);
    // Once a frame: counts the slots' delays down and retires signalled fences.
    void Poll();
    void OnFrame() override { Poll(); }

    // The slot's copy is complete and its delay has run out.
    bool SlotReady(int32_t slot) const;
    // The slot's pixels (`imageBytes` of them), or null when it is not ready.
    // Pixel-pack mode reads the slot's buffer; the other modes read the
    // slot's texture.
    const uint8_t* ReadSlot(int32_t slot);

    // The slot the next capture draws into: slot 0 with pixel-pack buffers
    // (only the buffers rotate), else the write slot.
    int32_t CurrentSlot() const { return mode == Mode::PixelPack ? 0 : writeSlot; }
    // Its render target, when it still has attachments.
    RenderTarget* CurrentTarget() const;
    // The oldest slot as a view. No wait and no failure result: a failed map
    // leaves the data null, which the caller tests.
    void Read(ReadbackView& out, GlContext& context);
    // Drops every slot's target and deletes pending fences; the arrays stay.
    void ReleaseTargets();
    // With mappable textures, once the owner has filled `targets`: maps each
    // slot's texture for reading and keeps the pointers that Read hands
    // out. False, with nothing left mapped, when a slot cannot be mapped.
    // The other modes have nothing to map.
    bool MapSlots();
    // Lets go of the mapped textures, before their targets are given back.
    void UnmapSlots();

    Mode mode = Mode::Plain;
    std::vector<SharedRef<RenderTarget>> targets;
    std::vector<uint8_t> cpuCopy;
    std::vector<uint64_t> mappedPointers;
    uint32_t format = 0;
    int32_t readSlot = 0;
    int32_t writeSlot = 0;
    int32_t slotCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t imageBytes = 0;
    GpuBufferArray packBuffers;
    std::vector<GLsync> fences;
    std::vector<int32_t> delays;
};

}  // namespace kel
