// FXAA: one full-screen pass that finds luma edges, searches along each
// for its ends and blends across it by where the pixel lies on the edge, plus
// a sub-pixel blend for single-pixel detail (the PC quality path of the
// published FXAA 3.11 algorithm). Main thread only.
#pragma once

#include <cstdint>

#include "shader/post/post_effect.h"

namespace kel {

class FullScreenQuad;

// The FXAA fragment text for a quality level (0..3) and the device's GLSL.
String FxaaFragmentSource(int32_t quality);

class FxaaEffect final : public PostEffect {
public:
    FxaaEffect() : PostEffect(kPostEffectFxaa, 0) {}
    ~FxaaEffect() override { ReleaseResources(); }

    void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                const Viewport& viewport, PostProcessChain& chain) override;
    bool IsEnabled() const override { return enabled && ProgramUsable(program); }
    bool Init() override;
    void ReleaseResources() override { ReleaseProgram(program); }
    // Builds the program of a quality level unless it is the one held.
    void Configure(int32_t quality);

    int32_t quality = -1;
    SharedRef<ShaderProgram> program;
    FullScreenQuad* quad = nullptr;
};

}  // namespace kel
