// One step of a map square's builders: environment, water body records,
// terrain, then for a square inside the world area its water bodies, lights
// and scenery chunks. Each builder is polled; the step stops at the first
// that is not done and the update asks again on a later frame.
#include <cmath>
#include <cstring>

#include "core/memory/shared_block.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_parts.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel {

using TerrainDataPool = PartPool<TerrainData, 32>;
using EnvironmentBuilderPool = PartPool<EnvironmentBuilder, EnvironmentBuilder::kPoolSlots>;
using WaterBodySetPool = PartPool<WaterBodySet, WaterBodySet::kPoolSlots>;

namespace {

// The node pools are made on first use. The capacity is the node's room for children: 0 for
// terrain, 8 for the water body set and the chunks, which get nodes under them.
SceneNode* NewPartNode(int32_t capacity) {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, capacity);
}

// Moves the records a source square appended into the zones of this square
// that copy from it, turned by each zone's rotation.
void RemapRecords(std::vector<WaterBodyRecord>& records, size_t first, const SquareZoneMap& map,
                  const SourceSquare& source) {
    // Starts at the first record this source appended. Those before it already stand in this
    // square's coordinates and would be moved twice.
    for (size_t k = first; k < records.size(); ++k) {
        WaterBodyRecord& r = records[k];
        // The tile the centre lies in, at 512 units a tile; floor keeps a negative centre from
        // being rounded up into tile 0.
        const int32_t tx = static_cast<int32_t>(std::floor(r.centreX / 512.0f));
        const int32_t tz = static_cast<int32_t>(std::floor(r.centreZ / 512.0f));
        bool moved = false;
        // Goes through 8 by 8 zones, numbered from 1, on at most four levels. `moved` ends all
        // three loops, so the first zone that copies the record's tile decides; a record that no
        // zone copies keeps its centre.
        for (size_t level = 0; level < map.levels.Size() && level < 4 && !moved; ++level)
            for (int32_t i = 1; i <= 8 && !moved; ++i)
                for (int32_t j = 1; j <= 8 && !moved; ++j) {
                    const ZoneMapEntry* e = map.Find(static_cast<int32_t>(level), i, j);
                    if (e == nullptr || e->level < 0) continue;
                    // A zone coordinate holds the square above its low three bits and the zone
                    // within the square in them. zoneX 405 is square 50, zone 5, which covers
                    // tiles 40 to 47.
                    if ((e->zoneX >> 3) != source.x || (e->zoneZ >> 3) != source.z) continue;
                    const int32_t zx0 = (e->zoneX & 7) * 8;
                    const int32_t zz0 = (e->zoneZ & 7) * 8;
                    if (tx < zx0 || tx > zx0 + 7 || tz < zz0 || tz > zz0 + 7) continue;
                    // The tile within its zone, 0..7 on both axes, which is the range the turn
                    // works in.
                    int32_t rx = tx & 7, rz = tz & 7;
                    TurnInZone(e->rotation, 7, rx, rz);
                    // Puts the centre in the middle of the turned tile; where it lay within the
                    // tile is not kept. rx 3 in zone i = 2 gives (3 + 8) * 512 + 256 = 5888.
                    r.centreX = static_cast<float>((rx + (i - 1) * 8) * 512 + 256);
                    r.centreZ = static_cast<float>((rz + (j - 1) * 8) * 512 + 256);
                    moved = true;
                }
    }
}

}  // namespace

bool MapSquare::LoadWaterBodyRecords(WorldScene& scene) {
    // A new list on each visit, so records of an unfinished load are not doubled, and whoever
    // still holds the last list keeps it unchanged.
    waterBodyRecords = MakeShared<std::vector<WaterBodyRecord>>();
    std::vector<uint16_t> ids;
    std::vector<WaterBodyRecord>& records = *waterBodyRecords;
    bool loaded = true;
    if (!zoneMap) {
        loaded = scene.loadWaterBodies(records, ids, scene.cache, squareX, squareZ);
    } else {
        for (const SourceSquare& source : zoneMap->sourceSquares) {
            const size_t first = records.size();
            if (!scene.loadWaterBodies(records, ids, scene.cache, source.x, source.z)) {
                loaded = false;
                // The other sources are still asked on this visit, though the result is already
                // false. This source's records are not remapped; the next visit begins with an
                // empty list.
                continue;
            }
            RemapRecords(records, first, *zoneMap, source);
        }
    }
    if (!loaded) return false;
    // The ids are resolved only once every source has loaded, and that answer decides whether the
    // records are ready.
    return WaterBodyList::Resolve(records, ids, scene.waterLookup);
}

// Polled with the wanted band d until result is 0. world must be set, as it is dereferenced at
// once. completedNow can be true beside a result other than 0, when the terrain finished on this
// visit but a later part did not.
BuildStepResult MapSquare::BuildStep(uint8_t d, int32_t distance, uint32_t edgeMask, bool moved,
                                     int32_t pass1, int32_t pass2) {
    (void)moved;
    BuildStepResult out;
    WorldScene& scene = *world;

    // Environment: never holds the square back.
    if (environment == nullptr)
        environment = EnvironmentBuilderPool::Make(environmentTag, squareX, squareZ, zoneMap);
    // Asked on each visit until it holds something. Only then is the previous builder given back,
    // so the square keeps the old one while the new one loads.
    if (!environment->HoldsRecordOrProduct()) environment->Build(scene.cache);
    if (environment->HoldsRecordOrProduct())
        EnvironmentBuilderPool::Release(previousEnvironmentTag, previousEnvironment);

    // Water body records, loaded again on every visit until complete.
    if (!LoadWaterBodyRecords(scene)) {
        out.result = 1;
        return out;
    }

    // Terrain, always built at full detail.
    if (terrain == nullptr) {
        SceneNode* partNode = NewPartNode(0);
        TerrainDataConfig config;
        config.squareX = squareX;
        config.squareZ = squareZ;
        config.targetBand = d;
        config.zoneMap = &zoneMap;
        config.waterBodyRecords = &waterBodyRecords;
        config.sceneSwitch = sceneSwitch;
        terrain = TerrainDataPool::Make(terrainTag, partNode, world, config, scene.renderer);
        terrain->ownsNode = true;
        node->AddChild(partNode);
        // A terrain that replaces an older one starts with its fade switched off.
        if (previousTerrain != nullptr) {
            terrain->fadeActive = 0;
            terrain->fade = 0.0f;
        }
    }
    // The terrain's goal is band 0 whatever d is, so a change of the square's band does not build
    // it again.
    terrain->targetBand = 0;
    // Without assets or definitions the terrain is not stepped, and the square keeps reporting 2.
    if (terrain->currentBand != 0 && scene.assets != nullptr && scene.definitions != nullptr) {
        if (terrain->BuildStep(pass1, *scene.assets, distance, *scene.definitions) != 0) {
            terrain->currentBand = 0;
            terrain->UpdateBounds();
            out.completedNow = true;
        }
    }
    if (terrain->currentBand != terrain->targetBand) {
        out.result = 2;
        return out;
    }
    if (previousTerrain != nullptr) {
        TerrainGrids& from = previousTerrain->grids;
        // Object height offsets live in the old terrain's grids and would go with it, so they are
        // copied before it is released. The copy is sized by the old span: the new terrain's must
        // be at least as long on each level.
        if (from.HeightOffsetLevels() > 0)
            for (int32_t level = 0; level < from.HeightOffsetLevels(); ++level) {
                std::span<ObjectHeightOffset> src = from.GetObjectHeightOffsets(level);
                std::span<ObjectHeightOffset> dst = terrain->grids.GetObjectHeightOffsets(level);
                std::memcpy(dst.data(), src.data(), src.size_bytes());
            }
        ReleasePreviousTerrain();
        terrain->fadeActive = 0;
        terrain->fade = 0.0f;
    }
    // Terrain that draws water but has no record gets a default one, so the water step below has
    // something to build. This has to wait until the terrain is done, which is when waterDrawable
    // is read.
    if (terrain->waterDrawable && waterBodyRecords->empty())
        WaterBodyList::AddDefault(*waterBodyRecords, scene.waterLookup);

    // An empty square counts as complete with its terrain hidden. It gets no water bodies, lights
    // or chunks.
    if (empty) {
        currentBand = d;
        terrain->hidden = 1;
        out.result = 0;
        return out;
    }
    terrain->hidden = 0;

    // Water bodies.
    if (!waterBodyRecords->empty()) {
        // Made once and kept over later visits, although the record list is loaded anew on each of
        // them.
        if (waterBodies == nullptr) {
            // A group: the view walk goes on into the bodies under it.
            SceneNode* partNode = NewPartNode(8);
            waterBodies =
                WaterBodySetPool::Make(waterBodiesTag, partNode, world, squareX, squareZ, waterBodyRecords);
            waterBodies->square = this;
            node->AddChild(partNode);
        }
        waterBodies->targetBand = d;
        // Only bands 0 and 1 need a build, which is polled; from band 2 on the set just takes the
        // band. The previous set stays until the new one has reached its target.
        if (waterBodies->currentBand != d) {
            if (d < 2) {
                if (waterBodies->Build(pass1, scene.renderer, scene.assets)) waterBodies->currentBand = d;
            } else {
                waterBodies->currentBand = d;
            }
        }
        if (waterBodies->currentBand == waterBodies->targetBand) ReleasePreviousWaterBodies();
    }

    // Lights. A square whose light files are still loading goes on with its
    // scenery but is not complete, so the update visits it again.
    bool lightsDone = true;
    // Lights are built only for bands below 4 within the draw level, and only while the square has
    // none. When the step is skipped, lightsDone stays true and does not hold the square back.
    if (d < 4 && d <= scene.drawLevel && !lightsBuilt && lights.empty())
        lightsDone = BuildLights(scene, pass2);

    // In these two zone modes chunks that are out of range keep what they have, both here and in
    // the band pass below.
    const bool keepScenery = scene.zoneMode == 6 || scene.zoneMode == 7;
    if (d > scene.drawLevel || d == 5) {
        if (!keepScenery && !sceneryChunks.empty()) ReleaseSceneryChunks();
    } else {
        bool chunksDone = true;
        if (!sceneryChunksBuilt || sceneryChunks.empty()) {
            // A square built again after its chunks went reads its files again.
            if (!sceneryList || (sceneryList->Done() && sceneryChunks.empty()))
                sceneryList = std::make_unique<SceneryObjectListBuilder>(squareX, squareZ, zoneMap);
            // A list that is not done fills the placements again from empty, so those of an
            // earlier visit must not stay in.
            if (!sceneryList->Done()) sceneryObjectPlacements.clear();
            const bool placed =
                sceneryList->Build(sceneryObjectPlacements, scene.cache, scene.definitions, &scene.grid);
            if (placed) {
                // A square with a zone map is cut into 8 by 8 chunks of 8 tiles, matching its
                // zones; any other into 4 by 4 chunks of 16.
                const int32_t n = zoneMap ? 8 : 4;
                const int32_t size = 64 / n;
                // The rows hold plain pointers, so chunks beyond a smaller grid must be deleted
                // before resize drops their slots. The same goes for the surplus columns below.
                for (size_t r = static_cast<size_t>(n); r < sceneryChunks.size(); ++r)
                    for (SceneryChunk*& chunk : sceneryChunks[r]) {
                        delete chunk;
                        chunk = nullptr;
                    }
                sceneryChunks.resize(static_cast<size_t>(n));
                for (int32_t row = 0; row < n; ++row) {
                    std::vector<SceneryChunk*>& cells = sceneryChunks[static_cast<size_t>(row)];
                    for (size_t c = static_cast<size_t>(n); c < cells.size(); ++c) delete cells[c];
                    cells.resize(static_cast<size_t>(n), nullptr);
                    for (int32_t column = 0; column < n; ++column) {
                        SceneryChunk*& slot = cells[static_cast<size_t>(column)];
                        // A chunk that survived the resize is kept; only empty slots are filled.
                        if (slot != nullptr) continue;
                        // Room for children: the walks go down only into group nodes.
                        SceneNode* partNode = NewPartNode(8);
                        // The corners are tiles and the last ones are included: in a 4 by 4 grid,
                        // row 1 and column 2 cover x 16 to 31 and z 32 to 47. The chunk's node
                        // then stands at x 8192, z 16384.
                        slot = new SceneryChunk(scene.definitions, partNode, world, squareX, squareZ,
                                                row * size, column * size, row * size + size - 1,
                                                column * size + size - 1, sceneryObjectPlacements);
                        slot->ownsNode = true;
                        partNode->localPosition[0] = static_cast<float>(row * size * 512);
                        partNode->localPosition[2] = static_cast<float>(column * size * 512);
                        // The position was written straight into the node, so the subtree is
                        // marked for its world values to be worked out again. The band pass below
                        // reads the chunk's world bounds.
                        SceneNode::MarkSubtreeDirty(partNode);
                        node->AddChild(partNode);
                    }
                }
                sceneryChunksBuilt = 1;
                chunkBandsDirty = 1;
            } else {
                chunksDone = false;
            }
        }
        // Bands are given out only when flagged, by new chunks here or by others that set the
        // flag. Both near marks are worked out from scratch with them.
        if (chunkBandsDirty && sceneryChunksBuilt) {
            const int32_t n = static_cast<int32_t>(sceneryChunks.size());
            int32_t firstRow = 0, endRow = n, firstColumn = 0, endColumn = n;
            // Each edge flag leaves out the outermost row or column on its side. The ends are
            // exclusive: with 4 rows and only kEdgeMinX set, rows 1 to 3 are used.
            if (edgeMask & kEdgeMinX) firstRow = 1;
            if (edgeMask & kEdgeMaxX) endRow = n - 1;
            if (edgeMask & kEdgeMinZ) firstColumn = 1;
            if (edgeMask & kEdgeMaxZ) endColumn = n - 1;
            chunkBandRange = {firstRow, firstColumn, endRow, endColumn};
            hasNearChunks = 0;
            nearChunksComplete = 0;
            const float* viewer = scene.streamingViewer;
            for (int32_t row = firstRow; row < endRow; ++row)
                for (int32_t column = firstColumn; column < endColumn; ++column) {
                    SceneryChunk* chunk =
                        sceneryChunks[static_cast<size_t>(row)][static_cast<size_t>(column)];
                    if (chunk == nullptr) continue;
                    int32_t band = -1;
                    // A fixed detail of 0 to 4 replaces the distance test. If it lies above the
                    // draw level, no chunk gets a band.
                    if (scene.fixedDetail <= 4) {
                        band = scene.drawLevel < scene.fixedDetail ? -1 : scene.fixedDetail;
                    } else {
                        const BoundingBox& box = chunk->node->GetWorldBoundsRef();
                        // The gap between the viewer and the chunk's box along x, 0 when the
                        // viewer is within it. With the same for z this gives the distance over
                        // the ground; height does not count.
                        const float dx = viewer[0] < box.min[0]   ? box.min[0] - viewer[0]
                                         : viewer[0] > box.max[0] ? viewer[0] - box.max[0]
                                                                  : 0.0f;
                        const float dz = viewer[2] < box.min[2]   ? box.min[2] - viewer[2]
                                         : viewer[2] > box.max[2] ? viewer[2] - box.max[2]
                                                                  : 0.0f;
                        const uint32_t dist = static_cast<uint32_t>(std::sqrt(dx * dx + dz * dz));
                        // Bands widen in steps of 16384 units, half a square, and each needs its
                        // draw level. At 20000 units a chunk gets band 1, or none at draw level 0;
                        // from 65536 on it gets none.
                        if (dist < 16384)
                            band = 0;
                        else if (dist < 32768 && scene.drawLevel >= 1)
                            band = 1;
                        else if (dist < 49152 && scene.drawLevel >= 2)
                            band = 2;
                        else if (dist < 65536 && scene.drawLevel >= 3)
                            band = 3;
                        else if (dist < 65536 && scene.drawLevel >= 4)
                            band = 4;
                    }
                    if (band == 0) hasNearChunks = 1;
                    if (band >= 0) {
                        chunk->targetBand = static_cast<uint8_t>(band);
                    } else if (!keepScenery) {
                        // Only the chunk's resources go. The object stays in its slot and can be
                        // given a band by a later pass.
                        chunk->ReleaseResources();
                    }
                }
            chunkBandsDirty = 0;
        }
        if (chunksDone) chunksDone = UpdateSceneryChunks(keepScenery);
        if (!chunksDone) {
            // A square that stood as complete is moved off its band, so that Complete() turns
            // false when the target is d and the square is visited again. Later visits find the
            // bands already different and report 3.
            if (currentBand == targetBand) {
                currentBand = static_cast<uint8_t>(d + 1);
                out.result = 2;
            } else {
                out.result = 3;
            }
            return out;
        }
    }

    if (!lightsDone) {
        out.result = 3;
        return out;
    }
    // Reached only when terrain, lights and chunks are all done or not wanted. The bounds are
    // merged last, so that they take in every child added above.
    currentBand = d;
    node->MergeChildBounds(false);
    out.completedNow = true;
    out.result = 0;
    return out;
}

// Steps every chunk in the band range once and answers whether all have arrived. One that is not
// ready does not stop the pass, so the others move on in the same visit.
bool MapSquare::UpdateSceneryChunks(bool keepHiddenClasses) {
    WorldScene& scene = *world;
    bool complete = true;
    bool allNearDone = true;
    const int32_t rows = static_cast<int32_t>(sceneryChunks.size());
    // chunkBandRange is first row, first column, end row, end column. It is also checked against
    // the real sizes, because the grid may have changed since the range was set.
    for (int32_t row = chunkBandRange[0]; row < chunkBandRange[2] && row < rows; ++row) {
        std::vector<SceneryChunk*>& cells = sceneryChunks[static_cast<size_t>(row)];
        for (int32_t column = chunkBandRange[1];
             column < chunkBandRange[3] && column < static_cast<int32_t>(cells.size()); ++column) {
            SceneryChunk* chunk = cells[static_cast<size_t>(column)];
            if (chunk == nullptr) continue;
            // Farther chunks wait until the near ones of every square are in.
            if (chunk->targetBand != 0 && !scene.streamingComplete) {
                complete = false;
                continue;
            }
            // The chunk is handed to the scene once, before its first build; the flag keeps later
            // passes from adding it again.
            if (!chunk->isRecorded) {
                chunk->isRecorded = 1;
                scene.AddNewArea(*chunk);
            }
            // A chunk already at its band is skipped. One that arrives on this pass still makes
            // the answer false while scene.newAreas holds anything.
            if (chunk->currentBand != chunk->targetBand && chunk->targetBand != kNoDetailBand) {
                if (chunk->Update(SceneryChunk::ModelBuilds(), &scene.grid, keepHiddenClasses)) {
                    chunk->currentBand = chunk->targetBand;
                    // The server's kept changes over what was just built.
                    ReapplySceneryChanges(scene, *chunk);
                    // The bounds are merged after the kept changes are applied, since those may
                    // alter what the chunk contains.
                    if (chunk->node != nullptr) {
                        chunk->node->MergeChildBounds(true);
                        SceneNode::MarkSubtreeFlags(chunk->node, kMarkAll);
                    }
                }
                // The server's pending scenery changes go over the areas
                // first: a square is not complete while they wait.
                if (chunk->currentBand != chunk->targetBand || !scene.newAreas.empty()) complete = false;
            }
            // Near chunks are judged apart from the answer: farther ones may still be waiting
            // while these are done.
            if (chunk->targetBand == 0 && chunk->currentBand != 0) allNearDone = false;
        }
    }
    // With no near chunk in the range allNearDone holds by default, so hasNearChunks must be set
    // as well before the square is marked. ReleaseSceneryChunks and the next band pass clear the
    // mark.
    if (allNearDone && hasNearChunks) nearChunksComplete = 1;
    return complete;
}

}  // namespace kel
