// Game camera commands over the camera system the world keeps. Fields of
// view come as zoom values: 23,040 over the zoom gives degrees. The commands
// that need the player placed and a camera ready wait (Retry, stack as it
// was) until both are, so a script may issue them while the world loads.
#include "commands/game_camera_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl/frame_step.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"
#include "world/actors/player_entity.h"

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

// An angle argument, 16,384 units a turn, as radians in -pi..pi.
double RadiansOfArgument(int32_t a) {
    int32_t r = a % 16384;
    if (r < 0) r += 16384;
    if (r > 8192) r -= 16384;
    return static_cast<double>(static_cast<float>(r) * 0.0003834952f);
}

// A packed tile's centre at a height in steps of 4 units, in floats as the
// path keeps its points.
Vec3d PathPoint(int32_t coord, int32_t height) {
    const float x = (static_cast<float>(coord >> 14 & 0x3fff) + 0.5f) * 512.0f;
    const float z = (static_cast<float>(coord & 0x3fff) + 0.5f) * 512.0f;
    return {x, static_cast<double>(static_cast<float>(height) * 4.0f), z};
}

// The next point of a script path: where the camera passes, the handle that
// shapes the curve there and the roll it has.
ScriptStatus* CameraPathAddPoint(ScriptClient&, ScriptState& state) {
    int32_t path = 0, index = 0, coord = 0, height = 0, handleCoord = 0, handleHeight = 0, angle = 0;
    if (!PopInts(state, path, index, coord, height, handleCoord, handleHeight, angle))
        return ScriptErrorStatus();
    if (CameraSystem* cameras = System())
        cameras->scriptPaths.AddPoint(path, index, PathPoint(coord, height),
                                      PathPoint(handleCoord, handleHeight), RadiansOfArgument(angle));
    return ScriptStatus::Next;
}

// The game camera flies one segment of a script path with its eye and one
// of another with its look-at point, at speeds in 65,535ths of a unit a tick.
ScriptStatus* CameraPlayPaths(ScriptClient&, ScriptState& state) {
    CameraSystem* cameras = ReadySystem(false);
    if (cameras == nullptr) return ScriptStatus::Suspend;
    int32_t pathA = 0, startA = 0, speedA = 0, speedB = 0, pathB = 0, startB = 0;
    if (!PopInts(state, pathA, startA, speedA, speedB, pathB, startB)) return ScriptErrorStatus();
    const CameraPath& eye = cameras->scriptPaths.Slot(pathA);
    const CameraPath& look = cameras->scriptPaths.Slot(pathB);
    if (eye.segments.empty() || look.segments.empty()) return ScriptErrorStatus();
    const double a = speedA / 65535.0, b = speedB / 65535.0;
    cameras->gameCamera.PlayPaths(eye.SubPath(startA, startA + 1), look.SubPath(startB, startB + 1), a, a, b,
                                  b, FrameClock::Instance().currentMs);
    cameras->cameraReportDue = true;
    return ScriptStatus::Next;
}

// A packed tile (level << 28 | x << 14 | z) at its centre in world units.
void TileCentre(int32_t coord, int32_t& x, int32_t& z) {
    x = (coord >> 14 & 0x3fff) * 512 + 256;
    z = (coord & 0x3fff) * 512 + 256;
}

// Moves the eye (or the look-at) to the ground of a tile plus a height; the
// ground decides the height, so a tile whose square has not arrived waits,
// its point kept for the scene step to stream towards.
template <bool LookAt>
ScriptStatus* CameraToCoord(ScriptClient&, ScriptState& state) {
    CameraSystem* cameras = ReadySystem(false);
    if (cameras == nullptr) return ScriptStatus::Suspend;
    int32_t coord = 0, height = 0, speed = 0, rate = 0;
    if (!PopInts(state, coord, height, speed, rate)) return ScriptErrorStatus();
    int32_t x = 0, z = 0;
    TileCentre(coord, x, z);
    const int32_t ground = ComponentCommands()->GroundHeightOnPlayerLevel(x, z);
    if (ground == -1) {
        cameras->defaultVector = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
        for (int32_t v : {coord, height, speed, rate})
            if (PushInt(state, v) != ScriptStatus::Next) return ScriptErrorStatus();
        return ScriptStatus::Suspend;
    }
    cameras->defaultVector = CameraSystem::kDefaultVectorStart;
    GameCamera& game = cameras->gameCamera;
    const bool baseActive = game.mode == kBaseCameraMode;
    const int32_t y = ground + height * 4;
    // With the plain camera showing, the other half of the game camera takes
    // the plain camera's point at once, so the two agree when the view comes back.
    Vec3d other{};
    const bool hasOther =
        baseActive && (LookAt ? cameras->camera.GetPosition(other) : cameras->camera.GetLookAtPoint(other));
    Vec3d start{};
    if constexpr (LookAt) {
        game.GetLookAtCurrent(start);
        game.LookAtPosition(x, z, y, speed, rate, true, start);
        if (hasOther)
            game.MoveToPosition(static_cast<int32_t>(other.x), static_cast<int32_t>(other.z),
                                static_cast<int32_t>(other.y), speed, 100, other);
    } else {
        game.GetPositionCurrent(start);
        game.MoveToPosition(x, z, y, speed, rate, start);
        if (hasOther)
            game.LookAtPosition(static_cast<int32_t>(other.x), static_cast<int32_t>(other.z),
                                static_cast<int32_t>(other.y), speed, 100, true, other);
    }
    cameras->cameraReportDue = true;
    return ScriptStatus::Next;
}

// Pitch and yaw in 2,048ths; only a camera that follows the player takes
// them, and it holds them while its own angles stay within 2 of them.
ScriptStatus* SetCameraAngles(ScriptClient&, ScriptState& state) {
    CameraSystem* cameras = ReadySystem(true);
    if (cameras == nullptr) return ScriptStatus::Suspend;
    int32_t pitch = 0, yaw = 0;
    if (!PopInts(state, pitch, yaw)) return ScriptErrorStatus();
    pitch = std::clamp(pitch, 128, 384);
    yaw = ((yaw % 2048) + 2048) % 2048;
    // The held yaw is kept in 0..2047 like the angles it is compared with;
    // a negative one would never match and the hold would drop at once.
    const int32_t heldYaw = (1024 - yaw) & 2047;
    cameras->ActiveCamera().SetLookAtOrientation(OrientationFromPitchYaw(pitch * 8, (1024 - yaw) * 8), pitch,
                                                 heldYaw);
    cameras->cameraReportDue = true;
    return ScriptStatus::Next;
}

// The tile n steps ahead of the player (behind for n below 0) along the
// camera's heading, snapped to the eight directions; -1 when the player
// stands on a tile corner or nothing is followed.
ScriptStatus* GetCoordAlongCameraHeading(ScriptClient&, ScriptState& state) {
    int32_t n = 0;
    if (!PopInts(state, n)) return ScriptErrorStatus();
    CameraSystem* cameras = System();
    PlayerEntity* player = ComponentCommands() ? ComponentCommands()->LocalPlayerEntity() : nullptr;
    if (cameras == nullptr || player == nullptr || !cameras->ActiveCamera().LookAtHandle() ||
        (static_cast<int32_t>(player->position[0]) % 512 == 0 &&
         static_cast<int32_t>(player->position[2]) % 512 == 0))
        return PushInt(state, -1);
    const TilePosition tile = player->GetTilePosition(true);
    const Quatd q = cameras->ActiveCamera().GetLookAtOrientation();
    // The orientation matrix's first row, its x and z.
    const double u = 1.0 - 2.0 * (q.y * q.y + q.z * q.z);
    const double t = 2.0 * (q.x * q.z + q.y * q.w);
    double theta = std::acos(std::clamp(u * std::sqrt(u * u + t * t), -1.0, 1.0));
    if (t < 0) theta = 2.0 * kPi - theta;
    const int32_t steps = std::abs(n);
    const float s = static_cast<float>(std::sin(theta)) * static_cast<float>(steps);
    const float c = static_cast<float>(std::cos(theta)) * static_cast<float>(steps);
    int32_t e = static_cast<int32_t>(s), f = static_cast<int32_t>(c);
    const float as = std::fabs(s), ac = std::fabs(c);
    if (as > 0 && ac > 0) {
        bool diagonal = false;
        if (as > ac) {
            if (ac / as > 0.35f)
                diagonal = true;
            else
                f = 0;
        } else if (as / ac > 0.35f) {
            diagonal = true;
        } else if (as < ac) {
            e = 0;
        }
        if (diagonal) {
            e = e >= 1 ? steps : -steps;
            f = f >= 1 ? steps : -steps;
        }
    }
    const int32_t x = n > 0 ? tile.x + e : tile.x - e;
    const int32_t z = n > 0 ? tile.z + f : tile.z - f;
    return PushInt(state, tile.level << 28 | (x & 0x3fff) << 14 | (z & 0x3fff));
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
    installer.Install(676, &CameraToCoord<false>);
    installer.Install(166, &CameraToCoord<true>);
    installer.Install(838, &SetCameraAngles);
    installer.Install(76, &GetCoordAlongCameraHeading);
    installer.Install(777, &CameraPathAddPoint);
    installer.Install(51, &CameraPlayPaths);
}

}  // namespace kel
