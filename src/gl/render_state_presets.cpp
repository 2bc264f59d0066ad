// The built-in render states.
#include "gl/render_state_presets.h"

namespace kel {

namespace {
// Builds the fixed sampler, depth-stencil, raster and blend states and holds the one pointer
// through which they are reached. Small builders start from a default-constructed state and
// overwrite the fields given, and the constructor lists their results in preset order. The render
// start-up creates the record through Slot when the pointer is null, then sets the anisotropy; the
// shutdown deletes it and puts null back.
RenderStatePresets* gPresets = nullptr;
}  // namespace

RenderStatePresets* RenderStatePresets::Get() {
    return gPresets;
}

// Hands out the pointer itself by reference, so a caller can swap in null while deleting. The
// shutdown and the exit handler both do so, and whichever runs second finds null.
RenderStatePresets*& RenderStatePresets::Slot() {
    return gPresets;
}

namespace {

// One wrap mode serves all three axes; the anisotropy keeps its default until SetAnisotropy.
SamplerState Sampler(FilterMode mode, uint32_t wrap) {
    SamplerState s;
    s.filterMode = mode;
    s.wrapS = s.wrapT = s.wrapR = wrap;
    return s;
}

DepthStencilState Depth(bool test, bool clip, bool write, uint32_t func) {
    DepthStencilState s;
    s.depthTest = test;
    s.depthClip = clip;
    s.depthWrite = write;
    s.depthFunc = func;
    return s;
}

RasterState Raster(uint32_t polygonMode, uint32_t cullFace) {
    RasterState s;
    s.polygonMode = polygonMode;
    s.cullFace = cullFace;
    return s;
}

// Colour and alpha have separate factors. With GL_ONE and GL_ONE_MINUS_SRC_ALPHA for alpha and an
// additive equation, source 0.5 over destination 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
BlendState Blend(bool coverage, bool enabled, uint32_t srcRgb, uint32_t dstRgb, uint32_t srcAlpha,
                 uint32_t dstAlpha, uint8_t mask) {
    BlendState s;
    s.alphaToCoverage = coverage;
    s.target.enabled = enabled;
    s.target.srcRgb = srcRgb;
    s.target.dstRgb = dstRgb;
    s.target.srcAlpha = srcAlpha;
    s.target.dstAlpha = dstAlpha;
    s.target.colourWriteMask = mask;
    return s;
}

}  // namespace

// Position is meaning here: the samplers must follow SamplerPreset, with entries 7 to 10 repeating
// 3 to 6 in the same order.
RenderStatePresets::RenderStatePresets()
    : sampler{Sampler(7, GL_CLAMP_TO_EDGE), Sampler(0, GL_CLAMP_TO_EDGE), Sampler(0, GL_REPEAT),
              Sampler(7, GL_CLAMP_TO_EDGE), Sampler(6, GL_CLAMP_TO_EDGE), Sampler(7, GL_REPEAT),
              Sampler(6, GL_REPEAT),        Sampler(7, GL_CLAMP_TO_EDGE), Sampler(6, GL_CLAMP_TO_EDGE),
              Sampler(7, GL_REPEAT),        Sampler(6, GL_REPEAT)},
      depthStencil{Depth(true, true, true, GL_LESS),    Depth(true, false, true, GL_LESS),
                   Depth(true, true, true, GL_GREATER), Depth(true, true, true, GL_ALWAYS),
                   Depth(true, true, false, GL_LESS),   Depth(false, true, true, GL_LESS),
                   Depth(false, true, false, GL_LESS),  Depth(true, true, false, GL_LEQUAL)},
      raster{Raster(GL_FILL, GL_FRONT), Raster(GL_LINE, GL_FRONT), Raster(GL_FILL, GL_BACK),
             Raster(GL_FILL, 0)},
      blend{Blend(false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 15),
            Blend(true, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 15),
            Blend(false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 15),
            Blend(true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 15),
            Blend(false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 15),
            Blend(false, true, GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO, 1),
            Blend(false, true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO, 1),
            Blend(false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 0),
            Blend(false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 7),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 1),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 2),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 4),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 8)} {}

void RenderStatePresets::SetAnisotropy(float anisotropy) {
    // Relies on the four anisotropic presets being contiguous, 7 to 10; a preset inserted between
    // them would be rewritten too.
    for (int i = kSamplerAnisoTrilinearClamp; i <= kSamplerAnisoBilinearRepeat; ++i)
        sampler[i].maxAnisotropy = anisotropy;
}

}  // namespace kel
