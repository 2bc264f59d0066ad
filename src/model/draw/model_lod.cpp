// Level-of-detail choice of a mesh.
#include "model/draw/model_lod.h"

#include <algorithm>
#include <cmath>

namespace kel {

// Picks how detailed an index list a mesh draws with. LodScreenSize projects the box's radius and
// returns a squared size, which is the kind of value ComputeLodSlot compares with a row's
// screenThreshold. ComputeLodSlot blends a level from distance with a level from that size, then
// adds the row's bias and holds the result to the mesh's lists. Neither function keeps state, so
// the outcome depends on the arguments and this table alone.
const LodParameters kLodParameters[3] = {
    {5000.0f, 1.7f, 0.115f, 3.5f, true, 0.0f, -2},
    {12000.0f, 2.2f, 0.009f, 4.0f, false, 0.15f, 1},
    {50000.0f, 1.0f, 0.009f, 4.0f, false, 0.5f, 2},
};

namespace {

void TransformPoint(const Matrix4& m, const float p[3], float out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = m.m[r] * p[0] + m.m[4 + r] * p[1] + m.m[8 + r] * p[2] + m.m[12 + r];
}

}  // namespace

float LodScreenSize(const Matrix4& view, const Matrix4& projection, const float centre[3], float radius) {
    float v[4];
    TransformPoint(view, centre, v);
    // The radius carried along the world z axis, measured in view space.
    const float moved[3] = {centre[0], centre[1], centre[2] + radius};
    float w[4];
    TransformPoint(view, moved, w);
    const float rho = std::sqrt((w[0] - v[0]) * (w[0] - v[0]) + (w[1] - v[1]) * (w[1] - v[1]) +
                                (w[2] - v[2]) * (w[2] - v[2]));
    float c1[4];
    TransformPoint(projection, v, c1);
    const float further[3] = {v[0], v[1], v[2] + rho};
    float c2[4];
    TransformPoint(projection, further, c2);
    // A zero w cannot be divided by, so the size counts as 0, the smallest there is.
    if (c2[3] == 0.0f) return 0.0f;
    float size = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = (c2[i] - c1[i]) / c2[3];
        size += d * d;
    }
    return size;
}

int32_t ComputeLodSlot(int32_t slot, float nearestDepth, float radius, float screenSize, int32_t maxLod) {
    const LodParameters& p = kLodParameters[slot];
    // 10 stands when none of the nine steps reaches the depth. In slot 1 the limits run 12000,
    // 26400, 58080 and so on, so a depth of 30000 gives level 2.
    int32_t distanceLevel = 10;
    if (nearestDepth <= p.startDistance) {
        distanceLevel = 0;
    } else {
        float limit = p.startDistance;
        for (int32_t k = 1; k <= 9; ++k) {
            limit *= p.distanceRatio;
            if (nearestDepth <= limit) {
                distanceLevel = k;
                break;
            }
        }
    }
    int32_t level = std::min(distanceLevel, 4);
    // With the depth inside the radius the projected size is not consulted, and the distance level
    // alone counts, capped at 4.
    if (nearestDepth > radius) {
        int32_t screenLevel;
        if (screenSize >= p.screenThreshold)
            screenLevel = 0;
        else if (screenSize >= p.screenThreshold / p.screenRatio)
            screenLevel = 2;
        else if (screenSize >= p.screenThreshold / (p.screenRatio * p.screenRatio))
            screenLevel = 3;
        else
            screenLevel = 4;
        if (p.invert) screenLevel = 5 - screenLevel;
        const float sum =
            static_cast<float>(distanceLevel) + static_cast<float>(screenLevel - distanceLevel) * p.blend;
        level = std::min(static_cast<int32_t>(std::round(sum)), 4);
    }
    // The bias comes after the cap of 4, so slot 2 can reach 6. maxLod is applied last and wins
    // even over the floor of 0: a mesh without index lists passes -1 and gets -1 back.
    return std::min(maxLod, std::max(0, level + p.bias));
}

}  // namespace kel
