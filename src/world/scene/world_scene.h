// One loaded world: the grid of map-square cells over the world's square
// rectangle, the root of the scene-node tree every world object hangs from,
// the scene's drawable and world view, roof hiding, the streaming state that
// Update drives, the lights and the values the scene render step leaves for
// the entities. Built, updated and reset on the main thread; the last strong
// reference may go on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/math/scene_bounds.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "render/environment_cube_maps.h"
#include "render/sky_drawable.h"
#include "render/world_view.h"
#include "render/world_view_source.h"
#include "scene_draw/scene_drawable.h"
#include "world/scene/scene_entity.h"
#include "world/scene/square_cell.h"
#include "world/scene/tagged_scene_object.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/terrain/roof_hide_grid.h"
#include "world/scene/water_body_list.h"

namespace kel {

class AnimationAssetOwner;
class AssetManager;
class DefinitionRegistry;
class EnvironmentCapture;
class EnvironmentCubeMaps;
class EnvironmentGpuCache;
class EnvironmentSource;
class Kx9Client;
class LightEntity;
class MapSquare;
class PointLightRecord;
class Renderer;
class SceneEntity;
class SceneNode;
class SceneryChunk;
class SquareAreaTableList;
class WorldAreaDefinition;
class WorldState;
struct SceneryObjectChange;
struct ZoneRecord;
struct SquareAreaTable;
class SquareZoneMap;

// One square of the streaming window, in visiting order.
struct StreamingEntry {
    int32_t x = 0, z = 0;
    int32_t distance = 0;  // 0 for the (at most four) squares nearest the viewer
    uint32_t edgeMask = 0;
    // The entry's cell, found when the list is built; the rows never move
    // while the list lives (a reset empties both).
    SquareCell* cell = nullptr;
};

// Edge bits of a streaming entry.
enum StreamingEdge : uint32_t {
    kEdgeMaxZ = 1,
    kEdgeMaxX = 2,
    kEdgeMinZ = 4,
    kEdgeMinX = 8,
};

// An area whose scenery was rebuilt: queued scenery changes inside it apply again.
struct NewAreaRect {
    int32_t tileX = 0, tileZ = 0, spanX = 0, spanZ = 0;
};

// What the streaming counts for the run's log.
struct StreamingCounts {
    uint32_t squaresMade = 0;         // MapSquare objects made
    uint32_t squaresCompleted = 0;    // completions reported by the build step
    int32_t firstUpdatePass = -1;     // pass2 of the first update with a viewer
    int32_t windowCompletePass = -1;  // pass2 of the first update that found the window complete
};

class WorldScene : public WorldViewSource, public CaptureHost {
public:
    static constexpr int32_t kDetailLevels = 5;
    // The process-wide draw-distance level new scenes start with.
    static uint8_t defaultDrawLevel;

    WorldScene(WorldState* worldState, Renderer* renderer, Kx9Client* cache, DefinitionRegistry* definitions,
               void* applicationObject, AssetManager* assets,
               const SharedRef<WorldAreaDefinition>& areaDefinition, int32_t zoneMode, int32_t minX,
               int32_t minZ, int32_t maxX, int32_t maxZ, const SharedRef<ZoneRecord>& zoneRecord);
    virtual ~WorldScene();
    WorldScene(const WorldScene&) = delete;
    WorldScene& operator=(const WorldScene&) = delete;

    virtual void RestoreGpuObjects();
    virtual void ReleaseGpuObjects();

    // The cell of square (x, z); outside the grid a shared empty cell. Every
    // height, flag and lighting lookup comes here: a few compares, no call.
    SquareCell& GetSquareCell(int32_t x, int32_t z) {
        const int32_t dx = x - minX;
        const int32_t dz = z - minZ;
        if (dx < 0 || dz < 0 || dx >= static_cast<int32_t>(cells.size())) return emptyCell_;
        std::vector<SquareCell>& row = cells[static_cast<size_t>(dx)];
        if (dz >= static_cast<int32_t>(row.size())) return emptyCell_;
        return row[static_cast<size_t>(dz)];
    }

    // One streaming step at the viewer's world position; the progress 0..100.
    int32_t Update(const float viewer[3], int32_t pass1, int32_t pass2, const uint64_t* frameValue);
    void ReleaseSquare(SquareCell& cell);
    // Every entity under the root node, once a frame: its update with the
    // streaming step's two timing integers (cycle, then time: the client's
    // tick count) and its node's world matrix, then its highlight cleared.
    void UpdateEntities(uint32_t cycle, uint32_t time);
    void RebuildSquareTerrain(uint8_t newSceneSwitch, SquareCell& cell);
    void OnBrightnessChanged(int32_t value);
    SharedRef<SquareZoneMap> MakeZoneMapFromRecord(int32_t x, int32_t z);
    SharedRef<SquareZoneMap> MakeZoneMapFromArea(const SquareAreaTable* table, int32_t x, int32_t z);
    // Applies a new zone record to the live scene; true when squares changed.
    bool ApplyZoneRecord(const SharedRef<ZoneRecord>& record, int32_t mode, bool force);
    // The roof hiding of the frame's stamp for a viewer on a level and tile.
    void UpdateRoofHiding(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ);
    std::vector<SharedRef<LightEntity>> CollectLightsWithId(int32_t id);
    // The scene's objects whose tag is the given one: its point lights by id.
    std::vector<SharedRef<TaggedSceneObject>> FindTaggedObjects(int32_t tag);
    // The render step's rebuild of the index maps a neighbour marked dirty
    // (without notifying further, so rebuilds do not cascade).
    void RebuildDirtyPointLights();
    // Square (x, z) was marked dirty: the next rebuild visits it. The rebuild
    // walks this list, not the whole grid of cells.
    void QueueDirtyPointLights(int32_t x, int32_t z) { dirtyPointLightSquares.push_back({x, z}); }

    // What the world view reads of the scene.
    void GatherEntities(GatheredEntities& out, int32_t viewKey, const Frustum& frustum, int32_t firstSlot,
                        int32_t lastSlot, const EntityFilter& filter, const Frustum* second) override;
    bool HasSkyboxReference(int32_t index) const override;
    void SkyColour(float out[4]) const override;
    float SkyBrightnessOffset() const override { return skyBrightnessOffset; }
    float CameraDistanceFactor() const override { return cameraDistanceFactor; }
    void BaseSquare(int32_t& x, int32_t& z) const override;
    int32_t GridColumns() const override;
    int32_t GridRows() const override;
    SquareLightView SquareAt(int32_t column, int32_t row) const override;
    std::vector<VisibleLight>* VisibleLights(uint32_t key) override;
    int32_t HighestDrawnLevel() const override { return levelDisplay; }
    bool WaterSurfacesAt(int32_t column, int32_t row, std::vector<WaterSurfaceView>& out) override;
    void* Root() override { return rootNode; }
    void CollectOnScreen(const GatheredEntities& entities, const ViewProjection& camera, int32_t width,
                         int32_t height) override;

    // What the environment captures read and drive.
    std::shared_ptr<IrradianceProbe> Probe(int32_t x, int32_t z) override;
    std::array<int32_t, 4> SquareWindow() override;
    bool HasSky() override;
    bool ContentSettled() override;
    void SetSkyExposure(float exposure) override {
        skyExposure = exposure;
        skybox.exposure = exposure;
    }
    SharedRef<ZoneEnvironment> CurrentEnvironment() override { return currentEnvironment; }
    void SetCurrentEnvironment(const SharedRef<ZoneEnvironment>& record) override {
        currentEnvironment = record;
    }
    bool RenderCaptureView(RenderTarget& target, const ViewProjection& camera, const Viewport& viewport,
                           const Vec3f& position, uint32_t viewNumber) override;
    void StartIrradianceTransition(int32_t x, int32_t z, const LightingParams& to, uint64_t now,
                                   uint64_t end) override;
    // The records of the square under the viewer: its builder's once done,
    // else the one it replaces while that is still readable.
    const ZoneEnvironmentTable* EnvironmentTable() override;
    int32_t ViewerLevel() override { return viewerLevel; }
    const ZoneOverride* ServerOverride() override;
    bool EnvironmentChanged() override;
    void ClearEnvironmentChanged() override;
    float BrightnessOffset() override { return brightness; }

    // The scene's own sound function: plays a sound at an entity.
    static void PlayEntitySound(SceneEntity& entity, int32_t& soundId, int32_t& second, int32_t& volume,
                                int32_t& percentage, int32_t& force, int32_t& sixth);

    // The region definition id the region change made the scene for; -1 for
    // a scene of a zone record. A definition not loaded yet still names it.
    int32_t regionDefinitionId = -1;

    WeakRef<WorldScene> selfRef;
    WorldState* worldState;
    Renderer* renderer;
    Kx9Client* cache;
    DefinitionRegistry* definitions;
    AssetManager* assets;
    // The frame sets of animated scenery; null until the application has
    // its baker, when the scenery stands still.
    AnimationAssetOwner* animations = nullptr;
    void* applicationObject;
    std::unique_ptr<EnvironmentCubeMaps> environmentMaps;
    TileLevelMask tileLevelMask;
    SharedRef<WorldAreaDefinition> areaDefinition;
    BoundingBox boundsA, boundsB;
    SceneNode* rootNode = nullptr;
    SceneDrawable drawable;
    // The sky behind the world; the environment's sky-box step fills it.
    SkyboxDrawable skybox;
    WorldView worldView;
    uint8_t environmentRefreshRequest = 0;
    int32_t minX, minZ, maxX, maxZ;
    std::array<int32_t, 4> window{0, 0, -1, -1};
    uint8_t streamingComplete = 0;
    std::vector<StreamingEntry> streaming;
    std::array<int32_t, 3> gridExtent{0, 0, 0};
    std::vector<std::vector<SquareCell>> cells;
    // The squares marked dirty since the last rebuild, each once per mark; a
    // square released or replaced meanwhile is found clean (or gone) then.
    std::vector<std::array<int32_t, 2>> dirtyPointLightSquares;
    SharedRef<MapSquare> viewerSquareRef;
    int32_t viewerSquareX = 0, viewerSquareZ = 0;
    int32_t lastViewerZoneX = -1, lastViewerZoneZ = -1;
    SharedRef<MapSquareGrid> gridRef;
    MapSquareGrid grid;
    RoofHideGrid roofHide;
    uint8_t groundDecorOff = 0;
    uint8_t sceneSwitch = 1;
    SharedRef<ZoneRecord> zoneRecord;
    int32_t zoneMode;
    uint8_t unnamedByte1 = 0, unnamedByte2 = 0;
    // Areas whose scenery was just made or rebuilt, until the server's
    // pending scenery changes have gone over them.
    std::vector<NewAreaRect> newAreas;
    void AddNewArea(const SceneryChunk& chunk);
    // The server's scenery changes, applied again over squares built later.
    std::vector<SharedRef<SceneryObjectChange>> sceneryChanges;
    int32_t progress = 0;
    uint64_t frameValue = 0;
    uint64_t menuValue = 0;
    std::vector<SharedRef<SceneEntity>> onScreen;
    int32_t viewerLevel = -1;
    // The actors and piles of the viewer's level on screen in the last main view.
    VisibleEntities visibleEntities{512};
    SharedRef<EnvironmentCapture> environmentCapture;
    SharedRef<EnvironmentSource> environmentSource;
    std::unordered_map<uint32_t, SharedRef<LightEntity>> lightMap;
    std::vector<SharedRef<LightEntity>> lightRetire;
    std::array<SharedRef<EnvironmentGpuCache>, 4> gpuCaches;
    int32_t environmentSelection = -1;
    uint8_t environmentSelectionByte = 0;
    int32_t environmentSelectionOther = -1;
    std::array<uint32_t, kDetailLevels> detailDistances{16384, 32768, 49152, 65536, 65536};
    uint8_t drawLevel;
    uint8_t fixedDetail = 5;
    uint8_t forceRefresh = 0;
    float brightness = 0.0f;
    // The sky behind the world while no skybox is loaded (red, green, blue,
    // alpha) and what the scene's brightness adds to it.
    float skyColour[4] = {0.47f, 0.62f, 0.80f, 1.0f};
    float skyBrightnessOffset = 0.0f;
    // Added to the sky while a capture face draws.
    float skyExposure = 0.0f;
    // The environment record in force; empty until the first one under the
    // viewer is applied.
    SharedRef<ZoneEnvironment> currentEnvironment;
    // The server's world settings as an override, read again each frame.
    ZoneOverride serverOverride;
    // Draws one capture face of the active world; the application sets it
    // (the passes and the view renderer live there).
    std::function<bool(RenderTarget&, const ViewProjection&, const Viewport&, const Vec3f&, uint32_t)>
        renderCaptureView;
    // Written by the scene step each frame it draws the scene.
    float cameraDistanceFactor = 1.0f;
    uint8_t inView = 0;
    // The roof level: the highest level drawn (4 draws every level; the
    // player's level cuts away those above it).
    int32_t levelDisplay = 3;
    int32_t playerLevel = -1;
    // The last "GroundBlending" the scene step saw; on, as the scene switch
    // starts, so a scene made with the setting at its default is not built twice.
    uint8_t groundBlending = 1;
    uint8_t renderedThisFrame = 0;
    float lastCapturePosition[3] = {0.0f, 0.0f, 0.0f};
    // Point lights by square key; none are placed yet.
    std::unordered_map<uint32_t, std::vector<VisibleLight>> visibleLights;
    // Each built square's point-light record by key z << 8 | x.
    std::unordered_map<uint32_t, SharedRef<PointLightRecord>> pointLightRecords;
    // Left by the scene render step before it renders the scene.
    uint8_t viewRendering = 0;
    float viewPosition[3] = {0.0f, 0.0f, 0.0f};
    int32_t viewKind = 4;
    int32_t viewValue = 0;
    float viewScale = 1.0f;
    // Where the build step loads a square's water body records and resolves
    // their water definitions (the registry's, set at construction).
    std::function<bool(std::vector<WaterBodyRecord>&, std::vector<uint16_t>&, Kx9Client*, int32_t, int32_t)>
        loadWaterBodies = [](std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids,
                             Kx9Client* cache, int32_t x,
                             int32_t z) { return WaterBodyList::Load(records, ids, cache, x, z); };
    WaterDefinitionLookup waterLookup;
    // The viewer position of the last update, for the chunk bands.
    float streamingViewer[3] = {0.0f, 0.0f, 0.0f};
    // The square area tables the streaming asks (archive 23, group 3).
    std::unique_ptr<SquareAreaTableList> areaTables;
    StreamingCounts counts;

private:
    static SquareCell emptyCell_;
    uint8_t lastFixedDetail_ = 0xFF;
    void RebuildStreamingList(float x, float z);
    // Makes or re-examines the entry's square; false when it has none yet.
    bool AcquireSquare(const StreamingEntry& entry, bool moved, bool& complete);
};

}  // namespace kel
