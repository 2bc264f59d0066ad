// Game camera commands over the camera system the world keeps. Fields of
// view come as zoom values: 23,040 over the zoom gives degrees.
#include "script/commands/game_camera_commands.h"

#include "script/commands/component_command_context.h"
#include "script/engine/instructions/instruction_support.h"
#include "world/actors/camera/camera_system.h"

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

GameCamera* Game() {
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* cameras = context ? context->Cameras() : nullptr;
    return cameras ? &cameras->gameCamera : nullptr;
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

}  // namespace

void InstallGameCameraCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(755, &IsMode<kBaseCameraMode>);
    installer.Install(1199, &IsMode<kFollowMode>);
    installer.Install(913, &GetZoomPair);
    installer.Install(170, &SetZoomPair);
    installer.Install(353, &GetFieldOfView);
    installer.Install(160, &SetFieldOfView);
    installer.Install(631, &SetFieldOfViewLimits);
}

}  // namespace kel
