// The lighting of a place as second-order irradiance coefficients, and the
// transition a square moves through when its lighting changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

struct alignas(16) LightingVec4 {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Seven vectors in the packing of the shaders' irradiance coefficient array:
// linear and constant terms of red, green, blue, quadratic terms of red,
// green, blue, and the x^2 - y^2 term of the three.
struct LightingParams {
    std::array<LightingVec4, 7> coefficients;

    // The defaults every new record starts from.
    static void InitDefaults(LightingParams& params);
    bool operator==(const LightingParams& other) const;
};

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
