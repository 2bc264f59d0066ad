// The tile routines the decode job shares with the asset side: the roof-region
// labelling of the levels and the colour mix of blended materials.
#pragma once

#include <cstdint>
#include <map>

namespace kel {

class MapSquareDecodeJob;

// What the tile describers read of a material record.
struct TileBlendMaterial {
    // The amount comes from the coverage, not from the amount byte.
    uint8_t coverageFromFloat = 0;
    uint8_t copied = 0;
    uint8_t blend = 0;
    uint8_t amount = 0;
    uint8_t brighten = 0;
    float coverage = 1.0f;
};
using TileMaterialTable = std::map<int32_t, TileBlendMaterial>;

// A tile layer with its own colour (a cover) and one coloured by the tile's
// 16-bit HSL value (a base).
struct RgbaTileLayer {
    uint32_t colour = 0;  // 0xRRGGBBAA
    int32_t materialId = -1;
    float value = 1.0f;
    int32_t extra = 0;
    uint8_t valueByte = 0;
    uint8_t flag = 0;
};
struct HslTileLayer {
    int32_t materialId = -1;
    float value = 1.0f;
    uint8_t flag = 0;
};

struct TileLayerInfo {
    int32_t materialId = -1;
    float value = 1.0f;
    uint32_t colour = 0;      // after the material's blend
    uint32_t baseColour = 0;  // before it
    uint8_t flag = 0;
    int32_t extra = 0;
    // Written only when the material blends.
    uint8_t copied = 0;
    uint8_t amount = 0;
    uint8_t brighten = 0;
};

class MapSquareTiles {
public:
    // Numbers, level by level, the connected areas of tiles over a roof area
    // (slot-0 group 1) into their flood groups, from 2 up per level.
    static void LabelRegions(MapSquareDecodeJob& tiles);
    // 1 when a level at or below `level` is roofed at (x, z) and a level above
    // it has a tile there; 0 for level -1.
    static uint8_t IsLinked(const MapSquareDecodeJob& tiles, int32_t level, int32_t x, int32_t z);
    // Fill `out` for a layer, its colour blended by the square's record of
    // its material; true when the layer has a material.
    static bool DescribeLayer(const MapSquareDecodeJob& tiles, const RgbaTileLayer& layer, TileLayerInfo& out);
    static bool DescribeHslLayer(const MapSquareDecodeJob& tiles, const HslTileLayer& layer, TileLayerInfo& out,
                                 uint16_t hsl);
};

// Mixes a 24-bit colour towards grey (or white) by `amount`/256, then brightens
// it by `brighten`/256, each channel saturating at 255.
uint32_t BlendColour(uint32_t rgb, uint32_t grey, uint32_t amount, uint32_t brighten);

}  // namespace kel
