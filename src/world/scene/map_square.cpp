// The map square object: its parts' pools, construction and destruction,
// the releases the streaming and the zone rebuild call, the GL events and
// the in-square ground height.
#include "world/scene/map_square.h"

#include <algorithm>

#include "scene_draw/scene_node.h"
#include "world/scene/map_square_parts.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel {

using TerrainDataPool = PartPool<TerrainData, 32>;
using EnvironmentBuilderPool = PartPool<EnvironmentBuilder, EnvironmentBuilder::kPoolSlots>;
using WaterBodySetPool = PartPool<WaterBodySet, WaterBodySet::kPoolSlots>;

namespace {

// Every part's node is a child of the square's node, made for the part.
void DropPartNode(SceneNode* squareNode, SceneNode* partNode) {
    // A node that hangs under another parent, or under none, is left alone. Callers read the node
    // from the part, so this must run before the part is released or deleted.
    if (partNode != nullptr && partNode->parent == squareNode && squareNode != nullptr)
        squareNode->RemoveChild(partNode);
}

// (0, 0, 0)-(32768, 32768, 32768), radius not computed.
BoundingBox SquareBox() {
    // 32768 is 64 tiles of 512 units, the ground one square covers; the same length is used
    // upwards.
    BoundingBox box{};
    box.min[0] = box.min[1] = box.min[2] = box.min[3] = 0.0f;
    box.max[0] = box.max[1] = box.max[2] = 32768.0f;
    box.radius = -1.0f;
    return box;
}

}  // namespace

WaterBodySet::WaterBodySet(SceneNode* node, const SharedRef<WorldScene>& scene, int32_t squareX,
                           int32_t squareZ, const SharedRef<std::vector<WaterBodyRecord>>& records)
    : SceneEntity(node, scene, kEntityWaterBodySet, -1),
      squareX(squareX),
      squareZ(squareZ),
      records(records) {
    ownsNode = true;
    if (node != nullptr) node->SetLocalBounds(SquareBox());
}

WaterBodySet::~WaterBodySet() {
    entities.clear();
    buildReference.Reset();
    records.Reset();
}

// Makes no parts: their pointers stay null until BuildStep fills them. A null zoneMap is allowed
// and means the square is built from its own files.
MapSquare::MapSquare(SceneNode* node, const SharedRef<WorldScene>& scene, int32_t squareX, int32_t squareZ,
                     const SharedRef<SquareZoneMap>& zoneMap)
    : SceneEntity(node, scene, kEntityMapSquare, -1),
      GlResource(1),
      squareX(squareX),
      squareZ(squareZ),
      zoneMap(zoneMap) {
    lightStates.reserve(256);
    if (node != nullptr) node->SetLocalBounds(SquareBox());
}

// Frees whatever the square still holds, current and previous. It does not take its lights out of
// the scene's maps or its key out of borrowed lights' user lists; ReleaseSceneContents does that,
// through ReleaseResources.
MapSquare::~MapSquare() {
    extraReference.Reset();
    extraReferences.clear();
    ReleasePreviousWaterBodies();
    ReleasePreviousTerrain();
    EnvironmentBuilderPool::Release(previousEnvironmentTag, previousEnvironment);
    for (std::vector<SceneryChunk*>& row : sceneryChunks)
        for (SceneryChunk*& chunk : row) {
            // Deleting an empty slot does nothing, so null needs no test here.
            delete chunk;
            chunk = nullptr;
        }
    sceneryChunks.clear();
    sceneryObjectPlacements.clear();
    EnvironmentBuilderPool::Release(environmentTag, environment);
    if (waterBodies != nullptr) DropPartNode(node, waterBodies->node);
    WaterBodySetPool::Release(waterBodiesTag, waterBodies);
    pointLightRecord.Reset();
    pointLightIndexTexture.Reset();
    lightStates.clear();
    for (auto& list : neighbourLightLists) list.clear();
    borrowedLights.clear();
    ownLights.clear();
    lights.clear();
    if (terrain != nullptr) DropPartNode(node, terrain->node);
    TerrainDataPool::Release(terrainTag, terrain);
    zoneMap.Reset();
    waterBodyRecords.Reset();
}

// Gives back all parts while the object itself lives on. BuildStep dereferences world, which is
// dropped here, so the square cannot be built again afterwards unless world is set anew.
void MapSquare::ReleaseResources() {
    EnvironmentBuilderPool::Release(environmentTag, environment);
    EnvironmentBuilderPool::Release(previousEnvironmentTag, previousEnvironment);
    if (terrain != nullptr) {
        terrain->ReleaseResources();
        DropPartNode(node, terrain->node);
        TerrainDataPool::Release(terrainTag, terrain);
    }
    ReleasePreviousTerrain();
    if (waterBodies != nullptr) {
        DropPartNode(node, waterBodies->node);
        WaterBodySetPool::Release(waterBodiesTag, waterBodies);
    }
    ReleasePreviousWaterBodies();
    if (!sceneryChunks.empty()) ReleaseSceneryChunks();
    // Must run before the two resets and world.Reset() below: it compares the scene's entry with
    // pointLightRecord and reaches the scene's maps through world.
    ReleaseSceneContents();
    pointLightIndexTexture.Reset();
    pointLightRecord.Reset();
    currentBand = kNoDetailBand;
    world.Reset();
}

// Undoes the square's light step in both directions: it stops counting as a user of the lights it
// borrowed, and its own lights leave the node tree and the scene's map. With lightsBuilt at 0 and
// lights empty, BuildStep may make them again.
void MapSquare::ReleaseSceneContents() {
    lightsBuilt = 0;
    lightBuilder.reset();
    // The key form lightUsers holds: square (50, 51) is 50 << 16 | 51 = 3276851.
    const uint32_t selfKey = static_cast<uint32_t>(squareX) << 16 | static_cast<uint32_t>(squareZ);
    for (SharedRef<LightEntity>& light : borrowedLights) {
        // One use per borrowing: a key listed twice keeps its other use.
        std::vector<uint32_t>& users = light->lightUsers;
        const auto first = std::find(users.begin(), users.end(), selfKey);
        if (first != users.end()) users.erase(first);
    }
    for (SharedRef<LightEntity>& light : lights) {
        if (!light) continue;
        DropPartNode(node, light->node);
        // The scene's map keeps a light only while a square uses it.
        if (world) {
            auto found = world->lightMap.find(static_cast<uint32_t>(light->key));
            // The entry goes only if it still holds this very light. Another light stored under
            // the same key stays.
            if (found != world->lightMap.end() && found->second.Get() == light.Get()) world->lightMap.erase(found);
        }
    }
    lights.clear();
    ownLights.clear();
    for (auto& list : neighbourLightLists) list.clear();
    borrowedLights.clear();
    if (world) {
        // This map is keyed the other way round, z << 8 | x: square (50, 51) is 51 * 256 + 50 =
        // 13106. As above, a record that is not this square's is left in place.
        auto found = world->pointLightRecords.find(static_cast<uint32_t>(squareZ) << 8 | static_cast<uint32_t>(squareX));
        if (found != world->pointLightRecords.end() && found->second.Get() == pointLightRecord.Get())
            world->pointLightRecords.erase(found);
    }
}

// The order matters: the terrain frees its resources and its node leaves the tree while the object
// can still be read, and only then does it go back to its pool.
void MapSquare::ReleasePreviousTerrain() {
    if (previousTerrain == nullptr) return;
    previousTerrain->ReleaseResources();
    DropPartNode(node, previousTerrain->node);
    TerrainDataPool::Release(previousTerrainTag, previousTerrain);
}

void MapSquare::ReleasePreviousWaterBodies() {
    if (previousWaterBodies == nullptr) return;
    // The set's own release is the base's empty one.
    DropPartNode(node, previousWaterBodies->node);
    WaterBodySetPool::Release(previousWaterBodiesTag, previousWaterBodies);
}

// Empties the chunk grid and everything it was built from. Each chunk's node is detached before
// the chunk is deleted, since the chunk is what names the node.
void MapSquare::ReleaseSceneryChunks() {
    for (std::vector<SceneryChunk*>& row : sceneryChunks)
        for (SceneryChunk*& chunk : row) {
            if (chunk == nullptr) continue;
            chunk->ReleaseResources();
            DropPartNode(node, chunk->node);
            delete chunk;
            chunk = nullptr;
        }
    sceneryChunks.clear();
    sceneryObjectPlacements.clear();
    // Without a list builder the next BuildStep makes a new one and reads the placements again.
    sceneryList.reset();
    // Chunks made again get their bands again. A square without chunks has
    // no near ones left to wait for: the marks of the band it had would hold
    // every other square's farther chunks back for good.
    sceneryChunksBuilt = 0;
    chunkBandsDirty = 1;
    hasNearChunks = 0;
    nearChunksComplete = 0;
}

// Lets a new terrain be built while the old one still answers ground queries through
// SettledTerrain. With no current terrain the previous slot is left as it is.
void MapSquare::MoveTerrainToPrevious() {
    if (terrain == nullptr) return;
    // The slot holds one terrain, so an older one must go first or its pointer would be
    // overwritten and lost.
    ReleasePreviousTerrain();
    previousTerrain = terrain;
    // The tag goes with its pointer, since the pool's Release is given both. The current slot gets
    // a fresh tag for the next Make.
    previousTerrainTag = terrainTag;
    terrain = nullptr;
    terrainTag = AllocTag{};
}

// Drops only the light index map and its record; pointLightTexels stays in memory.
void MapSquare::ReleaseGlObjects() {
    // The shared drawable registry comes with the point lights.
    pointLightRecord.Reset();
    pointLightIndexTexture.Reset();
}

void MapSquare::OnGlEvent(int32_t event) {
    // Event 0 drops the GL objects and event 1 asks for the index map again; other codes are
    // ignored.
    if (event == 0)
        ReleaseGlObjects();
    else if (event == 1)
        MarkPointLightsDirty();
}

void MapSquare::MarkPointLightsDirty() {
    // The flag doubles as the mark that the square is queued, so repeated calls queue it once
    // while it stays set. Without a world it is only marked.
    if (pointLightsDirty) return;
    pointLightsDirty = 1;
    if (world) world->QueueDirtyPointLights(squareX, squareZ);
}

TerrainData* MapSquare::SettledTerrain() const {
    if (terrain != nullptr && terrain->IsSettled()) return terrain;
    if (previousTerrain != nullptr && previousTerrain->IsSettled()) return previousTerrain;
    return nullptr;
}

LoadStatus MapSquare::GetGroundHeight(int32_t& height, int32_t level, int32_t localX, int32_t localZ,
                                      bool onWaterSurface, int32_t offsetKind) {
    // The same test SettledTerrain makes first, so once t is not null, !current means the answer
    // comes from the previous terrain. The grids are told so by the last argument.
    const bool current = terrain != nullptr && terrain->IsSettled();
    TerrainData* t = SettledTerrain();
    // Callers can tell three cases apart: -1 with kNotYet while no terrain is settled, 0 with
    // kFailed for an empty terrain, and otherwise whatever the grids answer.
    if (t == nullptr) {
        height = -1;
        return LoadStatus::kNotYet;
    }
    if (t->empty) {
        height = 0;
        return LoadStatus::kFailed;
    }
    return t->grids.GetGroundHeight(height, level, localX, localZ, onWaterSurface, offsetKind, !current);
}

}  // namespace kel
