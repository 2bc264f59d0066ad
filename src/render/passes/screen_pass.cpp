// The full-screen passes' shared quad and layout; see screen_pass.h.
#include "render/passes/screen_pass.h"

#include "gl/device/gl_context.h"
#include "gl/device/shader_program.h"
#include "render/passes/pass_states.h"

namespace kel {

namespace {

// Strip order: top left, top right, bottom left, bottom right; (x, y, z, u, v).
constexpr float kQuad[4][5] = {
    {-1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
};

}  // namespace

ScreenPass::ScreenPass(int32_t id) : RenderPass(id) {
    BuildLayout();
}

ScreenPass::~ScreenPass() {
    quad.buffer.Release();
}

void ScreenPass::BuildLayout() {
    // Format 2: three floats; format 1: two floats.
    const VertexElement elements[2] = {{0, "aVertexPosition", 2, false, kSemanticPosition, 0},
                                       {0, "aTextureUV", 1, false, kSemanticTexCoord, 0}};
    layout.SetElements(elements, 2);
}

bool ScreenPass::QuadBuffer::Ensure() {
    if (buffer.Live()) return true;
    return buffer.Create(sizeof kQuad, kQuad);
}

void ScreenPass::FinishQuad(GlContext& context, ShaderProgram& program) {
    (void)program;
    if (!quad.Ensure()) return;
    context.SetVertexBuffer(&quad.buffer);
    context.SetupVertexAttributes(layout);
    context.DrawFullScreenQuad();
    PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(),
                      PassStates::DepthLessWrite());
    context.ResetVertexArray();
}

}  // namespace kel
