// The full-screen quad's two buffers and its draw.
#include "gl/buffers/full_screen_quad.h"

#include <GL/glew.h>

#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_context.h"

namespace kel {

namespace {

// Strip order: top left, top right, bottom left, bottom right.
constexpr float kPositionsUv[4][5] = {
    {-1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
};

constexpr float kPositionsUvExtra[4][9] = {
    {-1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
};

static_assert(sizeof kPositionsUv == FullScreenQuad::kPositionsUvBytes);
static_assert(sizeof kPositionsUvExtra == FullScreenQuad::kPositionsUvExtraBytes);

}  // namespace

FullScreenQuad::FullScreenQuad() : GlResource(1) {
    CreateBuffers();
}

FullScreenQuad::~FullScreenQuad() {
    DeleteBuffers();
}

void FullScreenQuad::ReleaseGlObjects() {
    DeleteBuffers();
}

void FullScreenQuad::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        DeleteBuffers();
    else if (code == kGlContextRestored)
        CreateBuffers();
}

void FullScreenQuad::CreateBuffers() {
    // A buffer that cannot be made leaves name 0; its passes then draw nothing.
    // Creation wants empty records: a second call replaces what is there.
    DeleteBuffers();
    positionsUv.Create(kPositionsUvBytes, kPositionsUv);
    positionsUvExtra.Create(kPositionsUvExtraBytes, kPositionsUvExtra);
}

void FullScreenQuad::DeleteBuffers() {
    positionsUv.Release();
    positionsUvExtra.Release();
}

const VertexLayout& QuadPositionsUvLayout() {
    static const VertexLayout layout = [] {
        const VertexElement elements[2] = {{0, "aPos", 2, false, kSemanticPosition, 0},
                                           {0, "aTexCoord", 1, false, kSemanticTexCoord, 0}};
        VertexLayout l;
        l.SetElements(elements, 2);
        return l;
    }();
    return layout;
}

void DrawFullscreenQuad(FullScreenQuad& quad, GlContext& context) {
    context.SetVertexBuffer(&quad.positionsUv);
    context.DrawFullScreenQuad();
}

}  // namespace kel
