// The canvas's GPU side: the 2D programs, the vertex and index buffers of the
// three batches and the one draw a flush makes. Owned by the canvas; main
// thread, with the canvas's context current.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/gl/buffers/typed_buffers.h"
#include "gfx/gl/buffers/vertex_layout.h"
#include "gfx/gl/device/shader_program.h"

namespace kel {

class Canvas2D;
class GlContext;

// What a streamed append did: whether the buffer was started afresh, and
// the byte offset the data landed at.
struct StreamAppendResult {
    bool restarted = false;
    uint32_t offset = 0;
};

// One streamed buffer of a ring with its fill position.
struct StreamSlot {
    VertexBuffer buffer;
    uint32_t capacity = 0;
    uint32_t fill = 0;
};

// Writes behind what the buffer holds without waiting for the GPU, or starts
// it afresh (orphaned) when it is empty, the bytes do not fit, or the device
// cannot map ranges.
StreamAppendResult StreamAppend(StreamSlot& slot, uint32_t length, const void* data);
// The shared quad index list of `quads` quads.
std::vector<uint16_t> QuadIndices(int32_t quads);

struct CanvasGpu {
    static constexpr int32_t kRingSize = 3;

    explicit CanvasGpu(GlContext& owner) : context(owner) {}
    ~CanvasGpu();
    CanvasGpu(const CanvasGpu&) = delete;
    CanvasGpu& operator=(const CanvasGpu&) = delete;

    // Programs first: a program that does not build leaves nothing made.
    bool Build(int32_t quadVertices, int32_t lineVertices, int32_t triangleVertices, int32_t triangleIndices);
    // Draws the canvas's open batch with its blend state and texture.
    void Draw(Canvas2D& canvas);
    // The frame is done: each ring moves to its next buffer, empty.
    void AdvanceRings();

    GlContext& context;
    // Quad batches with a textured quad take the textured program; quad and
    // triangle batches of colours alone the colour program; lines their own.
    ShaderProgram quadProgram;
    ShaderProgram colourProgram;
    ShaderProgram lineProgram;
    // Three buffers a ring, so that a frame never writes the buffer the GPU
    // may still read for one of the two frames before.
    StreamSlot quadRing[kRingSize];
    StreamSlot lineRing[kRingSize];
    StreamSlot triangleRing[kRingSize];
    IndexBuffer triangleIndexRing[kRingSize];
    int32_t quadIndex = 0;
    int32_t lineIndex = 0;
    int32_t triangleIndex = 0;
    int32_t triangleIndexIndex = 0;
    // (v + 2, v + 1, v), (v + 3, v + 2, v) for every quad the quad store holds.
    IndexBuffer quadIndices;
    VertexLayout quadLayout;
    VertexLayout lineLayout;
    // First quad index and first line vertex of the next draw in the current buffer.
    int32_t quadFirst = 0;
    int32_t lineFirst = 0;
    int32_t triangleVertexRoom = 0;
    int32_t triangleIndexRoom = 0;
};

}  // namespace kel
