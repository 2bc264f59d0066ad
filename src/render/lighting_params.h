// The lighting of a place as second-order irradiance coefficients, in the
// packing of the shaders' irradiance coefficient array. Plain data; any
// thread.
#pragma once

#include <array>
#include <cstddef>

namespace kel {

struct alignas(16) LightingVec4 {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Seven vectors: linear and constant terms of red, green, blue, quadratic
// terms of red, green, blue, and the x^2 - y^2 term of the three.
struct LightingParams {
    std::array<LightingVec4, 7> coefficients;

    // The defaults every new record starts from.
    static void InitDefaults(LightingParams& params);
    bool operator==(const LightingParams& other) const;
};

}  // namespace kel
