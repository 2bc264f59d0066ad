/*
 * Keeps a view made of two exchangeable controllers, one for the position point and one for the
 * look-at point, and turns them into a view matrix. Update moves the position first and the
 * look-at point second, by a motion step, along a path or through a timed blend; BuildView then
 * reads the resulting points and lays the effects over the matrix. GameCamera adds a mode that
 * decides how the points move: following an actor (1, 4, 5), going to fixed points (2) or running
 * paths (3). A blend has to start before the controllers are exchanged, because it samples the old
 * points.
 */
#include "world/actors/camera/camera.h"

#include <algorithm>
#include <cmath>

#include "gl/frame_step.h"
#include "world/actors/camera/camera_view.h"
#include "world/scene/terrain/map_square_grid.h"

namespace kel {

namespace {

// The time stored in the frame clock, so blend starts and orientation changes are stamped on the
// same clock that Update measures them with.
uint64_t Now() {
    return FrameClock::Instance().currentMs;
}

// The kind tag is what makes the cast valid; a missing controller or one of another kind gives
// null, which callers have to test.
EntityLookAtController* EntityLookAt(const std::shared_ptr<LookAtController>& c) {
    return c && c->kind == 1 ? static_cast<EntityLookAtController*>(c.get()) : nullptr;
}
EntityFollowPositionController* EntityFollow(const std::shared_ptr<PositionController>& c) {
    return c && c->kind == 1 ? static_cast<EntityFollowPositionController*>(c.get()) : nullptr;
}
// These kinds are moved by their own Update from a speed and an acceleration; the others hand out
// a current point and a target to be stepped.
bool IsPathPosition(int32_t kind) {
    return kind == 2 || kind == 4 || kind == 5 || kind == 6;
}

}  // namespace

Camera::Camera(ActorResolver resolver) : actorResolver(std::move(resolver)) {}

bool Camera::ControllersReady() const {
    return position && position->IsActive() && lookAt && lookAt->IsActive();
}

// Values below 1, zero and negatives included, fall back to 460. The dirty flag is raised even
// when the value stays the same.
void Camera::SetDistanceSetting(int32_t value) {
    distanceSetting = value < 1 ? 460.0 : value;
    farDirty = true;
}

// A disabled camera refuses the change unless it is forced. The old controller is released here
// unless someone else holds it, so raw pointers to it must be looked up again afterwards.
void Camera::SetPositionController(int32_t kind, bool force) {
    if (!enabled && !force) return;
    positionKind = kind;
    if (auto c = MakePositionController(kind)) position = std::move(c);
}

// Kind and controller change together: when none can be made for the kind, both keep their old
// values.
void Camera::SetLookAtController(int32_t kind, bool force) {
    if (!enabled && !force) return;
    auto c = MakeLookAtController(kind);
    if (!c) return;
    lookAt = std::move(c);
    lookAtKind = kind;
}

// The controllers hold their actor weakly but also keep its kind and table index, so the actor can
// be looked up again from those. An index of -1 names no actor and is left alone.
void Camera::RebindActors() {
    if (!actorResolver) return;
    if (auto* p = EntityFollow(position); p && positionKind == 1 && p->ref.index != -1) {
        p->ref.entity = actorResolver(p->ref.kind == 1, p->ref.index);
    }
    if (auto* l = EntityLookAt(lookAt); l && lookAtKind == 1 && l->ref.index != -1) {
        l->ref.entity = actorResolver(l->ref.kind == 1, l->ref.index);
    }
}

void Camera::Update(const MapSquareGrid* grid, int32_t viewportHeight, int32_t viewportWidth,
                    float frameSeconds) {
    const uint64_t now = Now();
    Quatd rotation;
    // With a controller missing or inactive, or with position kind 3, the rotation keeps its
    // default value and the steps below work with that.
    if (ControllersReady() && positionKind != 3) {
        Vec3d eye{}, target{};
        position->GetPosition(eye);
        lookAt->GetLookAtPoint(target, now);
        const Vec3d c = Cross(eye, target);
        const double w = std::sqrt(std::sqrt(Dot(eye, eye) * Dot(target, target))) + Dot(eye, target);
        rotation = Normalised(Quatd{c.x, c.y, c.z, w});
    }
    if (position) UpdatePosition(now, rotation, frameSeconds);
    if (lookAt) {
        // The ground check comes before the look-at step, so the step already works from the
        // raised target or the tilted orientation.
        if (grid != nullptr && groundClearance && lookAt->IsActive()) KeepLookAtAboveGround(now, *grid);
        UpdateLookAt(now, grid, rotation, viewportHeight, viewportWidth, frameSeconds);
    }
    for (auto& e : effects.entries) e.effect->Update(frameSeconds);
}

// A fixed look-at point is lifted over the ground; one that follows an actor has its orientation
// tilted instead. Other kinds are left as they are.
void Camera::KeepLookAtAboveGround(uint64_t now, const MapSquareGrid& grid) {
    if (lookAt->kind == 0) {
        auto& c = static_cast<FixedPointLookAtController&>(*lookAt);
        if (!c.keepAboveGround) return;
        // A tile is 512 units wide, so the shift by 9 turns a world coordinate into a tile: 1300
        // lies on tile 2.
        const int32_t x = static_cast<int32_t>(c.target.x), z = static_cast<int32_t>(c.target.z);
        int32_t lvl = c.level < 0 ? 0 : c.level;
        // On a bridge tile the ground to clear is that of the level above.
        if (grid.IsBridgeTile(x >> 9, z >> 9)) ++lvl;
        int32_t h = 0;
        // While the ground is still loading the target stays where it is, and the next Update
        // tries again.
        if (grid.GetGroundHeight(h, lvl, x, z, clampToLevel, 0) == LoadStatus::kNotYet) return;
        // The target is kept at least 512 units over the ground: with ground at 300, a target at
        // 500 is raised to 812.
        const double floor = h + 512;
        if (c.target.y < floor) c.target.y = floor;
        return;
    }
    auto* c = EntityLookAt(lookAt);
    if (c == nullptr) return;
    // The actor may be gone while the controller still refers to it; the lock keeps it alive for
    // the rest of this method.
    const ActorHandle actor = c->ref.entity.lock();
    if (!actor) return;
    c->level = ActorRenderLevel(*actor);
    // The bridge is looked at only when the actor is drawn on its own level and a level above
    // exists; an actor already drawn on another level must not be raised twice.
    const bool checkBridge = c->level < 3 && c->level == actor->level;
    int32_t clearance = 0;
    // A clearance of 0 or less means there is nothing to correct, so the orientation stays
    // untouched.
    if (!c->GroundClearance(clearance, grid, clampToLevel, checkBridge) || clearance <= 0) return;
    // Tilt until the eye clears the ground: ten halvings of the pitch.
    const Vec3d forward = Rotate({0, 0, 1}, c->orientation.end);
    double low = Dot(forward, Normalised(Vec3d{forward.x, 0, forward.z}));
    double high = 1.570796327;
    for (int step = 0; step < 10; ++step) {
        const double mid = (low + high) / 2;
        double angle = mid - low;
        if (clearance > 0) angle = -angle;
        c->orientation.Set(Normalised(c->orientation.end * AxisAngle({1, 0, 0}, angle)), now);
        // The clearance is measured again after each tilt, since its sign decides the direction of
        // the next one. If the ground can no longer be read, the search stops with the tilt
        // reached so far.
        if (!c->GroundClearance(clearance, grid, clampToLevel, checkBridge)) break;
        if (clearance > 0)
            low = mid;
        else
            high -= mid - low;
    }
}

// Moves a point towards its target under limits of acceleration and speed. The limits apply along
// the axes of the given rotation, so distance and velocity are turned into that frame and the
// result is turned back.
void Camera::VelocityStep(Vec3d& current, const Vec3d& target, Vec3d& velocity, const Quatd& rotation,
                          const Vec3d& accel, const Vec3d& maxSpeed, float seconds) const {
    if (current == target) return;
    const Vec3d delta = Rotate(target - current, rotation);
    const double d = Length(delta);
    // Three cases jump straight to the target: the jump marker as acceleration, a distance over
    // the maximum, and one under the minimum. Clearing the velocity keeps the old motion from
    // carrying on after the jump.
    if (accel.x == kJump || (maxDistance > 0 && d > maxDistance) || d < minDistance) {
        current = target;
        velocity = {0, 0, 0};
        return;
    }
    Vec3d a = accel;
    // The acceleration grows with the distance: 1024 units away, with a distance scale of 512 and
    // a speed scale of 1, it is doubled. A scale of 0 turns this off and avoids the division.
    if (distanceScale > 0) a = a * (d / distanceScale * speedScale);
    const Vec3d local = Rotate(velocity, rotation);
    const Vec3d next = Rotate(StepVelocity(local, a, maxSpeed, delta, seconds), Conjugate(rotation));
    // Only 80 percent of the change in velocity is taken in one step: from 0 towards 100 gives 80.
    velocity = velocity + (next - velocity) * 0.8;
    current = current + velocity * seconds;
}

void Camera::StepPoint(Vec3d& current, const Vec3d& target, Vec3d& velocity, const Quatd& rotation,
                       const Vec3d& accel, const Vec3d& maxSpeed, const Vec3d& spring, double springValue,
                       float seconds) const {
    // The style picks one of three motion models. Any other value leaves the point where it is.
    switch (motionStyle) {
        case 0:
            SpringStepBlend(current, target, velocity, accel, maxSpeed, maxDistance, seconds, minDistance);
            break;
        case 1:
            VelocityStep(current, target, velocity, rotation, accel, maxSpeed, seconds);
            break;
        case 2:
            SpringStepLocal(current, rotation, target, velocity, spring, maxDistance, seconds, springValue,
                            springParam);
            break;
        default:
            break;
    }
}

// Gives the weight of the new point, easing out with a cube, and returns whether the blend still
// runs. Halfway, at 1000 of 2000 ms, f is 0.5 and the weight already 0.875.
bool Camera::BlendWeight(uint64_t now, uint64_t start, int32_t ms, double& w) const {
    const uint64_t elapsed = now - start;
    // A start later than now makes the unsigned difference huge, so it ends the blend at once, as
    // does a length of 0 or less.
    if (ms <= 0 || elapsed >= static_cast<uint64_t>(ms)) {
        w = 1;
        return false;
    }
    const double f = static_cast<double>(ms - static_cast<int64_t>(elapsed)) / ms;
    w = 1 - f * f * f;
    return true;
}

// Records both points as the present controllers give them, so it has to run before a controller
// is replaced. Without two active controllers no blend starts and the change of view is immediate.
// Running effects are dropped when it does start.
void Camera::StartBlend(uint64_t now) {
    if (!ControllersReady()) return;
    lookAt->GetLookAtPoint(lookAtBlendFrom, now);
    position->GetPosition(positionBlendFrom);
    positionBlendStart = lookAtBlendStart = now;
    blending = true;
    positionBlendMs = lookAtBlendMs = 2000;
    effects.Clear();
}

void Camera::UpdatePosition(uint64_t now, const Quatd& rotation, float seconds) {
    if (IsPathPosition(positionKind)) {
        position->Update(positionMaxSpeed, positionAccel, seconds);
        return;
    }
    PositionMotion m;
    if (!position->GetMotionState(m)) return;
    if (!blending) {
        StepPoint(*m.current, *m.target, *m.velocity, rotation, positionAccel, positionMaxSpeed,
                  positionSpring, positionSpringValue, seconds);
        return;
    }
    // The blend carries the eye from where it was to where the controller
    // puts it, easing out.
    *m.current = *m.target;
    *m.velocity = {0, 0, 0};
    // The goal is read after the current point was put on the target, so it is where the
    // controller ends up. The current point is then shifted by the gap between the blended point
    // and that goal.
    Vec3d goal{};
    position->GetPosition(goal);
    double w = 1;
    const bool running = BlendWeight(now, positionBlendStart, positionBlendMs, w);
    const Vec3d point = positionBlendFrom + (goal - positionBlendFrom) * w;
    *m.current = *m.current + (point - goal);
    // One flag serves both points. Position and look-at blends share their start and length, so
    // the look-at point may take its normal step already in the frame where this one ends.
    if (!running) {
        positionBlendFrom = lookAtBlendFrom = {};
        blending = false;
    }
}

void Camera::UpdateLookAt(uint64_t now, const MapSquareGrid*, const Quatd& rotation, int32_t, int32_t,
                          float seconds) {
    // A path-driven controller moves itself, so neither the motion styles nor a running blend
    // touch it.
    if (lookAt->IsPathDriven()) {
        lookAt->Update(lookAtMaxSpeed, lookAtAccel, seconds);
        return;
    }
    LookAtMotion m;
    if (!lookAt->GetMotionState(m, lookAtMotionParam)) return;
    if (!blending) {
        StepPoint(*m.current, *m.target, *m.velocity, rotation, lookAtAccel, lookAtMaxSpeed, lookAtSpring,
                  lookAtSpringValue, seconds);
        return;
    }
    *m.current = *m.target;
    *m.velocity = {0, 0, 0};
    // The same shift as for the position: from 0 to a goal of 1000, a weight of 0.875 puts the
    // look-at point at 875.
    Vec3d goal{};
    lookAt->GetLookAtPoint(goal, now);
    double w = 1;
    const bool running = BlendWeight(now, lookAtBlendStart, lookAtBlendMs, w);
    const Vec3d point = lookAtBlendFrom + (goal - lookAtBlendFrom) * w;
    *m.current = *m.current + (point - goal);
    if (!running) {
        positionBlendFrom = lookAtBlendFrom = {};
        blending = false;
    }
}

// The guarded way to the matrix: it fails unless both controllers are active, while
// BuildViewMatrix itself builds something in every state and returns true.
bool Camera::BuildView(ViewMatrix& out) {
    return ControllersReady() && BuildViewMatrix(out);
}

bool Camera::BuildViewMatrix(ViewMatrix& out) {
    const uint64_t now = Now();
    out = ViewMatrix{};
    // Both the recorded kind and the controller's own kind are tested, since the cast below
    // depends on the object that is really there.
    if (positionKind == 3 && position && position->kind == 3 && lookAt) {
        auto& manual = static_cast<ManualPositionController&>(*position);
        // The manual controller is given the present look-at point before it steps, so its target
        // is worked out from there.
        manual.current = lookAt->GetCurrent();
        if (manual.Step() && lookAt->kind == 0) {
            auto& fixed = static_cast<FixedPointLookAtController&>(*lookAt);
            fixed.active = true;
            fixed.target = {static_cast<float>(manual.target.x), static_cast<float>(manual.target.y),
                            static_cast<float>(manual.target.z)};
            // Level -1 marks a point that was never placed. It starts on its target without
            // velocity, so it does not travel in from its initial value.
            if (fixed.level == -1) {
                fixed.current = fixed.target;
                fixed.velocity = {0, 0, 0};
            }
        }
        // Rotation of the orientation, the eye in the translation row; inverted.
        const Quatd q{manual.orientation[0], manual.orientation[1], manual.orientation[2],
                      manual.orientation[3]};
        const Vec3d axes[3] = {Rotate({1, 0, 0}, q), Rotate({0, 1, 0}, q), Rotate({0, 0, 1}, q)};
        const Vec3d eye = lookAt->GetCurrent();
        for (int r = 0; r < 3; ++r) {
            out.m[r * 4 + 0] = static_cast<float>(axes[r].x);
            out.m[r * 4 + 1] = static_cast<float>(axes[r].y);
            out.m[r * 4 + 2] = static_cast<float>(axes[r].z);
        }
        // The inverse of a rotation and translation: transpose, then -eye.
        ViewMatrix inv;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) inv.m[r * 4 + c] = out.m[c * 4 + r];
        for (int c = 0; c < 3; ++c)
            inv.m[12 + c] = static_cast<float>(
                -(eye.x * inv.m[0 * 4 + c] + eye.y * inv.m[1 * 4 + c] + eye.z * inv.m[2 * 4 + c]));
        out = inv;
    } else {
        const double roll = lookAt ? lookAt->GetPathValue() : 0;
        Vec3d back{};
        GetViewDirection(back);
        Vec3d up = Rotate({0, 1, 0}, AxisAngle(back, -roll));
        // Looking straight up or down, the up vector lies along the view axis and the cross
        // product below would be zero; the z axis takes its place.
        if (std::fabs(Dot(back, up)) == 1) up = {0, 0, 1};
        Vec3d t{}, p{};
        if (lookAt) lookAt->GetLookAtPoint(t, now);
        if (position) position->GetPosition(p);
        // Coinciding points give no direction to normalise, so the matrix is zero except for its
        // last element.
        if (p == t) {
            for (float& v : out.m) v = 0;
            out.m[15] = 1;
        } else {
            // The view stands at the look-at point and faces the position
            // point: its third axis runs from one to the other, and right is
            // up x that axis, so that what lies to the viewer's left in the
            // world (as the minimap shows it) is drawn on the left.
            const Vec3d z = Normalised(p - t);
            const Vec3d x = Normalised(Cross(up, z));
            const Vec3d y = Normalised(Cross(z, x));
            const Vec3d axes[3] = {x, y, z};
            for (int c = 0; c < 3; ++c) {
                out.m[0 * 4 + c] = static_cast<float>(axes[c].x);
                out.m[1 * 4 + c] = static_cast<float>(axes[c].y);
                out.m[2 * 4 + c] = static_cast<float>(axes[c].z);
                out.m[12 + c] = static_cast<float>(-Dot(t, axes[c]));
            }
            out.m[3] = out.m[7] = out.m[11] = 0;
            out.m[15] = 1;
        }
    }
    // The effects come last and change the finished matrix, so they never feed back into the
    // controllers' points.
    for (auto& e : effects.entries) e.effect->Apply(out);
    return true;
}

// A unit vector from the look-at point to the position point. It is zero when a controller is not
// ready, with false returned.
bool Camera::GetViewDirection(Vec3d& out) const {
    out = {};
    if (!ControllersReady()) return false;
    Vec3d eye{}, target{};
    position->GetPosition(eye);
    lookAt->GetLookAtPoint(target, Now());
    out = Normalised(eye - target);
    return true;
}

double Camera::GetYaw() const {
    if (!ControllersReady()) return 0;
    const double y = lookAt->GetYaw();
    // Negative angles are moved up by a full turn, so -90 degrees comes back as 270.
    return y < 0 ? y + 2 * kPi : y;
}

bool Camera::GetLookAtPoint(Vec3d& out) const {
    if (!lookAt || !lookAt->IsActive()) return false;
    lookAt->GetLookAtPoint(out, Now());
    return true;
}

bool Camera::GetLookAtFocus(Vec3d& out) const {
    if (!lookAt || !lookAt->IsActive()) return false;
    lookAt->GetFocus(out);
    return true;
}

bool Camera::GetPosition(Vec3d& out) const {
    if (!position || !position->IsActive()) return false;
    position->GetPosition(out);
    return true;
}

bool Camera::GetLookAtCurrent(Vec3d& out) const {
    if (!lookAt || !lookAt->IsActive()) return false;
    out = lookAt->GetCurrent();
    return true;
}

bool Camera::GetPositionCurrent(Vec3d& out) const {
    if (!position || !position->IsActive()) return false;
    out = position->PositionRef();
    return true;
}

Quatd Camera::GetLookAtOrientation() const {
    const auto* c = EntityLookAt(lookAt);
    return c && c->IsActive() ? c->orientation.end : Quatd{};
}

// Converting the orientation back to whole angles can miss the angles that were set by a unit or
// so. While a hold is on and both are within 2, the set values are returned: held 1024, read 1023,
// gives 1024.
bool Camera::GetLookAtAngles(Quatd& orientation, CameraAngles& angles) {
    auto* c = EntityLookAt(lookAt);
    if (c == nullptr || !c->IsActive()) {
        orientation = {};
        return false;
    }
    orientation = c->orientation.end;
    angles = OrientationToAngles(orientation);
    if (c->held) {
        if (std::abs(angles.pitch - c->heldPitch) <= 2 && std::abs(angles.yaw - c->heldYaw) <= 2)
            angles = {c->heldPitch, c->heldYaw};
        else
            c->held = false;
    }
    return true;
}

// Does nothing unless the camera is enabled, both controllers are active and the look-at point
// follows an actor. The angles kept here are the ones GetLookAtAngles hands back while the hold
// lasts.
void Camera::SetLookAtOrientation(const Quatd& q, int32_t heldPitch, int32_t heldYaw) {
    auto* c = EntityLookAt(lookAt);
    if (!ControllersReady() || !enabled || lookAtKind != 1 || c == nullptr) return;
    c->orientation.Set(q, Now());
    c->heldPitch = heldPitch;
    c->heldYaw = heldYaw;
    c->held = true;
}

bool Camera::ClampsTurns() const {
    const auto* c = EntityLookAt(lookAt);
    return lookAtKind == 1 && c != nullptr && c->pitchLimit;
}

bool Camera::GetLookAtLevelPosition(LevelPosition& out) const {
    if (!lookAt || !lookAt->IsActive()) return false;
    lookAt->GetLevelPosition(out, Now());
    return true;
}

bool Camera::GetPositionLevelPosition(LevelPosition& out) const {
    if (!position || !position->IsActive()) return false;
    position->GetLevelPosition(out);
    return true;
}

bool Camera::IsLookAtHeld() const {
    const auto* c = EntityLookAt(lookAt);
    return lookAtKind == 1 && c != nullptr && c->held;
}

GameCamera::GameCamera(ActorResolver resolver) : Camera(std::move(resolver)) {
    positionMotionParam = 1.0;
    lookAtMotionParam = 1.0;
    defaultLookAtOrientation = OrientationFromPitchYaw(1024, 8192);
}

void GameCamera::AddShake(int32_t type, int32_t amplitude, int32_t speed, int32_t phase, int32_t jitter) {
    effects.Insert({type, std::make_shared<CameraShake>(type, amplitude, speed, phase, jitter)});
}

// The height goes into both default offsets. A follow controller in use keeps its own offset for
// the position, while UpdateLookAt reads the look-at default again in each following frame.
void GameCamera::SetFollowHeight(int32_t value) {
    followHeight = value;
    defaultFollowOffset = {0, static_cast<double>(value), 0};
    defaultLookAtOffset = {0, static_cast<double>(value), static_cast<double>(followBack)};
}

void GameCamera::SetFollowBack(int32_t value) {
    followBack = value;
    defaultLookAtOffset = {0, static_cast<double>(followHeight), static_cast<double>(value)};
}

// A first value of 0 switches the limits off, stored as -1 in all four. From their use in
// SetViewportSize, the first two are vertical views for wide and narrow windows, the last two the
// least and greatest horizontal view.
void GameCamera::SetFovLimits(float a, float b, float c, float d) {
    if (a == 0.0f) {
        for (float& v : fovLimits) v = -1.0f;
        return;
    }
    fovLimits[0] = a;
    fovLimits[1] = b;
    fovLimits[2] = c;
    fovLimits[3] = d;
}

void GameCamera::SetViewportSize(int32_t height, int32_t width) {
    viewWidth = width;
    viewHeight = height;
    const float h = static_cast<float>(height), w = static_cast<float>(width);
    // The vertical view runs from its small-window value at 334 pixels to its large-window value
    // at 434: a height of 384 lies halfway. Outside that range it stays at the nearer end.
    const float t = std::clamp(h - 334.0f, 0.0f, 100.0f);
    float vertical = fovAtSmall + (fovAtLarge - fovAtSmall) * 0.01f * t;
    float horizontal = h > 0 ? vertical * w / h : vertical;
    if (fovLimits[0] != -1.0f && w > 0) {
        if (fovLimits[2] > horizontal) {
            horizontal = fovLimits[2];
            vertical = h * fovLimits[2] / w;
            // In a narrow window the view height is cut when the vertical view would miss its
            // limit by more than 2. With limits of 300 vertical and 200 horizontal, 400 by 800
            // pixels would need 400, so 300 is used and the height becomes 600. Clearing the
            // lowest bit keeps it even.
            if (std::fabs(vertical - fovLimits[1]) > 2.0f) {
                vertical = fovLimits[1];
                viewHeight = std::min(height, static_cast<int32_t>(fovLimits[1] * w / fovLimits[2]) & ~1);
            }
        }
        if (horizontal > fovLimits[3]) {
            horizontal = fovLimits[3];
            const float v = h * fovLimits[3] / w;
            // A wide window loses width in the same way: 1000 by 400 pixels with limits of 500
            // horizontal and 250 vertical would give 200, so 250 is used and the width becomes
            // 800.
            if (std::fabs(v - fovLimits[0]) > 2.0f) {
                vertical = fovLimits[0];
                viewWidth = std::min(width, static_cast<int32_t>(h * fovLimits[3] / fovLimits[0]) & ~1);
            } else {
                vertical = v;
            }
        }
    }
    verticalFov = vertical;
    horizontalFov = horizontal;
}

// Each accepted push moves the rate halfway to its limit: pitch goes 6, 9, 10.5 towards 12, yaw
// 12, 18, 21 towards 24. The done flag lets one push through until ApplyTurnRates clears it, so
// repeated key events do not speed up the turn.
void GameCamera::PushTurnRate(bool pitch, bool positive) {
    if (!enabled || (mode != 1 && mode != 4)) return;
    if (pitch) {
        if (pitchKeyDone) return;
        pitchRate += ((positive ? 12.0 : -12.0) - pitchRate) * 0.5;
        pitchKeyDone = true;
    } else {
        if (yawKeyDone) return;
        yawRate += ((positive ? 24.0 : -24.0) - yawRate) * 0.5;
        yawKeyDone = true;
    }
}

// Stops both turns at once, without the fading out that a released key gets.
void GameCamera::ResetTurnRates() {
    pitchRate = yawRate = 0;
    pitchKeyDone = false;
    yawKeyDone = true;
}

// Following the same actor again changes nothing; a null actor never counts as the same. When the
// camera already follows someone, the new actor takes over the present offset, otherwise the
// default is used.
void GameCamera::FollowPosition(const ActorHandle& actor) {
    auto* p = EntityFollow(position);
    if (positionKind == 1 && p && p->GetEntity() == actor && actor) return;
    Vec3d offset = defaultFollowOffset;
    if (positionKind == 1 && p)
        p->GetOffset(offset);
    else
        SetPositionController(1, false);
    // Looked up again because the controller may have just been replaced. On a disabled camera the
    // replacement was refused, and there may be nothing to set.
    if (auto* q = EntityFollow(position)) q->SetEntity(actor, offset, false);
}

void GameCamera::FollowLookAt(const ActorHandle& actor, uint64_t now) {
    auto* l = EntityLookAt(lookAt);
    if (lookAtKind == 1 && l && l->GetEntity() == actor && actor) return;
    Vec3d offset = defaultLookAtOffset;
    Quatd orientation = defaultLookAtOrientation;
    // Passing from one actor to another keeps the angle the player has turned to; only a new
    // controller starts from the default orientation.
    if (lookAtKind == 1 && l) {
        offset = l->GetOffset();
        orientation = l->orientation.end;
    } else {
        SetLookAtController(1, false);
    }
    if (auto* m = EntityLookAt(lookAt)) m->SetEntity(actor, offset, orientation, now);
}

// The saved controllers are those MoveToPosition and LookAtPosition put aside on leaving mode 1.
// Each half is restored or set up on its own, and both saves are dropped either way, so they serve
// once.
void GameCamera::SetUpFollow(const ActorHandle& actor, bool restoreSaved) {
    if (restoreSaved && savedPosition)
        position = savedPosition;
    else
        FollowPosition(actor);
    if (restoreSaved && savedLookAt)
        lookAt = savedLookAt;
    else
        FollowLookAt(actor, Now());
    savedLookAt.reset();
    savedPosition.reset();
    mode = 1;
}

void GameCamera::FollowActor(const ActorHandle& actor, uint64_t now) {
    if (ControllersReady()) {
        GetLookAtPoint(modeLookAt);
        GetPosition(modePosition);
    }
    // The blend has to sample the old points before SetUpFollow exchanges the controllers. The
    // mode is set last because SetUpFollow leaves it at 1.
    StartBlend(now);
    SetUpFollow(actor, false);
    followedActor = actor;
    mode = 4;
}

// Differs from FollowActor in its mode: 5 takes no turn keys and becomes 1 once the blend is over,
// while 4 accepts them at once and stays.
void GameCamera::FollowActorAfterBlend(const ActorHandle& actor, uint64_t now) {
    if (ControllersReady()) {
        GetLookAtPoint(modeLookAt);
        GetPosition(modePosition);
    }
    StartBlend(now);
    SetUpFollow(actor, false);
    mode = 5;
}

void GameCamera::PlayPaths(const CameraPath& positionPath, const CameraPath& lookAtPath, double positionSpeed,
                           double positionAcceleration, double lookAtSpeed, double lookAtAcceleration,
                           uint64_t now) {
    if (ControllersReady()) {
        GetLookAtPoint(modeLookAt);
        GetPosition(modePosition);
    }
    StartBlend(now);
    // Forced, so that the casts below find path controllers even on a disabled camera.
    SetPositionController(2, true);
    SetLookAtController(2, true);
    static_cast<PathSetPositionController&>(*position).set.AddPath(positionPath);
    static_cast<PathSetLookAtController&>(*lookAt).set.AddPath(lookAtPath);
    // A path needs a single speed and acceleration along itself, carried in the x component.
    pathPositionSpeed = {positionSpeed, 0, 0};
    pathPositionAccel = {positionAcceleration, 0, 0};
    pathLookAtSpeed = {lookAtSpeed, 0, 0};
    pathLookAtAccel = {lookAtAcceleration, 0, 0};
    mode = 3;
}

// The height comes after x and z in the arguments. A rate of 100 or more moves without the limit
// on the turn about the look-at point that UpdatePosition applies to lower rates.
void GameCamera::MoveToPosition(int32_t x, int32_t z, int32_t y, int32_t speed, int32_t rate,
                                const Vec3d& start) {
    if (!ControllersReady()) return;
    // Only the controller of normal following is saved; a second move in mode 2 must not overwrite
    // it with a fixed point.
    if (mode == 1) savedPosition = position;
    if (positionKind != 0) SetPositionController(0, true);
    auto& c = static_cast<FixedPointPositionController&>(*position);
    c.active = true;
    c.target = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    if (c.level == -1) {
        c.current = c.start = c.target;
        c.velocity = {0, 0, 0};
    }
    c.level = 0;
    PositionMotion m;
    if (c.GetMotionState(m)) c.start = rate < 100 ? start : c.target;
    moveSpeed = speed;
    moveRate = rate;
    mode = 2;
}

void GameCamera::LookAtPosition(int32_t x, int32_t z, int32_t y, int32_t speed, int32_t rate, bool force,
                                const Vec3d& start) {
    if (!ControllersReady()) return;
    if (mode == 1) savedLookAt = lookAt;
    if (lookAtKind != 0) SetLookAtController(0, force);
    // Without force a disabled camera keeps its old controller, and the cast below would then be
    // invalid.
    if (lookAt->kind != 0) return;
    auto& c = static_cast<FixedPointLookAtController&>(*lookAt);
    c.active = true;
    c.target = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    if (c.level == -1) {
        c.current = c.target;
        c.velocity = {0, 0, 0};
    }
    c.level = 0;
    LookAtMotion m;
    if (c.GetMotionState(m, lookAtMotionParam)) c.current = rate > 99 && force ? c.target : start;
    lookSpeed = speed;
    lookRate = rate;
    mode = 2;
}

// The steeper the pitch, the farther the distance. The pitch is brought into 0 to one turn, then
// into 16384 units a turn: 1024 units and a zoom of 256 give 256 * (128 * 12 + 2400) / 256 = 3936,
// a pitch of 0 gives 2400.
int32_t GameCamera::FollowDistance(int32_t viewportHeight, double pitch) const {
    const int32_t zoom = zoomNear + std::clamp(viewportHeight - 334, 0, 100) * (zoomFar - zoomNear) / 100;
    float e = std::fmod(static_cast<float>(pitch), 6.2831855f);
    if (e < 0) e += 6.2831855f;
    const int32_t p = static_cast<int32_t>(e * 2607.5945f);
    return zoom * ((p >> 3) * 12 + 2400) / 256;
}

void GameCamera::UpdatePosition(uint64_t now, const Quatd& rotation, float seconds) {
    if (mode == 3) {
        position->Update(pathPositionSpeed, pathPositionAccel, seconds);
        return;
    }
    if (mode == 2 && !IsPathPosition(positionKind) && lookAt && moveRate < 100) {
        // The goal as far as this frame's turn about the look-at point allows.
        PositionMotion m;
        if (position->GetMotionState(m)) {
            Vec3d at{};
            lookAt->GetLookAtPoint(at, now);
            const Vec3d from = *m.current - at, to = *m.target - at;
            // A zero length has no angle and would divide by zero. The clamp keeps rounding just
            // past 1 from making acos return NaN.
            const double lengths = Length(from) * Length(to);
            const double angle =
                lengths > 0 ? std::acos(std::clamp(Dot(from, to) / lengths, -1.0, 1.0)) : 0.0;
            // The speed counts 2048 units to a turn, and bit 28 marks it as negative. A speed of 8
            // is about 0.0245 radians; with a rate of 50 and 1 radian to go, 0.05 + 0.0245 =
            // 0.0745 is allowed.
            const double turn = (moveSpeed & (1 << 28)) ? -((moveSpeed & ~(1 << 28)) * 2 * kPi / 2048)
                                                         : moveSpeed * 2 * kPi / 2048;
            const double allowed = moveRate * 0.001 * angle + turn;
            if (angle > 0 && angle > allowed) {
                // The target is moved nearer for this one step and then put back, since the next
                // frame has to measure from the real goal.
                const Vec3d goal = *m.target;
                *m.target = *m.current + (goal - *m.current) * std::max(0.0, allowed / angle);
                Camera::UpdatePosition(now, rotation, seconds);
                *m.target = goal;
            } else {
                Camera::UpdatePosition(now, rotation, seconds);
            }
        }
    } else {
        Camera::UpdatePosition(now, rotation, seconds);
    }
    if (mode == 2 && !IsPathPosition(positionKind) && lookAt) {
        // The eye stays between 22.5 and 67.5 degrees above the look-at point.
        Vec3d& eye = position->PositionRef();
        Vec3d at{};
        lookAt->GetLookAtPoint(at, now);
        const double horizontal = std::hypot(eye.x - at.x, eye.z - at.z);
        const double rise = at.y - eye.y;
        // Without horizontal distance there is no direction to keep, so the point is moved along
        // z. A rise of 1000 gives 414, which is the 67.5 degree limit.
        if (horizontal == 0) {
            eye.z = at.z + rise * 0.41421361;
        } else if (rise < horizontal * 0.41421357) {
            eye.y = at.y - horizontal * 0.41421357;
        } else if (rise > horizontal * 2.41421356) {
            eye.y = at.y - horizontal * 2.41421356;
        }
    }
    // The blend can end in this half or in the look-at half, so both test for it.
    if (mode == 5 && !blending) mode = 1;
}

void GameCamera::ApplyTurnRates(uint64_t now) {
    auto* c = EntityLookAt(lookAt);
    if (c == nullptr) return;
    if (yawRate != 0) {
        // The world is drawn as it lies (east to the right facing north), so
        // a turn to the left is a turn clockwise about up in its axes: the
        // left key's positive rate turns the orientation the negative way.
        c->RotateOrientation(AxisAngle({0, 1, 0}, -yawRate / 600), now);
        // A flag still set means a key pushed since the last call, and the rate is kept. Otherwise
        // it halves each time until it drops below 1: 12, 6, 3, 1.5, then 0.
        if (yawKeyDone) {
            yawKeyDone = false;
        } else {
            yawRate /= 2;
            if (std::fabs(yawRate) < 1) yawRate = 0;
        }
    } else {
        yawKeyDone = false;
    }
    // The pitch acts in every frame, so a held pitch key keeps tilting.
    if (pitchRate != 0) {
        // Read after the yaw turn. Wrapping the tilt between the orientation and its conjugate
        // makes it turn about the orientation's own x axis and not the world's.
        const Quatd o = c->orientation.end;
        c->RotateOrientation(o * AxisAngle({1, 0, 0}, pitchRate / 600) * Conjugate(o), now);
        if (pitchKeyDone) {
            pitchKeyDone = false;
        } else {
            pitchRate /= 2;
            if (std::fabs(pitchRate) < 1) pitchRate = 0;
        }
    } else {
        pitchKeyDone = false;
    }
}

void GameCamera::UpdateLookAt(uint64_t now, const MapSquareGrid* grid, const Quatd& rotation,
                              int32_t viewportHeight, int32_t viewportWidth, float seconds) {
    // The key turns are applied before the look-at step, so they count in the same frame.
    if (mode != 3 && !lookAt->IsPathDriven() && (mode == 1 || mode == 4) && ControllersReady())
        ApplyTurnRates(now);
    if (mode == 3) {
        if (lookAt->IsPathDriven()) lookAt->Update(pathLookAtSpeed, pathLookAtAccel, seconds);
        return;
    }
    if (mode == 2) {
        LookAtMotion m;
        if (!lookAt->GetMotionState(m, lookAtMotionParam)) return;
        // From 100 on the look-at point jumps to its target; lower rates approach it axis by axis.
        if (lookRate >= 100) {
            *m.current = *m.target;
            return;
        }
        double* cur[3] = {&m.current->x, &m.current->y, &m.current->z};
        const double tgt[3] = {m.target->x, m.target->y, m.target->z};
        for (int i = 0; i < 3; ++i) {
            const double d = tgt[i] - *cur[i];
            // A fixed part plus a share of what is left: speed 10 and rate 50 with 1000 to go make
            // a step of 60. The step is per frame, and the last one lands exactly on the target.
            const double step = lookSpeed + lookRate * 0.001 * std::fabs(d);
            *cur[i] = std::fabs(d) <= step ? tgt[i] : *cur[i] + (d > 0 ? step : -step);
        }
        return;
    }
    Camera::UpdateLookAt(now, grid, rotation, viewportHeight, viewportWidth, seconds);
    if (mode == 5 && !blending) mode = 1;
    if (mode == 1 || mode == 4 || mode == 5) {
        if (auto* c = EntityLookAt(lookAt)) {
            // The distance follows the pitch and window height in each frame, so it replaces the
            // back distance of the default offset while an actor is followed.
            const int32_t distance = FollowDistance(viewportHeight, c->GetPitch());
            c->offset.end = {defaultLookAtOffset.x, defaultLookAtOffset.y, static_cast<double>(distance)};
            c->offset.startTime = 0;
        }
    }
}

}  // namespace kel
