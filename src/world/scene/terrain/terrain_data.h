// The terrain of one map square: a drawable per level, the water drawable,
// and the decoded grids every ground query reads. The world scene update
// makes it, drives BuildStep until it answers built and then settles it; a
// rebuilt square keeps its previous terrain answering until the new one is
// settled. Main thread only; the object may be freed on whichever thread
// drops the last reference to its pool slot.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "render/fenced_buffer_set.h"
#include "world/scene/lighting.h"
#include "world/scene/scene_entity.h"
#include "world/scene/terrain/terrain_grids.h"

namespace kel {

class AssetManager;
class AssetResource;
struct ArchiveDescriptor;
struct TerrainPatch;
class DefinitionRegistry;
class Renderer;
class SceneNode;
class TerrainDrawable;
class WaterBodyDrawable;
class PointLightBinding;
class MapSquare;
struct MapSquareRecord;
class WorldScene;
struct MapSquareDecodeResult;
class SquareZoneMap;
struct WaterBodyRecord;
struct WaterDrawableParams;

using WaterBodyRecordList = std::vector<WaterBodyRecord>;

// What the square hands its new terrain.
struct TerrainDataConfig {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    uint8_t targetBand = 0;  // not used: the terrain is always built at band 0
    const SharedRef<SquareZoneMap>* zoneMap = nullptr;
    const SharedRef<WaterBodyRecordList>* waterBodyRecords = nullptr;
    uint8_t sceneSwitch = 0;
};

class TerrainData final : public SceneEntity {
public:
    static constexpr int32_t kKind = 6;
    static constexpr int32_t kLevels = 4;
    static constexpr int32_t kFadeMilliseconds = 300;
    // A level the square has no data for stands this far over the one below.
    static constexpr int32_t kLevelHeight = 960;

    using PatchGrid = TileGrid<uint8_t>;

    TerrainData(SceneNode* node, const SharedRef<WorldScene>& world, const TerrainDataConfig& config,
                Renderer* renderer);
    ~TerrainData() override;

    // One build step: requests the square's resource, waits for it, then takes
    // the decoded levels over. 1 when built (a failed square counts as built),
    // 0 when the caller must ask again on a later frame.
    uint8_t BuildStep(int32_t selector, AssetManager& assets, int32_t ringDistance,
                      DefinitionRegistry& registry);
    // Takes a finished decode's levels over, GPU upload included: the part of
    // BuildStep once the resource is done and the water definition is there,
    // whose values the water drawable is made with.
    void TakeDecodedResult(const SharedRef<MapSquareDecodeResult>& result, const WaterDrawableParams& water);
    // The same with the water's built-in values.
    void TakeDecodedResult(const SharedRef<MapSquareDecodeResult>& result);

    // Per frame: the fade-in, the water animation, the world matrix and the
    // levels' lighting. The frame value is the frame clock in milliseconds.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    // Per view pass (`pass` is the pass's flag word): the patch lists of
    // every level, then each drawable's submit.
    void SubmitDraws(Renderer* renderer, WorldView* view, SceneNode* node, int32_t pass,
                     DrawQueue* queue) override;
    // The world view's submission: the same patch lists under the roof
    // rule, then each level's draws into the queue.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    // Drops the drawables and the height and flag grids; patch grids, water
    // drawable and height offsets stay until destruction.
    void ReleaseResources() override;
    bool IsReadyToDraw() override { return !drawables.empty() && !hidden; }
    // The patch lists of every level for the pass flags, then `submit` for
    // each level that is drawn. A plain function and its context: the walk
    // runs per terrain per pass, and a capturing callable would be copied to
    // the heap each time.
    using LevelSubmit = void (*)(void* context, TerrainDrawable& drawable, uint32_t flags);
    void ForEachDrawnLevel(uint32_t flags, LevelSubmit submit, void* context);
    // The local box of every drawable, set on the node when it is valid.
    void UpdateBounds();

    // A terrain replacing a previous one shows at once, leaving no gap.
    void CancelFadeIn() {
        fadeActive = 0;
        fade = 0.0f;
    }

    // Where requests find the map-square archive; set once at start-up.
    static void SetMapArchive(const ArchiveDescriptor* archive);
    // The map-square archive the square's other files come from too.
    static const ArchiveDescriptor* MapArchive();

    // The ground queries read a terrain only once it is settled.
    bool IsSettled() const { return currentBand == targetBand; }
    // The tile's flag byte on a level, -1 outside; the same lookup as the patch grid's.
    int32_t GetTileFlags(int32_t level, int32_t localTileX, int32_t localTileZ) const {
        return grids.GetTileFlags(level, localTileX, localTileZ);
    }
    int32_t GetPatch(int32_t level, int32_t localTileX, int32_t localTileZ) const;

    // Local box of all drawables.
    BoundingBox bounds = BoundingBox::Empty();
    alignas(16) float worldMatrix[16] = {};
    uint32_t squareX = 0;
    uint32_t squareZ = 0;
    SharedRef<SquareZoneMap> zoneMap;
    SharedRef<WaterBodyRecordList> waterBodyRecords;
    // Index = level; null where the level draws nothing.
    std::vector<TerrainDrawable*> drawables;
    SharedRef<WaterBodyDrawable> waterDrawable;
    // The square's point lights as its level drawables bind them: the index
    // map, its limits and the light data, and the lights' spheres for the
    // drawables' lit test. Filled each frame once the square has a map.
    std::unique_ptr<PointLightBinding> pointLights;
    SharedRef<MapSquareRecord> lightSpheres;
    uint8_t sceneSwitch = 0;
    // Set when the decoded ground of the square is missing.
    uint8_t empty = 0;
    // Heights, the level-0 water surface, tile flags and object height offsets.
    TerrainGrids grids;
    std::shared_ptr<TileGrid<uint8_t>> waterMask;
    // Per level, each tile's drawable patch.
    std::array<std::shared_ptr<PatchGrid>, kLevels> patchGrids;
    SharedRef<void> buildReference;
    uint64_t fadeStart = 0;
    SharedRef<AssetResource> pendingJob;
    uint8_t pendingLevel = 6;
    uint8_t fadeActive = 0;
    // The transition value the drawables read: -1 invisible to 0 fully shown.
    float fade = -1.0f;
    uint8_t hidden = 0;
    FencedBufferSet renderState;
    LightingParams lightingDefaults;
    Renderer* renderer = nullptr;

    // The build's own state.
    uint8_t builtState = 6;
    uint8_t requestedState = 6;
    uint8_t noData = 0;
    uint8_t builtOnce = 0;
    uint64_t buildStamp = 0;
    // The last frame clock Update saw (milliseconds).
    uint64_t frameClock = 0;
    // The selector the square's node was made with; its requests rank higher.
    int32_t nodeSelector = -1;

private:
    // Within one square of the viewer's square in x and in z.
    bool NearViewer() const;
    // The scene's visible level when this square is near and detailed, else 0.
    int32_t VisibleLevel() const;
    // The square whose node holds this terrain's node, if any.
    MapSquare* OwningSquare() const;
    // Hands the square's point-light map and lights to the level drawables.
    void UpdatePointLights(MapSquare* square);
    // Whether roof hiding leaves the patch out: a tile of it is hidden on
    // the patch's level and this square's patch grid names the patch there.
    bool PatchHidden(const TerrainPatch& patch, int32_t level, int32_t patchLevel) const;
};

}  // namespace kel
