// Whether a scene object takes part in a shadow cascade. An object outside
// the camera's view still casts into it when the shadow it drops towards the
// ground crosses the view, so the test sweeps the object along the sun down
// to the ground before asking the view's planes. Pure computation; any thread.
#pragma once

#include <cstdint>

#include "core/math/bounds.h"
#include "core/math/scene_bounds.h"
#include "core/math/vec3f.h"

namespace kel {

// What the world view holds for the cascade being drawn.
struct ShadowCasterView {
    const Frustum* mainFrustum = nullptr;
    // The cascade's view slot: cascade k draws in slot k + 2.
    int32_t slot = 2;
    // The way the sunlight travels.
    Vec3f sunDirection{0, -1, 0};
};

// The cull callback of a cascade gathering: classifies the object in the
// cascade's frustum into `cullResults[index]`, then keeps it when its swept
// shadow can reach the main view and no cascade two or more nearer already
// holds it whole.
bool ShadowCasterVisible(const ShadowCasterView& view, uint8_t* cullResults, const Frustum& cascadeFrustum,
                         int32_t index, const Bounds& bounds);

}  // namespace kel
