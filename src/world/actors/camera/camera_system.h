// The client's cameras: the plain camera, the game camera of normal play and
// the free-fly debug view, which of them is active, and the view state the
// world step, the scene step and the region packets share. A client-state
// listener: entering the game resets the cameras.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/math/camera_view.h"
#include "core/math/view_projection.h"
#include "core/memory/shared_ref.h"
#include "defs/types/records/world_area_definition.h"
#include "platform/client_state_listener.h"
#include "world/actors/camera/camera.h"
#include "world/actors/camera/camera_path.h"
#include "world/actors/camera/camera_view.h"
#include "world/actors/camera/free_fly.h"

namespace kel {

class ActorList;
class Client;
class DefinitionRegistry;
class WorldState;
class PlayerRef;
struct MapSquareGrid;

// The scene load monitor: raised when the value drops below the low mark,
// lowered once it is back at the high mark.
struct SceneLoadMonitor {
    int32_t lowMark = 20, highMark = 90;
    int32_t value = 0, minimum = 0;
    bool flag = false;
    int32_t counter = 0;
    int32_t Update(int32_t v, bool allowRaise);
};

// A pre-load of the world around a tile of a world area, which the world
// frame streams until the scene reports it whole. Idle while the marker is -1.
struct WorldPreloadRequest {
    // The world area's id.
    int32_t marker = -1;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    SharedRef<WorldAreaDefinition> area;
    bool enabled = false;
    // The scene's load percentage, held over a frame's dip.
    SceneLoadMonitor percentage{0, 100};

    bool Active() const { return enabled && tileX != -1 && tileZ != -1 && marker != -1; }
    // The client's idle work waits while the pre-load has most of its way to
    // go, so the world's own requests keep the update link.
    bool HoldsIdleWork() const { return Active() && percentage.value <= 90; }
    void MakeIdle() {
        marker = -1;
        tileX = 0;
        tileZ = 0;
        area = SharedRef<WorldAreaDefinition>();
    }
};

// What the renderer takes of the active camera each frame.
struct CameraFrame {
    bool valid = false;
    ViewProjection matrices;  // row vectors: point × view × projection; eye as below
    Vec3d eye{};              // where the view is drawn from
    Vec3d focus{};            // what it follows
    int32_t level = 0;        // the focus' level
};

// Main thread only.
class CameraSystem final : public ClientStateListener {
public:
    static constexpr std::array<float, 3> kDefaultVectorStart = {0.0f, 0.0f, 0.0f};

    // The actors and the local player may be null (nobody to follow).
    explicit CameraSystem(Client* client = nullptr, ActorList* actors = nullptr,
                          PlayerRef* localPlayer = nullptr);

    // The plain camera in game-camera mode 6, else the game camera.
    Camera& ActiveCamera() { return gameCamera.mode == 6 ? camera : static_cast<Camera&>(gameCamera); }
    // The console's "debugcamera".
    void ToggleFreeFly();
    // While the free-fly view is on: this frame's input moves and turns it.
    void StepFreeFly(float seconds);
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Puts the game camera on the local player; mode 6 with useBaseView.
    void ApplyControllerMode(bool useBaseView);
    // Hands the view to the plain camera, or back to the player, by the
    // client's camera-view preference.
    bool SwitchView(uint64_t now);
    // The server's camera reset: the view back to its default by the same
    // preference; false while it cannot act yet (no placed player or no
    // ready controllers), so that the packet is offered again. The plain
    // camera that already holds the view has nothing left to do.
    bool ResetToDefault();
    ActorHandle FindActor(bool isNpc, int32_t index) const;
    ActorHandle LocalPlayer() const;
    // The world made again where it stands, for settings the built scene
    // bakes in: every definition dropped to be read again; a scene of a zone
    // record made anew over the same squares, a plain area's squares rebuilt
    // in place; the scene load watched from its start.
    void RebuildWorldScene(DefinitionRegistry* definitions, WorldState* world);

    // The client tick's world entity step: the scene load monitor, then
    // every player and NPC, the projectiles and the target and ground
    // markers (world/actors/entities/world_entity_step.h); the client tick
    // steps the scenery changes next (WorldArea::StepZoneChanges). Not
    // built yet: the spot effects standing on tiles, and so their stage.
    void StepWorldEntities(uint32_t tick);
    // The frame's camera step: the active camera takes the viewport and
    // moves its controllers.
    void UpdateCameras(const MapSquareGrid* grid, int32_t viewportHeight, int32_t viewportWidth,
                       float seconds);
    // The active camera's view and projection; not valid without both
    // controllers.
    CameraFrame Frame(float nearPlane, float farPlane);
    // The tile the world streams around: the followed point's; false while
    // the active camera follows nothing.
    bool WatchedTile(int32_t& level, int32_t& tileX, int32_t& tileZ) const;

    Client* client;
    ActorList* actors;
    PlayerRef* localPlayer;
    // Drops the world state's scenes, what stands in them first; the
    // application's, called as the game is left.
    std::function<void()> resetWorld;
    // The client's camera-view preference: SwitchView's choice.
    bool cameraViewPreference = false;
    std::vector<std::pair<int32_t, int16_t>> listA, listB;
    ActorResolver actorResolver;
    bool freeFlyActive = false;
    Camera camera;
    GameCamera gameCamera;
    // The moved flag: the view turned since the game server last heard of
    // it. Set by every turn (the frame's camera step sees the player's; the
    // server's and the scripts' set it themselves), cleared by the report.
    bool cameraReportDue = true;
    // The active look-at's angles the last frame, in 2048ths of a turn.
    CameraAngles lastAngles{-1, -1};
    FreeFlyView freeFlyView;
    FreeFlyController freeFlyController;
    // The two paths scripts build point by point.
    ScriptCameraPaths scriptPaths;

    // The shared view state.
    uint8_t viewFlag = 0;
    int32_t viewIndex = -1, viewValue = 0;
    int32_t viewWord = 0;
    std::array<float, 3> defaultVector = kDefaultVectorStart;  // the point the scene step reads
    int32_t viewWordLast = 0;
    uint64_t stateWord = 0;   // cleared on every client state change
    int32_t sceneSize = 256;  // tiles
    uint8_t sceneFlag = 0;
    int32_t sceneValue = 0;
    int32_t lastLevel = -1;
    std::array<float, 3> lastPoint = {0, 0, 0};
    int32_t gameIndex = -1, gameValue = 0, gameCount = 0;  // reset on entering the game
    std::shared_ptr<void> gameHandle;                      // released on entering the game
    uint8_t loadFlag = 1;
    SceneLoadMonitor loadMonitor;
    WorldPreloadRequest worldPreload;
    // The world must be pre-loaded before the wait for it may end.
    bool worldPreloadNeeded = false;
    uint64_t flagWord = 0;

    // What a region change sets.
    int32_t sceneBaseX = 0, sceneBaseZ = 0;
    int32_t regionKind = 0;
    bool baseChanged = false;
    int64_t baseTime = 0;

    uint32_t lastEntityTick = 0;

    // The tile the server points the scene at; cleared {false, -1, 0, 0}.
    struct FocusTile {
        bool set = false;
        int32_t level = -1, tileX = 0, tileZ = 0;
    } focusTile;
    // The tile scripts name as the camera's reference, and what was kept
    // for it; a new tile drops that.
    struct ReferenceTile {
        int32_t level = -1, tileX = 0, tileZ = 0;
        std::shared_ptr<void> cached;
    } referenceTile;
    // A value the server sets in one byte.
    int32_t serverValue = 0;
};

}  // namespace kel
