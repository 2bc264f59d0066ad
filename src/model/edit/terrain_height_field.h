// A height field a model can be fitted to. The terrain lives above the model
// library, so the world scene implements this over its height grids.
#pragma once

#include <cstdint>

namespace kel {

// A sample where the field holds no heights.
constexpr int32_t kNoTerrainHeight = INT32_MIN;

class TerrainHeightField {
public:
    virtual ~TerrainHeightField() = default;

    // The height under the point (x, z), relative to the object's origin, of
    // a footprint of sizeX by sizeZ world units turned by `rotation` quarter
    // turns, minus `base`; kNoTerrainHeight when the field is empty.
    virtual int32_t SampleRotated(int32_t x, int32_t z, int32_t sizeX, int32_t sizeZ, int32_t rotation,
                                  int32_t base) const = 0;
};

}  // namespace kel
