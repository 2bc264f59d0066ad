// The outline and drop-shadow effect: rings of colour grown around the
// visible shape of an image drawn over transparency, then optionally a drop
// shadow towards the lower right, by repeating a one-pixel dilation pass
// that ping-pongs between the destination and "OutlineAndShadowRT". The post
// chain runs it as one of its effects and object icons call it directly.
// On the thread whose context is current.
#pragma once

#include <cstdint>
#include <memory>

#include "shader/post/post_effect.h"

namespace kel {

class FullScreenQuad;
class ProgramCache;
class RenderTargetPool;

// The colour of dilation pass `pass` of `total` (ARGB): the first ring's
// near-black 0xFF000002, white for the later rings, then the shadow colour.
uint32_t OutlinePassColour(int32_t pass, int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour);
// The number of passes: (steps + 1 + (shadow ? 1 : 0)) x passes per step.
int32_t OutlinePassCount(int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour);

class OutlineAndShadowEffect final : public PostEffect {
public:
    OutlineAndShadowEffect();
    ~OutlineAndShadowEffect() override;

    // The chain's form: the last pass writes `destination` (the window for
    // null) within `viewport`.
    void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                const Viewport& viewport, PostProcessChain& chain) override;
    // The icons' form: `input` has the destination's size and may be the
    // destination's own colour. Nothing is drawn when there are no passes.
    void Render(GlContext& context, RenderTarget& destination, const Texture& input, int32_t width,
                int32_t height, RenderTargetPool& pool);
    // Builds the program; true when it exists.
    bool Init() override;
    void ReleaseResources() override;

    int32_t outlineSteps = 0;
    int32_t passesPerStep = 1;
    uint32_t shadowColour = 0;  // ARGB; 0 is no shadow
    // Where the program comes from; the process-wide cache when null.
    ProgramCache* programs = nullptr;
    // The chain's quad and pool; the effect makes its own quad without one.
    FullScreenQuad* quad = nullptr;
    RenderTargetPool* pool = nullptr;

private:
    void RunPasses(GlContext& context, RenderTarget* destination, const Texture& input,
                   const Viewport& viewport, RenderTargetPool& targets);

    SharedRef<ShaderProgram> program_;
    std::unique_ptr<FullScreenQuad> ownQuad_;
};

}  // namespace kel
