// What the renderer asks of the world for the ground under its objects (the
// particles, for one): the heights of a tile and whether a move left it.
#pragma once

#include <cstdint>

namespace kel {

class GroundHeightSource {
public:
    virtual ~GroundHeightSource() = default;
    // Levels 0..3 and a ceiling at the tile holding the position; false when
    // the world has no ground there (the heights are then not written).
    virtual bool GetGroundHeights(int32_t heights[5], const float position[3]) = 0;
    // True when the two positions lie in different tiles or height bands.
    virtual bool CellChanged(const float previous[3], const float current[3]) = 0;
};

}  // namespace kel
