// Three dynamic vertex buffers of one size, one per frame in flight, for
// data the CPU rewrites every frame (the particles' streamed quads, the
// canvas's shapes): the CPU fills one while the GPU may still read the other
// two. A ring that names a vertex array keeps it reading the current buffer.
// Main GL thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"

namespace kel {

struct GpuBufferRing {
    static constexpr int32_t kBuffers = 3;

    std::vector<std::unique_ptr<VertexBuffer>> buffers;
    // The buffer written this frame.
    int32_t index = 0;
    // Bytes written into the current buffer and vertices counted in it this
    // frame; both start again at 0 when the ring moves on.
    uint32_t fillOffset = 0;
    uint32_t written = 0;
    // The vertex array that reads the current buffer, and its layout; none
    // for a ring whose owner binds the buffers itself.
    VertexArray* array = nullptr;
    const VertexLayout* layout = nullptr;

    // Makes the ring hold exactly three new buffers of `bytes` each, each old
    // one deleted as its replacement is made. True only when all three were
    // created; every entry holds a record either way.
    static bool Allocate(GpuBufferRing& ring, uint32_t bytes);
    // The next buffer, empty, with the vertex array pointed at it. Nothing
    // while the ring holds no buffer.
    void Advance();
    VertexBuffer& Current() { return *buffers[static_cast<size_t>(index)]; }
};

}  // namespace kel
