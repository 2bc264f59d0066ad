// The shadow-buffer pass (id 12): resolves sun shadows into a screen-sized
// buffer. Its set-up binds the output; not built yet: its execute, which comes
// with the shadow cascades. The world view never lists it.
#pragma once

#include "core/memory/shared_ref.h"
#include "gfx/gl/device/uniform_name.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/pipeline/passes/screen_pass.h"
#include "gfx/shader/shader_feature_names.h"

namespace kel {

class ShadowBufferPass : public ScreenPass {
public:
    ShadowBufferPass();
    ~ShadowBufferPass() override;
    void Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
               const RenderList& list, RenderQueue& queue) override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;

    ShaderFeatureBits featureMask;
    SharedRef<RenderTarget> input;
    SharedRef<RenderTarget> output;
};

}  // namespace kel
