// Camera tuning commands over the plain camera of the camera system (the
// one cut-scenes drive). Setting a target or a controller marks the camera
// report due, so the server hears of the new view. Without a camera system
// the commands take their arguments and change nothing; the reads answer the
// camera's start values.
#include "commands/camera_tuning_commands.h"

#include <cmath>
#include <limits>
#include <memory>

#include "core/containers/value_type_descriptor.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"
#include "world/actors/camera/camera_system.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;

// The controller kind that the target and look-at option commands test for. Their casts to the
// fixed-point classes are static and check nothing themselves, so a controller must show this kind
// before it is cast.
constexpr int32_t kFixedPoint = 0;
// The script's angle units in one full turn.
constexpr int32_t kTurn = 16384;
// Two pi divided by 16384, so it has to change together with kTurn. An angle of 4096 gives about
// 1.5708, a quarter turn.
constexpr float kRadiansPerUnit = 0.0003834952f;
// Effect ids cycle 1 .. 125, then 0.
constexpr int32_t kLastEffectId = 125;

// Looked up anew on each call and null without a context or a camera system, so callers test the
// result before they use it.
CameraSystem* System() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Cameras() : nullptr;
}
// The camera is a member of the system, so the pointer is null exactly when the system is.
Camera* Plain() {
    CameraSystem* cameras = System();
    return cameras ? &cameras->camera : nullptr;
}
// Only raises a flag; nothing is sent from here.
void MarkReportDue() {
    if (CameraSystem* cameras = System()) cameras->cameraReportDue = true;
}

// Doubles hold each 32-bit integer exactly, so no coordinate is rounded on the way into the
// camera.
Vec3d VectorOf(int32_t x, int32_t y, int32_t z) {
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
}
// -1 is no limit at all: the target is taken at once.
double LimitOf(int32_t v) {
    // Other limits pass through float, which is exact only up to 2^24 in steps of one: 16777217 is
    // stored as 16777216.
    const float f = v == -1 ? std::numeric_limits<float>::infinity() : static_cast<float>(v);
    return static_cast<double>(f);
}

// The member pointer picks the look-at or the position kind at compile time. Without a camera the
// answer is 1, which differs from kFixedPoint, so a script does not take a missing camera for one
// with a fixed point.
template <int32_t Camera::*Field>
ScriptStatus* GetKind(ScriptClient&, ScriptState& state) {
    const Camera* camera = Plain();
    return PushInt(state, camera ? camera->*Field : 1);
}

// A missing camera counts as enabled. The null test stands first, so the field is read only on a
// real camera.
ScriptStatus* IsCameraEnabled(ScriptClient&, ScriptState& state) {
    const Camera* camera = Plain();
    return PushInt(state, !camera || camera->enabled ? 1 : 0);
}

// The camera keeps the speed limit where the step reads it first (an x of
// infinity jumps) and the acceleration beside it.
template <Vec3d Camera::*Field>
ScriptStatus* SetAcceleration(ScriptClient&, ScriptState& state) {
    // The fourth argument has no effect, but it still has to be taken, or it would stay behind for
    // the next command to pop.
    int32_t x = 0, y = 0, z = 0, ignored = 0;
    if (!PopInts(state, x, y, z, ignored)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) camera->*Field = VectorOf(x, y, z);
    return ScriptStatus::Next;
}

// Each axis is limited on its own. With x = -1, y = 200, z = 200 and ms = 500, the limit becomes
// (infinity, 200, 200) and the interval 0.5.
template <Vec3d Camera::*Limit, double Camera::*Interval>
ScriptStatus* SetSpeedLimit(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, z = 0, ms = 0;
    if (!PopInts(state, x, y, z, ms)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) {
        camera->*Limit = {LimitOf(x), LimitOf(y), LimitOf(z)};
        camera->*Interval = ms * 0.001;
    }
    return ScriptStatus::Next;
}

// Writes the same member as the last argument of SetSpeedLimit, so whichever command runs later
// decides the interval. The limits themselves stay as they were.
template <double Camera::*Interval>
ScriptStatus* SetInterval(ScriptClient&, ScriptState& state) {
    int32_t ms = 0;
    if (!PopInts(state, ms)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) camera->*Interval = ms * 0.001;
    return ScriptStatus::Next;
}

ScriptStatus* SetCameraMovementModel(ScriptClient&, ScriptState& state) {
    int32_t model = 0;
    if (!PopInts(state, model)) return ScriptErrorStatus();
    Camera* camera = Plain();
    // Only 0, 1 and 2 are accepted. Another number leaves the current model in place, and the
    // script goes on without an error.
    if (camera && model >= 0 && model <= 2) camera->motionStyle = model;
    return ScriptStatus::Next;
}

// The two flags are fixed per opcode and tested independently, not as alternatives, so the
// instance with both set gives the two springs the same vector and value. The damping comes in
// thousandths: 250 is stored as 0.25.
template <bool LookAt, bool Position>
ScriptStatus* SetSpring(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, z = 0, damping = 0;
    if (!PopInts(state, x, y, z, damping)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr) return ScriptStatus::Next;
    if (LookAt) {
        camera->lookAtSpring = VectorOf(x, y, z);
        camera->lookAtSpringValue = damping * 0.001;
    }
    if (Position) {
        camera->positionSpring = VectorOf(x, y, z);
        camera->positionSpringValue = damping * 0.001;
    }
    return ScriptStatus::Next;
}

ScriptStatus* SetCameraDistanceScaling(ScriptClient&, ScriptState& state) {
    int32_t reference = 0, factor = 0;
    if (!PopInts(state, reference, factor)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) {
        // The reference is stored as given, while the factor comes in thousandths: 1500 becomes a
        // scale of 1.5.
        camera->distanceScale = reference;
        camera->speedScale = factor * 0.001;
    }
    return ScriptStatus::Next;
}

// The one place that ties the script's three distances to the camera's members, used by both the
// reset and the set command. The argument order matters, as all three are plain integers and a
// swap would still compile.
void SetDistances(Camera& camera, int32_t snap, int32_t settle, int32_t stop) {
    camera.maxDistance = snap;
    camera.minDistance = settle;
    camera.springParam = stop;
}

// Takes no arguments; the three numbers are the defaults a script returns to after
// SetCameraDistances.
ScriptStatus* ResetCameraDistances(ScriptClient&, ScriptState&) {
    if (Camera* camera = Plain()) SetDistances(*camera, 5120, 10, 1);
    return ScriptStatus::Next;
}

ScriptStatus* SetCameraDistances(ScriptClient&, ScriptState& state) {
    int32_t snap = 0, settle = 0, stop = 0;
    if (!PopInts(state, snap, settle, stop)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) SetDistances(*camera, snap, settle, stop);
    return ScriptStatus::Next;
}

ScriptStatus* SetCameraBaseDistance(ScriptClient&, ScriptState& state) {
    int32_t d = 0, ignored = 0;
    if (!PopInts(state, d, ignored)) return ScriptErrorStatus();
    // Goes through the camera's own setter instead of a field; the second argument is popped and
    // dropped.
    if (Camera* camera = Plain()) camera->SetDistanceSetting(d);
    return ScriptStatus::Next;
}

ScriptStatus* SetFixedLookAtOption(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    Camera* camera = Plain();
    // The tests run from left to right, so the pointer is checked before the kind is read, and the
    // kind before the cast below. If one fails, the option is dropped and not kept for a
    // controller set later.
    if (camera && camera->enabled && camera->lookAt && camera->lookAt->kind == kFixedPoint)
        static_cast<FixedPointLookAtController&>(*camera->lookAt).keepAboveGround = v == 1;
    return ScriptStatus::Next;
}

ScriptStatus* SetCameraGroundClamp(ScriptClient&, ScriptState& state) {
    int32_t option = 0, keep = 0;
    if (!PopInts(state, option, keep)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) {
        // Both flags are written on each call, and only 1 switches one on. A script that wants to
        // change one has to pass the other's present value too.
        camera->groundClearance = keep == 1;
        camera->clampToLevel = option == 1;
    }
    return ScriptStatus::Next;
}

// The popped position; false when the top value is not one.
bool PopPosition(ScriptState& state, AnyValuePosition& out) {
    const ScriptValue* v = PopValues(state, 1);
    // The type is tested before the value is read as a position. By then it is already off the
    // stack, and on failure out keeps what it held.
    if (v == nullptr || v->TypeNumber() != AnyValueTypeIdPosition()) return false;
    out = v->AsPosition();
    return true;
}

// Gives a fixed-point controller a new target. A level of -1 marks a controller without a target
// yet: it is put on the point at once, with no velocity. With a level already set, only the target
// changes, and current and velocity carry on from where they are.
template <typename Controller>
void AimAt(Controller& c, const AnyValuePosition& p, bool secondPoint) {
    c.active = true;
    c.target = {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
    // This has to read the old level, so the assignment of the new one stays last.
    if (c.level == -1) {
        c.current = c.target;
        c.velocity = {};
        // Compiled only for controllers that have a start member, so one template serves both
        // fixed-point classes.
        if constexpr (requires { c.start; })
            if (secondPoint) c.start = c.target;
    }
    c.level = p.level;
}

ScriptStatus* SetCameraLookAtTarget(ScriptClient&, ScriptState& state) {
    AnyValuePosition p{};
    if (!PopPosition(state, p)) return ScriptErrorStatus();
    Camera* camera = Plain();
    // With another look-at kind the position is popped and ignored, and no report is marked due.
    if (camera == nullptr || camera->lookAtKind != kFixedPoint) return ScriptStatus::Next;
    if (camera->enabled && camera->lookAt && camera->lookAt->kind == kFixedPoint)
        AimAt(static_cast<FixedPointLookAtController&>(*camera->lookAt), p, false);
    MarkReportDue();
    return ScriptStatus::Next;
}

ScriptStatus* SetCameraPositionTarget(ScriptClient&, ScriptState& state) {
    AnyValuePosition p{};
    if (!PopPosition(state, p)) return ScriptErrorStatus();
    Camera* camera = Plain();
    if (camera == nullptr || camera->positionKind != kFixedPoint) return ScriptStatus::Next;
    // The camera's kind and the controller object are checked separately, since the object may be
    // absent or of another kind. Passing true lets a first target also set the controller's start,
    // where it has one.
    if (camera->enabled && camera->position && camera->position->kind == kFixedPoint)
        AimAt(static_cast<FixedPointPositionController&>(*camera->position), p, true);
    MarkReportDue();
    return ScriptStatus::Next;
}

ScriptStatus* GetCameraLookAtTarget(ScriptClient&, ScriptState& state) {
    // The answer when there is no fixed look-at point: level -1 at the origin.
    AnyValuePosition p{-1, 0.0f, 0.0f, 0.0f};
    const Camera* camera = Plain();
    LevelPosition at;
    // The call that fills the position comes last in the condition, so its output is read only
    // after it has reported success.
    if (camera && camera->lookAtKind == kFixedPoint && camera->GetLookAtLevelPosition(at))
        p = {at.level, at.x, at.y, at.z};
    ScriptValue value;
    value.AssignPosition(p);
    value.SetDescriptor(&ValueTypeDescriptor::Position());
    return state.valueStack.Push(std::move(value)) ? ScriptStatus::Next : ScriptErrorStatus();
}

ScriptStatus* RemoveCameraEffect(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) {
        auto& entries = camera->effects.entries;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->key == id) {
                // The iterator is no longer valid after the erase, so the loop has to end here. An
                // id that is not in the list changes nothing.
                entries.erase(it);
                break;
            }
    }
    return ScriptStatus::Next;
}

// Rolls and oscillations draw from this one counter, so their ids differ until the cycle wraps:
// 124, 125, 0, 1. After 126 ids a number comes round again, even if its first effect is still in
// place. Ids in the cycle are not negative, which leaves -1 free as the failure answer.
int32_t NextEffectId(ComponentCommandContext& context) {
    int32_t& counter = context.cameraEffectCounter;
    counter = counter == kLastEffectId ? 0 : counter + 1;
    return counter;
}

// 16,384ths of a turn into -8191 .. 8192, then radians.
float SignedTurnRadians(int32_t angle) {
    // The remainder keeps the sign of the angle, so a negative one is first lifted by a turn. For
    // -4096 that gives 12288, which is over half a turn and folds back to -4096, about -1.5708.
    // Exactly 8192 is not folded and stays positive.
    int32_t r = angle % kTurn;
    if (r < 0) r += kTurn;
    if (r > kTurn / 2) r -= kTurn;
    return static_cast<float>(r) * kRadiansPerUnit;
}
// Same wrap without the fold, giving 0 up to just under a full turn: -4096 becomes 12288, about
// 4.712.
float TurnRadians(int32_t angle) {
    int32_t r = angle % kTurn;
    if (r < 0) r += kTurn;
    return static_cast<float>(r) * kRadiansPerUnit;
}

ScriptStatus* AddCameraRoll(ScriptClient&, ScriptState& state) {
    int32_t angle = 0;
    if (!PopInts(state, angle)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    Camera* camera = Plain();
    // Tested before an id is drawn, so a failed call does not use one up.
    if (context == nullptr || camera == nullptr) return PushInt(state, -1);
    const int32_t id = NextEffectId(*context);
    auto roll = std::make_shared<CameraRoll>(id);
    roll->angle = SignedTurnRadians(angle);
    // The list key is the id the script receives, and RemoveCameraEffect searches by that key.
    camera->effects.Insert({id, roll});
    return PushInt(state, id);
}

ScriptStatus* AddCameraOscillation(ScriptClient&, ScriptState& state) {
    int32_t axis = 0, amplitude = 0, speed = 0;
    if (!PopInts(state, axis, amplitude, speed)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    Camera* camera = Plain();
    if (context == nullptr || camera == nullptr) return PushInt(state, -1);
    const int32_t id = NextEffectId(*context);
    auto wave = std::make_shared<CameraOscillator>(id);
    wave->type = axis;
    // Types 3 to 5 take the amplitude as an angle, the others as a plain number: 4096 is stored as
    // about 1.571 for type 4, but as 4096 for type 1.
    wave->amplitude = axis >= 3 && axis <= 5 ? TurnRadians(amplitude) : static_cast<float>(amplitude);
    wave->speed = static_cast<float>(speed) * 0.001f;
    camera->effects.Insert({id, wave});
    return PushInt(state, id);
}

template <bool LookAt>
ScriptStatus* SetController(ScriptClient&, ScriptState& state) {
    int32_t kind = 0;
    if (!PopInts(state, kind)) return ScriptErrorStatus();
    if (Camera* camera = Plain()) {
        if (LookAt)
            camera->SetLookAtController(kind, false);
        else
            camera->SetPositionController(kind, false);
    }
    // Stands outside the camera test because MarkReportDue makes its own check for a missing
    // system.
    MarkReportDue();
    return ScriptStatus::Next;
}

ScriptStatus* ApplyCameraControllerMode(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    // Acts on the camera system as a whole, not on the plain camera alone. Only 1 counts as true.
    if (CameraSystem* cameras = System()) cameras->ApplyControllerMode(v == 1);
    return ScriptStatus::Next;
}

ScriptStatus* IsGameCameraReady(ScriptClient&, ScriptState& state) {
    CameraSystem* cameras = System();
    // Asks the system's gameCamera, not the plain camera that the other commands here change.
    return PushInt(state, cameras && cameras->gameCamera.ControllersReady() ? 1 : 0);
}

}  // namespace

void InstallCameraTuningCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(735, &GetKind<&Camera::lookAtKind>);
    installer.Install(1141, &GetKind<&Camera::positionKind>);
    installer.Install(790, &IsCameraEnabled);
    // Go by these pairs and not by the member names: the acceleration commands write the MaxSpeed
    // members, and the limit commands 191 and 950 write the Accel members.
    installer.Install(1075, &SetAcceleration<&Camera::lookAtMaxSpeed>);
    installer.Install(1078, &SetAcceleration<&Camera::positionMaxSpeed>);
    installer.Install(191, &SetSpeedLimit<&Camera::lookAtAccel, &Camera::lookAtMotionParam>);
    installer.Install(950, &SetSpeedLimit<&Camera::positionAccel, &Camera::positionMotionParam>);
    installer.Install(293, &SetInterval<&Camera::lookAtMotionParam>);
    installer.Install(259, &SetInterval<&Camera::positionMotionParam>);
    installer.Install(927, &SetCameraMovementModel);
    // The flags are look-at first, then position: 1134 sets the look-at spring, 1394 the position
    // spring and 249 both.
    installer.Install(1134, &SetSpring<true, false>);
    installer.Install(1394, &SetSpring<false, true>);
    installer.Install(249, &SetSpring<true, true>);
    installer.Install(40, &SetCameraDistanceScaling);
    installer.Install(373, &ResetCameraDistances);
    installer.Install(1307, &SetCameraDistances);
    installer.Install(1025, &SetCameraBaseDistance);
    installer.Install(967, &SetFixedLookAtOption);
    installer.Install(679, &SetCameraGroundClamp);
    installer.Install(253, &SetCameraLookAtTarget);
    installer.Install(1158, &SetCameraPositionTarget);
    installer.Install(1414, &GetCameraLookAtTarget);
    installer.Install(740, &RemoveCameraEffect);
    installer.Install(1305, &AddCameraRoll);
    installer.Install(1246, &AddCameraOscillation);
    installer.Install(493, &SetController<true>);
    installer.Install(485, &SetController<false>);
    installer.Install(910, &ApplyCameraControllerMode);
    installer.Install(1133, &IsGameCameraReady);
}

}  // namespace kel
