// The cascade boxes of the cascade-selection pass; its draw comes with the
// shadow cascades. See cascade_debug_pass.h.
#include "gfx/pipeline/passes/cascade_debug_pass.h"

#include <cstring>

namespace kel {

namespace {

// Twelve triangles over the corner numbers of `BoxVertices`, so the two must change together. The
// first six indices use corners 0 to 3, the face at negative z.
constexpr uint16_t kBoxIndices[36] = {2, 0, 1, 2, 1, 3, 5, 4, 6, 5, 6, 7, 3, 1, 5, 3, 5, 7,
                                      6, 4, 0, 6, 0, 2, 1, 0, 4, 1, 4, 5, 6, 2, 3, 6, 3, 7};
constexpr float kCorner = 0.984375f;

}  // namespace

// Tests against the stored depth without changing it: a fragment passes where it lies behind what
// is already drawn.
CascadeDebugPass::CascadeDebugPass() : RenderPass(kPassCascadeDebug) {
    depthState.depthWrite = false;
    depthState.depthFunc = GL_GREATER;
    blend.target.colourWriteMask = 1;
}

CascadeDebugPass::~CascadeDebugPass() {
    inputs[0].Reset();
    inputs[1].Reset();
    ReleaseGpuObjects();
}

void CascadeDebugPass::Execute(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) {}

// Each box has its own 8 vertices, so its indices move up by 8 per box; the highest is 7 + 24 =
// 31.
void CascadeDebugPass::BoxIndices(uint16_t out[kIndexCount]) {
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t i = 0; i < 36; ++i) out[36 * b + i] = static_cast<uint16_t>(kBoxIndices[i] + 8 * b);
}

// A vertex is 16 bytes: three floats, then the box number as an integer, matching the elements in
// `CreateGeometry`. The corner's bits choose the signs: corner 5 has bits 0 and 2 set, so y and z
// are positive and x negative.
void CascadeDebugPass::BoxVertices(uint8_t out[kVertexCount * 16]) {
    for (int32_t b = 0; b < 4; ++b) {
        for (uint32_t c = 0; c < 8; ++c) {
            const float v[3] = {(c & 2) ? kCorner : -kCorner, (c & 1) ? kCorner : -kCorner,
                                (c & 4) ? kCorner : -kCorner};
            uint8_t* p = out + 16 * (8 * b + c);
            std::memcpy(p, v, 12);
            std::memcpy(p + 12, &b, 4);
        }
    }
}

void CascadeDebugPass::CreateGeometry() {
    uint16_t indexData[kIndexCount];
    BoxIndices(indexData);
    uint8_t vertexData[kVertexCount * 16];
    BoxVertices(vertexData);
    // Format 2: three floats; the box number as the extra element.
    const VertexElement elements[2] = {{0, "aVertexPosition", 2, false, kSemanticPosition, 0},
                                       {0, "aCascadeIndex", 4, false, kSemanticExtra, 0}};
    layout.SetElements(elements, 2);
    const bool ok = indices.Create(sizeof indexData, indexData, GL_UNSIGNED_SHORT) && vertexArray.Create() &&
                    vertices.Create(sizeof vertexData, vertexData);
    // Creation stops at the first failure, and whatever was made before it is released, so the
    // geometry is whole or absent.
    if (!ok) {
        ReleaseGpuObjects();
        return;
    }
    vertexArray.SetupSingleStream(&layout, &vertices);
    vertexArray.AttachIndexBuffer(&indices);
}

void CascadeDebugPass::ReleaseGpuObjects() {
    vertexArray.Release();
    indices.Release();
    layout = VertexLayout();
    vertices.Release();
}

// No copy is kept for a restore: the geometry is computed again from the constants.
void CascadeDebugPass::OnDeviceEvent(int32_t kind) {
    if (kind == kGlContextLost) ReleaseGpuObjects();
    if (kind == kGlContextRestored) CreateGeometry();
}

}  // namespace kel
