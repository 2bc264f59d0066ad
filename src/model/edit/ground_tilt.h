// The tilt that sets an object onto sloped ground: a pitch and a roll from the
// heights under the four corners of its footprint, and a lift. The scenery
// builders tilt whole models by it; the terrain comes in as a height field.
#pragma once

#include <cstdint>

namespace kel {

struct Matrix4;
class TerrainHeightField;

// Fills `out` (row vectors, translation in row 3) for a sizeX by sizeZ
// footprint turned by `rotation`; the limits are in 1/16384 of a turn and
// a limit of 0 leaves its angle unheld.
// Always true: a field without heights gives the identity.
bool TiltToGroundSlope(Matrix4& out, int32_t sizeX, int32_t sizeZ, int32_t limitX, int32_t limitZ,
                       uint8_t rotation, const TerrainHeightField& ground, int32_t baseHeight);

}  // namespace kel
