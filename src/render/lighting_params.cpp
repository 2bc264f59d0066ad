// The lighting record's defaults and comparison.
#include "render/lighting_params.h"

#include "render/irradiance_defaults.h"

namespace kel {

void LightingParams::InitDefaults(LightingParams& params) {
    // The sky's built-in light until a place has its own measured.
    params = LightingParams{};
    float packed[7][4];
    BuiltInIrradiance(packed);
    for (size_t i = 0; i < params.coefficients.size(); ++i)
        for (int k = 0; k < 4; ++k) params.coefficients[i].v[k] = packed[i][k];
}

bool LightingParams::operator==(const LightingParams& other) const {
    for (size_t i = 0; i < coefficients.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (coefficients[i].v[k] != other.coefficients[i].v[k]) return false;
    return true;
}

}  // namespace kel
