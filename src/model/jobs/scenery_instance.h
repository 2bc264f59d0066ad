// One placed scenery object of a map square as the scenery model job reads
// it: filled on the main thread before the job runs, only its merged flag
// written by the job. Its source model is found by its model key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kel {

class TerrainHeightField;

// The sounds a scenery object plays: a loop (sound id, -1 none) and sounds
// picked at random from a list. Filled from the object's definition; the
// merged model's batch plays those of its members.
struct SceneryAmbientSound {
    int32_t soundId = -1;
    int16_t values[3] = {0, 0, 0};  // volume, outer range, inner range (tiles)
    int32_t wideValues[2] = {0, 0};  // bounds of the playback rate
    uint8_t byteValue = 0;
    std::vector<uint32_t> soundIds;  // the random sounds
    int32_t listValues[2] = {0, 0};  // bounds of the delay between random sounds
    uint8_t listByte = 0;            // passed with the random sounds
    float position[3] = {0.0f, 0.0f, 0.0f};
    int32_t level = 0;

    // Whether the merge keeps an entry for it: a loop of id 0 is left out.
    bool Kept() const { return soundId > 0 || !soundIds.empty(); }
    bool None() const { return soundId == -1 && soundIds.empty(); }
};

struct SceneryInstance {
    int32_t locId = -1;
    uint8_t level = 0;
    uint8_t renderLevel = 0;  // one higher on a bridge tile
    uint8_t tileX = 0;        // relative to the origin tile
    uint8_t tileZ = 0;
    uint8_t originTileX = 0;
    uint8_t originTileZ = 0;
    int16_t positionX = 0;  // fine units from the origin tile
    int16_t positionY = 0;  // the base height of terrain fitting
    int16_t positionZ = 0;
    int16_t modelOffsetY = 0;
    int16_t absoluteTileX = 0;
    int16_t absoluteTileZ = 0;
    int16_t footprintWidth = 512;  // fine units, swapped for rotations 1 and 3
    int16_t footprintDepth = 512;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    float rotationQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    uint8_t mergeKeyB = 0;
    uint8_t roofLevel = 255;  // 255: none
    uint8_t animated = 0;
    uint8_t mergeKeyA = 0;
    uint8_t variantBit = 0;
    uint8_t objectByte = 0;
    uint8_t skipTerrainFit = 0;
    int32_t terrainFitMode = 0;  // 0: none
    uint32_t terrainFitParameter = 0;
    // The ground under the object and the surface above it; either may be absent.
    std::shared_ptr<const TerrainHeightField> heightsA;
    std::shared_ptr<const TerrainHeightField> heightsB;
    int16_t wallOffset = 0;
    uint8_t wallOffsetFlag = 0;
    int16_t standHeightA = 0;
    int16_t standHeightB = 0;
    uint8_t linkFlag = 0;
    uint8_t flag1 = 0;  // with no ambient sound, merges into nothing
    uint8_t extraFlag = 0;
    SceneryAmbientSound ambient;
    uint8_t merged = 0;  // written by the job

    // The key of its source model: loc id, rotation, variant bit and shape.
    uint32_t ModelKey() const {
        return static_cast<uint32_t>(locId) << 8 | uint32_t{rotation} << 6 | uint32_t{variantBit} << 5 |
               shape;
    }
    // The code that names the object inside its square; bit 23 when merged.
    uint32_t PlacementCode(bool mergedIntoGroup) const {
        return (uint32_t{level} + 1) | (uint32_t{tileX} & 63) << 3 | (uint32_t{tileZ} & 63) << 9 |
               (uint32_t{rotation} & 3) << 15 | (uint32_t{shape} & 31) << 17 |
               (mergedIntoGroup ? 1u << 23 : 0u);
    }
};

}  // namespace kel
