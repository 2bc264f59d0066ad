// Scenery on the ground: the offsets a scenery object stands others on, the
// roof level over its footprint, and the terrain samples that bend a scenery
// model to the ground under it.
#include "world/scene/terrain/stand_heights.h"

#include <algorithm>

#include "world/scene/level_record.h"
#include "world/scene/terrain/map_square_grid.h"

namespace kel {
namespace {

// The stand value of a scenery object, or false when its shape and
// definitions change no ground.
bool StandValue(int32_t shape, const SceneryFootprintDefinition& shown,
                const SceneryFootprintDefinition& base, int32_t& stand) {
    if (shape == 10 || shape == 11) {
        stand = 0;
        return shown.standOnTop == 1 || base.standOnTop == 1;
    }
    if (shape == 22) {
        stand = shown.standHeight != 0 ? shown.standHeight : base.standHeight;
        return stand != 0;
    }
    return false;
}

}  // namespace

FootprintSize RotatedFootprint(const SceneryFootprintDefinition& definition, int32_t rotation) {
    if ((rotation & 1) != 0) return {definition.sizeZ, definition.sizeX};
    return {definition.sizeX, definition.sizeZ};
}

bool UpdateSceneryStandHeight(int32_t mode, const SceneryStandSource& object, const MapSquareGrid* grid) {
    if (object.model == StandModelState::kLoading) return false;
    if (!object.hasScene) return false;
    if (object.underwater) return true;
    int32_t stand = 0;
    if (!StandValue(object.shape, object.shown, object.base, stand)) return true;
    if ((mode != stand_height_mode::kAdd && mode != stand_height_mode::kRemove) || grid == nullptr)
        return true;
    int32_t top = 0;
    if (object.model == StandModelState::kReady) {
        if (object.boxValid) top = static_cast<int32_t>(object.boxMaxY);
    } else if (stand == 0) {
        // A top comes only from a model; without one there is nothing to add.
        return true;
    }
    const FootprintSize size = RotatedFootprint(object.shown, object.rotation);
    if (mode == stand_height_mode::kAdd)
        grid->AddHeightOffsets(object.renderLevel, object.tileX, object.tileZ, size.width, size.depth, stand,
                               top);
    else
        grid->RemoveHeightOffsets(object.renderLevel, object.tileX, object.tileZ, size.width, size.depth,
                                  stand, top);
    return true;
}

void UpdateBatchedStandHeight(int32_t mode, bool skip, int32_t shape,
                              const SceneryFootprintDefinition& definition, int16_t stand, int16_t top,
                              int32_t tileX, int32_t tileZ, int32_t rotation, int32_t renderLevel,
                              const MapSquareGrid* grid) {
    int32_t ignored = 0;
    if (skip || grid == nullptr || !StandValue(shape, definition, definition, ignored)) return;
    const FootprintSize size = RotatedFootprint(definition, rotation);
    if (mode == stand_height_mode::kAdd)
        grid->AddHeightOffsets(renderLevel, tileX, tileZ, size.width, size.depth, stand, top);
    else
        grid->RemoveHeightOffsets(renderLevel, tileX, tileZ, size.width, size.depth, stand, top);
}

uint8_t SceneryObjectFootprintRoofLevel(const SceneryFootprintDefinition& definition,
                                        const MapSquareGrid& grid, int32_t level, int32_t tileX,
                                        int32_t tileZ, int32_t rotation) {
    const int32_t below = level - 1;
    if (below < 0) return kNoRoofLevel;
    const FootprintSize size = RotatedFootprint(definition, rotation);
    for (int32_t n = below; n >= 0; --n) {
        for (int32_t x = tileX - 1; x <= tileX + size.width; ++x) {
            for (int32_t z = tileZ - 1; z <= tileZ + size.depth; ++z) {
                if (!grid.IsRoofTile(n, x, z)) continue;
                return static_cast<uint8_t>(grid.IsBridgeTile(x, z) ? n + 1 : n);
            }
        }
    }
    return kNoRoofLevel;
}

int32_t SampleTerrainHeightRotated(int32_t dx, int32_t dz, int32_t sizeX, int32_t sizeZ, int32_t rotation,
                                   const TileGrid<int32_t>& heights, int32_t base) {
    if (heights.empty()) return kNoTerrainSample;
    int32_t rx = dx, rz = dz;
    switch (rotation & 3) {
        case 1:
            rx = dz;
            rz = -dx;
            break;
        case 2:
            rx = -dx;
            rz = -dz;
            break;
        case 3:
            rx = -dz;
            rz = dx;
            break;
        default:
            break;
    }
    const int32_t rowCount = static_cast<int32_t>(heights.size());
    const int32_t columnCount = static_cast<int32_t>(heights[0].size());
    // Kept 513 units short of the far edge, so the last cell reads its far
    // neighbour at fraction 511 and never beyond.
    const int32_t gx = std::clamp(rx + sizeX / 2 + 512, 0, std::max(rowCount * 512 - 513, 0));
    const int32_t gz = std::clamp(rz + sizeZ / 2 + 512, 0, std::max(columnCount * 512 - 513, 0));
    const size_t i = static_cast<size_t>(gx / 512);
    const size_t j = static_cast<size_t>(gz / 512);
    const int32_t fx = gx & 511;
    const int32_t fz = gz & 511;
    if (i + 1 >= heights.size() || j + 1 >= heights[i].size() || j + 1 >= heights[i + 1].size()) {
        // A grid of one row or column has no cell to interpolate in.
        return heights[std::min(i, heights.size() - 1)][0] - base;
    }
    const int32_t a = (heights[i][j] * (512 - fx) + heights[i + 1][j] * fx) / 512;
    const int32_t b = (heights[i][j + 1] * (512 - fx) + heights[i + 1][j + 1] * fx) / 512;
    return (a * (512 - fz) + b * fz) / 512 - base;
}

}  // namespace kel
