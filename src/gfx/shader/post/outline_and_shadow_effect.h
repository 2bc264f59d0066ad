// The outline and drop-shadow effect: rings of colour grown around the
// visible shape of an image drawn over transparency, then optionally a drop
// shadow towards the lower right, by repeating a one-pixel dilation pass
// that ping-pongs between the destination and "OutlineAndShadowRT". Object
// icons use it. On the thread whose context is current.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory/shared_ref.h"
#include "gfx/gl/device/shader_program.h"

namespace kel {

class FullScreenQuad;
class GlContext;
class ProgramCache;
class RenderTarget;
class RenderTargetPool;
class Texture;

// The colour of dilation pass `pass` of `total` (ARGB): the first ring's
// near-black 0xFF000002, white for the later rings, then the shadow colour.
uint32_t OutlinePassColour(int32_t pass, int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour);
// The number of passes: (steps + 1 + (shadow ? 1 : 0)) x passes per step.
int32_t OutlinePassCount(int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour);

class OutlineAndShadowEffect {
public:
    OutlineAndShadowEffect();
    ~OutlineAndShadowEffect();
    OutlineAndShadowEffect(const OutlineAndShadowEffect&) = delete;
    OutlineAndShadowEffect& operator=(const OutlineAndShadowEffect&) = delete;

    // Builds the program; true when it exists.
    bool Init();
    // Runs the passes over `input` (a texture of the destination's size; it
    // may be the destination's own colour) so that the last one writes
    // `destination`. Nothing is drawn when there are no passes.
    void Render(GlContext& context, RenderTarget& destination, const Texture& input, int32_t width,
                int32_t height, RenderTargetPool& pool);
    void ReleaseResources();

    bool enabled = false;
    int32_t outlineSteps = 0;
    int32_t passesPerStep = 1;
    uint32_t shadowColour = 0;  // ARGB; 0 is no shadow
    // Where the program comes from; the process-wide cache when null.
    ProgramCache* programs = nullptr;

private:
    SharedRef<ShaderProgram> program_;
    std::unique_ptr<FullScreenQuad> quad_;
};

}  // namespace kel
