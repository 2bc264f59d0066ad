// The one object through which the client reaches the 3D world: the list of
// world scenes and the active one, the scene's creation and reset, ground
// heights for the renderer, the GL device's events relayed to the scenes,
// and a few world-wide values other subsystems share.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/shared_ref.h"
#include "gl/resources/gl_resource.h"
#include "render/ground_height_source.h"
#include "world/scene/block_definition_list.h"

namespace kel {

class ArchiveTable;
class AssetManager;
class DefinitionRegistry;
class EnvironmentCaptureTarget;
class GraphicsSettings;
class Kx9Client;
class Renderer;
class WorldAreaDefinition;
class WorldScene;
struct ZoneRecord;
struct EnvironmentOverride;

// One world entry; its scene is null in the entry answered when there is none.
struct WorldEntry {
    SharedRef<WorldScene> scene;
};

struct WorldPreloadKey {
    int32_t areaId = -1;
    int32_t x = 0;
    int32_t z = 0;
};

struct WorldViewport {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// The archives the world needs, in their order: 16, the map squares, the
// models, 26, 29 and 27.
inline constexpr std::array<int32_t, 6> kWorldRequiredArchives = {16, 5, 47, 26, 29, 27};

class WorldState : public GroundHeightSource {
public:
    // Any service may be null where the program has not made it (tests).
    WorldState(Kx9Client* cache, Renderer* renderer, DefinitionRegistry* definitions, void* applicationObject,
               AssetManager* assets);
    ~WorldState() override;

    // The active entry; an entry whose scene is null when there is none.
    const WorldEntry& GetActiveWorld() const;
    WorldScene* ActiveScene() const { return GetActiveWorld().scene.Get(); }

    // Replaces the world by a new scene over squares minX..maxX x minZ..maxZ.
    WorldScene* CreateScene(const SharedRef<WorldAreaDefinition>& areaDefinition, int32_t minX, int32_t minZ,
                            int32_t maxX, int32_t maxZ, int32_t zoneMode = 3,
                            const SharedRef<ZoneRecord>& zoneRecord = SharedRef<ZoneRecord>());
    // Drops every scene's streaming state and every entry.
    void Reset();

    // Heights of levels 0..3 at the centre of the tile holding the position,
    // and a ceiling eight tiles above level 3.
    bool GetGroundHeights(int32_t heights[5], const float position[3]) override;
    bool CellChanged(const float previous[3], const float current[3]) override;

    void ReleaseGlObjects();
    void OnGlEvent(int32_t event);
    void RestoreGlObjects();

    // Stored by the start-up right after it makes the graphics settings.
    void SetGraphicsSettings(GraphicsSettings* settings) { graphicsSettings = settings; }

    Kx9Client* cache;
    DefinitionRegistry* definitions;
    void* applicationObject;
    AssetManager* assets;
    Renderer* renderer;
    GraphicsSettings* graphicsSettings = nullptr;
    // Where the scenes find the archives they ask (the world map's area tables).
    ArchiveTable* archiveTable = nullptr;
    std::vector<WorldEntry> worlds;
    int32_t activeIndex = -1;
    WorldPreloadKey preloadKey;
    WorldViewport viewport;
    std::unique_ptr<EnvironmentOverride> environmentOverride;
    bool environmentChanged = false;
    SharedRef<EnvironmentCaptureTarget> captureTarget;
    std::array<int32_t, 6> requiredArchives{};
    // The world area of a tile, which the world pre-load starts from.
    BlockDefinitionList blockDefinitions{*this};
    // The world state's face in GL resource category 1, registered while a
    // GL device exists (a client without a window has none).
    class GlFace final : public GlResource {
    public:
        explicit GlFace(WorldState& world) : GlResource(1), world_(world) {}
        void ReleaseGlObjects() override { world_.ReleaseGlObjects(); }
        void OnContextEvent(int32_t code) override { world_.OnGlEvent(code); }

    private:
        WorldState& world_;
    };
    std::unique_ptr<GlFace> glFace;
    // Scenes made since construction; the region tests count them.
    uint32_t scenesMade = 0;
    // Pixel-unpack buffers the last warm-up made and gave back to the pool.
    int32_t warmedBuffers = 0;
};

}  // namespace kel
