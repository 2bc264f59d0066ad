// The scene object of one map square in the streaming window. It sits on the
// square's node under the scene's root and owns the parts the streaming
// builds for it, each on a child node: the environment builder, the terrain,
// the water body set, the lights and the scenery chunks. A rebuilt part's
// old version stays in a previous slot until the new one is done.
// Main thread, except that pooled parts may be given back on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "gl/resources/gl_resource.h"
#include "render/environment_cube_maps.h"
#include "world/scene/lighting.h"
#include "world/scene/scene_entity.h"
#include "world/scene/scenery_object_file.h"

namespace kel {

class DefinitionRegistry;
class EnvironmentBuilder;
class LightEntity;
class SceneryChunk;
class SceneryObjectListBuilder;
class SceneryObjectPlacement;
class TerrainData;
class WaterBodySet;
class PointLightRecord;
class Texture2D;
struct SquareLights;
class SquareZoneMap;
struct WaterBodyRecord;

// Two bytes beside a pooled part pointer; the second is 1 for a heap object.
struct AllocTag {
    uint8_t first = 1;
    uint8_t heap = 1;
};

// What MapSquare::BuildStep reports.
struct BuildStepResult {
    int32_t result = 0;  // 0 complete; 1 water body records; 2 terrain; 3 scenery chunks
    bool completedNow = false;
};

class MapSquare : public SceneEntity, public GlResource {
public:
    static constexpr int32_t kPoolSlots = 32;

    MapSquare(SceneNode* node, const SharedRef<WorldScene>& scene, int32_t squareX, int32_t squareZ,
              const SharedRef<SquareZoneMap>& zoneMap);
    ~MapSquare() override;

    bool IsLeafEntity() override { return false; }
    void ReleaseResources() override;
    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override { OnGlEvent(code); }
    void OnGlEvent(int32_t event);

    void ReleaseSceneContents();
    void ReleasePreviousTerrain();
    void ReleasePreviousWaterBodies();
    void ReleaseSceneryChunks();
    // Moves the current terrain to the previous slot, releasing an older one.
    void MoveTerrainToPrevious();

    // One step of the square's builders towards band d (the world scene's update).
    BuildStepResult BuildStep(uint8_t d, int32_t distance, uint32_t edgeMask, bool moved, int32_t pass1,
                              int32_t pass2);

    // The records of this visit, loaded again until every load and every
    // water definition has answered; false while one has not.
    bool LoadWaterBodyRecords(WorldScene& scene);
    // The light step of a build: true once the square's lights stand and
    // its index map is built.
    bool BuildLights(WorldScene& scene, int32_t pass2);
    // Sorts the square's lights into its own and its neighbours' lists.
    void CollectPointLights();
    // The index map from the own lists and the neighbours' that reach in.
    void BuildPointLightIndices(Renderer* renderer, bool notifyNeighbours, int32_t value);
    // The index map is to be built again by the scene's next rebuild.
    void MarkPointLightsDirty();
    // Writes the lights of the last index build (own, then borrowed, in the
    // order they are numbered in the map) into the record's light data as
    // the shaders read it, 8 floats a light for at most 32 lights, and their
    // spheres {x, y, z, radius} into `spheres`. Per frame, since the lights'
    // colours and intensities move.
    void RefreshPointLightData(std::vector<float>* spheres);
    // One pass over the scenery chunks; true when all are complete.
    // `keepHiddenClasses` keeps the detail classes a chunk's band no longer
    // shows (the zone modes that rebuild a region in place).
    bool UpdateSceneryChunks(bool keepHiddenClasses = false);

    // The ground height inside this square from its settled current terrain,
    // else its settled previous one; local coordinates -1..0x8000.
    LoadStatus GetGroundHeight(int32_t& height, int32_t level, int32_t localX, int32_t localZ,
                               bool onWaterSurface, int32_t offsetKind);
    // The terrain ground queries read: settled current, else settled previous, else null.
    TerrainData* SettledTerrain() const;
    bool Complete() const { return currentBand == targetBand; }

    int32_t squareX, squareZ;
    SharedRef<SquareZoneMap> zoneMap;
    uint8_t hasNearChunks = 0;
    uint8_t nearChunksComplete = 0;
    std::array<int32_t, 4> chunkBandRange{0, 0, 0, 0};
    uint8_t chunkBandsDirty = 1;
    AllocTag terrainTag;
    TerrainData* terrain = nullptr;
    uint8_t sceneSwitch = 1;
    std::vector<SharedRef<LightEntity>> lights;
    std::vector<SharedRef<LightEntity>> ownLights;
    std::vector<SharedRef<LightEntity>> borrowedLights;
    std::array<std::vector<SharedRef<LightEntity>>, 8> neighbourLightLists;
    std::vector<uint32_t> lightStates;
    SharedRef<Texture2D> pointLightIndexTexture;
    // The texels of the last index map build (0x20000 bytes), kept for the
    // texture's re-creation and for the tests that compare them.
    std::vector<uint8_t> pointLightTexels;
    // The light builder while its files load; dropped once the lights stand.
    std::shared_ptr<SquareLights> lightBuilder;
    SharedRef<PointLightRecord> pointLightRecord;
    uint8_t lightsBuilt = 0;
    // Set through MarkPointLightsDirty, which queues the square with its scene.
    uint8_t pointLightsDirty = 0;
    int32_t pointLightBuildValue = 0;
    AllocTag waterBodiesTag;
    WaterBodySet* waterBodies = nullptr;
    AllocTag environmentTag;
    EnvironmentBuilder* environment = nullptr;
    std::unique_ptr<SceneryObjectListBuilder> sceneryList;
    SceneryPlacementList sceneryObjectPlacements;
    uint8_t sceneryChunksBuilt = 0;
    std::vector<std::vector<SceneryChunk*>> sceneryChunks;
    AllocTag previousEnvironmentTag;
    EnvironmentBuilder* previousEnvironment = nullptr;
    AllocTag previousTerrainTag;
    TerrainData* previousTerrain = nullptr;
    AllocTag previousWaterBodiesTag;
    WaterBodySet* previousWaterBodies = nullptr;
    std::vector<SharedRef<SceneEntity>> extraReferences;
    SharedRef<SceneEntity> extraReference;
    LightingTransition lighting;
    // Where the square's ambient light is captured from; made when first asked.
    std::shared_ptr<IrradianceProbe> probe;
    uint32_t renderStamp = 0;
    uint8_t empty = 0;
    int32_t neighbourLightCount = 0;

    // The water body records of the last visit.
    SharedRef<std::vector<WaterBodyRecord>> waterBodyRecords;
};

}  // namespace kel
