// Game camera commands over the camera system the world keeps. Fields of
// view come as zoom values: 23,040 over the zoom gives degrees. The commands
// that need the player placed and a camera ready wait (Retry, stack as it
// was) until both are, so a script may issue them while the world loads.
#include "script/commands/game_camera_commands.h"

#include "gfx/gl/frame_step.h"
#include "script/commands/component_command_context.h"
#include "script/engine/instructions/instruction_support.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

constexpr int32_t kBaseCameraMode = 6, kFollowMode = 1;
constexpr int32_t kDefaultNarrowZoom = 256, kDefaultWideZoom = 320;
constexpr float kFovPerZoom = 23040.0f;
// The vertical limits' own scale.
constexpr float kVerticalPerZoom = 35318.805f;
constexpr float kDefaultNarrowFov = 90.0f;
constexpr float kDefaultWideFov = 23040.0f / 205.0f;

CameraSystem* System() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Cameras() : nullptr;
}
GameCamera* Game() {
    CameraSystem* cameras = System();
    return cameras ? &cameras->gameCamera : nullptr;
}
bool PlayerPlaced() {
    ComponentCommandContext* context = ComponentCommands();
    return context && context->LocalPlayerEntity() != nullptr;
}
// The camera system when the player is placed and the active camera (or the
// game camera) is ready; null: the command waits.
CameraSystem* ReadySystem(bool activeCamera) {
    CameraSystem* cameras = System();
    if (cameras == nullptr || !PlayerPlaced()) return nullptr;
    const Camera& camera = activeCamera ? cameras->ActiveCamera() : cameras->gameCamera;
    return camera.ControllersReady() ? cameras : nullptr;
}
// Pitch and yaw of the active camera in 2,048ths of a turn.
CameraAngles ActiveAngles(CameraSystem& cameras) {
    Camera& camera = cameras.ActiveCamera();
    Quatd orientation;
    CameraAngles angles;
    if (!camera.GetLookAtAngles(orientation, angles))
        angles = OrientationToAngles(camera.GetLookAtOrientation());
    return angles;
}

template <int32_t Mode>
ScriptStatus* IsMode(ScriptClient&, ScriptState& state) {
    const GameCamera* camera = Game();
    return PushInt(state, camera && camera->mode == Mode ? 1 : 0);
}

ScriptStatus* GetZoomPair(ScriptClient&, ScriptState& state) {
    const GameCamera* camera = Game();
    if (PushInt(state, camera ? camera->zoomNear : kDefaultNarrowZoom) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushInt(state, camera ? camera->zoomFar : kDefaultWideZoom);
}

// Values below 1 fall back to the defaults.
ScriptStatus* SetZoomPair(ScriptClient&, ScriptState& state) {
    int32_t first = 0, second = 0;
    if (!PopInts(state, first, second)) return ScriptErrorStatus();
    if (GameCamera* camera = Game())
        camera->SetZoomRange(first < 1 ? kDefaultNarrowZoom : first, second < 1 ? kDefaultWideZoom : second);
    return ScriptStatus::Next;
}

ScriptStatus* GetFieldOfView(ScriptClient&, ScriptState& state) {
    const GameCamera* camera = Game();
    if (PushInt(state, static_cast<int32_t>(camera ? camera->fovAtSmall : kDefaultNarrowFov)) !=
        ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushInt(state, static_cast<int32_t>(camera ? camera->fovAtLarge : kDefaultNarrowFov));
}

ScriptStatus* SetFieldOfView(ScriptClient&, ScriptState& state) {
    int32_t narrowZoom = 0, wideZoom = 0;
    if (!PopInts(state, narrowZoom, wideZoom)) return ScriptErrorStatus();
    if (GameCamera* camera = Game())
        camera->SetFovRange(narrowZoom > 0 ? kFovPerZoom / static_cast<float>(narrowZoom) : kDefaultNarrowFov,
                            wideZoom > 0 ? kFovPerZoom / static_cast<float>(wideZoom) : kDefaultWideFov);
    return ScriptStatus::Next;
}

float Over(float scale, int32_t divisor) {
    return divisor > 0 ? scale / static_cast<float>(divisor) : 0.0f;
}

// A first value of 0 or below takes the limits away.
ScriptStatus* SetFieldOfViewLimits(ScriptClient&, ScriptState& state) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    if (!PopInts(state, a, b, c, d)) return ScriptErrorStatus();
    GameCamera* camera = Game();
    if (camera == nullptr) return ScriptStatus::Next;
    if (a <= 0) {
        for (float& v : camera->fovLimits) v = -1.0f;
        return ScriptStatus::Next;
    }
    camera->SetFovLimits(Over(kFovPerZoom, a), Over(kFovPerZoom, b), Over(kVerticalPerZoom, c),
                         Over(kVerticalPerZoom, d));
    return ScriptStatus::Next;
}

ScriptStatus* GetCameraCompassAngle(ScriptClient&, ScriptState& state) {
    CameraSystem* cameras = ReadySystem(true);
    if (cameras == nullptr) return ScriptStatus::Suspend;
    return PushInt(state, (3072 - ActiveAngles(*cameras).yaw) % 2048);
}

ScriptStatus* GetCameraPitch(ScriptClient&, ScriptState& state) {
    CameraSystem* cameras = ReadySystem(false);
    if (cameras == nullptr) return ScriptStatus::Suspend;
    return PushInt(state, ActiveAngles(*cameras).pitch);
}

// One nudge an axis between camera updates, in modes 1 and 4 only; the
// server hears of the view whether or not it moved.
template <bool Narrow, bool Raise>
ScriptStatus* NudgeTurnRate(ScriptClient&, ScriptState&) {
    CameraSystem* cameras = ReadySystem(false);
    if (cameras == nullptr) return ScriptStatus::Suspend;
    cameras->gameCamera.PushTurnRate(Narrow, Raise);
    cameras->cameraReportDue = true;
    return ScriptStatus::Next;
}

// To the plain camera when the client prefers it, else back to following
// the player, which waits for the player and a ready game camera.
ScriptStatus* HandOverCamera(ScriptClient&, ScriptState&) {
    CameraSystem* cameras = System();
    if (cameras == nullptr) return ScriptStatus::Next;
    const uint64_t now = FrameClock::Instance().currentMs;
    if (cameras->cameraViewPreference) {
        cameras->SwitchView(now);
        return ScriptStatus::Next;
    }
    if (!PlayerPlaced() || !cameras->gameCamera.ControllersReady()) return ScriptStatus::Suspend;
    cameras->SwitchView(now);
    return ScriptStatus::Next;
}

}  // namespace

void InstallGameCameraCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(755, &IsMode<kBaseCameraMode>);
    installer.Install(1199, &IsMode<kFollowMode>);
    installer.Install(913, &GetZoomPair);
    installer.Install(170, &SetZoomPair);
    installer.Install(353, &GetFieldOfView);
    installer.Install(160, &SetFieldOfView);
    installer.Install(631, &SetFieldOfViewLimits);
    installer.Install(330, &GetCameraCompassAngle);
    installer.Install(801, &GetCameraPitch);
    installer.Install(478, &NudgeTurnRate<false, true>);
    installer.Install(889, &NudgeTurnRate<false, false>);
    installer.Install(571, &NudgeTurnRate<true, true>);
    installer.Install(539, &NudgeTurnRate<true, false>);
    installer.Install(1042, &HandOverCamera);
}

}  // namespace kel
