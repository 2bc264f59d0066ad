// The per-object render state of the renderer (its GL sync objects and
// streamed buffers). It keeps the two feature sets and flag bits it is made
// with; no terrain render state makes a sync object, so Release hands the
// renderer nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "gl/textures/texture_readback.h"
#include "shader/shader_feature_names.h"

namespace kel {

class Renderer;

// The free read-backs an environment capture takes its next one from.
struct ReadbackFreeList {
    std::vector<SharedRef<TextureReadback>> free;
};

// Main thread only.
class FencedBufferSet {
public:
    FencedBufferSet() = default;
    FencedBufferSet(const ShaderFeatureBits& first, const ShaderFeatureBits& second, uint32_t flagBits)
        : features{first, second}, flags(flagBits) {}

    // Deletes the set's sync objects and queues the set on the renderer's retire list.
    void Release(Renderer*) { released = true; }
    // Gives a probe's read-back back to the free list: its fences are deleted
    // (on a device with sync objects) and the holder is emptied. Nothing for
    // an empty holder.
    static void Release(ReadbackFreeList& owner, SharedRef<TextureReadback>& holder);
    // The same onto a pool used as a stack (the capture resources' own).
    static void Release(std::vector<SharedRef<TextureReadback>>& pool, SharedRef<TextureReadback>& holder);

    ShaderFeatureBits features[2];
    uint32_t flags = 0;
    bool released = false;
};

}  // namespace kel
