// Outline and drop shadow: rings of colour grown around the opaque pixels of
// an image over transparency, and a shadow towards the lower right, by
// repeating a one-pixel dilation pass. Main thread only.
#pragma once

#include <cstdint>

#include "gfx/shader/post/post_effect.h"

namespace kel {

class FullScreenQuad;
class RenderTargetPool;

class OutlineAndShadowEffect final : public PostEffect {
public:
    OutlineAndShadowEffect() : PostEffect(kPostEffectOutlineAndShadow, 0) {}
    ~OutlineAndShadowEffect() override { ReleaseResources(); }

    void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                const Viewport& viewport, PostProcessChain& chain) override;
    bool Init() override;
    void ReleaseResources() override { ReleaseProgram(program); }

    int32_t outlineSteps = 0;
    int32_t passesPerStep = 1;
    uint32_t shadowColour = 0;  // ARGB; 0 no shadow
    SharedRef<ShaderProgram> program;
    FullScreenQuad* quad = nullptr;
    RenderTargetPool* pool = nullptr;
};

}  // namespace kel
