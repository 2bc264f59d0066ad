/*
 * Chooses which of two cameras drives the view and keeps the free-fly and scene load state beside
 * them. The game camera's mode decides: at 6 the plain camera is active, otherwise the game camera
 * itself. UpdateCameras moves the active camera, Frame turns it into matrices with the free-fly
 * view laid over it, and WatchedTile gives the tile it follows. Scene rebuilds and entering or
 * leaving the game feed a load of 0 into the monitor, whose raised flag StepWorldEntities turns
 * into flag bits on each tick.
 */
#include "world/actors/camera/camera_system.h"

#include "defs/registry/definition_registry.h"
#include "gl/frame_step.h"
#include "platform/client.h"
#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"
#include "world/actors/player_ref.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// Index -1 stands for nobody and gives an empty handle, as does a missing actor list.
ActorHandle FindActorIn(const ActorList* actors, bool isNpc, int32_t index) {
    if (index == -1 || actors == nullptr) return {};
    if (isNpc) return actors->npcs.Find(index);
    return actors->players.Player(index);
}

}  // namespace

// The minimum restarts with the first value after the counter is cleared. A value below the
// minimum is not counted, as the test stops before the increment. With marks 20 and 90, a value of
// 0 raises the flag, 50 leaves it raised, and 90 lowers it and clears the counter.
int32_t SceneLoadMonitor::Update(int32_t v, bool allowRaise) {
    value = v;
    if (v < minimum || counter++ == 0) minimum = v;
    if (flag && v >= highMark) {
        flag = false;
        counter = 0;
    } else if (!flag && v < lowMark && allowRaise) {
        flag = true;
    }
    return minimum;
}

// Members are built in the order the class declares them, so actorResolver must stay declared
// ahead of the two cameras that take it here.
CameraSystem::CameraSystem(Client* client, ActorList* actors, PlayerRef* localPlayer)
    : client(client),
      actors(actors),
      localPlayer(localPlayer),
      // Holds the actors, not this object, so that a moved system still resolves.
      actorResolver([actors](bool isNpc, int32_t index) { return FindActorIn(actors, isNpc, index); }),
      camera(actorResolver),
      gameCamera(actorResolver) {
    if (listA.capacity() < 1024) listA.reserve(1024);
    if (listB.capacity() < 1024) listB.reserve(1024);
    flagWord |= 0x2f;
}

void CameraSystem::StepWorldEntities(uint32_t tick) {
    lastEntityTick = tick;
    // From 100, the minimum drops to the first lower value that Update is given after this tick.
    loadMonitor.minimum = 100;
    if (loadMonitor.flag) {
        // A long loading phase stops asking for the scene's full refresh.
        if (++loadMonitor.counter <= 200)
            flagWord |= 0x0b;
        else
            flagWord &= ~uint64_t{0x0b};
        // These bits are set again on every tick the flag is raised, past the count of 200 too.
        // Update advances the same counter, so its calls bring that limit closer.
        flagWord |= 0x24;
    }
    if (actors) kel::StepWorldEntities(*actors, tick);
}

void CameraSystem::RebuildWorldScene(DefinitionRegistry* definitions, WorldState* world) {
    if (definitions) definitions->ClearCaches();
    WorldScene* scene = world ? world->ActiveScene() : nullptr;
    if (scene == nullptr) return;
    // A scene of a world area takes its zones from the area: only a new
    // scene builds them again. One of the server's record (or of neither)
    // applies its own record again over every square.
    if (scene->areaDefinition) {
        // Copies first: the new scene replaces the one they come from.
        const SharedRef<WorldAreaDefinition> area = scene->areaDefinition;
        const SharedRef<ZoneRecord> record = scene->zoneRecord;
        const int32_t regionId = scene->regionDefinitionId;
        WorldScene* made = world->CreateScene(area, scene->minX, scene->minZ, scene->maxX, scene->maxZ,
                                              scene->zoneMode, record);
        if (made) made->regionDefinitionId = regionId;
        loadMonitor.Update(0, true);
    } else {
        scene->ApplyZoneRecord(scene->zoneRecord, 5, true);
        // Records the load of 0 but, unlike the new scene's branch, does not raise a lowered flag.
        loadMonitor.Update(0, false);
    }
}

ActorHandle CameraSystem::FindActor(bool isNpc, int32_t index) const {
    return FindActorIn(actors, isNpc, index);
}

ActorHandle CameraSystem::LocalPlayer() const {
    return localPlayer ? ActorHandle(localPlayer->GetPlayer()) : ActorHandle{};
}

// In mode 6 this turns the view on or off, and turning it on starts from the plain camera. In
// other modes it acts only on a view that is already on, which it moves to the game camera's point
// and leaves on.
void CameraSystem::ToggleFreeFly() {
    Camera* source = nullptr;
    if (gameCamera.mode == 6) {
        freeFlyActive = !freeFlyActive;
        if (!freeFlyActive) return;
        source = &camera;
    } else {
        if (!freeFlyActive) return;
        source = &gameCamera;
    }
    freeFlyController.target = &freeFlyView;
    Vec3d at{};
    source->GetLookAtPoint(at);
    // Cleared before the move, so that nothing of the last flight's place or direction carries
    // over.
    freeFlyView.orientation = Quaternion::Identity;
    freeFlyView.position = Vec3f::Zero;
    CameraView::MoveLocal(freeFlyView,
                          {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)});
}

void CameraSystem::StepFreeFly(float seconds) {
    if (!freeFlyActive) return;
    freeFlyController.Update();
    freeFlyController.Apply(seconds);
}

void CameraSystem::OnStateChanged(int32_t oldState, int32_t newState) {
    sceneBaseX = 0;
    sceneBaseZ = 0;
    stateWord = 0;
    if (newState == client_state::kInGame && oldState != client_state::kLinkLost) {
        // A fresh login starts from the default view; a reconnect keeps it.
        gameCamera = GameCamera(actorResolver);
        camera = Camera(actorResolver);
        gameIndex = -1;
        gameValue = 0;
        gameCount = 0;
        gameHandle.reset();
    }
    freeFlyActive = false;
    // Leaving the game, other than for a lost link that may come back, drops
    // the world: a later login builds its region anew.
    const bool leaves = (oldState == client_state::kInGame && newState != client_state::kLinkLost) ||
                        (oldState == client_state::kLinkLost && newState != client_state::kReconnecting &&
                         newState != client_state::kInGame) ||
                        (oldState == client_state::kReconnecting && newState != client_state::kInGame);
    // Link lost, then reconnecting, then in game keeps the world throughout; reconnecting that
    // ends in another state drops it.
    if (leaves) {
        if (resetWorld) resetWorld();
        loadMonitor.Update(0, true);
    }
    if (newState == client_state::kServerChange || newState == client_state::kInGame) loadMonitor.Update(0, true);
}

void CameraSystem::ApplyControllerMode(bool useBaseView) {
    const ActorHandle player = LocalPlayer();
    if (!player) {
        gameCamera = GameCamera(actorResolver);
    } else {
        gameCamera.FollowPosition(player);
        gameCamera.FollowLookAt(player, FrameClock::Instance().currentMs);
        gameCamera.savedLookAt.reset();
        gameCamera.savedPosition.reset();
        gameCamera.mode = 1;
        gameCamera.effects.Clear();
    }
    // Applied last and without a player too, so a fresh game camera also gets the requested mode.
    gameCamera.mode = useBaseView ? 6 : 1;
}

// Towards the plain camera, the game camera's two points become the start of a 2000 ms blend, so
// the picture glides instead of jumping. It returns false when mode 6 is already set or a camera
// is not ready. On the way back, the result tells only whether the controllers are ready, even if
// no player was there to follow.
bool CameraSystem::SwitchView(uint64_t now) {
    if (cameraViewPreference) {
        if (gameCamera.mode == 6 || !gameCamera.ControllersReady() || !camera.ControllersReady())
            return false;
        gameCamera.GetLookAtPoint(camera.lookAtBlendFrom);
        gameCamera.GetPosition(camera.positionBlendFrom);
        camera.blending = true;
        camera.positionBlendMs = camera.lookAtBlendMs = 2000;
        camera.positionBlendStart = camera.lookAtBlendStart = now;
        camera.effects.Clear();
        camera.enabled = true;
        gameCamera.mode = 6;
        return true;
    }
    const bool inGame = client == nullptr || client->GetState() == client_state::kInGame;
    const bool ready = gameCamera.ControllersReady();
    const ActorHandle player = LocalPlayer();
    if (inGame && ready && player) gameCamera.FollowActorAfterBlend(player, now);
    return ready;
}

bool CameraSystem::ResetToDefault() {
    const uint64_t now = FrameClock::Instance().currentMs;
    // Mode 6 is tested first because SwitchView answers false for it, although the reset is
    // already achieved.
    if (cameraViewPreference) return gameCamera.mode == 6 || SwitchView(now);
    if (!LocalPlayer() || !gameCamera.ControllersReady()) return false;
    return SwitchView(now);
}

void CameraSystem::UpdateCameras(const MapSquareGrid* grid, int32_t viewportHeight, int32_t viewportWidth,
                                 float seconds) {
    Camera& active = ActiveCamera();
    if (&active == &gameCamera) gameCamera.SetViewportSize(viewportHeight, viewportWidth);
    active.Update(grid, viewportHeight, viewportWidth, seconds);
    Quatd orientation;
    CameraAngles angles;
    // Both angles are whole units, so a turn too small to change either one does not make a report
    // due.
    if (active.GetLookAtAngles(orientation, angles) &&
        (angles.pitch != lastAngles.pitch || angles.yaw != lastAngles.yaw)) {
        lastAngles = angles;
        cameraReportDue = true;
    }
}

CameraFrame CameraSystem::Frame(float nearPlane, float farPlane) {
    CameraFrame frame;
    Camera& active = ActiveCamera();
    ViewMatrix view;
    if (!active.BuildView(view)) return frame;
    frame.valid = true;
    // The look-at point is where the view is drawn from; the position is what it follows. Free
    // flight replaces only the former, so focus and level stay with the active camera.
    active.GetLookAtPoint(frame.eye);
    if (freeFlyActive) frame.eye = {freeFlyView.position.x, freeFlyView.position.y, freeFlyView.position.z};
    active.GetPositionCurrent(frame.focus);
    LevelPosition lp;
    if (active.GetPositionLevelPosition(lp)) frame.level = lp.level;
    Matrix4 viewMatrix;
    for (int i = 0; i < 16; ++i) viewMatrix.m[i] = view.m[i];
    if (freeFlyActive) {
        // The debug view is drawn from where it flies.
        ViewProjection fly;
        MakeProjectionFromFov(fly, freeFlyView);
        viewMatrix = fly.view;
    }
    // Only the projection of this record is used: the view comes from the camera.
    CameraView projection;
    projection.fieldOfView = active.GetFov();
    projection.aspect = active.GetAspect();
    projection.nearPlane = nearPlane;
    projection.farPlane = farPlane;
    ViewProjection p;
    MakeProjectionFromFov(p, projection);
    // A projection kind other than 0 keeps the frame's initial projection matrix.
    Matrix4 projectionMatrix = frame.matrices.projection;
    if (active.GetProjectionKind() == 0) projectionMatrix = p.projection;
    ViewProjection::Set(frame.matrices, viewMatrix, projectionMatrix);
    frame.matrices.eye = {static_cast<float>(frame.eye.x), static_cast<float>(frame.eye.y),
                          static_cast<float>(frame.eye.z)};
    return frame;
}

bool CameraSystem::WatchedTile(int32_t& level, int32_t& tileX, int32_t& tileZ) const {
    const Camera& active = gameCamera.mode == 6 ? camera : static_cast<const Camera&>(gameCamera);
    LevelPosition lp;
    // The outputs are written only on success, so callers must not read them after false.
    if (!active.ControllersReady() || !active.GetPositionLevelPosition(lp)) return false;
    level = lp.level < 0 ? 0 : lp.level;
    // A tile is 512 units wide: x = 5000 gives tile 9, which covers 4608 to 5119.
    tileX = static_cast<int32_t>(lp.x) >> 9;
    tileZ = static_cast<int32_t>(lp.z) >> 9;
    return true;
}

}  // namespace kel
