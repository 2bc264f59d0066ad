// The world scene: construction and destruction, the cell lookup, the GPU
// events, the streaming update over the window of squares around the viewer
// and the small operations its callers share.
#include "world/scene/world_scene.h"

#include <cmath>

#include "audio/audio_system.h"
#include "audio/voice_mixer.h"
#include "cache/client/archive_table.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/types/records/world_area_definition.h"
#include "render/environment_capture_target.h"
#include "render/environment_cube_maps.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "world/scene/environment_builder.h"
#include "world/scene/light_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_parts.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/square_area_table.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_state.h"
#include "world/scene/zone_record.h"

namespace kel {

// Runs the scene's grid of map squares and keeps the part around the viewer built. Update finds
// the viewer's zone, has RebuildStreamingList work out a window of squares sorted by distance, and
// passes each entry through AcquireSquare and the square's own BuildStep; squares outside the
// window are released on a refresh. The cells own the squares, while the streaming entries, the
// grid and its shared copy only point into the cells, so the rows must keep their size once the
// constructor has set it. Setting a square's current band to kNoDetailBand is how the other
// methods ask the next Update to build it again. The walkers near the top visit the entities under
// the root node for the per-frame update and for GPU release and restore.
uint8_t WorldScene::defaultDrawLevel = 1;
// One mutable cell stands for every square outside the grid, in every scene. GetSquareCell hands
// it out by plain reference, so a caller that stored something in it would make it show up at all
// other outside positions too.
SquareCell WorldScene::emptyCell_;

namespace {

using MapSquareGridPool = SharedObjectPool<MapSquareGrid, 64>;
using MapSquarePool = SharedObjectPool<MapSquare, MapSquare::kPoolSlots>;

SceneNode* NewNode(int32_t capacity) {
    // The pools are made on first use, so a scene can be built before anything else has asked for
    // a node.
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, capacity);
}

// floor(v / unit) for a power-of-two unit, whose reciprocal is exact.
int32_t FloorDiv(float v, float unit) {
    const float q = v * (1.0f / unit);
    const int32_t t = static_cast<int32_t>(q);
    // The cast rounds towards zero, which is one too high for negative fractions: -0.5 gives t =
    // 0, and since q is below t the result is -1. An exact -1.0 gives t = -1 and stays -1.
    return q < static_cast<float>(t) ? t - 1 : t;
}

bool AreaCopiesSquare(const WorldAreaDefinition* area, int32_t x, int32_t z) {
    // Negative squares are turned away before the casts below, which would turn them into huge
    // unsigned tile positions.
    if (area == nullptr || x < 0 || z < 0) return false;
    CoordGrid key;
    key.level = 0;
    // A square is 64 tiles wide, so the shift gives its lowest tile: square 50 becomes tile 3200.
    // Only that corner tile on level 0 is looked up, so links that start elsewhere in the square
    // do not count here.
    key.x = static_cast<uint32_t>(x) << 6;
    key.z = static_cast<uint32_t>(z) << 6;
    return area->tileLinks.count(key) != 0;
}

// The distance in the x-z plane from the viewer to a box; 0 inside it.
float DistanceToBox(const float viewer[3], const BoundingBox& box) {
    // Height matters only to this test. A viewer above the box but within its x-z outline fails
    // it, yet gets dx = dz = 0 below and so the same distance of 0.
    const bool inside = viewer[0] >= box.min[0] && viewer[0] <= box.max[0] && viewer[1] >= box.min[1] &&
                        viewer[1] <= box.max[1] && viewer[2] >= box.min[2] && viewer[2] <= box.max[2];
    if (inside) return 0.0f;
    const float dx = viewer[0] < box.min[0]   ? box.min[0] - viewer[0]
                     : viewer[0] > box.max[0] ? viewer[0] - box.max[0]
                                              : 0.0f;
    const float dz = viewer[2] < box.min[2]   ? box.min[2] - viewer[2]
                     : viewer[2] > box.max[2] ? viewer[2] - box.max[2]
                                              : 0.0f;
    return std::sqrt(dx * dx + dz * dz);
}

void WalkClear(SceneNode* node) {
    // The cast is unchecked, so a node under the root may only have a SceneEntity as its owner.
    // The entity is handled before its children, and the loop below runs over the live child
    // array, so a child's callback must not add or remove its siblings.
    if (node->owner != nullptr) static_cast<SceneEntity*>(node->owner)->ClearContents();
    if ((node->Flags() & kNodeGroup) == 0) return;
    for (SceneNode** c = node->children.begin; c != node->children.end; ++c) WalkClear(*c);
}

void WalkRefresh(SceneNode* node) {
    if (node->owner != nullptr) static_cast<SceneEntity*>(node->owner)->RefreshContents();
    if ((node->Flags() & kNodeGroup) == 0) return;
    for (SceneNode** c = node->children.begin; c != node->children.end; ++c) WalkRefresh(*c);
}

void WalkUpdate(SceneNode* node, Renderer* renderer, uint32_t cycle, uint32_t time) {
    if (node->owner != nullptr) {
        auto* entity = static_cast<SceneEntity*>(node->owner);
        entity->Update(renderer, cycle, time, node->GetWorldMatrix());
        // The highlight is cleared after the entity's own update, so one set since the last walk
        // is still there while Update runs and has to be set again for the next.
        entity->SetHighlighted(false);
    }
    if ((node->Flags() & kNodeGroup) == 0) return;
    for (SceneNode** c = node->children.begin; c != node->children.end; ++c)
        WalkUpdate(*c, renderer, cycle, time);
}

}  // namespace

WorldScene::WorldScene(WorldState* worldState, Renderer* renderer, Kx9Client* cache,
                       DefinitionRegistry* definitions, void* applicationObject, AssetManager* assets,
                       const SharedRef<WorldAreaDefinition>& areaDefinition, int32_t zoneMode, int32_t minX,
                       int32_t minZ, int32_t maxX, int32_t maxZ, const SharedRef<ZoneRecord>& zoneRecord)
    : worldState(worldState),
      renderer(renderer),
      cache(cache),
      definitions(definitions),
      assets(assets),
      applicationObject(applicationObject),
      areaDefinition(areaDefinition),
      boundsA(BoundingBox::Empty()),
      boundsB(BoundingBox::Empty()),
      drawable({27, 47, 42, 43, 69}),
      worldView(renderer),
      minX(minX),
      minZ(minZ),
      maxX(maxX),
      maxZ(maxZ),
      zoneRecord(zoneRecord),
      zoneMode(zoneMode),
      drawLevel(defaultDrawLevel) {
    // The root must exist before the first Update, because AcquireSquare adds each new square's
    // node to it without a null test.
    rootNode = NewNode(8);
    tileLevelMask.minX = tileLevelMask.minZ = tileLevelMask.maxX = tileLevelMask.maxZ = -1;
    newAreas.reserve(4096);
    onScreen.reserve(1024);
    lightMap.reserve(4097);
    environmentMaps = std::make_unique<EnvironmentCubeMaps>(renderer, this);
    environmentMaps->host = this;
    environmentMaps->skybox = &skybox;
    environmentMaps->definitions = definitions;
    waterLookup = WaterBodyList::RegistryLookup(definitions);
    // The first two extents are differences, not counts: minX 50 and maxX 52 give 2, although the
    // grid below has three columns.
    gridExtent = {maxX - minX, maxZ - minZ, std::max(maxX - minX, maxZ - minZ)};
    // Both limits are inclusive, hence the + 1 in the sizes. A reversed rectangle leaves the cells
    // empty, and GetSquareCell then answers with the shared empty cell everywhere.
    if (maxX >= minX && maxZ >= minZ) {
        cells.resize(static_cast<size_t>(maxX - minX + 1));
        for (std::vector<SquareCell>& row : cells) row.resize(static_cast<size_t>(maxZ - minZ + 1));
    }
    // The grid refers to this scene's cells instead of copying them. It has to be filled in before
    // the shared copy is made from it, and whoever holds that copy can use its rows only while the
    // scene lives.
    grid.rows = &cells;
    grid.minX = minX;
    grid.maxX = maxX;
    grid.minZ = minZ;
    grid.maxZ = maxZ;
    gridRef = MakePooledShared<MapSquareGridPool>(grid);
    worldView.AddDrawable(&drawable);
    worldView.AddDrawable(&skybox);
    // Without a world state, a cache or the world map archive, areaTables stays null, and
    // AcquireSquare treats that like a table that failed to load.
    const ArchiveTable* archives = worldState != nullptr ? worldState->archiveTable : nullptr;
    const ArchiveDescriptor* worldMap = archives != nullptr ? archives->Get(kWorldMapArchive) : nullptr;
    if (cache != nullptr && worldMap != nullptr)
        areaTables = std::make_unique<SquareAreaTableList>(cache, worldMap);
}

WorldScene::~WorldScene() {
    for (int i = 3; i >= 0; --i) gpuCaches[static_cast<size_t>(i)].Reset();
    lightRetire.clear();
    lightMap.clear();
    pointLightRecords.clear();
    environmentSource.Reset();
    environmentCapture.Reset();
    onScreen.clear();
    newAreas.clear();
    zoneRecord.Reset();
    gridRef.Reset();
    viewerSquareRef.Reset();
    // The squares go while the root node still exists, since ReleaseSquare takes each square's
    // node out of it.
    for (std::vector<SquareCell>& row : cells)
        for (SquareCell& cell : row)
            if (cell.square) ReleaseSquare(cell);
    cells.clear();
    // The entries hold pointers into the rows just freed, so nothing may read the list between
    // these two steps.
    streaming.clear();
    if (rootNode != nullptr) rootNode->Destroy();
    rootNode = nullptr;
    areaDefinition.Reset();
    environmentMaps.reset();
    worldView.RemoveDrawable(&skybox);
    areaTables.reset();
    selfRef.Reset();
}

void WorldScene::AddNewArea(const SceneryChunk& chunk) {
    // Positions inside the square become world tiles: square 50 with tileX0 = 8 starts at 50 * 64
    // + 8 = 3208. The spans are plain differences, so tileX1 = 16 gives 8.
    newAreas.push_back({chunk.squareX * 64 + chunk.tileX0, chunk.squareZ * 64 + chunk.tileZ0,
                        chunk.tileX1 - chunk.tileX0, chunk.tileZ1 - chunk.tileZ0});
}

void WorldScene::UpdateEntities(uint32_t cycle, uint32_t time) {
    if (rootNode != nullptr) WalkUpdate(rootNode, renderer, cycle, time);
}

std::vector<SharedRef<TaggedSceneObject>> WorldScene::FindTaggedObjects(int32_t tag) {
    std::vector<SharedRef<TaggedSceneObject>> found;
    // CollectLightsWithId returns its own vector, so moving the references out of it leaves those
    // in lightMap untouched.
    for (SharedRef<LightEntity>& light : CollectLightsWithId(tag)) found.emplace_back(std::move(light));
    return found;
}

void WorldScene::RestoreGpuObjects() {
    if (rootNode != nullptr) WalkRefresh(rootNode);
    if (environmentMaps) environmentMaps->ClearRequests();
}

void WorldScene::ReleaseGpuObjects() {
    if (rootNode != nullptr) WalkClear(rootNode);
    // RestoreGpuObjects does not fill these caches again, so their users have to cope with empty
    // references afterwards.
    gpuCaches[0].Reset();
    gpuCaches[1].Reset();
    gpuCaches[3].Reset();
    gpuCaches[2].Reset();
}

void WorldScene::ReleaseSquare(SquareCell& cell) {
    if (!cell.square) return;
    MapSquare* square = cell.square.Get();
    square->ReleaseResources();
    // Only a node that hangs directly from this root is removed; one that was detached or moved
    // elsewhere is left alone.
    if (square->node != nullptr && square->node->parent == rootNode && rootNode != nullptr)
        rootNode->RemoveChild(square->node);
    // This reference would otherwise keep the released square alive and let EnvironmentTable go on
    // reading it. The cell's own reference goes last because the raw pointer is used up to here.
    if (viewerSquareRef.Get() == square) viewerSquareRef.Reset();
    cell.square.Reset();
}

void WorldScene::RebuildSquareTerrain(uint8_t newSceneSwitch, SquareCell& cell) {
    if (!cell.square) return;
    MapSquare& square = *cell.square;
    square.sceneSwitch = newSceneSwitch;
    square.MoveTerrainToPrevious();
    // With no current band the square differs from its target band, so the next Update visits it
    // even if the viewer stands still.
    square.currentBand = kNoDetailBand;
    if (environmentMaps) environmentMaps->SelectLighting(square.squareX, square.squareZ);
}

void WorldScene::OnBrightnessChanged(int32_t value) {
    // A value of 2 is neutral: 0 gives -0.5, 2 gives 0 and 4 gives 0.5.
    brightness = static_cast<float>(value - 2) * 0.25f;
    if (worldState != nullptr) worldState->environmentChanged = true;
    environmentCapture.Reset();
}

SharedRef<SquareZoneMap> WorldScene::MakeZoneMapFromRecord(int32_t x, int32_t z) {
    if (!zoneRecord) return SharedRef<SquareZoneMap>();
    SharedRef<SquareZoneMap> map = MakeShared<SquareZoneMap>();
    // The scene's corner is passed in zones, eight to a square, so minX = 50 becomes zone 400; x
    // and z stay in squares.
    SquareZoneMap::BuildFromRecord(*map, *zoneRecord, minX * 8, minZ * 8, x, z);
    return map;
}

SharedRef<SquareZoneMap> WorldScene::MakeZoneMapFromArea(const SquareAreaTable* table, int32_t x, int32_t z) {
    if (!areaDefinition) return SharedRef<SquareZoneMap>();
    SharedRef<SquareZoneMap> map = MakeShared<SquareZoneMap>();
    // A half-built map is dropped here, and for a mixed square AcquireSquare takes the empty
    // reference to mean that the area has nothing to show there.
    if (!SquareZoneMap::BuildFromArea(*map, *areaDefinition, table, x, z)) return SharedRef<SquareZoneMap>();
    return map;
}

void WorldScene::UpdateRoofHiding(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) {
    if (!roofHide.enabled) return;
    RoofViewer viewer;
    viewer.level = level;
    viewer.tileX = tileX;
    viewer.tileZ = tileZ;
    // The viewer's square is the one Update stored last, so Update has to run first in a frame for
    // the roofs to follow the viewer across a square border.
    roofHide.Update(stamp, viewer, grid, tileLevelMask, viewerSquareX, viewerSquareZ);
}

std::vector<SharedRef<LightEntity>> WorldScene::CollectLightsWithId(int32_t id) {
    std::vector<SharedRef<LightEntity>> out;
    // The map is unordered, so callers cannot rely on the order of the lights found; entries with
    // an empty reference are passed over.
    for (const auto& [key, light] : lightMap)
        if (light && LightEntity::LightId(*light) == id) out.push_back(light);
    return out;
}

void WorldScene::RebuildDirtyPointLights() {
    // A rebuild here notifies nobody, so the list does not grow on the way.
    for (const std::array<int32_t, 2>& at : dirtyPointLightSquares) {
        MapSquare* square = GetSquareCell(at[0], at[1]).square.Get();
        // A square queued twice is rebuilt once, because the first visit clears its mark. One
        // released in the meantime is simply gone from its cell.
        if (square == nullptr || !square->pointLightsDirty) continue;
        square->pointLightsDirty = 0;
        // A square whose lights were not built yet loses its mark without a rebuild, since it has
        // no finished index maps to renew.
        if (!square->lightsBuilt) continue;
        square->BuildPointLightIndices(renderer, false, square->pointLightBuildValue);
    }
    dirtyPointLightSquares.clear();
}

void WorldScene::PlayEntitySound(SceneEntity& entity, int32_t& soundId, int32_t& second, int32_t& volume,
                                 int32_t& percentage, int32_t& force, int32_t& sixth) {
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr) return;
    const int32_t category = entity.GetSoundCategory();
    Vec3f at;
    static_cast<SoundEmitter&>(entity).GetPosition(at);
    const int32_t priority = entity.GetSoundPriority();
    // An entity level of -1 is heard from any listener area; other levels must match the
    // listener's.
    if (!entity.IsAudible() || (entity.level != -1 && entity.level != audio->listenerArea)) return;
    const int32_t source = entity.GetSoundSourceId();
    const bool own = audio->ownSource && audio->ownSource(source);
    // Another's sound with no reach is not heard at all.
    if (!own && force == 0) return;
    AudioMixer* mixer = audio->Mixer();
    // Own sounds and those of others are checked against different mixer categories, and a
    // category turned down to zero stops the request before it is made.
    if (mixer == nullptr || mixer->CategoryVolume(own ? 1 : 4) <= 0.0f) return;
    const bool full = audio->fullVolumeSource && audio->fullVolumeSource(source);
    int32_t v = volume;
    // Only sounds of others are scaled, and neither a percentage of -1 nor a full-volume source
    // changes them. The division drops the fraction: 50 percent of 127 is 63. Working on a copy
    // keeps the caller's volume, passed by reference, as it was.
    if (!own && percentage != -1 && !full) v = percentage * v / 100;
    SoundPlayRequest r;
    r.soundId = soundId;
    r.volume = v;
    r.kind = own ? 4 : 0;
    r.distance = 0;
    // The shift multiplies by 512, the width of a tile (32768 units per square over 64 tiles), so
    // a force of 10 gives a range of 5120.
    r.range = force << 9;
    r.position = at;
    r.loops = second;
    r.category = priority;
    r.type = category;
    r.level = entity.level;
    r.rate = sixth;
    entity.PlaySound(r);
}

void WorldScene::RebuildStreamingList(float x, float z) {
    // The radius is in whole squares. The starting distances give 0, 1, 1, 2 and 2 for levels 0 to
    // 4, and the lower limit of 1 keeps the neighbours in the window at level 0. The test on
    // drawLevel keeps the index inside the array.
    const int32_t r =
        drawLevel > 4 ? 1 : std::max<int32_t>(1, static_cast<int32_t>(detailDistances[drawLevel] >> 15));
    const int32_t sx = FloorDiv(x, 32768.0f);
    const int32_t sz = FloorDiv(z, 32768.0f);
    // The window is clipped to the grid, so each entry has a real cell. A viewer far enough
    // outside gets a minimum above the maximum, and the list stays empty.
    window = {std::max(sx - r, minX), std::max(sz - r, minZ), std::min(sx + r, maxX), std::min(sz + r, maxZ)};
    streamingComplete = 0;
    streaming.clear();
    // Half a square to either side of the viewer picks the two nearest columns, and likewise the
    // rows. At x = 40000 the casts give 0 and 1, so both columns count as nearest although the
    // viewer stands in square 1.
    const int32_t ax = static_cast<int32_t>((x - 16384.0f) / 32768.0f);
    const int32_t bx = static_cast<int32_t>((x + 16384.0f) / 32768.0f);
    const int32_t az = static_cast<int32_t>((z - 16384.0f) / 32768.0f);
    const int32_t bz = static_cast<int32_t>((z + 16384.0f) / 32768.0f);
    for (int32_t ex = window[0]; ex <= window[2]; ++ex)
        for (int32_t ez = window[1]; ez <= window[3]; ++ez) {
            StreamingEntry e;
            e.x = ex;
            e.z = ez;
            const bool nearest = (ex == ax || ex == bx) && (ez == az || ez == bz);
            // Squares that are not nearest are ranked by steps along x plus steps along z, so a
            // diagonal neighbour outside the nearest four has distance 2.
            e.distance = nearest ? 0 : std::abs(ex - sx) + std::abs(ez - sz);
            e.cell = &GetSquareCell(ex, ez);
            // Squares in the viewer's own row or column get no edge bits, even on the window's
            // border. For a viewer in (50, 50) with radius 1 only the corners have them: (51, 51)
            // gets 1 | 2 = 3 and (49, 49) gets 4 | 8 = 12.
            if (ex != sx && ez != sz) {
                if (ez == window[3]) e.edgeMask |= kEdgeMaxZ;
                if (ex == window[2]) e.edgeMask |= kEdgeMaxX;
                if (ez == window[1]) e.edgeMask |= kEdgeMinZ;
                if (ex == window[0]) e.edgeMask |= kEdgeMinX;
            }
            streaming.push_back(e);
        }
    // Stable: equal distances keep the x-then-z order.
    for (size_t i = 1; i < streaming.size(); ++i) {
        const StreamingEntry e = streaming[i];
        size_t j = i;
        while (j > 0 && streaming[j - 1].distance > e.distance) {
            streaming[j] = streaming[j - 1];
            --j;
        }
        streaming[j] = e;
    }
}

bool WorldScene::AcquireSquare(const StreamingEntry& entry, bool moved, bool& complete) {
    SquareCell& cell = GetSquareCell(entry.x, entry.z);
    // A square with content is kept as it is. One marked empty is examined again only when the
    // viewer has entered another zone, not on a forced refresh alone.
    if (cell.square && !(cell.square->empty && moved)) return true;
    SharedRef<SquareZoneMap> zoneMap;
    bool empty = false;
    // A zone record takes precedence: with one set, the area definition and its tables are not
    // consulted.
    if (zoneRecord) {
        zoneMap = MakeZoneMapFromRecord(entry.x, entry.z);
    } else if (areaDefinition) {
        // A scene without an area definition shows its squares' own files.
        SharedRef<SquareAreaTable> table;
        const LoadStatus status = areaTables ? areaTables->Get(table, entry.x, entry.z) : LoadStatus::kFailed;
        if (status == LoadStatus::kNotYet) {
            // While the table loads, an empty square already in place stays and does not hold back
            // completeness; only a cell with no square does. Either way the caller skips the build
            // step for this entry.
            if (!cell.square) {
                cell.status = LoadStatus::kNotYet;
                complete = false;
            }
            return false;
        }
        // The choices below: with no table, linked squares are built from the definition alone and
        // others show their own files. A uniformId of -1 means the table has to be read zone by
        // zone. A square wholly of this area needs no zone map. One wholly of another area is
        // built from links if it has them, and is empty otherwise.
        const bool copies = AreaCopiesSquare(areaDefinition.Get(), entry.x, entry.z);
        if (status == LoadStatus::kFailed) {
            if (copies) zoneMap = MakeZoneMapFromArea(nullptr, entry.x, entry.z);
        } else if (table->uniformId == -1) {
            zoneMap = MakeZoneMapFromArea(table.Get(), entry.x, entry.z);
            empty = !zoneMap;
        } else if (table->uniformId == static_cast<int32_t>(areaDefinition->key)) {
        } else if (copies) {
            zoneMap = MakeZoneMapFromArea(table.Get(), entry.x, entry.z);
        } else {
            empty = true;
        }
    }
    if (empty && cell.square && !cell.square->empty) ReleaseSquare(cell);
    const bool made = !cell.square;
    if (made) {
        SceneNode* node = NewNode(8);
        if (node == nullptr) return false;
        // The constructor does not set selfRef, so whoever makes the scene must do so before the
        // first Update for this lock to yield the scene.
        SharedRef<WorldScene> self = selfRef.Lock();
        SharedRef<MapSquare> square = MakePooledShared<MapSquarePool>(node, self, entry.x, entry.z, zoneMap);
        square->ownsNode = true;
        cell.square = square;
        // The node sits at the square's lowest corner, 32768 units per square: square 50 lies at
        // 1638400.
        node->localPosition[0] = static_cast<float>(entry.x) * 32768.0f;
        node->localPosition[1] = 0.0f;
        node->localPosition[2] = static_cast<float>(entry.z) * 32768.0f;
        SceneNode::MarkSubtreeDirty(node);
        rootNode->AddChild(node);
        ++counts.squaresMade;
    }
    MapSquare& square = *cell.square;
    square.sceneSwitch = sceneSwitch;
    if (square.terrain != nullptr) square.MoveTerrainToPrevious();
    // New and re-examined squares alike start without a band, so the caller goes on to a build
    // step whatever band it works out.
    square.currentBand = kNoDetailBand;
    square.empty = empty ? 1 : 0;
    return true;
}

int32_t WorldScene::Update(const float viewer[3], int32_t pass1, int32_t pass2, const uint64_t* frame) {
    // Lights retired since the last update are held until this point, which gives them at least
    // until the next update before this list lets go of them.
    lightRetire.clear();
    // A position of exactly zero on all three axes counts as no viewer. The return leaves the
    // stored progress and a pending forceRefresh as they were.
    if (viewer[0] == 0.0f && viewer[1] == 0.0f && viewer[2] == 0.0f) return 0;
    const float x = viewer[0];
    const float z = viewer[2];
    if (counts.firstUpdatePass < 0) counts.firstUpdatePass = pass2;
    // A zone is 4096 units, an eighth of a square, so the list is rebuilt several times while the
    // viewer crosses one square.
    const int32_t zx = FloorDiv(x, 4096.0f);
    const int32_t zz = FloorDiv(z, 4096.0f);
    bool moved = false;
    bool visit = true;
    if (zx != lastViewerZoneX || zz != lastViewerZoneZ) {
        lastViewerZoneX = zx;
        lastViewerZoneZ = zz;
        moved = true;
        RebuildStreamingList(x, z);
    } else if (forceRefresh) {
        // A forced refresh rebuilds the list but leaves moved false, so AcquireSquare does not
        // look at empty squares again.
        RebuildStreamingList(x, z);
    } else if (streaming.empty()) {
        visit = false;
    }
    const bool refresh = moved || forceRefresh != 0;
    bool complete = true;
    bool windowBuilt = true;
    // A viewer where the last update saw it leaves every square's target
    // band as it was: a square still complete at it needs no visit.
    const bool sameViewer = !refresh && viewer[0] == streamingViewer[0] && viewer[1] == streamingViewer[1] &&
                            viewer[2] == streamingViewer[2] && fixedDetail == lastFixedDetail_;
    for (int i = 0; i < 3; ++i) streamingViewer[i] = viewer[i];
    lastFixedDetail_ = fixedDetail;
    if (visit) {
        for (const StreamingEntry& entry : streaming) {
            if (sameViewer) {
                SquareCell& kept = *entry.cell;
                const MapSquare* square = kept.square.Get();
                if (square != nullptr && square->currentBand == square->targetBand) {
                    kept.status = LoadStatus::kReady;
                    // The square's terrain is settled, but its near chunks may still be loading,
                    // and skipping the visit must not report the window as complete.
                    if (square->hasNearChunks && !square->nearChunksComplete) complete = false;
                    continue;
                }
            }
            if (!AcquireSquare(entry, moved, complete)) {
                windowBuilt = false;
                continue;
            }
            SquareCell& cell = GetSquareCell(entry.x, entry.z);
            MapSquare& square = *cell.square;
            uint8_t d;
            // Values 0 to 4 give every square the same band; anything above, such as the starting
            // value 5, lets distance decide.
            if (fixedDetail <= 4) {
                d = fixedDetail;
            } else {
                const float distance = DistanceToBox(viewer, square.node->GetWorldBoundsRef());
                const uint32_t du = static_cast<uint32_t>(distance);
                d = 0;
                // The band is the number of limits reached. With the starting limits a distance of
                // 40000 passes 16384 and 32768 and gives 2, below 16384 gives 0, and 65536 or more
                // passes all five and gives 5.
                for (uint32_t limit : detailDistances)
                    if (limit <= du) ++d;
            }
            square.targetBand = d;
            if (d == square.currentBand && !refresh) {
                cell.status = LoadStatus::kReady;
                continue;
            }
            // A refresh may have moved the window's edges, so the chunks' bands are worked out
            // again even where the square's band is unchanged.
            if (refresh) square.chunkBandsDirty = 1;
            const BuildStepResult r =
                square.BuildStep(d, entry.distance, entry.edgeMask, refresh, pass1, pass2);
            // The built mark stays set, so a square that is built again later at another band is
            // not counted twice.
            if (r.result == 0 && square.built == 0) {
                square.built = 1;
                ++counts.squaresCompleted;
            }
            if (r.result != 0) {
                cell.status = LoadStatus::kReady;
                windowBuilt = false;
            } else {
                cell.status = LoadStatus::kNotYet;
                if (r.completedNow && renderer != nullptr && (renderer->environmentOptions & 8) != 0 &&
                    environmentMaps)
                    environmentMaps->SelectLighting(square.squareX, square.squareZ);
            }
            if (square.hasNearChunks && !square.nearChunksComplete) complete = false;
        }
    }
    streamingComplete = visit ? (complete ? 1 : 0) : 1;
    // The stored pass is no longer negative after this, so the line is logged once per scene.
    if (visit && windowBuilt && !streaming.empty() && counts.windowCompletePass < 0) {
        counts.windowCompletePass = pass2;
        Logger::Instance().Log("World scene: %u squares built in %d ticks", counts.squaresCompleted,
                               pass2 - counts.firstUpdatePass);
    }
    // A square is eight zones: floor(x / 32768) = floor(zone / 8).
    const int32_t vsx = zx >> 3;
    const int32_t vsz = zz >> 3;
    SquareCell& viewerCell = GetSquareCell(vsx, vsz);
    // If the viewer's square is not made yet, the previous reference and coordinates stay, and the
    // environment lookups keep an answer until the new square exists.
    if (viewerCell.square) {
        // The same square again costs no count change.
        if (viewerSquareRef.Get() != viewerCell.square.Get()) viewerSquareRef = viewerCell.square;
        viewerSquareX = vsx;
        viewerSquareZ = vsz;
    }
    if (refresh) {
        // The window only changes together with a refresh, so this walk over the whole grid is not
        // needed in other updates.
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t j = 0; j < cells[i].size(); ++j) {
                const int32_t cx = minX + static_cast<int32_t>(i);
                const int32_t cz = minZ + static_cast<int32_t>(j);
                if (cx < window[0] || cx > window[2] || cz < window[1] || cz > window[3])
                    if (cells[i][j].square) ReleaseSquare(cells[i][j]);
            }
    }
    // Without a frame value the previous one stays in force for the weighing below.
    if (frame != nullptr) frameValue = *frame;
    int32_t result = 100;
    bool nearReady = true;
    for (const StreamingEntry& entry : streaming) {
        // Sorted by distance: the nearest squares come first.
        if (entry.distance != 0) break;
        const SquareCell& cell = *entry.cell;
        const TerrainData* terrain = cell.square ? cell.square->terrain : nullptr;
        // Each nearest square must have terrain at its target band. A missing square or terrain
        // counts as not ready and makes the progress 0, whatever else has loaded.
        if (terrain == nullptr || terrain->currentBand != terrain->targetBand) {
            nearReady = false;
            break;
        }
    }
    if (!nearReady) {
        result = 0;
    } else if (rootNode != nullptr &&
               (frameValue & (kWeighPlayers | kWeighNpcs | kWeighSceneryChunks)) != 0) {
        // Only those option bits give any entity a weight: without them the
        // walk would find nothing to count.
        float total = 0.0f, done = 0.0f;
        rootNode->AccumulateLoadProgress(total, done);
        // No weight at all counts as finished, which also avoids dividing by zero. The cast drops
        // the fraction, so 2 of 3 gives 66.
        result = total > 0.0f ? static_cast<int32_t>(done / total * 100.0f) : 100;
    }
    progress = result;
    // The request is cleared only after a full pass, so one made before an update without a viewer
    // is still carried out later.
    forceRefresh = 0;
    return result;
}

const ZoneEnvironmentTable* WorldScene::EnvironmentTable() {
    MapSquare* square = viewerSquareRef.Get();
    if (square == nullptr) return nullptr;
    // The current builder is asked first, and the one it replaced fills in until the new one has
    // something to read. With neither usable the caller gets null.
    for (EnvironmentBuilder* builder : {square->environment, square->previousEnvironment})
        if (builder != nullptr && builder->HoldsRecordOrProduct()) return builder->Table();
    return nullptr;
}

const ZoneOverride* WorldScene::ServerOverride() {
    if (worldState == nullptr || !worldState->environmentOverride) return nullptr;
    serverOverride = EnvironmentTransitions::OverrideFromWorldSettings(*worldState->environmentOverride);
    // The pointer leads to a member that the next call overwrites, so a caller that needs the
    // values longer must copy them.
    return &serverOverride;
}

bool WorldScene::EnvironmentChanged() {
    // The flag lives in the world state, where OnBrightnessChanged also sets it. It stays set
    // until ClearEnvironmentChanged, and without a world state it reads as unchanged.
    return worldState != nullptr && worldState->environmentChanged;
}

void WorldScene::ClearEnvironmentChanged() {
    if (worldState != nullptr) worldState->environmentChanged = false;
}

}  // namespace kel
