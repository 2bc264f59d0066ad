// The 2D programs and the draw of one canvas batch. The quad program reads
// the -65000 marker as "untextured" and wraps the texture coordinate into the
// sprite's source rectangle when that rectangle's size is positive.
#include "gfx/pipeline/canvas/canvas_gpu.h"

#include <GL/glew.h>

#include <cassert>
#include <vector>

#include "gfx/gl/device/gl_device.h"

#include "gfx/gl/device/gl_api.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/canvas/canvas_2d.h"

namespace kel {

namespace {

// Draws one canvas batch per call with one of three programs, streaming its vertices into the
// current buffer of a ring of three. Build has to succeed before the first Draw, since it makes
// the programs, layouts and buffers. Draw sets the viewport and states, picks the program from the
// batch and issues one draw call. Line and quad batches of a frame are appended behind each other,
// so a slot's byte fill and the running first vertex or index must restart together; AdvanceRings
// does that between frames.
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

// The marker test uses a limit of -60000 rather than equality, because an interpolated coordinate
// need not be exactly -65000. The wrap keeps a repeated sprite inside its own rectangle: with x
// 0.25 and width 0.5, a coordinate of 0.9 gives 0.25 + mod(0.65, 0.5) = 0.4, and 0.2 gives 0.25 +
// mod(-0.05, 0.5) = 0.7.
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

// Unlike the quad programs this one does not reorder the colour, so line vertices must hold their
// bytes as red, green, blue, alpha in memory.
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

// Names the base's Create so that the usage hints and the dynamic flag can be given here. Null
// data reserves the bytes and leaves their contents undefined.
bool CreateStream(VertexBuffer& buffer, uint32_t bytes) {
    return buffer.GpuBuffer::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes, kGpuBufferDynamic,
                                    nullptr);
}

// Releasing first lets the same slot be built again, and a fill of 0 makes the next append start
// the buffer afresh.
bool CreateSlot(StreamSlot& slot, uint32_t bytes) {
    slot.buffer.Release();
    slot.capacity = bytes;
    slot.fill = 0;
    return CreateStream(slot.buffer, bytes);
}

}  // namespace

// With a capacity of 1000 and a fill of 600, 300 bytes land at offset 600 and the fill becomes
// 900; another 200 would end at 1100, so they restart at 0 and the fill becomes 200. A length
// above the capacity also restarts and is not refused here, so callers must keep a batch within
// one buffer.
StreamAppendResult StreamAppend(StreamSlot& slot, uint32_t length, const void* data) {
    const GlDevice* device = GlDevice::Get();
    const bool canAppend = device != nullptr && device->hasMapBufferRange;
    StreamAppendResult result;
    // The sum is taken in 64 bits so that a large length cannot wrap round and seem to fit.
    if (!canAppend || slot.fill == 0 || uint64_t(slot.fill) + length > slot.capacity) {
        result.restarted = true;
        result.offset = 0;
    } else {
        result.offset = slot.fill;
    }
    // The unsynchronised write relies on no draw having used the bytes from `fill` on since the
    // buffer was last replaced.
    slot.buffer.UpdateRange(GL_ARRAY_BUFFER, result.offset, length, data,
                            result.restarted ? kUpdateReplace : kUpdateUnsynchronised);
    slot.fill = result.offset + length;
    return result;
}

std::vector<uint16_t> QuadIndices(int32_t quads) {
    std::vector<uint16_t> indices(static_cast<size_t>(quads) * 6);
    for (int32_t q = 0; q < quads; ++q) {
        // Indices are 16 bits wide, so the last vertex, quads * 4 - 1, must not pass 65535: at
        // most 16384 quads. Quad 1 starts at vertex 4 and gets 6, 5, 4, 7, 6, 4.
        const uint16_t v = static_cast<uint16_t>(q * 4);
        const uint16_t pattern[6] = {2, 1, 0, 3, 2, 0};
        for (int k = 0; k < 6; ++k) indices[size_t(q) * 6 + size_t(k)] = uint16_t(v + pattern[k]);
    }
    return indices;
}

CanvasGpu::~CanvasGpu() {
    for (int i = 0; i < kRingSize; ++i) {
        quadRing[i].buffer.Release();
        lineRing[i].buffer.Release();
        triangleRing[i].buffer.Release();
        triangleIndexRing[i].Release();
    }
    quadIndices.Release();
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

    // Four vertices make a quad and each quad takes six indices: room for 4000 vertices gives 1000
    // quads and 6000 indices, or 12000 bytes.
    const std::vector<uint16_t> indices = QuadIndices(quadVertices / 4);
    triangleVertexRoom = triangleVertices;
    triangleIndexRoom = triangleIndices;
    bool ok = true;
    for (int i = 0; i < kRingSize; ++i) {
        // The call stands before `&& ok` so that every buffer is still attempted after a failure,
        // while one failure is enough to make Build return false.
        ok = CreateSlot(quadRing[i], uint32_t(quadVertices) * sizeof(QuadVertex)) && ok;
        ok = CreateSlot(lineRing[i], uint32_t(lineVertices) * sizeof(LineVertex)) && ok;
        ok = CreateSlot(triangleRing[i], uint32_t(triangleVertices) * sizeof(QuadVertex)) && ok;
        triangleIndexRing[i].Release();
        ok = triangleIndexRing[i].Create(uint32_t(triangleIndices) * 2, nullptr, GL_UNSIGNED_SHORT) && ok;
    }
    quadIndex = lineIndex = triangleIndex = triangleIndexIndex = 0;
    quadFirst = lineFirst = 0;
    return quadIndices.Create(uint32_t(indices.size() * 2), indices.data(), GL_UNSIGNED_SHORT) && ok;
}

void CanvasGpu::AdvanceRings() {
    quadIndex = (quadIndex + 1) % kRingSize;
    // An empty fill makes the next append replace the storage, so `quadFirst` has to go back to 0
    // with it. The triangle slots need no such reset, because each triangle batch is written from
    // offset 0.
    quadRing[quadIndex].fill = 0;
    quadFirst = 0;
    lineIndex = (lineIndex + 1) % kRingSize;
    lineRing[lineIndex].fill = 0;
    lineFirst = 0;
    triangleIndex = (triangleIndex + 1) % kRingSize;
    triangleIndexIndex = (triangleIndexIndex + 1) % kRingSize;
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
        // Source alpha is taken whole so that coverage builds up in the target: alpha 0.5 over 0.5
        // gives 0.5 + 0.5 * 0.5 = 0.75, where GL_SRC_ALPHA would give 0.5.
        blend.target.srcAlpha = GL_ONE;
        blend.target.dstAlpha = GL_ONE_MINUS_SRC_ALPHA;
    }
    context.ApplyBlendState(blend);

    ShaderProgram& program =
        canvas.batchKind == 2 ? lineProgram : (canvas.BatchHasTexturedQuad() ? quadProgram : colourProgram);
    context.UseProgram(&program);
    // A program that is not ready drops the batch before anything is appended, so the fills and
    // first counters still agree.
    if (!program.IsReady()) return;
    program.SetUniformMatrix4(kProjectionName, canvas.projection, true);

    if (canvas.batchKind == 2) {
        StreamSlot& slot = lineRing[lineIndex];
        if (StreamAppend(slot, uint32_t(canvas.lineStore.count) * sizeof(LineVertex), canvas.lineStore.vertices.data())
                .restarted)
            lineFirst = 0;
        context.SetVertexBuffer(&slot.buffer);
        context.SetupVertexAttributes(lineLayout);
        Gl().DrawArrays(GL_LINES, lineFirst, canvas.lineStore.count);
        context.drawCalls += 1;
        // Counts vertices while the slot's fill counts bytes. After batches of 4 and 6 vertices it
        // goes from 0 to 4 to 10, and the second draw starts at vertex 4.
        lineFirst += canvas.lineStore.count;
        return;
    }
    const Texture* texture = canvas.batchTexture;
    BoundTexture bound;
    if (texture != nullptr) bound.name = texture->Name();
    context.BindTextureUnit1(bound, program.GetUniformLocation(kTextureName));
    if (canvas.batchKind == 1) {
        StreamSlot& slot = quadRing[quadIndex];
        if (StreamAppend(slot, uint32_t(canvas.quadStore.count) * sizeof(QuadVertex), canvas.quadStore.vertices.data())
                .restarted)
            quadFirst = 0;
        context.SetVertexBuffer(&slot.buffer);
        context.SetupVertexAttributes(quadLayout);
        context.BindIndexBuffer(&quadIndices);
        // The quad indices are absolute, so the batch's place in the buffer picks its range.
        context.DrawIndexedRange(canvas.primitiveCount * 6, uint32_t(quadFirst), GL_UNSIGNED_SHORT);
        // Matches the vertices only while each batch stores four per quad: after 2 quads the next
        // draw starts at index 12, whose quad begins at vertex 8, just behind the 8 already
        // stored.
        quadFirst += canvas.primitiveCount * 6;
        return;
    }
    const int32_t vertices = int32_t(canvas.triangleVertices.size());
    const int32_t indices = int32_t(canvas.triangleIndices.size());
    // The canvas splits every shape to fit these buffers.
    assert(vertices <= triangleVertexRoom && indices <= triangleIndexRoom);
    // The assert disappears when NDEBUG is defined; this check then drops an oversized batch
    // instead of writing past the buffers.
    if (vertices > triangleVertexRoom || indices > triangleIndexRoom) return;
    StreamSlot& slot = triangleRing[triangleIndex];
    IndexBuffer& indexBuffer = triangleIndexRing[triangleIndexIndex];
    // Indices and vertices are both rewritten from the start, so the shape's indices can count
    // from vertex 0 without an offset.
    indexBuffer.UpdateIndices(0, uint32_t(indices), canvas.triangleIndices.data());
    slot.buffer.UpdateRange(GL_ARRAY_BUFFER, 0, uint32_t(vertices) * sizeof(QuadVertex),
                            canvas.triangleVertices.data(), kUpdateReplace);
    context.SetVertexBuffer(&slot.buffer);
    context.SetupVertexAttributes(quadLayout);
    context.BindIndexBuffer(&indexBuffer);
    context.DrawIndexedTriangles(indices, GL_UNSIGNED_SHORT);
}

}  // namespace kel
