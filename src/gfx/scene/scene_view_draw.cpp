/*
 * Clears, fills and presents a scene through the renderer's forwardLighting target. ClearForward
 * empties that target, DrawMainView renders the world into it, and PostProcess feeds its colour to
 * the post chain, so a frame needs them in that order. These three steps return without drawing
 * while the renderer or the target is missing.
 */
#include "gfx/scene/scene_view_draw.h"

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/frame_step.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/pipeline/world_view.h"

namespace kel {

void SceneViewDraw::ViewSize(SceneClient& client, int32_t& width, int32_t& height) {
    client.DrawableSize(width, height);
}

bool SceneViewDraw::UpdateGateOpen(SceneClient&) {
    return true;
}

// Ends on the default framebuffer, so that GL work after the clear does not land in the forward
// target by accident.
void SceneViewDraw::ClearForward(SceneClient& client) {
    Renderer* renderer = client.GetRenderer();
    GlContext* context = client.Context();
    if (renderer == nullptr || context == nullptr || !renderer->forwardLighting) return;
    BindRenderTarget(*context, renderer->forwardLighting.Get());
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->ClearColour(clear);
    context->BindDefaultFramebuffer();
}

void SceneViewDraw::DrawMainView(SceneClient& client, SceneWorld& world, const ViewProjection& camera,
                                 uint32_t frameCounter) {
    Renderer* renderer = client.GetRenderer();
    WorldView* view = world.View();
    WorldViewSource* source = world.ViewSource();
    if (renderer == nullptr || view == nullptr || source == nullptr || !renderer->forwardLighting) return;
    RendererPasses* passes = client.Passes();
    if (passes == nullptr) return;
    // Render takes no passes argument, so the view must hold them before the call.
    view->passes = passes;
    RenderTarget* target = renderer->forwardLighting.Get();
    Viewport viewport;
    viewport.width = renderer->renderSize.width;
    viewport.height = renderer->renderSize.height;
    view->Render(target, *source, static_cast<int32_t>(frameCounter), -1, *renderer->featureSet, camera,
                 viewport, kWorldViewMain);
}

void SceneViewDraw::PostProcess(SceneClient& client, const SceneRect& rect) {
    Renderer* renderer = client.GetRenderer();
    GlContext* context = client.Context();
    if (renderer == nullptr || context == nullptr || !renderer->forwardLighting) return;
    context->BindDefaultFramebuffer();
    const FrameClock& clock = FrameClock::Instance();
    renderer->ConfigurePostChain(clock.currentMs);
    RenderTarget& scene = *renderer->forwardLighting;
    Texture* colour = scene.colourTextures.Empty() ? nullptr : scene.colourTextures[0];
    // The normal and depth target's depth texture wins whenever that target exists; the scene
    // target's own is only the fallback.
    Texture* depth =
        renderer->gbufferNormalDepth ? renderer->gbufferNormalDepth->depthTexture : scene.depthTexture;
    // GL counts y from the bottom edge, so the rectangle's y is converted with the window height.
    const Viewport viewport{rect.x, GlRectY(rect, context->height), rect.width, rect.height, 0.0f, 1.0f};
    renderer->postChain.Render(*context, nullptr, colour, depth, viewport,
                               static_cast<float>(clock.frameDelta), renderer->postView);
}

}  // namespace kel
