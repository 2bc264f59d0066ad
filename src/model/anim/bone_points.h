// The model's bone points as the animation code reads them: per bone label a
// centre and the number of vertices around it, which weights the pivots of
// Origin transforms. A view over the model's own table; it owns nothing.
#pragma once

#include <cstdint>

namespace kel {

// Laid out as the model's group-centre record, so a table of those can be
// viewed in place.
struct BonePoint {
    float x, y, z;
    int32_t vertexCount;
};

struct BonePoints {
    const BonePoint* points = nullptr;
    uint32_t count = 0;
};

}  // namespace kel
