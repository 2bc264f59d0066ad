// Camera commands over the plain camera of the camera system. Angles come
// and go in 16,384ths of a turn; a command whose controller is of another
// kind than it works on ends the run.
#include "commands/camera_commands.h"

#include <cmath>
#include <type_traits>

#include "gl/frame_step.h"
#include "commands/component_command_context.h"
#include "commands/context_actor_commands.h"
#include "script/instructions/instruction_support.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"
#include "world/actors/camera/scene_point_entity.h"
#include "world/actors/player_entity.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;

constexpr int32_t kFollowKind = 1, kManualKind = 3;
constexpr int32_t kNoBound = -1;
constexpr double kTwoPi = 6.283185307;

CameraSystem* System() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Cameras() : nullptr;
}
Camera* Plain() {
    CameraSystem* cameras = System();
    return cameras ? &cameras->camera : nullptr;
}

// Radians to 16,384ths of a turn, in 0..16,383. The reduced angle is held as
// a float, as angle arguments are, so that a turn's exact quarters do not
// truncate to one unit less.
int32_t AngleOf(double radians) {
    double r = std::fmod(radians, kTwoPi);
    if (r < 0) r += kTwoPi;
    return static_cast<int32_t>(static_cast<double>(static_cast<float>(r)) * kUnitsPerRadian) % 16384;
}

bool LookAtFollows(const Camera& c) {
    return c.lookAt && c.lookAt->kind == kFollowKind;
}
bool BothFollow(const Camera& c) {
    return LookAtFollows(c) && c.position && c.position->kind == kFollowKind;
}
ManualPositionController* Manual(Camera* c) {
    return c && c->position && c->position->kind == kManualKind
               ? static_cast<ManualPositionController*>(c->position.get())
               : nullptr;
}

// The actor the run is about (its context actor); null when it has none.
ActorHandle Subject(ScriptState& state) {
    auto* client = dynamic_cast<ClientScriptState*>(&state);
    auto* context = client ? dynamic_cast<ContextActor*>(client->SubjectEntity().Get()) : nullptr;
    return context ? ActorHandle(context->actor) : ActorHandle{};
}

// The eye follows an actor at an offset: the local player, where nothing
// changes while there is none, or the run's subject, which must be there.
template <bool OfSubject>
ScriptStatus* FollowActor(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, z = 0, flag = 0;
    if (!PopInts(state, x, y, z, flag)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr || !LookAtFollows(*camera)) return ScriptErrorStatus();
    const ActorHandle actor = OfSubject ? Subject(state) : System()->LocalPlayer();
    if (!actor) return OfSubject ? ScriptErrorStatus() : ScriptStatus::Next;
    if (!camera->position || camera->position->kind != kFollowKind)
        camera->SetPositionController(kFollowKind, true);
    static_cast<EntityFollowPositionController&>(*camera->position)
        .SetEntity(actor, {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)},
                   flag == 1);
    return ScriptStatus::Next;
}

// The look-at turns to an actor (as the eye follows one above), its offset
// and orientation gliding there over 100 ms.
template <bool OfSubject>
ScriptStatus* LookAtActor(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, z = 0, pitch = 0, yaw = 0, flag = 0, value = 0;
    if (!PopInts(state, x, y, z, pitch, yaw, flag, value)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr || !LookAtFollows(*camera)) return ScriptErrorStatus();
    const ActorHandle actor = OfSubject ? Subject(state) : System()->LocalPlayer();
    if (!actor) return OfSubject ? ScriptErrorStatus() : ScriptStatus::Next;
    auto& lookAt = static_cast<EntityLookAtController&>(*camera->lookAt);
    lookAt.SetEntity(actor, {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)},
                     OrientationFromPitchYaw(pitch, yaw), FrameClock::Instance().currentMs);
    lookAt.rotateWithEntity = flag == 1;
    lookAt.holdValue = value;
    return ScriptStatus::Next;
}

// The roll effect under a key takes a new angle.
ScriptStatus* EffectAngle(ScriptClient&, ScriptState& state) {
    int32_t key = 0, angle = 0;
    if (!PopInts(state, key, angle)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr) return ScriptErrorStatus();
    for (CameraControllerList::Entry& e : camera->effects.entries)
        if (e.key == key && e.effect && e.effect->kind == 1) {
            static_cast<CameraRoll&>(*e.effect).angle = static_cast<float>(UnitsToRadians(angle));
            return ScriptStatus::Next;
        }
    return ScriptErrorStatus();
}

// The manual eye's box around a centre, in tiles each way; -1 leaves a side open.
ScriptStatus* BoundBox(ScriptClient&, ScriptState& state) {
    int32_t xMinus = 0, xPlus = 0, zMinus = 0, zPlus = 0, yMinus = 0, yPlus = 0;
    if (!PopInts(state, xMinus, xPlus, zMinus, zPlus, yMinus, yPlus)) return ScriptErrorStatus();
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr || v->TypeNumber() != AnyValueTypeIdPosition()) return ScriptErrorStatus();
    const AnyValuePosition centre = v->AsPosition();
    ManualPositionController* c = Manual(Plain());
    if (c == nullptr) return ScriptErrorStatus();
    const auto side = [](float at, int32_t tiles, int32_t sign) {
        return tiles == kNoBound ? -1.0 : static_cast<double>(at) + sign * tiles * 512.0;
    };
    const float at[3] = {centre.x, centre.y, centre.z};
    const int32_t minus[3] = {xMinus, yMinus, zMinus}, plus[3] = {xPlus, yPlus, zPlus};
    for (int i = 0; i < 3; ++i) {
        c->lower[i] = side(at[i], minus[i], -1);
        c->upper[i] = side(at[i], plus[i], 1);
    }
    return ScriptStatus::Next;
}

template <auto Field>
ScriptStatus* ManualValue(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    ManualPositionController* c = Manual(Plain());
    if (c == nullptr) return ScriptErrorStatus();
    using T = std::remove_reference_t<decltype(c->*Field)>;
    c->*Field = static_cast<T>(v);
    return ScriptStatus::Next;
}

ScriptStatus* ManualDirection(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, z = 0;
    if (!PopInts(state, x, y, z)) return ScriptErrorStatus();
    ManualPositionController* c = Manual(Plain());
    if (c == nullptr) return ScriptErrorStatus();
    c->SetDirection(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return ScriptStatus::Next;
}

// A focal length scales with the height above 1080 lines, so a taller view
// keeps the same vertical field of view.
ScriptStatus* FovFromFocal(ScriptClient&, ScriptState& state) {
    int32_t width = 0, height = 0, focal = 0;
    if (!PopInts(state, width, height, focal)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr || focal == 0 || height == 0) return ScriptErrorStatus();
    float f = static_cast<float>(focal);
    const float h = static_cast<float>(height), w = static_cast<float>(width);
    if (height > 1080) f = f * h * 0.0009259259f;
    const float fovY = 4.0f * std::atan(h * 0.5f / (2.0f * f));
    camera->fovValue[0] = fovY;
    camera->fovValue[1] = 4.0f * std::atan(std::tan(fovY * 0.25f) * (w / h));
    camera->aspect = w / h;
    return ScriptStatus::Next;
}

ScriptStatus* FovAngle(ScriptClient&, ScriptState& state) {
    int32_t ignored = 0, angle = 0;
    if (!PopInts(state, ignored, angle)) return ScriptErrorStatus();
    CameraSystem* cameras = System();
    if (cameras == nullptr || cameras->gameCamera.viewHeight == 0) return ScriptErrorStatus();
    float fovY = static_cast<float>(UnitsToRadians(angle));
    if (fovY < 0) fovY += 3.1415927f;
    cameras->camera.fovValue[0] = fovY;
    cameras->camera.fovValue[1] = static_cast<float>(cameras->gameCamera.viewWidth) * fovY /
                                  static_cast<float>(cameras->gameCamera.viewHeight);
    return ScriptStatus::Next;
}

// The look-at and eye points of a camera whose two controllers follow.
bool FollowPoints(Camera* camera, Vec3d& look, Vec3d& eye) {
    return camera && BothFollow(*camera) && camera->GetLookAtPoint(look) && camera->GetPosition(eye);
}

ScriptStatus* LookDistance(ScriptClient&, ScriptState& state) {
    Vec3d look{}, eye{};
    if (!FollowPoints(Plain(), look, eye)) return ScriptErrorStatus();
    return PushInt(state, static_cast<int32_t>(Length(look - eye)));
}

ScriptStatus* ViewYaw(ScriptClient&, ScriptState& state) {
    Vec3d look{}, eye{};
    if (!FollowPoints(Plain(), look, eye)) return ScriptErrorStatus();
    return PushInt(state, AngleOf(-std::atan2(look.x - eye.x, look.z - eye.z)));
}

ScriptStatus* Angles(ScriptClient&, ScriptState& state) {
    Camera* camera = Plain();
    if (camera == nullptr || !LookAtFollows(*camera)) return ScriptErrorStatus();
    const Vec3d d = Rotate({0, 0, 1}, camera->GetLookAtOrientation());
    if (PushInt(state, AngleOf(1.570796327 - std::acos(std::fmax(-1.0, std::fmin(1.0, d.y))))) !=
        ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushInt(state, AngleOf(std::atan2(d.x, d.z)));
}

// The yaw from which the eye, kept at the look-at's offset distance from
// the look-at point, sees along the line from the look-at point towards
// where the look-at is heading, raised by h. Pushes 0 before the angle.
ScriptStatus* OrbitYaw(ScriptClient&, ScriptState& state) {
    int32_t h = 0;
    if (!PopInts(state, h)) return ScriptErrorStatus();
    Camera* camera = Plain();
    Vec3d look{}, heading{};
    if (camera == nullptr || !BothFollow(*camera) || !camera->GetLookAtPoint(look) ||
        !camera->GetLookAtFocus(heading))
        return ScriptErrorStatus();
    const Vec3d d = Normalised(Vec3d{heading.x - look.x, heading.y - look.y - h, heading.z - look.z});
    const Vec3d offset = camera->lookAt->GetOffset();
    const double r2 = Dot(offset, offset);
    const Vec3d w = heading - look;
    const double along = Dot(w, d);
    const double disc = r2 - Dot(w, w) + along * along;
    if (disc < 0) return ScriptErrorStatus();
    double t = -along;
    if (disc >= 0.0009765625) {
        const double root = std::sqrt(disc);
        const double t1 = root - along, t2 = -(along + root);
        t = std::fabs(t1) > std::fabs(t2) ? t1 : t2;
    }
    const double x = heading.x + t * d.x, z = heading.z + t * d.z;
    if (PushInt(state, 0) != ScriptStatus::Next) return ScriptErrorStatus();
    return PushInt(state, AngleOf(-std::atan2(look.x - x, look.z - z)));
}

// Only the look-ats that play paths take a refresh, as with the eye.
ScriptStatus* LookAtRefresh(ScriptClient&, ScriptState&) {
    const Camera* camera = Plain();
    return camera && camera->lookAt && camera->lookAt->IsPathDriven() ? ScriptStatus::Next
                                                                      : ScriptErrorStatus();
}

// The game camera glides to follow a still point 200 above a tile's ground,
// as it follows an actor. It waits for the player and a ready camera, and
// (the tile pushed back) for the tile's ground to arrive.
ScriptStatus* FocusTile(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* cameras = System();
    const PlayerEntity* player = context ? context->LocalPlayerEntity() : nullptr;
    if (cameras == nullptr || player == nullptr || !cameras->gameCamera.ControllersReady())
        return ScriptStatus::Suspend;
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    const int32_t x = (coord >> 14 & 0x3fff) * 512 + 256, z = (coord & 0x3fff) * 512 + 256;
    const int32_t ground = context->GroundHeightOnPlayerLevel(x, z);
    if (ground == -1)
        return PushInt(state, coord) == ScriptStatus::Next ? ScriptStatus::Suspend : ScriptErrorStatus();
    // The game camera keeps the point alive for as long as it follows it.
    auto point = std::make_shared<ScenePointEntity>(player->level, static_cast<float>(x),
                                                    static_cast<float>(ground + 200), static_cast<float>(z));
    cameras->gameCamera.FollowActor(point, FrameClock::Instance().currentMs);
    cameras->cameraReportDue = true;
    return ScriptStatus::Next;
}

// The plain camera's acceleration on all three axes (the eye's or the
// look-at's); 0 would never move it.
template <Vec3d Camera::*Field>
ScriptStatus* SetFactor(ScriptClient&, ScriptState& state) {
    int32_t v = 0, ignored = 0;
    if (!PopInts(state, v, ignored)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr || v == 0) return ScriptErrorStatus();
    const double d = v;
    camera->*Field = {d, d, d};
    return ScriptStatus::Next;
}

// The speed limit on all three axes, -1 for none, and its interval.
template <Vec3d Camera::*Limit, double Camera::*Interval>
ScriptStatus* SetLimit(ScriptClient&, ScriptState& state) {
    int32_t v = 0, ms = 0;
    if (!PopInts(state, v, ms)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr || v == 0) return ScriptErrorStatus();
    const double d = v == -1 ? Camera::kJump : static_cast<double>(v);
    camera->*Limit = {d, d, d};
    camera->*Interval = ms * 0.001;
    return ScriptStatus::Next;
}

// The packed tile's parts: level << 28 | x << 14 | z.
void Unpack(int32_t coord, int32_t& level, int32_t& x, int32_t& z) {
    level = static_cast<int32_t>(static_cast<uint32_t>(coord) >> 28);
    x = (coord >> 14) & 0x3fff;
    z = coord & 0x3fff;
}

ScriptStatus* SetFocusTile(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    CameraSystem* cameras = System();
    if (cameras == nullptr) return ScriptStatus::Next;
    CameraSystem::FocusTile& tile = cameras->focusTile;
    tile = CameraSystem::FocusTile{};
    if (coord != -1) {
        Unpack(coord, tile.level, tile.tileX, tile.tileZ);
        tile.set = true;
    }
    return ScriptStatus::Next;
}

// Only a different tile drops what was kept for the old one.
ScriptStatus* SetReferenceTile(ScriptClient&, ScriptState& state) {
    int32_t coord = 0;
    if (!PopInts(state, coord)) return ScriptErrorStatus();
    CameraSystem* cameras = System();
    if (cameras == nullptr || coord == -1) return ScriptStatus::Next;
    CameraSystem::ReferenceTile& tile = cameras->referenceTile;
    int32_t level = 0, x = 0, z = 0;
    Unpack(coord, level, x, z);
    if (level == tile.level && x == tile.tileX && z == tile.tileZ) return ScriptStatus::Next;
    tile.cached.reset();
    tile.level = level;
    tile.tileX = x;
    tile.tileZ = z;
    return ScriptStatus::Next;
}

// Only the eyes that play paths (kinds 2, 4, 5 and 6) take a refresh.
ScriptStatus* PositionRefresh(ScriptClient&, ScriptState&) {
    const Camera* camera = Plain();
    const int32_t kind = camera && camera->position ? camera->position->kind : -1;
    return kind == 2 || kind == 4 || kind == 5 || kind == 6 ? ScriptStatus::Next : ScriptErrorStatus();
}

ScriptStatus* GetCameraPathCapacity(ScriptClient&, ScriptState& state) {
    int32_t path = 0;
    if (!PopInts(state, path)) return ScriptErrorStatus();
    const CameraSystem* cameras = System();
    return PushInt(state, cameras ? cameras->scriptPaths.Capacity(path) : 0);
}

// A capacity of one point makes no segment, so it is no reset at all.
ScriptStatus* ResetCameraPath(ScriptClient&, ScriptState& state) {
    int32_t path = 0, capacity = 0;
    if (!PopInts(state, path, capacity)) return ScriptErrorStatus();
    CameraSystem* cameras = System();
    if (cameras != nullptr && capacity > 1) cameras->scriptPaths.Reset(path, capacity);
    return ScriptStatus::Next;
}

// The client's camera-view preference is the game settings' camera mode.
ScriptStatus* ApplyDefaultCameraMode(ScriptClient&, ScriptState&) {
    if (CameraSystem* cameras = System()) cameras->ApplyControllerMode(cameras->cameraViewPreference);
    return ScriptStatus::Next;
}

}  // namespace

void InstallCameraCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1215, &FollowActor<false>);
    installer.Install(942, &FollowActor<true>);
    installer.Install(1227, &LookAtActor<false>);
    installer.Install(1035, &LookAtActor<true>);
    installer.Install(828, &EffectAngle);
    installer.Install(185, &BoundBox);
    installer.Install(46, &ManualValue<&ManualPositionController::forward>);
    installer.Install(1214, &ManualValue<&ManualPositionController::sideways>);
    installer.Install(364, &ManualValue<&ManualPositionController::pitchStep>);
    installer.Install(1069, &ManualValue<&ManualPositionController::yawStep>);
    installer.Install(1162, &ManualDirection);
    installer.Install(183, &FovFromFocal);
    installer.Install(841, &FovAngle);
    installer.Install(795, &LookDistance);
    installer.Install(562, &ViewYaw);
    installer.Install(1031, &Angles);
    installer.Install(1082, &SetFactor<&Camera::positionMaxSpeed>);
    installer.Install(1179, &SetFactor<&Camera::lookAtMaxSpeed>);
    installer.Install(1235, &SetLimit<&Camera::positionAccel, &Camera::positionMotionParam>);
    installer.Install(736, &SetLimit<&Camera::lookAtAccel, &Camera::lookAtMotionParam>);
    installer.Install(919, &SetFocusTile);
    installer.Install(1147, &SetReferenceTile);
    installer.Install(993, &PositionRefresh);
    installer.Install(1054, &GetCameraPathCapacity);
    installer.Install(189, &ResetCameraPath);
    installer.Install(451, &ApplyDefaultCameraMode);
    installer.Install(186, &OrbitYaw);
    installer.Install(345, &LookAtRefresh);
    installer.Install(491, &FocusTile);
}

}  // namespace kel
