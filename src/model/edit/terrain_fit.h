// The rules by which a point of a scenery model fitted to the ground takes
// its new height: the ground and the surface above come as height fields
// (the world scene's sampled grids), so the model build and the world scene
// share the one rule. Reads only the caller's fields: any thread.
#pragma once

#include <cstdint>

#include "core/math/vec3f.h"
#include "model/edit/terrain_height_field.h"

namespace kel {

struct TerrainFitParams {
    int32_t sizeX = 0;  // footprint in fine units
    int32_t sizeZ = 0;
    uint8_t rotation = 0;
    int32_t base = 0;         // subtracted from every sample
    int32_t heightScale = 1;  // divisor of mode 2: the model's top
    int32_t modelHeight = 1;  // divisor and offset of modes 4 and 5: the model's height
};

// A point's fitted height, truncated. ObjectAnchorHeight handles fit mode 1
// itself and gives the others to TerrainFitHeight, which leaves mode 1
// unchanged; a height outside the 32-bit range (or not a number) answers
// INT32_MIN.
int32_t ObjectAnchorHeight(int32_t fitMode, int32_t param, const TerrainFitParams& params,
                           const TerrainHeightField& ground, const TerrainHeightField& second,
                           const Vec3f& point);
int32_t TerrainFitHeight(int32_t fitMode, int32_t param, const TerrainFitParams& params,
                         const TerrainHeightField& ground, const TerrainHeightField& second,
                         const Vec3f& point);

}  // namespace kel
