// The canvas's GPU side: the 2D programs, the vertex and index buffers of the
// three batches and the one draw a flush makes. Owned by the canvas; main
// thread, with the canvas's context current.
#pragma once

#include <cstdint>

#include "gfx/gl/buffers/typed_buffers.h"
#include "gfx/gl/buffers/vertex_layout.h"
#include "gfx/gl/device/shader_program.h"

namespace kel {

class Canvas2D;
class GlContext;

struct CanvasGpu {
    explicit CanvasGpu(GlContext& owner) : context(owner) {}
    ~CanvasGpu();
    CanvasGpu(const CanvasGpu&) = delete;
    CanvasGpu& operator=(const CanvasGpu&) = delete;

    // Programs first: a program that does not build leaves nothing made.
    bool Build(int32_t quadVertices, int32_t lineVertices, int32_t triangleVertices, int32_t triangleIndices);
    // Draws the canvas's open batch with its blend state and texture.
    void Draw(Canvas2D& canvas);
    // Writes `count` vertices at the ring's cursor; returns the first one's index.
    int32_t RingWrite(VertexBuffer& buffer, int32_t& cursor, int32_t count, int32_t room, uint32_t stride,
                      const void* vertices);

    GlContext& context;
    // Quad batches with a textured quad take the textured program; quad and
    // triangle batches of colours alone the colour program; lines their own.
    ShaderProgram quadProgram;
    ShaderProgram colourProgram;
    ShaderProgram lineProgram;
    VertexBuffer quadBuffer;
    VertexBuffer lineBuffer;
    VertexBuffer triangleBuffer;
    // 0, 1, 2, 0, 2, 3 for every quad the quad store holds.
    IndexBuffer quadIndices;
    IndexBuffer triangleIndexBuffer;
    VertexLayout quadLayout;
    VertexLayout lineLayout;
    int32_t quadRoom = 0;
    int32_t lineRoom = 0;
    // Next free vertex of the quad and line rings.
    int32_t quadCursor = 0;
    int32_t lineCursor = 0;
    int32_t triangleVertexRoom = 0;
    int32_t triangleIndexRoom = 0;
};

}  // namespace kel
