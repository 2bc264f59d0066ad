// Draws a depth texture into the current read-back slot's target (id 8): the
// program packs each depth into two channels so that two cells share one
// 32-bit texel. The scene passes run it through StartReadback. Main thread.
#pragma once

#include "core/memory/shared_ref.h"
#include "gl/device/gl_state_cache.h"
#include "gl/targets/render_target.h"
#include "render/passes/screen_pass.h"
#include "shader/shader_feature_names.h"

namespace kel {

class FullScreenPass : public ScreenPass {
public:
    FullScreenPass();
    ~FullScreenPass() override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;

    SharedRef<RenderTarget> output;
    Texture* source = nullptr;
    bool blendOverride = false;
    // On, GL_ONE, GL_ONE, GL_MIN for colour and alpha.
    BlendState blend;
    // VIEWPORTLOOKUPSCALE set, MSAA clear.
    ShaderFeatureBits featureMask;
};

}  // namespace kel
