// The shadow-buffer pass's set-up; its execute comes with the shadow
// cascades. See shadow_buffer_pass.h.
#include "gfx/pipeline/passes/shadow_buffer_pass.h"

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/render_list.h"

namespace kel {

ShadowBufferPass::ShadowBufferPass() : ScreenPass(kPassShadowBuffer) {
    for (int bit : {27, 28, 30, 31, 32, 33, 34, 65, 74, 85}) featureMask.Set(bit);
}

ShadowBufferPass::~ShadowBufferPass() {
    output.Reset();
    input.Reset();
}

void ShadowBufferPass::Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet&,
                             const RenderList&, RenderQueue&) {
    // Without an output, the bound target and the viewport both stay as they were.
    if (!output) return;
    // Binding and pushing go together: a target that finds no room on the stack is not bound
    // either, so the stack never lacks a target bound here.
    if (!targets.Full()) {
        BindRenderTarget(context, output.Get());
        targets.entries[targets.count++] = output.Get();
    }
    // The first colour texture gives the viewport its size; an output without colour textures
    // leaves the viewport unchanged.
    const Texture* colour = output->colourTextures.Empty() ? nullptr : output->colourTextures[0];
    if (colour != nullptr)
        context.SetViewport(Viewport{0, 0, static_cast<int32_t>(colour->desc.width),
                                     static_cast<int32_t>(colour->desc.height), 0.0f, 1.0f});
}

void ShadowBufferPass::Execute(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) {}

}  // namespace kel
