// The transition a square moves through when its lighting changes, and the
// blend of two lighting records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/lighting_params.h"

namespace kel {

// out = a + (b - a) * t for each of the 28 floats; t is not clamped. out
// must not be a.
void LerpLightingState(LightingParams& out, const LightingParams& a, const LightingParams& b, float t);

struct LightingTransition {
    uint64_t startTime = 0;  // frame-clock milliseconds
    LightingParams from;
    uint64_t endTime = 0;
    LightingParams to;

    LightingTransition();
    // The lighting at `now`: from before the start, to from the end on.
    static void Sample(LightingParams& out, const LightingTransition& transition, uint64_t now);
};

}  // namespace kel
