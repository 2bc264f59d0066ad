// The bloom's first step: the frame's HDR scene colour through a brightness
// filter into the bloom's bright-pass target, with a fragment program made
// for the tone-mapping operator in use and an exposure limit that can ramp
// over time. Held by value in the post-processing state that owns it; the
// owner lends the quad and gives the program back when it releases its own.
// On the thread whose context is current.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/shader_program.h"

namespace kel {

class FullScreenQuad;
class GlContext;
class RenderTarget;
class Texture;

// The owner's record of the exposure limit over time; the pass only reads it.
struct ExposureRamp {
    uint64_t startTimeMs = 0;
    float startValue = 0.0f;
    uint64_t endTimeMs = 0;
    float endValue = 0.0f;
};

// The limit at frame-clock time `nowMs`: the start value up to the start,
// the end value from the end on, a straight line between.
float ExposureLimitAt(const ExposureRamp& ramp, uint64_t nowMs);

class BloomBrightPass {
public:
    // `target` must have a colour texture; `variant` 0 to 4 picks the
    // tone-mapping operator, `packingMode` how the luminance texture holds its value.
    void Draw(GlContext& context, RenderTarget& target, const Texture& sceneHdr,
              const Texture& averageLuminance, int32_t variant, float threshold, const ExposureRamp& ramp,
              int32_t packingMode);

    FullScreenQuad* quad = nullptr;  // the owner's
    SharedRef<ShaderProgram> program;
    int32_t currentVariant = -1;  // -1: the next draw builds
};

}  // namespace kel
