// A new zone record applied to the live scene: every square whose own zones
// changed keeps its old parts in their previous slots until the new ones are
// built, loses the scenery chunks of the zones that changed, and is marked
// for the next update to rebuild.
#include "world/scene/zone_rebuild.h"

#include "core/memory/shared_block.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_parts.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

// The square's own pools (the same pool types its builders use).
using EnvironmentBuilderPool = PartPool<EnvironmentBuilder, EnvironmentBuilder::kPoolSlots>;

void DestroyChunk(MapSquare& square, SceneryChunk*& chunk) {
    if (chunk == nullptr) return;
    chunk->ReleaseResources();
    if (chunk->node != nullptr && chunk->node->parent == square.node) chunk->node->Detach();
    delete chunk;
    chunk = nullptr;
}

}  // namespace

std::array<std::array<bool, 8>, 8> ChangedZones(const SquareZoneMap* old, const SquareZoneMap* fresh,
                                                bool& any) {
    std::array<std::array<bool, 8>, 8> changed{};
    any = false;
    for (int32_t r = 1; r <= 8; ++r)
        for (int32_t c = 1; c <= 8; ++c) {
            bool differs = old == nullptr || fresh == nullptr;
            for (int32_t level = 0; !differs && level < kZoneLevels; ++level)
                differs = !SquareZoneMap::SameZone(*old, *fresh, level, r, c);
            changed[r - 1][c - 1] = differs;
            any |= differs;
        }
    return changed;
}

bool WorldScene::ApplyZoneRecord(const SharedRef<ZoneRecord>& record, int32_t mode, bool force) {
    zoneRecord = record;
    zoneMode = mode;
    if (maxX < minX) return false;
    bool result = false;
    for (int32_t x = minX; x <= maxX; ++x)
        for (int32_t z = minZ; z <= maxZ; ++z) {
            SquareCell& cell = GetSquareCell(x, z);
            if (!cell.square) continue;
            MapSquare& square = *cell.square;
            SharedRef<SquareZoneMap> fresh;
            if (record) {
                fresh = MakeShared<SquareZoneMap>();
                SquareZoneMap::BuildFromRecord(*fresh, *record, minX * 8, minZ * 8, x, z);
            }
            bool any = true;
            std::array<std::array<bool, 8>, 8> changed{};
            if (!force) {
                changed = ChangedZones(square.zoneMap.Get(), fresh.Get(), any);
                if (!any) continue;
            }

            // The old parts stay visible in their previous slots meanwhile.
            if (square.environment != nullptr) {
                EnvironmentBuilderPool::Release(square.previousEnvironmentTag, square.previousEnvironment);
                square.previousEnvironment = square.environment;
                square.previousEnvironmentTag = square.environmentTag;
                square.environment = nullptr;
                square.environmentTag = AllocTag{};
            }
            square.MoveTerrainToPrevious();
            if (square.waterBodies != nullptr) {
                square.ReleasePreviousWaterBodies();
                square.previousWaterBodies = square.waterBodies;
                square.previousWaterBodiesTag = square.waterBodiesTag;
                square.waterBodies = nullptr;
                square.waterBodiesTag = AllocTag{};
            }
            square.ReleaseSceneContents();
            square.chunkBandsDirty = 1;
            square.sceneryChunksBuilt = 0;

            // A forced apply, or a square that had no zone map (16-tile
            // chunks), loses every chunk; otherwise only those of changed zones.
            const bool all = force || !square.zoneMap || !fresh;
            if (all) {
                for (std::vector<SceneryChunk*>& row : square.sceneryChunks)
                    for (SceneryChunk*& chunk : row) DestroyChunk(square, chunk);
                square.sceneryChunks.clear();
            } else {
                for (size_t r = 0; r < square.sceneryChunks.size() && r < 8; ++r) {
                    std::vector<SceneryChunk*>& row = square.sceneryChunks[r];
                    for (size_t c = 0; c < row.size() && c < 8; ++c)
                        if (changed[r][c]) DestroyChunk(square, row[c]);
                }
            }

            square.zoneMap = fresh;
            // No band takes 6: the next update rebuilds the square.
            square.currentBand = kNoDetailBand;
            result = true;
        }
    return result;
}

}  // namespace kel
