// The cascade boxes of the cascade-selection pass and their draw; see
// cascade_debug_pass.h.
#include "render/passes/cascade_debug_pass.h"

#include <GL/glew.h>

#include <cstring>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/device/uniform_name.h"
#include "render/passes/pass_states.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shadow_atlas.h"
#include "render/view_uniform_blocks.h"

namespace kel {

namespace {

// Draws four boxes, one for each shadow cascade, in a single indexed draw. CreateGeometry builds
// static cubes whose vertices carry a box number, and Execute supplies one matrix per box, made
// from the cascades' current slice boxes. The geometry must exist before Execute does anything;
// device events release it when the context is lost and rebuild it on restore. This index table,
// the corner numbering in BoxVertices and the reversed order in BoxMatrices have to agree.
constexpr uint16_t kBoxIndices[36] = {2, 0, 1, 2, 1, 3, 5, 4, 6, 5, 6, 7, 3, 1, 5, 3, 5, 7,
                                      6, 4, 0, 6, 0, 2, 1, 0, 4, 1, 4, 5, 6, 2, 3, 6, 3, 7};
// Slightly inside the unit cube: a half extent of 64 puts the corner at 63.
constexpr float kCorner = 0.984375f;
constexpr uint32_t kProgramCascadeSelection = 20;
const UniformName kWorldViewProjMats("uWorldViewProjMats");
const UniformName kCascadeColours("uCascadeColours");

}  // namespace

CascadeDebugPass::CascadeDebugPass() : RenderPass(kPassCascadeDebug) {
    // The boxes are tested against the stored depth but leave it unchanged. A fragment passes
    // where its depth value is greater than the stored one.
    depthState.depthWrite = false;
    depthState.depthFunc = GL_GREATER;
    blend.target.colourWriteMask = 1;
}

CascadeDebugPass::~CascadeDebugPass() {
    inputs[0].Reset();
    inputs[1].Reset();
    ReleaseGpuObjects();
}

void CascadeDebugPass::BoxMatrices(const ShadowCascadePass* const cascades[4], const Matrix4& viewProjection,
                                   Matrix4 out[4]) {
    for (int32_t k = 0; k < 4; ++k) {
        // A missing cascade keeps the zero matrix, so its corners all collapse to one point and
        // its triangles cover nothing.
        Matrix4 box = Matrix4::Zero;
        if (cascades[k] != nullptr) {
            const Bounds& b = cascades[k]->sliceBox;
            const float h[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
            // Row r is axis r scaled by its half extent and row 3 is the centre, so a corner is a
            // row vector multiplied from the left. A corner at x = 1 moves by the whole first half
            // extent along the first axis.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) box.At(r, c) = b.axes.At(r, c) * h[r];
            box.At(3, 0) = b.centre.x;
            box.At(3, 1) = b.centre.y;
            box.At(3, 2) = b.centre.z;
            box.At(3, 3) = 1.0f;
        }
        // Cascade 0 last, so that it wins where the boxes overlap.
        Matrix4Multiply(out[3 - k], box, viewProjection);
    }
}

void CascadeDebugPass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                               RenderQueue&) {
    GlDevice* device = GlDevice::Get();
    // The zero name covers geometry that was not created or has been released.
    if (device == nullptr || !device->mainContext || !renderer.programs || vertexArray.name == 0) return;
    // The cast gives null when the slot is empty or holds another kind of handler, and the pass
    // then draws nothing.
    auto* shadows = features.handlers[kFeatureSunlightShadows]
                        ? dynamic_cast<SunlightShadows*>(features.handlers[kFeatureSunlightShadows].get())
                        : nullptr;
    if (shadows == nullptr) return;
    GlContext& context = *device->mainContext;
    RenderStateScope states(context);
    context.ApplyDepthStencilState(depthState);
    context.ApplyRasterState(PassStates::RasterCullBack());
    context.ApplyBlendState(blend);
    SharedRef<CachedProgram> record =
        renderer.programs->GetOrCreate(kProgramCascadeSelection, nullptr, ShaderFeatureKey(), layout, 0, -1);
    ShaderProgram* program = record ? renderer.programs->Prepare(record) : nullptr;
    if (program == nullptr) return;
    context.UseProgram(program);
    context.BindVertexArray(&vertexArray);
    const ShadowCascadePass* cascades[4];
    for (int k = 0; k < 4; ++k) cascades[k] = shadows->atlas->passes[k].get();
    Matrix4 matrices[4];
    BoxMatrices(cascades, list.camera.viewProjection, matrices);
    const int32_t location = program->GetUniformLocation(kWorldViewProjMats);
    // 64 is four matrices of 16 floats, compared as raw 32-bit words. This and the upload below
    // need the matrices to lie end to end without padding. A negative location means the program
    // has no such active uniform.
    if (location >= 0 && UniformCache::Update(program->valueCache, location, 64,
                                              reinterpret_cast<const uint32_t*>(matrices), false))
        glUniformMatrix4fv(location, 4, GL_FALSE, matrices[0].m);
    program->SetUniform4f(kCascadeColours, 0.25f, 0.5f, 0.75f, 1.0f);
    context.DrawIndexedTriangles(static_cast<int32_t>(kIndexCount), GL_UNSIGNED_SHORT);
    context.ResetVertexArray();
}

void CascadeDebugPass::BoxIndices(uint16_t out[kIndexCount]) {
    // Each box has its own 8 vertices, so its indices move up by 8 a box: box 3 uses 24 to 31. Its
    // triangles come last in the draw, and BoxMatrices puts cascade 0 there.
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t i = 0; i < 36; ++i) out[36 * b + i] = static_cast<uint16_t>(kBoxIndices[i] + 8 * b);
}

void CascadeDebugPass::BoxVertices(uint8_t out[kVertexCount * 16]) {
    for (int32_t b = 0; b < 4; ++b) {
        for (uint32_t c = 0; c < 8; ++c) {
            // The bits of the corner number choose the signs: bit 1 for x, bit 0 for y, bit 2 for
            // z. Corner 5 is therefore (-, +, +). Changing this breaks the faces and winding set
            // by kBoxIndices.
            const float v[3] = {(c & 2) ? kCorner : -kCorner, (c & 1) ? kCorner : -kCorner,
                                (c & 4) ? kCorner : -kCorner};
            // A vertex is 16 bytes: three floats, then the box number as a 32-bit integer. The
            // element formats in CreateGeometry must match this.
            uint8_t* p = out + 16 * (8 * b + c);
            std::memcpy(p, v, 12);
            std::memcpy(p + 12, &b, 4);
        }
    }
}

void CascadeDebugPass::CreateGeometry() {
    // A second call (start-up, then a restored context) replaces the first.
    ReleaseGpuObjects();
    uint16_t indexData[kIndexCount];
    BoxIndices(indexData);
    uint8_t vertexData[kVertexCount * 16];
    BoxVertices(vertexData);
    // Format 2: three floats; the box number as the extra element.
    const VertexElement elements[2] = {{0, "aVertexPosition", 2, false, kSemanticPosition, 0},
                                       {0, "aCascadeIndex", 4, false, kSemanticExtra, 0}};
    // Set after the release above, which resets the layout to an empty one.
    layout.SetElements(elements, 2);
    // Creation stops at the first failure, and the release below then drops whatever was already
    // made.
    const bool ok = indices.Create(sizeof indexData, indexData, GL_UNSIGNED_SHORT) && vertexArray.Create() &&
                    vertices.Create(sizeof vertexData, vertexData);
    if (!ok) {
        ReleaseGpuObjects();
        return;
    }
    vertexArray.SetupSingleStream(&layout, &vertices);
    vertexArray.AttachIndexBuffer(&indices);
}

void CascadeDebugPass::ReleaseGpuObjects() {
    // The vertex array goes before the buffers attached to it.
    vertexArray.Release();
    indices.Release();
    layout = VertexLayout();
    vertices.Release();
}

// Other event kinds are ignored. After a restore the geometry is built from scratch, as the old
// object names mean nothing in the new context.
void CascadeDebugPass::OnDeviceEvent(int32_t kind) {
    if (kind == kGlContextLost) ReleaseGpuObjects();
    if (kind == kGlContextRestored) CreateGeometry();
}

}  // namespace kel
