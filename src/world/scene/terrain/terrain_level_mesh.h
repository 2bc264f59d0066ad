// Meshing one decoded level: every present tile of the square through its
// shape's mesher, group by group, packed into the level's two vertex streams;
// and level 0's water mesh over the triangles that lie under water. Runs on
// the decode job's thread; touches only the level and the load data.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/terrain/terrain_tile_mesher.h"

namespace kel {

namespace terrain_vertex {
// The packed surface vertex (36 bytes) and its position companion (8 bytes).
constexpr uint32_t kPosition = 0;
constexpr uint32_t kSlotCodes = 8;
constexpr uint32_t kLayerBytes = 12;
constexpr uint32_t kNormal = 16;
constexpr uint32_t kDepthByte = 19;
constexpr uint32_t kTextureScale = 20;
constexpr uint32_t kColour = 24;
constexpr uint32_t kLighting = 28;
constexpr uint32_t kMaterialBytes = 32;
constexpr uint32_t kMaterialFlags = 35;
// A packed coordinate is the generated one less the border tile, less this.
constexpr int32_t kCentreOffset = 0x3FFF;
}  // namespace terrain_vertex

// Packs one generated vertex; `materials` may be null.
void PackTerrainVertex(const TerrainVertex& vertex, const LevelMaterialMap* materials, uint8_t surface[36],
                       uint8_t position[8]);

// The meshed ground of a level from its record; the level's material map
// names the slot codes.
SharedRef<TerrainLevelResult> BuildTerrainLevelResult(const LevelRecord& level, int32_t levelIndex,
                                                      const MapSquareLoadData& loadData);

// Level 0's water over the triangles with a vertex under water; the ground
// vertices there take their depth byte and are darkened by depth.
SharedRef<WaterMesh> BuildWaterMesh(TerrainLevelResult& level0, const LevelRecord& record,
                                    const MapSquareLoadData& loadData);

}  // namespace kel
