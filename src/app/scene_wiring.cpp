/*
 * Lets the scene step run against the live application: the step asks for a world, a camera and
 * frame services, and the three classes here answer from the application's own areas. RenderScene
 * hands the wiring itself to SceneStep::Render, which calls back into it; ActiveWorld supplies a
 * wrapper round the current WorldScene, and camera questions go to the world area's camera system.
 * The wrappers copy almost nothing, so their answers change as soon as the scene, camera or
 * settings do. Renderer, context, interface and session may each be absent, and the methods check
 * for that before use. Cube and panorama captures draw through the same WorldView as the main
 * view, so they overwrite its view flags and environment.
 */
#include "app/scene_wiring.h"

#include <cmath>

#include "app/client_session.h"
#include "app/entity_overlay_wiring.h"
#include "app/interface_area.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "app/render_area.h"
#include "app/world_area.h"
#include "core/math/matrix3.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"
#include "platform/graphics_settings.h"
#include "render/canvas/canvas_2d.h"
#include "render/environment_capture_target.h"
#include "render/environment_cube_maps.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/world_view.h"
#include "ui/graphic_component.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "ui/text/interface_canvas.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/target_markers.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

// AppSceneWorld.

bool AppSceneWorld::HasRenderer() {
    return scene_.renderer != nullptr;
}
bool AppSceneWorld::HasCurrentSquare() {
    return !scene_.streaming.empty();
}
int32_t AppSceneWorld::LoadState() {
    // The answer has two values only: 3 while squares are still streaming, 0 once the scene
    // reports itself complete.
    return scene_.streamingComplete ? 0 : 3;
}
// The entities' frame update runs with the streaming, as the world step has it.
void AppSceneWorld::UpdateTree(uint64_t, uint64_t nowMs) {
    scene_.skybox.Step(nowMs);
}
int32_t AppSceneWorld::Update(uint32_t, uint32_t tickCounter, const Vec3f&) {
    // Streaming takes the tick counter alone; the first argument and the focus point have no
    // effect here.
    return app_.world.StreamWorld(tickCounter);
}
bool AppSceneWorld::RoofHiding() {
    return scene_.roofHide.enabled;
}
void AppSceneWorld::SetRoofHiding(bool on) {
    scene_.roofHide.enabled = on;
}
// The counter is shared with the world step's own roof hiding, so a stamp is
// never reused by the other.
uint32_t AppSceneWorld::RoofStamp(uint32_t frame) {
    // One stamp serves a whole frame: with the counter at 41, the first call for frame 10 raises
    // it to 42, a second call for frame 10 leaves it there, and frame 11 raises it to 43. The
    // roofFrameSet_ flag makes the very first call count even when its frame number equals the
    // starting value of roofFrame_.
    if (!roofFrameSet_ || frame != roofFrame_) {
        roofFrame_ = frame;
        roofFrameSet_ = true;
        ++app_.world.roofStamp;
    }
    return app_.world.roofStamp;
}
void AppSceneWorld::UpdateRoofHiding(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) {
    scene_.UpdateRoofHiding(RoofStamp(stamp), level, tileX, tileZ);
}
void AppSceneWorld::HideRoofsAt(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) {
    // Same work as UpdateRoofHiding, for another tile. Both turn the frame number into a stamp
    // through RoofStamp, so calls within one frame belong to one pass of hiding.
    scene_.UpdateRoofHiding(RoofStamp(stamp), level, tileX, tileZ);
}
int32_t AppSceneWorld::TileFlags(int32_t level, int32_t tileX, int32_t tileZ) {
    return scene_.grid.GetTileFlags(level, tileX, tileZ);
}
float AppSceneWorld::GroundHeight(int32_t level, float x, float z) {
    // Starts at 0, which is the answer if the grid leaves it unset. The coordinates lose their
    // fraction towards zero, so x = 1023.9 asks for 1023 and x = -0.5 asks for 0.
    int32_t height = 0;
    scene_.grid.GetGroundHeight(height, level, static_cast<int32_t>(x), static_cast<int32_t>(z), false, 0);
    return static_cast<float>(height);
}
void AppSceneWorld::SetPlayerLevel(int32_t level) {
    scene_.playerLevel = level;
}
void AppSceneWorld::SetNoGroundDecoration(bool on) {
    scene_.groundDecorOff = on ? 1 : 0;
}
bool AppSceneWorld::GroundBlending() {
    return scene_.groundBlending != 0;
}
// The ground is made another way now: once the captures under way have
// landed, every square builds its terrain again with the new switch (keeping
// the old one up until then) and has its light measured again.
void AppSceneWorld::ChangeGroundBlending(bool on) {
    // The value isn't compared with the old one: each call rebuilds every loaded square, so call
    // it on a real change only.
    scene_.groundBlending = on ? 1 : 0;
    scene_.sceneSwitch = scene_.groundBlending;
    EnvironmentCubeMaps* maps = scene_.environmentMaps.get();
    if (maps != nullptr) {
        // The wait has to precede the rebuild, which replaces the terrain that running captures
        // work from. Requests still queued are then dropped, since they were made for the old
        // ground.
        maps->WaitForJobs();
        maps->ClearRequests();
    }
    for (std::vector<SquareCell>& column : scene_.cells)
        for (SquareCell& cell : column)
            if (cell.square) scene_.RebuildSquareTerrain(scene_.sceneSwitch, cell);
}
void AppSceneWorld::SetCameraDistanceFactor(float factor) {
    scene_.cameraDistanceFactor = factor;
}
void AppSceneWorld::SetInView(bool inView, int32_t levelDisplay, int32_t viewerLevel) {
    scene_.inView = inView ? 1 : 0;
    scene_.levelDisplay = levelDisplay;
    scene_.viewerLevel = viewerLevel;
}
void AppSceneWorld::UpdateEnvironment(const Vec3f& focus, float nearPlane, float farPlane) {
    // Only x and z of the focus are used; its height plays no part in choosing the environment.
    if (scene_.environmentMaps)
        scene_.environmentMaps->Update(focus.x, focus.z, nearPlane, farPlane, scene_.skyColour);
}

static bool IrradianceOn(const WorldScene& scene) {
    // The renderer is tested before its features are read, and the maps last. Both callers
    // dereference environmentMaps on the strength of this answer, so the null test has to stay.
    return scene.renderer != nullptr && scene.renderer->features.Enabled(kFeatureIrradianceLighting) &&
           scene.environmentMaps != nullptr;
}

void AppSceneWorld::RunEnvironmentCaptures() {
    if (IrradianceOn(scene_)) scene_.environmentMaps->RunCaptureTask();
}

void AppSceneWorld::RenderEnvironmentCapture(uint32_t frameCounter) {
    // The callback installed below captures this wrapper, and ActiveWorld replaces the wrapper
    // when the scene changes. It is therefore set again before every RenderCaptureFace, so that a
    // face is drawn through the current one.
    if (!IrradianceOn(scene_)) return;
    // A face is the active scene seen from above a square: the environment
    // at that point, then the world view into the face's part of the strip.
    scene_.renderCaptureView = [this](RenderTarget& target, const ViewProjection& camera,
                                      const Viewport& viewport, const Vec3f& position, uint32_t view) {
        // Fetched when the face is drawn, not when the callback is installed, so passes that have
        // gone in between give false and no drawing.
        Renderer* renderer = scene_.renderer;
        if (renderer == nullptr || renderer->passes == nullptr || !HasCurrentSquare()) return false;
        // These flags and the environment set next replace those of the view drawn before and are
        // not put back here, so a later view depends on setting its own.
        SetInView(true, 3, 0);
        scene_.environmentMaps->Update(position.x, position.z, 0.1f, 100000.0f, scene_.skyColour);
        scene_.worldView.passes = renderer->passes.get();
        // A cube face of its own slot: the main view's per-frame resources
        // and occlusion results stay with the main view.
        scene_.worldView.Render(&target, scene_, static_cast<int32_t>(view), kCaptureViewSlot,
                                *renderer->featureSet, camera, viewport, kWorldViewCubeFace);
        SetLastCapturePosition(position);
        return true;
    };
    scene_.environmentMaps->RenderCaptureFace(frameCounter);
}

void AppSceneWorld::RenderPanoramaCapture(uint32_t frameCounter, const ViewProjection& camera,
                                          float nearPlane, float farPlane) {
    WorldState* state = app_.world.worldState.get();
    EnvironmentCaptureTarget* capture = state != nullptr ? state->captureTarget.Get() : nullptr;
    Renderer* renderer = scene_.renderer;
    GlDevice* device = GlDevice::Get();
    // Every early return sits above the change of viewKind. From there on the loop leaves only by
    // break or continue, so the old kind is always restored and the capture published.
    if (capture == nullptr || !capture->on || !capture->HasTargets() || renderer == nullptr ||
        renderer->passes == nullptr || device == nullptr || !device->mainContext)
        return;
    GlContext& context = *device->mainContext;
    Quaternion faces[6];
    PanoramaFaceOrientations(camera.view, faces);
    // Saved for the restore after the loop; without it the main view would go on drawing as kind
    // 3.
    const int32_t kind = scene_.viewKind;
    scene_.viewKind = 3;
    scene_.worldView.passes = renderer->passes.get();
    // The list is made afresh from the per-face switches: with faces 0, 2 and 5 switched on it
    // holds 0, 2, 5, and the loop draws them in that order.
    capture->pendingFaces.clear();
    for (int32_t face = 0; face < 6; ++face)
        if (capture->faces[static_cast<size_t>(face)]) capture->pendingFaces.push_back(face);
    CameraView view;
    // Half of pi, a right angle: six square views this wide, one per cube face, meet at their
    // edges without gap or overlap.
    view.fieldOfView = 1.5707964f;
    // The cube's faces are square; the division is the unsigned one all the same.
    const auto edge = static_cast<uint32_t>(capture->edge);
    // The result is 1 for any edge that isn't zero, such as 512 / 512. An edge of 0 would be an
    // integer division by zero, so the capture needs its size before it gets here.
    view.aspect = static_cast<float>(edge / edge);
    view.nearPlane = nearPlane;
    view.farPlane = farPlane;
    view.position = camera.eye;
    const Viewport viewport{0, 0, capture->edge, capture->edge, 0.0f, 1.0f};
    for (int32_t face : capture->pendingFaces) {
        // Only the orientation differs between faces; position, planes and angle were set once
        // above, so the projection record is built again for each face.
        view.orientation = faces[face];
        ViewProjection record;
        MakeProjectionFromFov(record, view);
        // The face must be selected before anything is drawn, as it decides where the drawing
        // lands. A failure gives up the remaining faces, but the clean-up and Publish below still
        // run.
        if (!capture->SelectFace(context, face)) break;
        if (!HasRenderer() || !HasCurrentSquare()) continue;
        SetInView(true, 3, 0);
        // Comes before the HasEnvironment test, so the test sees the environment for this eye
        // position and not that of an earlier view.
        UpdateEnvironment(view.position, nearPlane, farPlane);
        if (!HasEnvironment()) continue;
        ClearHeldReferences();
        scene_.worldView.Render(&capture->target, scene_, static_cast<int32_t>(frameCounter), -1,
                                *renderer->featureSet, record, viewport, kWorldViewCubeFace);
        // Reached only by faces that were really drawn; a skipped face neither moves the last
        // capture position nor sends the notification.
        SetLastCapturePosition(view.position);
        NotifyViewRendered(frameCounter);
    }
    capture->pendingFaces.clear();
    scene_.viewKind = kind;
    capture->Publish(context);
}

void PanoramaFaceOrientations(const Matrix4& view, Quaternion (&faces)[6]) {
    // The view's upper 3 x 3 turned back is the camera's own turn in the world.
    Matrix3 turn;
    // Rows and columns swap, so view.At(0, 2) lands in turn.At(2, 0). For a pure rotation the
    // transpose is the inverse, so the view must carry no scale; its translation is left out.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) turn.At(r, c) = view.At(c, r);
    Quaternion q;
    Quaternion::FromMatrix3(q, turn);
    BuildCubeFaceOrientations(faces, q);
}

void AppSceneWorld::SetLastCapturePosition(const Vec3f& p) {
    scene_.lastCapturePosition[0] = p.x;
    scene_.lastCapturePosition[1] = p.y;
    scene_.lastCapturePosition[2] = p.z;
}
bool AppSceneWorld::RenderedThisFrame() {
    return scene_.renderedThisFrame != 0;
}
void AppSceneWorld::SetRenderedThisFrame(bool on) {
    scene_.renderedThisFrame = on ? 1 : 0;
}
WorldView* AppSceneWorld::View() {
    // Points into the scene this wrapper refers to, as ViewSource does, so neither pointer may be
    // kept beyond the scene's life.
    return &scene_.worldView;
}
WorldViewSource* AppSceneWorld::ViewSource() {
    return &scene_;
}

// AppSceneCamera.

int32_t AppSceneCamera::Mode() {
    return app_.world.camera.gameCamera.mode;
}
bool AppSceneCamera::FreeFly() {
    return app_.world.camera.freeFlyActive;
}
void AppSceneCamera::Advance(float, int32_t viewHeight, int32_t viewWidth) {
    // The elapsed time is ignored. Height comes before width in both signatures, and swapping them
    // would compile without a warning.
    app_.world.AdvanceCameras(viewHeight, viewWidth);
}
// In mode 6 a camera on a path, or following a path set, stands close.
bool AppSceneCamera::ControllersClose() {
    // The mode itself isn't tested here: the answer is the same in any mode, and the caller has to
    // combine it with Mode().
    const Camera& camera = app_.world.camera.ActiveCamera();
    if (const std::shared_ptr<LookAtController>& lookAt = camera.LookAtHandle();
        lookAt && lookAt->IsPathDriven())
        return true;
    // Consulted only when the look-at controller isn't path-driven. With no position controller
    // the answer is false; kind 4, for example, gives true and kind 3 false.
    const std::shared_ptr<PositionController>& position = camera.PositionHandle();
    if (!position) return false;
    const int32_t kind = position->kind;
    return kind == 2 || kind == 4 || kind == 5 || kind == 6;
}
bool AppSceneCamera::IsReady() {
    return app_.world.camera.ActiveCamera().ControllersReady();
}
int32_t AppSceneCamera::ProjectionType() {
    return app_.world.camera.ActiveCamera().GetProjectionKind();
}
// The scene step halves the camera's angle into the tangent itself.
double AppSceneCamera::FieldOfView() {
    return app_.world.camera.ActiveCamera().GetFov();
}
double AppSceneCamera::Aspect() {
    return app_.world.camera.ActiveCamera().GetAspect();
}
double AppSceneCamera::NearPlane() {
    return app_.world.camera.ActiveCamera().distanceSetting;
}
void AppSceneCamera::SetNearPlane(double nearPlane) {
    Camera& camera = app_.world.camera.ActiveCamera();
    // The field is written directly, so the dirty mark must follow; without it the camera isn't
    // told that its planes changed.
    camera.distanceSetting = nearPlane;
    camera.MarkFarDirty();
}
double AppSceneCamera::FarPlane() {
    return kFarPlane;
}
Matrix4 AppSceneCamera::ViewMatrix() {
    const CameraFrame frame =
        app_.world.camera.Frame(static_cast<float>(NearPlane()), static_cast<float>(kFarPlane));
    // An invalid frame gives the zero matrix, which has no inverse, so a caller that inverts the
    // view has to rule that case out first.
    return frame.valid ? frame.matrices.view : Matrix4::Zero;
}
Vec3d AppSceneCamera::EyePoint() {
    CameraSystem& system = app_.world.camera;
    // Free flight keeps its own view apart from the active camera, so its position has to be taken
    // from there or the eye would stay behind.
    if (system.freeFlyActive)
        return {system.freeFlyView.position.x, system.freeFlyView.position.y, system.freeFlyView.position.z};
    Vec3d eye{};
    // The getters' names run against their use here: GetLookAtPoint fills the eye, while
    // GetPositionCurrent, in FocusPoint, fills the point being followed. Exchanging them would
    // turn the view round.
    system.ActiveCamera().GetLookAtPoint(eye);
    return eye;
}
Vec3f AppSceneCamera::LookAtPoint() {
    // Narrowing to float keeps whole numbers exact up to 16777216; 16777217 becomes 16777216. Use
    // FocusPoint where that precision matters.
    const Vec3d p = FocusPoint();
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}
Vec3d AppSceneCamera::FocusPoint() {
    Vec3d focus{};
    app_.world.camera.ActiveCamera().GetPositionCurrent(focus);
    return focus;
}
// The camera's view direction runs from the eye to the point it follows.
Vec3d AppSceneCamera::Forward() {
    Vec3d forward{};
    // Without a direction the answer is the positive z axis, so callers get a unit vector and
    // never one of zero length.
    if (!app_.world.camera.ActiveCamera().GetViewDirection(forward)) return {0.0, 0.0, 1.0};
    return forward;
}

// SceneWiring.

SceneWiring::SceneWiring(MyrApp& app) : driver(*this), app_(app), camera_(app) {
    // The driver has already been given a reference to this object while it was being built, so
    // the driver's constructor must not call back through it. The host set below is shared by the
    // whole component type: the SceneWiring made last takes it over.
    GameViewComponent::Register();
    GameViewComponent::SetHost(this);
}

RendererPasses* SceneWiring::Passes() {
    Renderer* renderer = GetRenderer();
    return renderer ? renderer->passes.get() : nullptr;
}

// Call this while the renderer still stands: the view holds a plain pointer to passes the renderer
// owns. Only the active scene's view is cleared, and having no world state or no scene is fine.
void SceneWiring::ReleasePasses() {
    // The world views hold the renderer's passes: none may draw with them again.
    if (WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr)
        scene->worldView.passes = nullptr;
}

SceneWiring::~SceneWiring() {
    // The test keeps an older wiring from unhooking a newer one that has since become the host.
    if (GameViewComponent::Host() == this) GameViewComponent::SetHost(nullptr);
}

Renderer* SceneWiring::GetRenderer() {
    return app_.render.renderer.get();
}
GlContext* SceneWiring::Context() {
    return app_.render.MainContext();
}
uint32_t SceneWiring::FrameCounter() {
    return app_.FrameCount();
}
uint32_t SceneWiring::TickCounter() {
    // Zero without a session, so a tick of 0 doesn't prove that a session has just begun.
    return app_.interfaces.session ? app_.interfaces.session->TickCount() : 0;
}

SceneWorld* SceneWiring::ActiveWorld() {
    WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
    // The wrapper is cached by scene address and remade when the scene changes, which also resets
    // its own state, such as the remembered roof frame. The returned pointer dies with that
    // change, so ask again instead of keeping it.
    if (scene != worldScene_) {
        world_ = scene ? std::make_unique<AppSceneWorld>(app_, *scene) : nullptr;
        worldScene_ = scene;
    }
    return world_.get();
}

bool SceneWiring::LocalPlayer(SceneLocalPlayer& out) {
    const std::shared_ptr<PlayerEntity> player = app_.world.localPlayer.GetPlayer();
    // On false the output is left untouched, so read it only after true.
    if (!player) return false;
    out.level = player->level;
    out.size = player->size;
    // The actor's node stands where the actor is drawn.
    float drawn[3];
    // Two positions are handed out: the drawn one for the node and the actor's own for position.
    // They may differ, so choose by whether the caller follows the picture or the game state.
    player->GetDrawPosition(drawn);
    out.nodePosition = {drawn[0], drawn[1], drawn[2]};
    out.position = {player->position[0], player->position[1], player->position[2]};
    return true;
}

namespace {

// What every entity's draw order is asked with this frame: the local player,
// its interaction target and the target markers.
struct DrawOrderContext {
    // Null without a local player; then no actor can be the target or count as the local one.
    const PlayerEntity* local = nullptr;
    const TargetMarkerSet* markers = nullptr;
    int32_t markersHeld = 0;
};

// A player or NPC for the display update and the tile crowding.
class ActorCrowding final : public CrowdingEntity {
public:
    // Keeps both arguments by reference, so an adapter is good only while the actor and the walk's
    // context live.
    ActorCrowding(Actor& actor, const DrawOrderContext& context) : actor_(actor), context_(context) {}
    int16_t UpdateDisplay(uint32_t tick) override { return actor_.GetDrawPriority(tick, Request()); }
    int32_t Level() override { return actor_.level; }
    int32_t SizeInTiles() override { return actor_.size; }
    Vec3f WorldPosition() override {
        float drawn[3];
        actor_.GetDrawPosition(drawn);
        return {drawn[0], drawn[1], drawn[2]};
    }
    // Stored on the actor, not in the adapter, because adapters are remade on every walk and a
    // value kept here would be lost.
    int16_t CrowdingPriority() override { return actor_.crowdingPriority; }
    void SetCrowdingPriority(int16_t priority) override { actor_.crowdingPriority = priority; }
    bool IsOffTileCentre() override { return actor_.IsOffTileCentre(); }
    bool NeverCrowd() override { return actor_.neverCrowd; }
    // An actionSequence of -1 stands for none; every other value, 0 included, counts as a sequence
    // of its own.
    bool HasOwnSequence() override { return actor_.actionSequence != -1; }
    void SetCrowded(bool crowded) override { actor_.crowded = crowded; }

private:
    DrawOrderRequest Request() const {
        DrawOrderRequest r;
        // The client keeps no draw-order choice of its own: every frame asks
        // in mode 0.
        r.mode = 0;
        const PlayerEntity* local = context_.local;
        // Each kind of actor fills its own fields: marks matter for NPCs only, the local-player
        // flag and the marker count for players only. The target kind must match as well as the
        // index: with kind 0 and index 7, NPC 7 is the target and player 7 isn't.
        if (actor_.IsNpc()) {
            if (context_.markers != nullptr)
                for (const std::unique_ptr<TargetMarker>& m : context_.markers->markers)
                    if (m && m->targetIndex == actor_.GetIndex()) r.marked = true;
            // Target kind 0 names an NPC, kind 1 a player.
            r.target = local != nullptr && local->targetKind == 0 && local->targetIndex == actor_.GetIndex();
        } else {
            // Compared by address, so the tracked local player and the entry in the player list
            // have to be the same object.
            r.localPlayer = &actor_ == local;
            r.target = local != nullptr && local->targetKind == 1 && local->targetIndex == actor_.GetIndex();
            r.markersHeld = context_.markersHeld;
        }
        return r;
    }

    Actor& actor_;
    const DrawOrderContext& context_;
};

}  // namespace

void SceneWiring::ForEachCrowdingEntity(const std::function<void(CrowdingEntity&)>& visit) {
    // This shared pointer lives to the end of the walk and keeps context.local valid, even if a
    // visitor causes the player to be dropped.
    const std::shared_ptr<PlayerEntity> local = app_.world.localPlayer.GetPlayer();
    DrawOrderContext context;
    context.local = local.get();
    context.markers = &app_.world.actors.targetMarkers;
    // Empty slots don't count: two markers with a gap between them give 2. The count is finished
    // before any actor is visited, so all players see the same number.
    for (const std::unique_ptr<TargetMarker>& m : context.markers->markers)
        if (m) ++context.markersHeld;
    app_.world.actors.players.ForEachActive([&](const std::shared_ptr<PlayerEntity>& player) {
        if (!player) return;
        // The adapter lives on the stack for one visit, so a visitor must not keep the reference
        // it is given. Players come first, then NPCs.
        ActorCrowding entity(*player, context);
        visit(entity);
    });
    app_.world.actors.npcs.ForEachActive([&](const std::shared_ptr<NpcEntity>& npc) {
        if (!npc) return;
        ActorCrowding entity(*npc, context);
        visit(entity);
    });
}

int32_t SceneWiring::Setting(const char* name) {
    const GraphicsSettings* settings = app_.render.graphicsSettings.get();
    // Missing settings, an unknown name and a setting of 0 all give 0, so the caller can't tell
    // them apart. The name must not be null, as a std::string is built from it.
    if (settings == nullptr) return 0;
    const std::string key = name;
    const GraphicsSetting* s = key == "RemoveRoof"       ? settings->removeRoof
                               : key == "GroundDecor"    ? settings->groundDecor
                               : key == "GroundBlending" ? settings->groundBlending
                                                         : nullptr;
    return s ? s->value : 0;
}

// Nothing collects controller events yet, so no camera trigger is raised.
void SceneWiring::RunCameraTrigger(int32_t) {}

bool SceneWiring::UpdateWorldLoading(int32_t load, bool teleport) {
    // Raised on entering the game and by a teleport; lowered once the load is back up.
    SceneLoadMonitor& monitor = app_.world.camera.loadMonitor;
    // The update runs before the flag is read, so a teleport passed in this call already shows in
    // its answer.
    monitor.Update(load, teleport);
    return monitor.flag;
}

bool SceneWiring::SendRegionLoadReport(uint32_t elapsedMs) {
    PacketHandlerOwner* handlers = app_.connection.packetHandlers.get();
    ServerConnection* connection = handlers ? handlers->gameConnection.Get() : nullptr;
    if (connection == nullptr || !connection->IsConnected()) return false;
    // Made with this connection's outgoing cipher, so it has to be queued on the same connection.
    // A result of true means queued, not yet sent.
    SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::SceneValue79, connection->OutCipher());
    packet->buffer.WriteU32(elapsedMs);
    connection->QueuePacket(packet);
    return true;
}

void SceneWiring::DrawableSize(int32_t& width, int32_t& height) {
    width = app_.DrawableWidth();
    height = app_.DrawableHeight();
}

SceneRect SceneWiring::CanvasToWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The canvas follows the window one to one.
    return {x, y, width, height};
}

void SceneWiring::WindowSize(int32_t& width, int32_t& height) {
    const GlContext* context = Context();
    // Both sizes are 0 without a context, so callers must be ready for an empty window before
    // dividing by either.
    width = context ? context->width : 0;
    height = context ? context->height : 0;
}

bool SceneWiring::GpuTestIdle() {
    // Having no benchmark counts as idle, the same as one that isn't running.
    return !(app_.render.graphicsBenchmark && app_.render.graphicsBenchmark->IsRunning());
}

void SceneWiring::FlushCanvas() {
    if (app_.interfaces.canvas2D) app_.interfaces.canvas2D->Flush();
}

// The canvas has no way to forget its batch yet: it is drawn, and the world covers it.
void SceneWiring::DropCanvasBatch() {
    FlushCanvas();
}

void SceneWiring::RenderScene(const SceneRect& windowRect) {
    Renderer* renderer = GetRenderer();
    if (renderer == nullptr) return;
    // The scene step may change the renderer's clip, so it is saved here and put back afterwards
    // for whatever draws next.
    const Renderer::ClipRect clip = renderer->clipRect;
    // A region change starts the wait that the region-load report measures.
    CameraSystem& camera = app_.world.camera;
    if (camera.baseChanged) {
        // Cleared at once so that a region change starts one wait, and handled before the step
        // runs so that the step already sees the report pending.
        camera.baseChanged = false;
        sceneState.regionLoadReport = true;
        // A baseTime of 5000 is used as it stands, while 0 or less falls back to the frame clock.
        // The test also guards the cast: -1 as an unsigned 64-bit number would be an enormous
        // start time.
        sceneState.regionLoadStartMs =
            camera.baseTime > 0 ? static_cast<uint64_t>(camera.baseTime) : FrameClock::Instance().currentMs;
    }
    SceneStep::Render(sceneState, *this, windowRect);
    renderer->clipRect = clip;
    // The world's passes leave their own GL state behind; the reset keeps it from reaching the
    // drawing that follows.
    if (GlContext* context = Context()) context->ResetState(true);
}

void SceneWiring::FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgba) {
    if (app_.interfaces.canvas2D) app_.interfaces.canvas2D->FillRect(x, y, width, height, rgba);
}

void SceneWiring::MaxViewSize(int32_t& width, int32_t& height) {
    // The game camera takes any size the window has.
    WindowSize(width, height);
}

void SceneWiring::SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    viewRect = {x, y, width, height};
}
bool SceneWiring::GameViewEnabled() {
    const InterfaceManager* manager = app_.interfaces.interfaceManager.get();
    // Enabled when there is no manager, so the world isn't held back by an interface that doesn't
    // exist yet.
    return manager == nullptr || manager->gameViewEnabled != 0;
}
void SceneWiring::SetGameView(InterfaceComponent* component) {
    // The pointer is kept here as well as in the manager, and changing it through this method
    // keeps the two equal. Null clears both.
    gameView = component;
    if (InterfaceManager* manager = app_.interfaces.interfaceManager.get())
        manager->currentGameView = component;
}
void SceneWiring::FileWorldEntries(int32_t x, int32_t y, int32_t width, int32_t height, bool fullReset) {
    FileGameViewEntries(app_, x, y, width, height, fullReset);
}
void SceneWiring::SetGameViewDrawn() {
    // DrawInterface reads this flag; once it is set, DrawInterface leaves the call to UpdateWorld
    // out.
    if (InterfaceManager* manager = app_.interfaces.interfaceManager.get()) manager->gameViewDrawn = 1;
}

void SceneWiring::UploadAndAgeTextures() {
    // The atlas uploads and the texture caches' ageing, then the texture
    // manager's pending images and the sprite store.
    if (app_.render.renderer && Context()) app_.render.renderer->UpdateTextures();
    // Runs even without a renderer or context, unlike the texture update above it.
    app_.interfaces.RunImageSteps();
}

void SceneWiring::UpdateParticles() {
    if (Renderer* renderer = app_.render.renderer.get(); renderer && renderer->particles)
        renderer->particles->UpdateAll(FrameClock::Instance().frameDelta);
}

void SceneWiring::ServiceAssets() {
    app_.data.UpdateAssets();
}

void SceneWiring::PreloadShaders() {
    Renderer* renderer = app_.render.renderer.get();
    // PreloadNext is called at most once per call, which spreads the preloading over many calls,
    // and only with a context, since building shader programs needs one.
    if (renderer && renderer->programs && renderer->programs->preloadEnabled && Context())
        renderer->programs->PreloadNext();
}

bool SceneWiring::ShaderPreloadProgress(int32_t& next, int32_t& length) {
    Renderer* renderer = app_.render.renderer.get();
    // On false neither output is written. A loaded preload list is enough for progress; whether
    // preloading is enabled isn't asked.
    if (renderer == nullptr || !renderer->programs || !renderer->programs->preload.loaded) return false;
    next = renderer->programs->nextPreload;
    length = static_cast<int32_t>(renderer->programs->preload.entries.Size());
    return true;
}

bool SceneWiring::AutoConfigProgress(float& percent) {
    const GraphicsBenchmark* benchmark = app_.render.graphicsBenchmark.get();
    // A finished or missing benchmark gives false and leaves percent as it was.
    if (benchmark == nullptr || !benchmark->IsRunning()) return false;
    percent = benchmark->ProgressPercent();
    return true;
}

void SceneWiring::DrawInterface() {
    GlContext* context = Context();
    if (context == nullptr) return;
    // Without a game view drawn last frame the world step streams the world itself.
    InterfaceManager* manager = app_.interfaces.interfaceManager.get();
    // Tested before the interface is drawn, so it tells of an earlier drawing. The world has to be
    // brought up to date before DrawWorld, or the frame would show the previous step.
    if (manager == nullptr || !manager->gameViewDrawn) app_.world.UpdateWorld(TickCounter());
    // A benchmark run's scene, or the renderer's frame.
    app_.render.DrawWorld(seconds);
    // Last, so that the interface lies over the world.
    app_.interfaces.DrawFrame(*context);
}

// The scripts' loading screen is the frame's loading-screen component. Its
// words name no font, so the text is in the interface's plain font.
void SceneWiring::DrawLoadingScreen(const std::string& text) {
    InterfaceArea& interfaces = app_.interfaces;
    LoadingScreen* screen = interfaces.scriptLoadingScreen.get();
    if (screen == nullptr || interfaces.canvas2D == nullptr) return;
    constexpr int32_t kPlainFont = 0;
    InterfaceCanvas* fonts = interfaces.interfaceCanvas.get();
    // Null when there is no interface canvas; the screen is drawn even so, so DrawComponent has to
    // accept a missing font.
    Font* font = fonts ? fonts->FindFont(kPlainFont) : nullptr;
    // The screen keeps no safe area: the whole canvas is its own.
    const int32_t noInsets[4] = {0, 0, 0, 0};
    screen->DrawComponent(*interfaces.canvas2D, text, noInsets, font);
}

std::string SceneWiring::WaitMessage() {
    const InterfaceManager* manager = app_.interfaces.interfaceManager.get();
    if (manager == nullptr) return std::string();
    // A status with any other id yields an empty string, so the text of another connection message
    // never appears as the wait message.
    const InterfaceManager::ConnectionStatus& status = manager->connectionStatus;
    return status.messageId == InterfaceManager::ConnectionStatus::kWaitMessage ? status.message
                                                                                : std::string();
}

int32_t SceneWiring::LanguageIndex() {
    return app_.interfaces.interfaceManager ? app_.interfaces.interfaceManager->languageIndex : 0;
}

}  // namespace kel
