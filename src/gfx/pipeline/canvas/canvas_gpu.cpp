// The 2D programs and the draw of one canvas batch. The quad program reads
// the -65000 marker as "untextured" and wraps the texture coordinate into the
// sprite's source rectangle when that rectangle's size is positive.
#include "gfx/pipeline/canvas/canvas_gpu.h"

#include <GL/glew.h>

#include <vector>

#include "gfx/gl/device/gl_api.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/canvas/canvas_2d.h"

namespace kel {

namespace {

const char* const kQuadVertexText = R"(#version 120
attribute vec2 aPosition;
attribute vec4 aColour;
attribute vec2 aTexCoord;
attribute vec4 aSourceRect;
uniform mat4 uProjection;
varying vec4 vColour;
varying vec2 vTexCoord;
varying vec4 vSourceRect;
void main() {
    // The colour integer's bytes lie AA, BB, GG, RR in memory.
    vColour = aColour.wzyx;
    vTexCoord = aTexCoord;
    vSourceRect = aSourceRect;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

const char* const kQuadFragmentText = R"(#version 120
uniform sampler2D uTexture;
varying vec4 vColour;
varying vec2 vTexCoord;
varying vec4 vSourceRect;
void main() {
    if (vTexCoord.x < -60000.0) {
        gl_FragColor = vColour;
        return;
    }
    vec2 uv = vTexCoord;
    if (vSourceRect.z > 0.0) uv.x = vSourceRect.x + mod(uv.x - vSourceRect.x, vSourceRect.z);
    if (vSourceRect.w > 0.0) uv.y = vSourceRect.y + mod(uv.y - vSourceRect.y, vSourceRect.w);
    gl_FragColor = texture2D(uTexture, uv) * vColour;
}
)";

// Batches that hold no textured quad (fills, outlines, thick lines): the
// same vertices and colours, without the texture path every fragment of the
// textured program pays for even where it only writes its colour.
const char* const kColourVertexText = R"(#version 120
attribute vec2 aPosition;
attribute vec4 aColour;
uniform mat4 uProjection;
varying vec4 vColour;
void main() {
    vColour = aColour.wzyx;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

const char* const kColourFragmentText = R"(#version 120
varying vec4 vColour;
void main() { gl_FragColor = vColour; }
)";

const char* const kLineVertexText = R"(#version 120
attribute vec2 aPosition;
attribute vec4 aColour;
uniform mat4 uProjection;
varying vec4 vColour;
void main() {
    vColour = aColour;
    // Through the pixel centres, so that a segment covers the pixels it names.
    gl_Position = uProjection * vec4(aPosition + vec2(0.5, -0.5), 0.0, 1.0);
}
)";

const char* const kLineFragmentText = R"(#version 120
varying vec4 vColour;
void main() { gl_FragColor = vColour; }
)";

const char* const kQuadAttributes[] = {"aPosition", "aColour", "aTexCoord", "aSourceRect"};
const char* const kLineAttributes[] = {"aPosition", "aColour"};

const UniformName kProjectionName("uProjection");
const UniformName kTextureName("uTexture");

// Vertex format codes of the device layer's table.
constexpr VertexElementFormat kShort2 = 14;
constexpr VertexElementFormat kUbyte4 = 12;
constexpr VertexElementFormat kFloat2 = 1;
constexpr VertexElementFormat kShort4 = 16;

bool CreateStream(VertexBuffer& buffer, uint32_t bytes) {
    return buffer.GpuBuffer::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes, kGpuBufferDynamic,
                                    nullptr);
}

}  // namespace

CanvasGpu::~CanvasGpu() {
    quadBuffer.Release();
    lineBuffer.Release();
    triangleBuffer.Release();
    quadIndices.Release();
    triangleIndexBuffer.Release();
    quadProgram.Release();
    colourProgram.Release();
    lineProgram.Release();
}

bool CanvasGpu::Build(int32_t quadVertices, int32_t lineVertices, int32_t triangleVertices, int32_t triangleIndices) {
    if (!quadProgram.CreateFromSource(kQuadVertexText, kQuadFragmentText, kQuadAttributes, 4, 0)) return false;
    // Bound to the same attribute slots, so the quad layout serves both.
    if (!colourProgram.CreateFromSource(kColourVertexText, kColourFragmentText, kQuadAttributes, 4, 0))
        return false;
    if (!lineProgram.CreateFromSource(kLineVertexText, kLineFragmentText, kLineAttributes, 2, 0)) return false;
    const VertexElement quadElements[] = {
        {0, "aPosition", kShort2, false, kSemanticPosition, 0},
        {0, "aColour", kUbyte4, true, kSemanticColour, 0},
        {0, "aTexCoord", kFloat2, false, kSemanticTexCoord, 0},
        {0, "aSourceRect", kShort4, true, kSemanticTexCoord, 1},
    };
    quadLayout.SetElements(quadElements, 4);
    const VertexElement lineElements[] = {
        {0, "aPosition", kShort2, false, kSemanticPosition, 0},
        {0, "aColour", kUbyte4, true, kSemanticColour, 0},
    };
    lineLayout.SetElements(lineElements, 2);

    const int32_t quads = quadVertices / 4;
    std::vector<uint16_t> indices(static_cast<size_t>(quads) * 6);
    for (int32_t q = 0; q < quads; ++q) {
        const uint16_t base = static_cast<uint16_t>(q * 4);
        const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) indices[size_t(q) * 6 + size_t(k)] = uint16_t(base + pattern[k]);
    }
    triangleVertexRoom = triangleVertices;
    triangleIndexRoom = triangleIndices;
    quadRoom = quadVertices;
    lineRoom = lineVertices;
    return CreateStream(quadBuffer, uint32_t(quadVertices) * sizeof(QuadVertex)) &&
           CreateStream(lineBuffer, uint32_t(lineVertices) * sizeof(LineVertex)) &&
           CreateStream(triangleBuffer, uint32_t(triangleVertices) * sizeof(QuadVertex)) &&
           quadIndices.Create(uint32_t(indices.size() * 2), indices.data(), GL_UNSIGNED_SHORT) &&
           triangleIndexBuffer.Create(uint32_t(triangleIndices) * 2, nullptr, GL_UNSIGNED_SHORT);
}

int32_t CanvasGpu::RingWrite(VertexBuffer& buffer, int32_t& cursor, int32_t count, int32_t room, uint32_t stride,
                             const void* vertices) {
    // Batches are written one after another without waiting for the draws
    // still reading the earlier ones; a batch that does not fit starts the
    // buffer afresh on a new store.
    if (cursor + count > room) cursor = 0;
    const int32_t kind = cursor == 0 ? kUpdateReplace : kUpdateUnsynchronised;
    buffer.UpdateRange(GL_ARRAY_BUFFER, uint32_t(cursor) * stride, uint32_t(count) * stride, vertices, kind);
    const int32_t first = cursor;
    cursor += count;
    return first;
}

void CanvasGpu::Draw(Canvas2D& canvas) {
    // The canvas covers the window (or, at a fixed size, the target's corner).
    Viewport viewport;
    if (canvas.sizeMode == 1) {
        viewport.width = canvas.viewport.windowWidth;
        viewport.height = canvas.viewport.windowHeight;
    } else {
        viewport.width = canvas.width;
        viewport.height = canvas.height;
    }
    context.SetViewport(viewport);
    DepthStencilState depth;
    depth.depthTest = false;
    depth.depthWrite = false;
    context.ApplyDepthStencilState(depth);
    RasterState raster;
    raster.cullFace = 0;
    context.ApplyRasterState(raster);
    BlendState blend;
    if (canvas.opaqueBatch == 0) {
        blend.target.enabled = true;
        blend.target.srcRgb = GL_SRC_ALPHA;
        blend.target.dstRgb = GL_ONE_MINUS_SRC_ALPHA;
        blend.target.srcAlpha = GL_ONE;
        blend.target.dstAlpha = GL_ONE_MINUS_SRC_ALPHA;
    }
    context.ApplyBlendState(blend);

    ShaderProgram& program =
        canvas.batchKind == 2 ? lineProgram : (canvas.BatchHasTexturedQuad() ? quadProgram : colourProgram);
    context.UseProgram(&program);
    if (!program.IsReady()) return;
    program.SetUniformMatrix4(kProjectionName, canvas.projection, true);

    if (canvas.batchKind == 2) {
        const int32_t first = RingWrite(lineBuffer, lineCursor, canvas.lineStore.count, lineRoom, sizeof(LineVertex),
                                        canvas.lineStore.vertices.data());
        context.SetVertexBuffer(&lineBuffer);
        context.SetupVertexAttributes(lineLayout);
        Gl().DrawArrays(GL_LINES, first, canvas.lineStore.count);
        context.drawCalls += 1;
        return;
    }
    const Texture* texture = canvas.batchTexture;
    BoundTexture bound;
    if (texture != nullptr) bound.name = texture->Name();
    context.BindTextureUnit1(bound, program.GetUniformLocation(kTextureName));
    if (canvas.batchKind == 1) {
        const int32_t first = RingWrite(quadBuffer, quadCursor, canvas.quadStore.count, quadRoom, sizeof(QuadVertex),
                                        canvas.quadStore.vertices.data());
        context.SetVertexBuffer(&quadBuffer);
        context.SetupVertexAttributes(quadLayout);
        context.BindIndexBuffer(&quadIndices);
        // The quad indices are absolute, so the batch's first quad picks its range.
        context.DrawIndexedRange(canvas.primitiveCount * 6, uint32_t(first / 4 * 6), GL_UNSIGNED_SHORT);
        return;
    }
    const int32_t vertices = int32_t(canvas.triangleVertices.size());
    const int32_t indices = int32_t(canvas.triangleIndices.size());
    if (vertices > triangleVertexRoom) {
        triangleBuffer.Release();
        triangleVertexRoom = vertices;
        CreateStream(triangleBuffer, uint32_t(vertices) * sizeof(QuadVertex));
    }
    if (indices > triangleIndexRoom) {
        triangleIndexBuffer.Release();
        triangleIndexRoom = indices;
        triangleIndexBuffer.Create(uint32_t(indices) * 2, nullptr, GL_UNSIGNED_SHORT);
    }
    triangleBuffer.UpdateRange(GL_ARRAY_BUFFER, 0, uint32_t(vertices) * sizeof(QuadVertex),
                               canvas.triangleVertices.data(), kUpdateReplace);
    triangleIndexBuffer.UpdateIndices(0, uint32_t(indices), canvas.triangleIndices.data());
    context.SetVertexBuffer(&triangleBuffer);
    context.SetupVertexAttributes(quadLayout);
    context.BindIndexBuffer(&triangleIndexBuffer);
    context.DrawIndexedTriangles(indices, GL_UNSIGNED_SHORT);
}

}  // namespace kel
