// Depth of field: a focus map (near and far blur factors) from the depth,
// widened by a Kawase-style filter; near and far fields blurred apart with
// depth-aware Kawase passes and an optional bokeh highlight; a composite of
// the three. Its four targets are made each frame; when one cannot be made
// the effect passes its input through unchanged. Main thread only.
#pragma once

#include <cstdint>

#include "shader/post/post_effect.h"
#include "shader/post/post_effect_settings.h"

namespace kel {

class FullScreenQuad;
class RenderTargetPool;
struct PostViewParams;

class DepthOfFieldEffect final : public PostEffect {
public:
    DepthOfFieldEffect() : PostEffect(kPostEffectDepthOfField, 5) {}
    ~DepthOfFieldEffect() override;

    void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                const Viewport& viewport, PostProcessChain& chain) override;
    bool IsEnabled() const override;
    bool Init() override;
    void ReleaseResources() override;
    uint32_t RequiredInputs() const override;

    // The four targets for this frame; false when one that is needed is missing.
    bool CreateTargets(RenderTargetPool& pool, Texture* nearSource, Texture* farSource, Texture* depth);
    void SetUniforms(ShaderProgram& program, const PostViewParams& view);
    void ReturnTargets();

    DepthOfFieldSettings settings;
    SharedRef<ShaderProgram> focusProgram;
    SharedRef<ShaderProgram> filterProgram;
    SharedRef<ShaderProgram> compositeProgram;
    SharedRef<ShaderProgram> nearProgram;
    SharedRef<ShaderProgram> farProgram;
    SharedRef<RenderTarget> blurFar;   // "DoFBlurFarRT"
    SharedRef<RenderTarget> blurNear;  // "DoFBlurNearRT"
    SharedRef<RenderTarget> focus1;    // "DoFFocusRT1"
    SharedRef<RenderTarget> focus2;    // "DoFFocusRT2"
    FullScreenQuad* quad = nullptr;
    RenderTargetPool* pool = nullptr;
};

}  // namespace kel
