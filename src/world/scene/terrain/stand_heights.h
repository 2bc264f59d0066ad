// How scenery changes the ground for those who walk over it: the stand and
// top offsets a scenery object writes into the terrain's object height
// offsets, the roof level of a footprint for roof hiding of scenery, and the
// terrain sampling that fits scenery models to the ground. Main thread only,
// except the sampling, which reads only the caller's grids.
#pragma once

#include <cstdint>

#include "core/math/vec3f.h"
#include "world/scene/level_record.h"

namespace kel {

struct MapSquareGrid;

// A scenery object's footprint as its definition gives it.
struct SceneryFootprintDefinition {
    int32_t sizeX = 1;
    int32_t sizeZ = 1;
    int32_t standOnTop = 0;    // 1: others stand on its model's top
    uint16_t standHeight = 0;  // 0: none
};

// Width along x and depth along z of a footprint turned by `rotation` quarter turns.
struct FootprintSize {
    int32_t width;
    int32_t depth;
};
FootprintSize RotatedFootprint(const SceneryFootprintDefinition& definition, int32_t rotation);

// The state of a scenery object's model asset as the stand height update sees it.
enum class StandModelState : uint8_t {
    kNone,     // no model and no request: it never comes
    kLoading,  // a model or request is still pending
    kReady,    // loaded; `top` is valid when the box is
};

// What the stand height update reads of a scenery object.
struct SceneryStandSource {
    StandModelState model = StandModelState::kNone;
    bool boxValid = false;
    float boxMaxY = 0.0f;
    bool hasScene = true;
    bool underwater = false;  // placed with onWaterSurface 0
    int32_t shape = 0;
    SceneryFootprintDefinition shown;
    SceneryFootprintDefinition base;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t rotation = 0;
    int32_t renderLevel = 0;
};

namespace stand_height_mode {
constexpr int32_t kAdd = 1;
constexpr int32_t kRemove = 2;
}  // namespace stand_height_mode

// Adds (mode 1) or removes (mode 2) a scenery object's offsets over its
// footprint; false means ask again later (the model is still loading).
bool UpdateSceneryStandHeight(int32_t mode, const SceneryStandSource& object, const MapSquareGrid* grid);

// The batched form: its stand and top were fixed at construction; mode 1 adds,
// any other mode removes.
void UpdateBatchedStandHeight(int32_t mode, bool skip, int32_t shape,
                              const SceneryFootprintDefinition& definition, int16_t stand, int16_t top,
                              int32_t tileX, int32_t tileZ, int32_t rotation, int32_t renderLevel,
                              const MapSquareGrid* grid);

// The highest level below `level` with a roof tile on the footprint or its
// one-tile border (plus one on a bridge tile); kNoRoofLevel when none.
constexpr uint8_t kNoRoofLevel = 255;
uint8_t SceneryObjectFootprintRoofLevel(const SceneryFootprintDefinition& definition,
                                        const MapSquareGrid& grid, int32_t level, int32_t tileX,
                                        int32_t tileZ, int32_t rotation);

// The answer of a sample over a grid without rows.
constexpr int32_t kNoTerrainSample = INT32_MIN;

// The bilinear height under model-space offset (dx, dz) from the footprint's
// centre, turned into the grid (which has a one-tile border), minus base.
int32_t SampleTerrainHeightRotated(int32_t dx, int32_t dz, int32_t sizeX, int32_t sizeZ, int32_t rotation,
                                   const TileGrid<int32_t>& heights, int32_t base);

// The fit of a model's points to these samples (ObjectAnchorHeight,
// TerrainFitHeight) is the model library's, over SampledHeightField.

}  // namespace kel
