// The draw of one canvas batch: its vertices streamed behind the frame's
// earlier batches, its 2D program from the renderer's program cache, the
// feature handlers' data (the 2D projection among them) and one draw call.
#include "render/canvas/canvas_gpu.h"

#include <GL/glew.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "gl/device/gl_device.h"

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/textures/texture.h"
#include "render/canvas/canvas_2d.h"
#include "render/feature_handlers.h"
#include "render/passes/pass_states.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"

namespace kel {

namespace {

bool CreateStream(VertexBuffer& buffer, uint32_t bytes) {
    return buffer.GpuBuffer::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes,
                                    kGpuBufferDynamic, nullptr);
}

bool CreateSlot(StreamSlot& slot, uint32_t bytes) {
    slot.buffer.Release();
    slot.capacity = bytes;
    slot.fill = 0;
    return CreateStream(slot.buffer, bytes);
}

}  // namespace

StreamAppendResult StreamAppend(StreamSlot& slot, uint32_t length, const void* data) {
    const GlDevice* device = GlDevice::Get();
    const bool canAppend = device != nullptr && device->hasMapBufferRange;
    StreamAppendResult result;
    if (!canAppend || slot.fill == 0 || uint64_t(slot.fill) + length > slot.capacity) {
        result.restarted = true;
        result.offset = 0;
    } else {
        result.offset = slot.fill;
    }
    slot.buffer.UpdateRange(GL_ARRAY_BUFFER, result.offset, length, data,
                            result.restarted ? kUpdateReplace : kUpdateUnsynchronised);
    slot.fill = result.offset + length;
    return result;
}

std::vector<uint16_t> QuadIndices(int32_t quads) {
    std::vector<uint16_t> indices(static_cast<size_t>(quads) * 6);
    for (int32_t q = 0; q < quads; ++q) {
        const uint16_t v = static_cast<uint16_t>(q * 4);
        const uint16_t pattern[6] = {2, 1, 0, 3, 2, 0};
        for (int k = 0; k < 6; ++k) indices[size_t(q) * 6 + size_t(k)] = uint16_t(v + pattern[k]);
    }
    return indices;
}

CanvasGpu::~CanvasGpu() {
    quadArray.Release();
    lineArray.Release();
    geometryArray.Release();
    for (int i = 0; i < kRingSize; ++i) {
        quadRing[i].buffer.Release();
        lineRing[i].buffer.Release();
        triangleIndexRing[i].Release();
    }
    for (std::unique_ptr<VertexBuffer>& b : triangleRing.buffers)
        if (b) b->Release();
    quadIndices.Release();
}

bool CanvasGpu::Build(int32_t quadVertices, int32_t lineVertices, int32_t triangleVertices,
                      int32_t triangleIndices) {
    quadLayout = LayoutFromShaderInputs(
        {"aVertexPosition2D", "aVertexColour", "aTextureUV", "aTextureUVAtlasMin", "aTextureUVAtlasExtents"});
    lineLayout = LayoutFromShaderInputs({"aVertexPosition2D", "aVertexColour"});
    for (BatchProgram& p : programs) p = BatchProgram{};
    const std::vector<uint16_t> indices = QuadIndices(quadVertices / 4);
    // The geometry's vertices are rewritten whole by every flush: the ring of
    // dynamic buffers, each made anew.
    bool ok = GpuBufferRing::Allocate(triangleRing, uint32_t(triangleVertices) * sizeof(QuadVertex));
    for (int i = 0; i < kRingSize; ++i) {
        ok = CreateSlot(quadRing[i], uint32_t(quadVertices) * sizeof(QuadVertex)) && ok;
        ok = CreateSlot(lineRing[i], uint32_t(lineVertices) * sizeof(LineVertex)) && ok;
        triangleIndexRing[i].Release();
        ok = triangleIndexRing[i].Create(uint32_t(triangleIndices) * 2, nullptr, GL_UNSIGNED_SHORT) && ok;
    }
    quadIndex = lineIndex = triangleIndexIndex = 0;
    triangleRing.index = 0;
    quadFirst = lineFirst = 0;
    ok = quadIndices.Create(uint32_t(indices.size() * 2), indices.data(), GL_UNSIGNED_SHORT) && ok;
    quadArray.Release();
    lineArray.Release();
    geometryArray.Release();
    ok = quadArray.Create() && ok;
    quadArray.SetupSingleStream(&quadLayout, &quadRing[0].buffer);
    quadArray.AttachIndexBuffer(&quadIndices);
    ok = lineArray.Create() && ok;
    lineArray.SetupSingleStream(&lineLayout, &lineRing[0].buffer);
    ok = geometryArray.Create() && ok;
    geometryArray.SetupSingleStream(&quadLayout, triangleRing.buffers[0].get());
    geometryArray.AttachIndexBuffer(&triangleIndexRing[0]);
    return ok;
}

void CanvasGpu::AdvanceRings() {
    quadIndex = (quadIndex + 1) % kRingSize;
    quadRing[quadIndex].fill = 0;
    quadFirst = 0;
    lineIndex = (lineIndex + 1) % kRingSize;
    lineRing[lineIndex].fill = 0;
    lineFirst = 0;
    triangleRing.Advance();
    triangleIndexIndex = (triangleIndexIndex + 1) % kRingSize;
}

ShaderProgram* CanvasGpu::ProgramFor(Renderer& renderer, int32_t batchKind, const ShaderFeatureSet& key) {
    BatchProgram& batch = programs[batchKind];
    if (!batch.record || !(batch.key == key)) {
        const uint32_t type = batchKind == 2 ? kProgramGuiColour : kProgramGui;
        batch.record = renderer.programs->GetOrCreate(type, &renderer.features, key,
                                                      batchKind == 2 ? lineLayout : quadLayout, 0, -1);
        batch.key = key;
    }
    return renderer.programs->Prepare(batch.record);
}

namespace {

// Moves the array's stream (and index buffer) to the given buffers. A buffer
// made anew in the same record has another GL name, so `renewed` sets the
// array up again even when the records are the ones it already names.
void PointArray(VertexArray& array, const VertexLayout& layout, const VertexBuffer& buffer,
                const IndexBuffer* indices, bool renewed) {
    if (renewed || array.streams[0] != &buffer) array.SetupSingleStream(&layout, &buffer);
    if (indices == nullptr) return;
    if (renewed) array.AttachIndexBuffer(nullptr);
    array.AttachIndexBuffer(indices);
}

// Makes the buffer anew when the bytes outgrow it: the geometry lists grow
// for a shape larger than a batch, and the whole list is drawn in one call.
bool Fit(GpuBuffer& buffer, uint32_t target, uint32_t bytes) {
    if (bytes <= buffer.capacity) return false;
    buffer.Delete(target);
    buffer = GpuBuffer{};
    buffer.Create(target, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes, kGpuBufferDynamic, nullptr);
    return true;
}

const RasterState& RasterNoCull() {
    static const RasterState s = [] {
        RasterState r;
        r.cullFace = 0;
        return r;
    }();
    return s;
}

}  // namespace

void CanvasGpu::Draw(Canvas2D& canvas, const ShaderFeatureSet& key, const Texture* texture) {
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
    {
        // Whoever flushes (a pass, a capture, the interface) keeps its own states.
        DefaultRenderStateScope states(context);
        context.ApplyBlendState(canvas.opaqueBatch != 0 ? PassStates::BlendOff() : PassStates::BlendAlpha());
        context.ApplyDepthStencilState(PassStates::DepthOff());
        context.ApplyRasterState(RasterNoCull());
        Renderer& renderer = canvas.renderer;
        // A program still building, or one that failed (reported once by the
        // cache): the batch is dropped and the frame goes on.
        ShaderProgram* program = ProgramFor(renderer, canvas.batchKind, key);
        if (program != nullptr) {
            context.UseProgram(program);
            if (program->IsReady()) DrawBatch(canvas, *program, key, texture);
        }
        context.ResetVertexArray();
    }
}

void CanvasGpu::DrawBatch(Canvas2D& canvas, ShaderProgram& program, const ShaderFeatureSet& key,
                          const Texture* texture) {
    // The 2D projection reaches "uProjectionMatrix" through the 2D transforms' handler.
    RenderFeatureSet& features = canvas.renderer.features;
    if (features.handled.Has(kFeatureVertexTransforms2d))
        std::copy(std::begin(canvas.projection), std::end(canvas.projection),
                  features.HandlerAs<ScreenProjectionOverride>(kFeatureVertexTransforms2d).projection.m);
    features.BindUniformBlock(context, program, key);

    if (canvas.batchKind == 2) {
        StreamSlot& slot = lineRing[lineIndex];
        if (StreamAppend(slot, uint32_t(canvas.lineStore.count) * sizeof(LineVertex),
                         canvas.lineStore.vertices.data())
                .restarted)
            lineFirst = 0;
        PointArray(lineArray, lineLayout, slot.buffer, nullptr, false);
        context.BindVertexArray(&lineArray);
        Gl().DrawArrays(GL_LINES, lineFirst, canvas.lineStore.count);
        // Lines count as primitives in the triangle figure.
        context.drawCalls += 1;
        context.triangles += canvas.primitiveCount;
        lineFirst += canvas.lineStore.count;
        return;
    }
    if (texture != nullptr && key.Has(kCanvasDiffuseMapBit)) {
        BoundTexture bound;
        bound.name = texture->Name();
        context.BindDiffuseMap(program, bound);
    }
    if (canvas.batchKind == 1) {
        StreamSlot& slot = quadRing[quadIndex];
        if (StreamAppend(slot, uint32_t(canvas.quadStore.count) * sizeof(QuadVertex),
                         canvas.quadStore.vertices.data())
                .restarted)
            quadFirst = 0;
        PointArray(quadArray, quadLayout, slot.buffer, &quadIndices, false);
        context.BindVertexArray(&quadArray);
        // The quad indices are absolute, so the batch's place in the buffer picks its range.
        context.DrawIndexedRange(canvas.primitiveCount * 6, uint32_t(quadFirst), GL_UNSIGNED_SHORT);
        quadFirst += canvas.primitiveCount * 6;
        return;
    }
    DrawGeometry(canvas);
}

void CanvasGpu::DrawGeometry(Canvas2D& canvas) {
    const auto indices = uint32_t(canvas.triangleIndices.size());
    const auto vertices = uint32_t(canvas.triangleVertices.size());
    VertexBuffer& buffer = triangleRing.Current();
    IndexBuffer& indexBuffer = triangleIndexRing[triangleIndexIndex];
    // Rebinding a grown buffer must not reach the array while it is bound.
    context.ResetVertexArray();
    bool renewed = Fit(indexBuffer, GL_ELEMENT_ARRAY_BUFFER, indices * 2);
    if (renewed) {
        indexBuffer.indexType = GL_UNSIGNED_SHORT;
        indexBuffer.span = IndexSpan();
    }
    renewed = Fit(buffer, GL_ARRAY_BUFFER, vertices * uint32_t(sizeof(QuadVertex))) || renewed;
    if (!indexBuffer.Live() || !buffer.Live()) return;
    indexBuffer.UpdateIndices(0, indices, canvas.triangleIndices.data());
    indexBuffer.indexCount = indices;
    buffer.UpdateRange(GL_ARRAY_BUFFER, 0, vertices * uint32_t(sizeof(QuadVertex)),
                       canvas.triangleVertices.data(), kUpdateReplace);
    PointArray(geometryArray, quadLayout, buffer, &indexBuffer, renewed);
    context.BindVertexArray(&geometryArray);
    context.DrawIndexedTriangles(int32_t(indices), GL_UNSIGNED_SHORT);
}

}  // namespace kel
