// The tile routines the decode job shares with the asset side: the roof-region
// labelling of the levels and the colour mix of blended materials.
#pragma once

#include <cstdint>

namespace kel {

class MapSquareDecodeJob;

class MapSquareTiles {
public:
    // Numbers, level by level, the connected areas of tiles over a roof area
    // (slot-0 group 1) into their flood groups, from 2 up per level.
    static void LabelRegions(MapSquareDecodeJob& tiles);
    // 1 when a level at or below `level` is roofed at (x, z) and a level above
    // it has a tile there; 0 for level -1.
    static uint8_t IsLinked(const MapSquareDecodeJob& tiles, int32_t level, int32_t x, int32_t z);
};

// Mixes a 24-bit colour towards grey (or white) by `amount`/256, then brightens
// it by `brighten`/256, each channel saturating at 255.
uint32_t BlendColour(uint32_t rgb, uint32_t grey, uint32_t amount, uint32_t brighten);

}  // namespace kel
