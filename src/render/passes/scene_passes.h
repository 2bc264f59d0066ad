// The renderer's scene passes other than the main colour pass and the shadow
// cascades: the reflection view (id 1), the depth-and-normal pre-pass into its
// own target (id 2) and the caustics pass (id 6). Main thread.
#pragma once

#include "core/memory/shared_ref.h"
#include "gl/device/gl_state_cache.h"
#include "gl/targets/render_target.h"
#include "render/passes/scene_pass.h"
#include "render/render_list.h"

namespace kel {

// Draws the mirrored view, front faces culled; sky and far things of row 5
// go first.
class ScenePassId1 : public ScenePass {
public:
    explicit ScenePassId1(RenderTargetPool* pool);
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    void AfterExecute() override;
    const char* NameOcclusionResources() const override { return "ReflectionOcclusion"; }

    // Depth test and writes on, GL_ALWAYS.
    DepthStencilState depthState;
    // The reflection target's depth, which its read-back copies; the
    // reflection handler sets it.
    Texture* reflectionDepth = nullptr;
};

// Draws the main view's geometry into "GBufferNormalDepth" and culls rows 2
// and 3 together.
class ScenePassId2 : public ScenePass {
public:
    explicit ScenePassId2(RenderTargetPool* pool);
    ~ScenePassId2() override;
    void Prepare(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    void Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
               const RenderList& list, RenderQueue& queue) override {
        (void)features, (void)queue;
        PushTarget(context, targets, list);
    }
    void Finish(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
                RenderQueue& queue) override {
        (void)features, (void)queue;
        PopTarget(context, targets);
    }
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    void AfterExecute() override;
    const char* NameOcclusionResources() const override { return "GeometryOcclusion"; }

    void PushTarget(GlContext& context, RenderTargetStack& targets, const RenderList& list);
    void PopTarget(GlContext& context, RenderTargetStack& targets);

    // Empty until the renderer hands it "GBufferNormalDepth".
    SharedRef<RenderTarget> target;
    // What PushTarget found, for PopTarget; the viewport stack is the view
    // renderer's own, so the pass keeps the viewport it replaced.
    bool pushed = false;
    Viewport savedViewport;
};

// Draws sub-list 3 of its row as pushed: no sort, no culling.
class ScenePassId6 : public ScenePass {
public:
    explicit ScenePassId6(RenderTargetPool* pool) : ScenePass(kPassCaustics, pool) {}
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    const char* NameOcclusionResources() const override { return ""; }
};

}  // namespace kel
