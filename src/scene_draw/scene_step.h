// The scene step: what the game view runs to draw the 3D world into its
// rectangle. It advances the camera, does the world upkeep only the drawn
// view needs, decides the roof level and the tile crowding, builds the
// camera record, streams the world and, while the world is ready, draws the
// main world view into "ForwardLighting" and copies it into the rectangle.
// The cameras, the world scene and the client are higher layers: the step
// reaches them through the interfaces below, which the application wires.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/containers/container_instances.h"
#include "core/math/matrix4.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"

namespace kel {

class GlContext;
class Renderer;
struct RendererPasses;
class RenderTarget;
class WorldView;
class WorldViewSource;

// A rectangle in window pixels, y downwards.
struct SceneRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The active world scene as the scene step reads and writes it.
class SceneWorld {
public:
    virtual ~SceneWorld() = default;

    virtual bool HasRenderer() = 0;
    virtual bool HasCurrentSquare() = 0;
    virtual bool HasEnvironment() = 0;
    // 3 while the scene is still loading its first window.
    virtual int32_t LoadState() = 0;
    // The scene-node tree update (frame counter | tick counter << 32) and
    // the sky's set time.
    virtual void UpdateTree(uint64_t frameValue, uint64_t nowMs) = 0;
    // One streaming step around the focus; the load percentage.
    virtual int32_t Update(uint32_t frameCounter, uint32_t tickCounter, const Vec3f& focus) = 0;

    virtual bool RoofHiding() = 0;
    virtual void SetRoofHiding(bool on) = 0;
    // The roof hiding of a viewer's tile, and of a line-of-sight tile.
    virtual void UpdateRoofHiding(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) = 0;
    virtual void HideRoofsAt(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) = 0;
    // -1 outside the loaded squares.
    virtual int32_t TileFlags(int32_t level, int32_t tileX, int32_t tileZ) = 0;
    virtual float GroundHeight(int32_t level, float x, float z) = 0;

    virtual void SetPlayerLevel(int32_t level) = 0;
    virtual void SetNoGroundDecoration(bool on) = 0;
    virtual bool GroundBlending() = 0;
    // The ground-blending change: every loaded square is lit again.
    virtual void ChangeGroundBlending(bool on) = 0;
    virtual void SetCameraDistanceFactor(float factor) = 0;
    // The frame's environment update at the focus, before the main view.
    virtual void UpdateEnvironment(const Vec3f& focus, float nearPlane, float farPlane) {
        (void)focus;
        (void)nearPlane;
        (void)farPlane;
    }
    // With irradiance lighting on: the captures' upkeep early in the frame
    // (finished projections and read-backs), and one capture face before the
    // main view.
    virtual void RunEnvironmentCaptures() {}
    virtual void RenderEnvironmentCapture(uint32_t frameCounter) { (void)frameCounter; }
    // While the panorama capture is on: the active scene from the camera's
    // eye into each of its selected cube faces, turned with the camera, then
    // the cube to the post chain. `farPlane` is the raw one.
    virtual void RenderPanoramaCapture(uint32_t frameCounter, const ViewProjection& camera, float nearPlane,
                                       float farPlane) {
        (void)frameCounter, (void)camera, (void)nearPlane, (void)farPlane;
    }
    virtual void SetInView(bool inView, int32_t levelDisplay, int32_t viewerLevel) = 0;
    virtual void ClearHeldReferences() = 0;
    virtual void SetLastCapturePosition(const Vec3f& position) = 0;
    virtual void NotifyViewRendered(uint32_t frameCounter) = 0;
    // Set by the step when it drew the main view; the game view reads it a
    // frame later.
    virtual bool RenderedThisFrame() = 0;
    virtual void SetRenderedThisFrame(bool on) = 0;

    virtual WorldView* View() = 0;
    virtual WorldViewSource* ViewSource() = 0;
};

// The selected camera as the scene step reads it: the base camera in mode
// 6, else the game camera.
class SceneCamera {
public:
    virtual ~SceneCamera() = default;

    virtual int32_t Mode() = 0;
    virtual bool FreeFly() = 0;
    // The resize and the update of the selected camera.
    virtual void Advance(float frameDelta, int32_t viewHeight, int32_t viewWidth) = 0;
    virtual bool IsReady() = 0;
    // The position controller's events into `position`; only when that
    // answers false, the look-at controller's into `lookAt`. True when
    // either had events.
    virtual bool CollectEvents(std::vector<int32_t>& position, std::vector<int32_t>& lookAt) = 0;
    // Mode 6: the look-at controller's first query, or a position
    // controller of kind 2, 4, 5 or 6.
    virtual bool ControllersClose() = 0;

    virtual int32_t ProjectionType() = 0;
    virtual double FieldOfView() = 0;  // vertical, radians
    virtual double Aspect() = 0;
    virtual double NearPlane() = 0;
    virtual void SetNearPlane(double nearPlane) = 0;
    virtual double FarPlane() = 0;
    // All zeros while the controllers are not ready.
    virtual Matrix4 ViewMatrix() = 0;
    // With the free-fly flag set: the free-fly view's.
    virtual Vec3d EyePoint() = 0;
    virtual Vec3f LookAtPoint() = 0;
    virtual Vec3d FocusPoint() = 0;
    virtual Vec3d Forward() = 0;
};

// A player or NPC as the tile crowding reads and marks it.
class CrowdingEntity {
public:
    virtual ~CrowdingEntity() = default;
    virtual int32_t Level() = 0;
    virtual int32_t SizeInTiles() = 0;
    virtual Vec3f WorldPosition() = 0;
    // The entity's per-frame display update: its draw priority for the
    // frame (-1 none), which the step keeps as its crowding priority.
    virtual int16_t UpdateDisplay(uint32_t tick) = 0;
    virtual int16_t CrowdingPriority() = 0;
    virtual void SetCrowdingPriority(int16_t priority) = 0;
    virtual bool IsOffTileCentre() = 0;
    virtual bool NeverCrowd() = 0;
    // Its newest sequence entry is a real one (not the shared default).
    virtual bool HasOwnSequence() = 0;
    virtual void SetCrowded(bool crowded) = 0;
};

// The local player, when one exists: its scene node's world position (the
// tiles it stands on) and its own position (the camera distance).
struct SceneLocalPlayer {
    int32_t level = 0;
    int32_t size = 1;
    Vec3f nodePosition{};
    Vec3f position{};
};

// The client as the scene step reaches it.
class SceneClient {
public:
    virtual ~SceneClient() = default;

    virtual Renderer* GetRenderer() = 0;
    virtual GlContext* Context() = 0;
    virtual uint32_t FrameCounter() = 0;
    virtual uint32_t TickCounter() = 0;
    // Null without an active world scene.
    virtual SceneWorld* ActiveWorld() = 0;
    virtual SceneCamera& Camera() = 0;
    virtual bool LocalPlayer(SceneLocalPlayer& out) = 0;
    // The settings record's value, 0 when it is missing.
    virtual int32_t Setting(const char* name) = 0;
    // Players first, then NPCs, each in table order.
    virtual void ForEachCrowdingEntity(const std::function<void(CrowdingEntity&)>& visit) = 0;
    virtual void RunCameraTrigger(int32_t value) = 0;
    // The world-loading hysteresis; its flag, the world-not-ready flag.
    virtual bool UpdateWorldLoading(int32_t load, bool teleport) = 0;
    // Client packet 79 when the connection is up; false when it is not.
    virtual bool SendRegionLoadReport(uint32_t elapsedMs) = 0;
    // The passes the world views draw with; null without a renderer.
    virtual RendererPasses* Passes() = 0;
    // The size the cameras are given: the window's drawable size.
    virtual void DrawableSize(int32_t& width, int32_t& height) = 0;
    virtual void ResetLoadCounters() {}
    virtual void PublishActiveCamera() {}
    // Called once a frame just before the world update; the client may
    // replace it, and by default it does nothing.
    virtual void PerViewHook() {}
    // How deep the sun's shadow cascades reach in front of `view`: the
    // largest view-space depth of their slice boxes while the cascade
    // shadows and their texture selection are both on, else 0.
    virtual float ShadowReach(const Matrix4& view);
};

// What the scene step keeps between calls (fields of the camera system).
// One cell of the tile crowding: its number and a 16-bit figure.
struct CrowdCell {
    int32_t key = 0;
    int16_t value = 0;
};

struct SceneStepState {
    static constexpr float kUnset = -1.0e30f;

    Vec3f focus{kUnset, kUnset, kUnset};
    Vec3f previousFocus{0.0f, 0.0f, 0.0f};
    int32_t focusLevel = 0;
    // The forced roof-hiding tile (level -1 when none) and the roof test.
    int32_t forcedRoofLevel = -1, forcedRoofX = 0, forcedRoofZ = 0;
    bool roofTest = false;
    bool regionLoadReport = false;
    uint64_t regionLoadStartMs = 0;
    bool worldNotReady = false;
    // The tile crowding's top priority and its holders per cell.
    SortedRecordVector<CrowdCell> crowdTop;
    SortedRecordVector<CrowdCell> crowdCount;
    // What the last call left, for the game view and the tests.
    int32_t roofLevel = 4;
    ViewProjection cameraRecord;
    float cameraDistanceFactor = 1.0f;
    uint64_t viewsDrawn = 0;
};

class SceneStep {
public:
    // The whole step for a game view at `rect`.
    static void Render(SceneStepState& state, SceneClient& client, const SceneRect& rect);
    static bool IsCloseCamera(SceneCamera& camera);

    // The roof level of the frame, with the roof hiding it asks for.
    static int32_t RoofLevel(SceneStepState& state, SceneClient& client);
    static void HideRoofsAlongView(SceneStepState& state, SceneClient& client, SceneWorld& world,
                                   const SceneLocalPlayer& player);
    // The crowding passes of one level around the local player's origin tile.
    static void CrowdTiles(SceneStepState& state, SceneClient& client, const SceneLocalPlayer& player);
    static void CountTileCrowding(SceneStepState& state, CrowdingEntity& entity, int32_t level,
                                  int32_t originX, int32_t originZ);
    static void MarkCrowdedEntities(SceneStepState& state, CrowdingEntity& entity, int32_t level,
                                    int32_t originX, int32_t originZ);

    // The perspective projection of a camera, column by column.
    static Matrix4 Perspective(float fieldOfView, float aspect, float nearPlane, float farPlane);
    // 1 up to 1860 units from the player, 0 from 7600, linear between.
    static float CameraDistanceFactor(float distance);
};

}  // namespace kel
