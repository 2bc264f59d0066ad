// The lighting record's defaults and comparison.
#include "gfx/pipeline/lighting_params.h"

namespace kel {

void LightingParams::InitDefaults(LightingParams& params) {
    // Not built yet: the built-in coefficient sets (BuiltInIrradiance) as
    // these defaults; until then a white ambient term of 1 in each colour's
    // constant slot.
    params = LightingParams{};
    for (int c = 0; c < 3; ++c) params.coefficients[static_cast<size_t>(c)].v[3] = 1.0f;
}

bool LightingParams::operator==(const LightingParams& other) const {
    for (size_t i = 0; i < coefficients.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (coefficients[i].v[k] != other.coefficients[i].v[k]) return false;
    return true;
}

}  // namespace kel
