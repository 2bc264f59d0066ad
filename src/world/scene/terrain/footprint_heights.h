// The ground under a scenery object's footprint as its model's fitting needs
// it: whether the footprint is flat enough to stand unfitted, and the height
// grids (the footprint's corners with a one-tile border) a fitting job reads
// on an asset worker, which owns its copies.
#pragma once

#include <cstdint>
#include <utility>

#include "model/edit/terrain_height_field.h"
#include "world/scene/level_record.h"

namespace kel {

struct MapSquareGrid;

// Row r, column c: the ground at tile corner (x - 1 + r, z - 1 + c).
using HeightSampleGrid = TileGrid<int32_t>;

// Whether every loaded corner from (x - 1, z - 1) to (x + w + 1, z + l + 1),
// clipped at 0, is at `reference` or not above 0; corners not loaded are
// skipped. w and l are the footprint after its rotation.
bool FootprintIsFlat(const MapSquareGrid& grid, int32_t level, int32_t x, int32_t z, int32_t w, int32_t l,
                     int32_t reference, bool onWaterSurface);

// Fills the grids a contour mode reads: the ground for modes 1, 2, 3 and 5,
// the surface above (the water's on level 0) for modes 4 and 5 below level 3.
// False, with the grids emptied, while a corner's square is not loaded.
bool SampleFootprintHeights(int32_t contourMode, HeightSampleGrid& ground, HeightSampleGrid& upper,
                            const MapSquareGrid& grid, int32_t level, int32_t x, int32_t z, int32_t w,
                            int32_t l, bool onWaterSurface);

// A sampled grid as the model library's height field.
class SampledHeightField final : public TerrainHeightField {
public:
    explicit SampledHeightField(HeightSampleGrid heights) : heights_(std::move(heights)) {}
    int32_t SampleRotated(int32_t x, int32_t z, int32_t sizeX, int32_t sizeZ, int32_t rotation,
                          int32_t base) const override;

private:
    HeightSampleGrid heights_;
};

}  // namespace kel
