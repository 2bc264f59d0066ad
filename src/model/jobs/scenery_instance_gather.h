// The main-thread copy of a square's scenery into its model request: one
// instance per object whose model is ready, and one model entry per
// distinct model key. The world scene reads its objects and definitions
// into the entries; the job on the worker then reads only the request.
#pragma once

#include <cstdint>
#include <span>

#include "core/memory/shared_ref.h"

namespace kel {

class Model;
struct SceneryResourceState;

// One scenery object of the square as the world scene hands it over.
struct SceneryObjectEntry {
    SharedRef<Model> model;  // the object's model, ready or still building
    int32_t definitionId = -1;
    uint8_t level = 0;
    uint8_t tileX = 0;  // within the square's tiles, before the tile offset
    uint8_t tileZ = 0;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    float transform[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0};
    uint8_t optionByte = 0;  // sets the model key's variant bit
    int32_t height = 0;
    int16_t offset[3] = {0, 0, 0};  // the definition's fine placement offset
    int32_t sizeX = 1;              // the definition's footprint in tiles
    int32_t sizeZ = 1;
    uint8_t onBridge = 0;  // the tile under it is a bridge tile
    uint8_t roofLevel = 255;
    uint8_t standFlag = 0;
    uint8_t standsOnModelHeight = 0;  // the definition stands on the model's own height
    float modelHeight = 0.0f;
    int16_t modelOffsetY = 0;
    uint8_t animated = 0;
    int32_t terrainFitMode = 0;
    uint32_t terrainFitParameter = 0;
};

// Appends the instances of the ready objects and their model entries;
// objects whose model is not ready yet are left out.
void GatherSceneryInstances(SceneryResourceState& request, uint8_t tileOffsetX, uint8_t tileOffsetZ,
                            std::span<const SceneryObjectEntry> entries);
// The stand height of a model height: truncated, and 1 outside 16 bits.
int16_t SceneryStandHeight(float modelHeight);

}  // namespace kel
