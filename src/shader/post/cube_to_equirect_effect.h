// Replaces the image with an equirectangular (latitude and longitude)
// picture of the cube map the effect holds; its input image is not read.
// Main thread only.
#pragma once

#include "gl/textures/texture.h"
#include "shader/post/post_effect.h"

namespace kel {

class FullScreenQuad;

class CubeToEquirectEffect final : public PostEffect {
public:
    CubeToEquirectEffect() : PostEffect(kPostEffectCubeToEquirect, 10) {}
    ~CubeToEquirectEffect() override;

    void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                const Viewport& viewport, PostProcessChain& chain) override;
    // Off while there is no cube to unroll: a pass that drew nothing would
    // hand the next effect whatever its pooled target held from before.
    bool IsEnabled() const override { return enabled && cubeMap.Name() != 0 && ProgramUsable(program); }
    bool Init() override;
    void ReleaseResources() override { ReleaseProgram(program); }

    // Filled by whoever enables the effect; empty (no GL texture) until then.
    TextureCube cubeMap;
    SharedRef<ShaderProgram> program;
    FullScreenQuad* quad = nullptr;
};

}  // namespace kel
