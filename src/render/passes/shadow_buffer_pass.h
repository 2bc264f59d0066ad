// The shadow-buffer pass (id 12): resolves the sun's cascaded shadows once per
// pixel into a screen-sized buffer (red 1 lit, 0 shadowed) from the depth
// pre-pass's normals and depth, so that the lit programs with DEFERRED_SHADOWS
// read one texel instead of filtering the cascades. No list of the world view
// holds it: the world view switches that feature off whenever it runs the
// pre-pass, so the pass draws only for a caller that lists it with both
// targets. Main thread.
#pragma once

#include "core/memory/shared_ref.h"
#include "gl/device/uniform_name.h"
#include "gl/targets/render_target.h"
#include "render/passes/screen_pass.h"
#include "shader/shader_feature_names.h"

namespace kel {

class ShadowBufferPass : public ScreenPass {
public:
    ShadowBufferPass();
    ~ShadowBufferPass() override;
    // Binds the output and pushes it on the view renderer's target stack.
    void Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
               const RenderList& list, RenderQueue& queue) override;
    // Pops what Setup pushed and binds the target below.
    void Finish(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
                RenderQueue& queue) override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;

    // The view-space direction towards the sun, as (x, y, z, 0).
    static void ViewSpaceSunDirection(const float invSunDirection[3], const Matrix4& view, float out[4]);

    ShaderFeatureBits featureMask;
    // "GBufferNormalDepth".
    SharedRef<RenderTarget> input;
    // "ShadowBuffer".
    SharedRef<RenderTarget> output;
    bool pushed = false;
};

}  // namespace kel
