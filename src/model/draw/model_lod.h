// The level of detail a mesh draws at, from how far its box is and how big it
// looks: three parameter rows, one per LOD slot of a mesh (slot 0 the depth
// and colour passes, 1 the shadow and reflection passes, 2 the far ones).
#pragma once

#include <cstdint>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"

namespace kel {

struct LodParameters {
    float startDistance;
    float distanceRatio;
    float screenThreshold;
    float screenRatio;
    bool invert;
    float blend;
    int32_t bias;
};

extern const LodParameters kLodParameters[3];

// The squared clip-space size of a world box's radius seen by the view.
float LodScreenSize(const Matrix4& view, const Matrix4& projection, const float centre[3], float radius);

// The value of slot `slot` for a nearest view depth, radius and screen size;
// `maxLod` is the mesh's index list count - 1.
int32_t ComputeLodSlot(int32_t slot, float nearestDepth, float radius, float screenSize, int32_t maxLod);

}  // namespace kel
