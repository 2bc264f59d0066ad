// The lighting blend and transition sample.
#include "world/scene/lighting.h"

namespace kel {

// Each coefficient moves on a straight line: from 2 to 6 at t 0.25 gives 3.
void LerpLightingState(LightingParams& out, const LightingParams& a, const LightingParams& b, float t) {
    for (size_t i = 0; i < out.coefficients.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            const float from = a.coefficients[i].v[k];
            out.coefficients[i].v[k] = from + (b.coefficients[i].v[k] - from) * t;
        }
}

// Both times stay 0, so an untouched transition samples as `to` at any time.
LightingTransition::LightingTransition() {
    LightingParams::InitDefaults(from);
    LightingParams::InitDefaults(to);
}

void LightingTransition::Sample(LightingParams& out, const LightingTransition& transition, uint64_t now) {
    // Testing the end first makes a transition without length give `to`, and leaves a divisor
    // above zero for the blend. From 1000 to 3000, a sample at 1500 blends at 0.25.
    if (now >= transition.endTime) {
        out = transition.to;
    } else if (now < transition.startTime) {
        out = transition.from;
    } else {
        const double t = static_cast<double>(now - transition.startTime) /
                         static_cast<double>(transition.endTime - transition.startTime);
        LerpLightingState(out, transition.from, transition.to, static_cast<float>(t));
    }
}

}  // namespace kel
