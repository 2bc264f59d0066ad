// The base of every render pass. A render list holds passes in run order; its
// view renderer calls Prepare for every listed pass before any target is
// bound, then Setup, Execute and Finish pass by pass. A pass runs only when
// bit (id & 31) of the list's pass mask (and of the run's filter) is set.
// Main thread, the renderer's GL context current.
#pragma once

#include <cstdint>

namespace kel {

class GlContext;
class Renderer;
class RenderFeatureSet;
struct RenderList;
class RenderQueue;
struct RenderTargetStack;

// Pass ids; a scene pass draws the queue row of its id.
enum RenderPassId : int32_t {
    kPassShadowCascade = 0,
    kPassReflection = 1,
    kPassDepthNormal = 2,
    kPassMainColour = 3,
    kPassMinimap = 4,
    kPassCaustics = 6,
    kPassFullScreen = 8,
    kPassAmbientOcclusion = 9,
    kPassCascadeDebug = 11,
    kPassShadowBuffer = 12,
};

// The pass-mask bits of the views that draw the world for the light or for
// water, not for the eye: what player-only markers leave out.
constexpr uint32_t kShadowOrReflectionPasses = 1u << kPassShadowCascade | 1u << kPassReflection;

class RenderPass {
public:
    explicit RenderPass(int32_t id) : id(id) {}
    virtual ~RenderPass() = default;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Before any target is bound; a pass may post work to the job pool here.
    virtual void Prepare(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                         RenderQueue& queue) {
        (void)renderer, (void)features, (void)list, (void)queue;
    }
    // `targets` is the view renderer's stack of at most eight bound targets;
    // a pass that binds its own target pushes it here and pops it in Finish.
    virtual void Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
                       const RenderList& list, RenderQueue& queue) {
        (void)context, (void)targets, (void)features, (void)list, (void)queue;
    }
    virtual void Finish(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
                        RenderQueue& queue) {
        (void)context, (void)targets, (void)features, (void)queue;
    }
    virtual void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                         RenderQueue& queue) = 0;
    // The pass's per-frame hook after its execute.
    virtual void AfterExecute() {}

    int32_t id;
};

}  // namespace kel
