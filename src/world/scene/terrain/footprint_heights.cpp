// Footprint sampling for the fitted scenery models. Every read goes through
// the scene's grid, so a square not loaded yet answers "not yet" here too.
#include "world/scene/terrain/footprint_heights.h"

#include <algorithm>
#include <utility>

#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/terrain/stand_heights.h"

namespace kel {

bool FootprintIsFlat(const MapSquareGrid& grid, int32_t level, int32_t x, int32_t z, int32_t w, int32_t l,
                     int32_t reference, bool onWaterSurface) {
    for (int32_t cx = std::max(x - 1, 0); cx <= x + w + 1; ++cx)
        for (int32_t cz = std::max(z - 1, 0); cz <= z + l + 1; ++cz) {
            int32_t h = 0;
            if (grid.GetGroundHeight(h, level, cx * 512, cz * 512, onWaterSurface, 0) != LoadStatus::kReady)
                continue;
            if (h != reference && h > 0) return false;
        }
    return true;
}

namespace {

// False at the first corner whose square is not in yet; failed corners keep
// the height the grid wrote (0 outside it).
bool Fill(HeightSampleGrid& out, const MapSquareGrid& grid, int32_t level, int32_t x, int32_t z, int32_t rows,
          int32_t columns, bool onWaterSurface) {
    out.assign(static_cast<size_t>(rows), std::vector<int32_t>(static_cast<size_t>(columns), 0));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            int32_t h = 0;
            if (grid.GetGroundHeight(h, level, (x - 1 + r) * 512, (z - 1 + c) * 512, onWaterSurface, 0) ==
                LoadStatus::kNotYet)
                return false;
            out[static_cast<size_t>(r)][static_cast<size_t>(c)] = h;
        }
    return true;
}

}  // namespace

bool SampleFootprintHeights(int32_t contourMode, HeightSampleGrid& ground, HeightSampleGrid& upper,
                            const MapSquareGrid& grid, int32_t level, int32_t x, int32_t z, int32_t w,
                            int32_t l, bool onWaterSurface) {
    const int32_t rows = w + 3, columns = l + 3;
    if (contourMode == 1 || contourMode == 2 || contourMode == 3 || contourMode == 5) {
        if (!Fill(ground, grid, level, x, z, rows, columns, onWaterSurface)) {
            ground.clear();
            return false;
        }
    }
    // The surface above: the next level's ground, or on an object under the
    // surface its own level's water; always measured at the surface.
    if (level >= 0 && level <= 2 && (contourMode == 4 || contourMode == 5)) {
        if (!Fill(upper, grid, onWaterSurface ? level + 1 : level, x, z, rows, columns, true)) {
            ground.clear();
            upper.clear();
            return false;
        }
    }
    return true;
}

int32_t SampledHeightField::SampleRotated(int32_t x, int32_t z, int32_t sizeX, int32_t sizeZ,
                                          int32_t rotation, int32_t base) const {
    return SampleTerrainHeightRotated(x, z, sizeX, sizeZ, rotation, heights_, base);
}

}  // namespace kel
