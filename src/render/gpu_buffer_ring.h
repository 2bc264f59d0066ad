// Three dynamic vertex buffers of one size, one per frame in flight, for
// data the CPU rewrites every frame (the particles' streamed quads): the CPU
// fills one while the GPU may still read the other two. Main GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/buffers/typed_buffers.h"

namespace kel {

struct GpuBufferRing {
    static constexpr int32_t kBuffers = 3;

    std::vector<std::unique_ptr<VertexBuffer>> buffers;

    // Makes the ring hold exactly three new buffers of `bytes` each, each old
    // one deleted as its replacement is made. True only when all three were
    // created; every entry holds a record either way.
    static bool Allocate(GpuBufferRing& ring, uint32_t bytes);
};

}  // namespace kel
