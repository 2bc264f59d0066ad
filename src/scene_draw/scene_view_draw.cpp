/*
 * Draws the main world view into the renderer's forward-lighting target, then runs the
 * post-processing chain from that target into a rectangle of the window. The functions keep no
 * state of their own: what they share sits in the renderer. DrawMainView leaves the near and far
 * depths of its projection in postView and PostProcess passes them to the chain, so the view has
 * to be drawn first for the depths to match the picture. When there is no world to draw,
 * ClearForward can empty the same target instead. ShadowReach stands apart from that path and only
 * measures how deep the shadow cascades lie in front of a view.
 */
#include "scene_draw/scene_view_draw.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shadow_atlas.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"

namespace kel {

void SceneViewDraw::ViewSize(SceneClient& client, int32_t& width, int32_t& height) {
    client.DrawableSize(width, height);
}

bool SceneViewDraw::UpdateGateOpen(SceneClient&) {
    return true;
}

void SceneViewDraw::ClearForward(SceneClient& client) {
    Renderer* renderer = client.GetRenderer();
    GlContext* context = client.Context();
    if (renderer == nullptr || context == nullptr || !renderer->forwardLighting) return;
    BindRenderTarget(*context, renderer->forwardLighting.Get());
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->ClearColour(clear);
    // Puts the window's framebuffer back, so that later drawing does not land in the target just
    // cleared.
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
    // Set again on every call, before Render, so the view draws with the passes the client has
    // now.
    view->passes = passes;
    RenderTarget* target = renderer->forwardLighting.Get();
    Viewport viewport;
    // The view is drawn at the renderer's render size; the window rectangle first matters in
    // PostProcess.
    viewport.width = renderer->renderSize.width;
    viewport.height = renderer->renderSize.height;
    view->Render(target, *source, static_cast<int32_t>(frameCounter), -1, *renderer->featureSet, camera,
                 viewport, kWorldViewMain);
    // The depth of field turns depth-buffer values into view depths with
    // the planes of the view it post-processes.
    RenderList::ProjectionClipDepths(camera.projection, renderer->postView.nearZ, renderer->postView.farZ);
}

float SceneViewDraw::ShadowReach(SceneClient& client, const Matrix4& view) {
    constexpr int kCascadeShadows = 28, kCascadeSelection = 29;
    Renderer* renderer = client.GetRenderer();
    RenderFeatureSet* features = renderer ? renderer->featureSet : nullptr;
    if (features == nullptr || !features->Enabled(kCascadeShadows) || !features->Enabled(kCascadeSelection) ||
        !features->handlers[kCascadeShadows])
        return 0.0f;
    const auto& shadows = features->HandlerAs<SunlightShadows>(kCascadeShadows);
    if (!shadows.atlas) return 0.0f;
    // Starting at 0 keeps the result from going negative when the slice boxes all lie behind the
    // view.
    float reach = 0.0f;
    for (const std::unique_ptr<ShadowCascadePass>& cascade : shadows.atlas->passes)
        if (cascade) reach = std::max(reach, DeepestCorner(cascade->sliceBox, view));
    return reach;
}

float SceneViewDraw::DeepestCorner(const Bounds& box, const Matrix4& view) {
    const float half[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
    // Starts at the lowest float, so a box wholly behind the view still returns its true, negative
    // depth.
    float deepest = -std::numeric_limits<float>::max();
    for (int corner = 0; corner < 8; ++corner) {
        Vec3f p = box.centre;
        for (int axis = 0; axis < 3; ++axis) {
            // The three bits of the corner number pick the signs: corner 5 is binary 101, so it
            // adds the half extent on axes 0 and 2 and subtracts it on axis 1. With identity axes
            // and view, a centre z of 10 and a half extent of 3 give a deepest corner of 13.
            const float h = (corner >> axis & 1) ? half[axis] : -half[axis];
            const Vec3f row = box.axes.Row(axis);
            p = {p.x + row.x * h, p.y + row.y * h, p.z + row.z * h};
        }
        // Row vectors: the depth is the third column of (p, 1) x view.
        deepest = std::max(deepest,
                           p.x * view.At(0, 2) + p.y * view.At(1, 2) + p.z * view.At(2, 2) + view.At(3, 2));
    }
    return deepest;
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
    // The depth of the normal-depth target goes first; the scene target's own depth serves when
    // there is none.
    Texture* depth =
        renderer->gbufferNormalDepth ? renderer->gbufferNormalDepth->depthTexture : scene.depthTexture;
    // Flips the rectangle to GL's upward rows: in a context 1080 high, y 100 and height 500 give a
    // bottom row of 480.
    const Viewport viewport{rect.x, GlRectY(rect, context->height), rect.width, rect.height, 0.0f, 1.0f};
    // A record whose leading flag is clear asks for the view without its
    // effects: a copy with them off stands in for this one run.
    PostEffectList& stack = renderer->postSettings;
    // Remembered in a flag because the push changes what Top returns; the pop at the end must
    // match this push or the stack would grow with every such run.
    const bool plain = !stack.Empty() && stack.Top().valid == 0;
    if (plain) stack.Push(WithoutEffects(stack.Top()));
    renderer->postChain.Render(*context, nullptr, colour, depth, viewport,
                               static_cast<float>(clock.frameDelta), renderer->postView);
    if (plain) stack.Pop();
}

// Works on a copy, so the caller's record keeps its own switches for later runs. Fields not named
// here carry over unchanged.
PostEffectSettings SceneViewDraw::WithoutEffects(const PostEffectSettings& settings) {
    PostEffectSettings copy = settings;
    copy.adaptationOn = 0;
    copy.hdr.bloom = 0;
    copy.hdr.colourCorrection = 0;
    copy.fxaaEnabled = 0;
    copy.outlineEnabled = 0;
    copy.cubeEnabled = 0;
    copy.depthOfField.enabled = 0;
    return copy;
}

}  // namespace kel
