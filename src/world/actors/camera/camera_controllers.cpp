/*
 * Holds and moves the two points of a camera, the eye and the look-at point, from one of several
 * sources: a fixed point, a followed actor, steered steps or paths. Point and actor controllers
 * hand out pointers to their own current point, target and velocity through GetMotionState, and
 * the step functions at the end work on such values in place. Path controllers instead advance a
 * distance along their paths and compute the point on demand. Load fills a controller from a byte
 * record and makes it active. Followed actors are held weakly, so a vanished one has to be handled
 * at each use.
 */
#include "world/actors/camera/camera_controllers.h"

#include <cmath>
#include <functional>
#include <limits>

#include "core/text/byte_buffer.h"
#include "gl/frame_step.h"
#include "world/scene/terrain/map_square_grid.h"

namespace kel {

namespace {

// The order of the reads is the layout of the record: x, y, z, each a float widened to double.
Vec3d ReadVector(ByteBuffer& b) {
    Vec3d v{};
    v.x = b.ReadFloat();
    v.y = b.ReadFloat();
    v.z = b.ReadFloat();
    return v;
}

Quatd ReadQuaternion(ByteBuffer& b) {
    Quatd q;
    q.x = b.ReadFloat();
    q.y = b.ReadFloat();
    q.z = b.ReadFloat();
    q.w = b.ReadFloat();
    return q;
}

// An empty resolver throws before the Load that called it has changed a field, though the buffer
// has already moved past the record.
ActorHandle Resolve(const EntityResolver& resolver, int32_t kind, int32_t index) {
    if (!resolver) throw std::bad_function_call();
    return resolver(kind, index);
}

// The level goes through as given; controllers without a level of their own pass -1. The
// coordinates lose precision here, from double to float.
void Fill(LevelPosition& out, int32_t level, const Vec3d& p) {
    out = {level, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// An index other than 0 or 1 gives z, so callers must stay within 0 to 2.
double& Axis(Vec3d& v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}
double Axis(const Vec3d& v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

}  // namespace

// The pointers lead into this controller, so a step made through them moves it directly, and they
// must not outlive it. While inactive, out is left untouched.
bool FixedPointPositionController::GetMotionState(PositionMotion& out) {
    if (!active) return false;
    out = {&start, &current, &target, &velocity};
    return true;
}

void FixedPointPositionController::GetLevelPosition(LevelPosition& out) const {
    Fill(out, level, current);
}

// Only the target is replaced. The current point and velocity stay, so the eye can travel on from
// where it is instead of jumping.
void FixedPointPositionController::Load(ByteBuffer& buffer, const EntityResolver&) {
    target = ReadVector(buffer);
    active = true;
}

// A rotating offset turns with the actor's heading. Once the actor is gone the heading is unknown
// and the plain offset is returned.
Vec3d EntityFollowPositionController::Offset() const {
    if (!rotateOffset) return offset;
    const ActorHandle a = ref.entity.lock();
    return a ? Rotate(offset, ActorOrientation(*a)) : offset;
}

bool EntityFollowPositionController::GetMotionState(PositionMotion& out) {
    if (!active) return false;
    const ActorHandle a = ref.entity.lock();
    if (!a) return false;
    // The target is a copy of the actor's place, refreshed only by this call, so it must be asked
    // for again each time the actor may have moved. The offset is not part of it.
    entityPoint = CameraFocusPoint(*a);
    out = {&start, &current, &entityPoint, &velocity};
    return true;
}

void EntityFollowPositionController::GetLevelPosition(LevelPosition& out) const {
    Fill(out, level, current);
}

void EntityFollowPositionController::Load(ByteBuffer& buffer, const EntityResolver& resolver) {
    const int32_t kind = buffer.ReadU8();
    const int32_t index = buffer.ReadU16();
    const Vec3d v = ReadVector(buffer);
    const uint8_t flag = buffer.ReadU8();
    ref.Set(Resolve(resolver, kind, index));
    offset = v;
    // Only the value 1 turns rotation on; any other byte counts as off.
    rotateOffset = flag == 1;
    active = true;
}

void EntityFollowPositionController::SetEntity(const ActorHandle& entity, const Vec3d& newOffset, bool flag) {
    active = true;
    ref.Set(entity);
    offset = newOffset;
    rotateOffset = flag;
    // The level is taken once, at the time of the call, and GetMotionState does not refresh it.
    // Without an actor it is -1.
    level = entity ? ActorRenderLevel(*entity) : -1;
}

void ManualPositionController::GetLevelPosition(LevelPosition& out) const {
    Fill(out, -1, current);
}

void ManualPositionController::Load(ByteBuffer& buffer, const EntityResolver&) {
    const Quatd q = ReadQuaternion(buffer);
    orientation[0] = static_cast<float>(q.x);
    orientation[1] = static_cast<float>(q.y);
    orientation[2] = static_cast<float>(q.z);
    orientation[3] = static_cast<float>(q.w);
    active = true;
}

// Uses up the collected turn and movement steps. The turn comes first, so the movement already
// follows the new orientation. The result says only whether there is a new target: a pure turn
// changes the orientation and still returns false.
bool ManualPositionController::Step() {
    Quatd q{orientation[0], orientation[1], orientation[2], orientation[3]};
    if (pitchStep != 0 || yawStep != 0) {
        // Half-angles of step × pi / 16384: the whole angle is the unit angle.
        q = q * AxisAngle({1, 0, 0}, UnitsToRadians(pitchStep));
        // The yaw axis is the world's up taken through the inverse of the orientation, so it has
        // to be worked out after the pitch has gone into q.
        const Vec3d up = Normalised(Rotate({0, 1, 0}, Conjugate(q)));
        q = q * AxisAngle(up, -UnitsToRadians(yawStep));
        orientation[0] = static_cast<float>(q.x);
        orientation[1] = static_cast<float>(q.y);
        orientation[2] = static_cast<float>(q.z);
        orientation[3] = static_cast<float>(q.w);
        pitchStep = yawStep = 0;
    }
    if (forward == 0 && sideways == 0) return false;
    // Starts from the current point, not the old target, so steps do not pile up ahead of an eye
    // that is still catching up.
    target = current + Rotate({0, 0, forward}, q) + Rotate({sideways, 0, 0}, q);
    for (int i = 0; i < 3; ++i) {
        double& v = Axis(target, i);
        // A limit of -1 means none on that side, so -1 itself cannot serve as a bound. With a
        // lower limit of 0, a target of -20 becomes 0.
        if (lower[i] != -1.0 && v < lower[i]) v = lower[i];
        if (upper[i] != -1.0 && v > upper[i]) v = upper[i];
    }
    forward = sideways = 0;
    return true;
}

void ManualPositionController::SetDirection(double dx, double dy, double dz) {
    Quatd q;
    // A direction shorter than a millionth has no usable heading; the orientation is then that of
    // a default Quatd, and the controller still becomes active.
    if (dx * dx + dy * dy + dz * dz >= 1e-12) {
        const Vec3d f = Normalised(Vec3d{dx, dy, dz});
        const Vec3d r =
            std::fabs(dy) > 0.9999999 ? Normalised(Vec3d{0, -f.z, f.y}) : Normalised(Vec3d{f.z, 0, -f.x});
        // Completes three perpendicular axes. For direction (0, 0, 1), r is (1, 0, 0) and u is (0,
        // 1, 0); the trace is 3, s is 4 and q comes out as (0, 0, 0, 1).
        const Vec3d u = Cross(f, r);
        // Columns r, u, f; the trace method.
        const double m00 = r.x, m11 = u.y, m22 = f.z;
        const double trace = m00 + m11 + m22;
        // The branches pick the largest quaternion component to divide by, which keeps s well away
        // from zero. With a trace of zero or less, w may be tiny, so the largest diagonal term
        // decides instead.
        if (trace > 0) {
            const double s = std::sqrt(trace + 1) * 2;
            q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, s / 4};
        } else if (m00 > m11 && m00 > m22) {
            const double s = std::sqrt(1 + m00 - m11 - m22) * 2;
            q = {s / 4, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
        } else if (m11 > m22) {
            const double s = std::sqrt(1 + m11 - m00 - m22) * 2;
            q = {(u.x + r.y) / s, s / 4, (f.y + u.z) / s, (f.x - r.z) / s};
        } else {
            const double s = std::sqrt(1 + m22 - m00 - m11) * 2;
            q = {(f.x + r.z) / s, (f.y + u.z) / s, s / 4, (r.y - u.x) / s};
        }
        // Up to here q turns the z axis onto the direction; what is stored is the inverse.
        q = Conjugate(q);
    }
    orientation[0] = static_cast<float>(q.x);
    orientation[1] = static_cast<float>(q.y);
    orientation[2] = static_cast<float>(q.z);
    orientation[3] = static_cast<float>(q.w);
    active = true;
}

bool FixedPointLookAtController::GetMotionState(LookAtMotion& out, double) {
    if (!active) return false;
    out = {&current, &target, &velocity};
    return true;
}

void FixedPointLookAtController::GetLevelPosition(LevelPosition& out, uint64_t) const {
    Fill(out, level, current);
}

void FixedPointLookAtController::Load(ByteBuffer& buffer, const EntityResolver&) {
    target = ReadVector(buffer);
    active = true;
}

// Besides handing out the motion state, this turns the smoothed orientation towards its goal by
// one frame's share. Calling it twice in a frame therefore turns it twice as often.
bool EntityLookAtController::GetMotionState(LookAtMotion& out, double rate) {
    if (!active) return false;
    const ActorHandle a = ref.entity.lock();
    if (!a) return false;
    snap = rate == 1.0;
    Quatd goal = orientation.end;
    if (rotateWithEntity) {
        const Vec3d fwd = Rotate({0, 0, 1}, ActorOrientation(*a));
        // The actor's heading is read back from its turned z axis and put in front of the set
        // orientation, so the view swings round with the actor.
        goal = AxisAngle({0, 1, 0}, std::atan2(fwd.x, fwd.z)) * goal;
    }
    if (snap) {
        smoothed = goal;
    } else {
        // The share of the turn is the square root of k, at most 1. With a frameDelta of 0.02 it
        // equals the rate: for 0.05, k is 0.0025 and the share 0.05. A rate or frame time of zero
        // leaves the orientation alone.
        const double k = 50 * FrameClock::Instance().frameDelta * rate * rate;
        if (k > 0) {
            // A quaternion and its negative are the same rotation. Flipping the sign makes the
            // blend take the shorter way round.
            if (Dot(smoothed, goal) < 0) smoothed = {-smoothed.x, -smoothed.y, -smoothed.z, -smoothed.w};
            const double s = std::fmin(std::sqrt(k), 1.0);
            const double dot = Dot(smoothed, goal);
            // Close enough to the goal it is taken exactly, which ends the approach. Otherwise the
            // component-wise blend shortens the quaternion and needs normalising.
            if (std::fabs(1 - dot) < 1e-6)
                smoothed = goal;
            else
                smoothed =
                    Normalised(Quatd{smoothed.x * (1 - s) + goal.x * s, smoothed.y * (1 - s) + goal.y * s,
                                     smoothed.z * (1 - s) + goal.z * s, smoothed.w * (1 - s) + goal.w * s});
        }
    }
    entityPoint = CameraFocusPoint(*a);
    out = {&current, &entityPoint, &velocity};
    return true;
}

// After a snap the offset's end value is used at once, without waiting for its glide; otherwise
// the glide is read at the given time.
void EntityLookAtController::GetLookAtPoint(Vec3d& out, uint64_t time) const {
    out = Rotate(snap ? offset.end : offset.At(time), smoothed) + current;
}

// Uses the end values of both glides and the actor's place from the last GetMotionState, so it
// gives the settled point and not the one on screen.
void EntityLookAtController::GetFocus(Vec3d& out) const {
    out = Rotate(offset.end, orientation.end) + entityPoint;
}

void EntityLookAtController::GetLevelPosition(LevelPosition& out, uint64_t time) const {
    Vec3d p{};
    GetLookAtPoint(p, time);
    Fill(out, level, p);
}

// The camera set-up's record carries no orientation: 18 bytes of kind,
// index, offset, flag and hold value. The orientation keeps its glide.
void EntityLookAtController::Load(ByteBuffer& buffer, const EntityResolver& resolver) {
    const int32_t kind = buffer.ReadU8();
    const int32_t index = buffer.ReadU16();
    const Vec3d v = ReadVector(buffer);
    const uint8_t flag = buffer.ReadU8();
    const int32_t hold = buffer.ReadU16();
    ref.Set(Resolve(resolver, kind, index));
    // The new offset starts its glide at the current frame time, since Load is given no time of
    // its own.
    offset.Set(v, FrameClock::Instance().currentMs);
    rotateWithEntity = flag == 1;
    holdValue = hold;
    active = true;
}

// Measured from the negative z axis: an offset of (0, 400, -4500) without rotation gives atan2 =
// pi and a yaw of 0, and one along positive x gives pi / 2. An offset straight up or down has no
// yaw and returns 0.
double EntityLookAtController::GetYaw() const {
    const Vec3d v = Rotate(offset.end, smoothed);
    if (v.x == 0 && v.z == 0) return 0;
    const double a = std::atan2(v.x, v.z);
    return a > 0 ? kPi - a : -kPi - a;
}

double EntityLookAtController::GetYawAndHeld(int32_t out[2]) const {
    out[0] = heldPitch;
    out[1] = heldYaw;
    return GetYaw();
}

double EntityLookAtController::GetPitch() const {
    // Clearing the low three bits rounds down to a multiple of 8, which leaves 2048 steps a turn:
    // 1029 becomes 1024.
    const int32_t u = (static_cast<int32_t>(Elevation(smoothed) * kUnitsPerRadian) % 16384) & ~7;
    return UnitsToRadians(u);
}

void EntityLookAtController::SetEntity(const ActorHandle& entity, const Vec3d& newOffset, const Quatd& q,
                                       uint64_t now) {
    active = true;
    ref.Set(entity);
    offset.Set(newOffset, now);
    orientation.Set(q, now);
    held = false;
    rotateWithEntity = false;
    holdValue = 200;
    level = entity ? ActorRenderLevel(*entity) : -1;
}

void EntityLookAtController::RotateOrientation(const Quatd& q, uint64_t time) {
    // Builds on the end of the glide, not the smoothed orientation, so turns arriving in quick
    // succession add up in full.
    const Quatd g = q * orientation.end;
    if (pitchLimit) {
        // Held at 22.5 to 67.5 degrees: 128 to 384 of 2048 a turn.
        const int32_t p = (static_cast<int32_t>(Elevation(g) * kUnitsPerRadian) % 16384) >> 3;
        // A turn that would leave the range is dropped whole, not cut to the limit: from a pitch
        // of 380, a turn of 10 changes nothing.
        if (p < 128 || p > 384) return;
    }
    // Normalised because repeated products slowly drift from unit length.
    orientation.Set(Normalised(g), time);
}

// Gives how far the settled focus lies below a height of 614 over the ground; zero or less means
// it is high enough. With ground at 1000 and the focus at 1500, out is 114. When the height is not
// ready it returns false and leaves out untouched.
bool EntityLookAtController::GroundClearance(int32_t& out, const MapSquareGrid& grid, bool clampToLevel,
                                             bool checkBridge) const {
    Vec3d p{};
    GetFocus(p);
    const int32_t x = static_cast<int32_t>(p.x), z = static_cast<int32_t>(p.z);
    int32_t lvl = level;
    // A tile is 512 units wide, hence the shift by 9. On a bridge tile the ground is looked up one
    // level higher.
    if (checkBridge && grid.IsBridgeTile(x >> 9, z >> 9)) ++lvl;
    int32_t h = 0;
    if (grid.GetGroundHeight(h, lvl < 0 ? 0 : lvl, x, z, clampToLevel, 0) != LoadStatus::kReady) return false;
    out = h + 614 - static_cast<int32_t>(p.y);
    return true;
}

namespace {

// Rounds each component to float precision and widens it again, so the paths advance with float
// values.
Vec3d Narrowed(const Vec3d& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Goes from distance travelled to curve parameter to point, as the two are not the same measure.
// Without a current path the result is the origin.
Vec3d PointOfCurrentPath(const CameraPathSet& set) {
    const CameraPath* p = set.Current();
    return p ? p->Evaluate(p->ParamAtDistance(set.distance)) : Vec3d{};
}

}  // namespace

bool PathSetPositionController::Update(const Vec3d& maxSpeed, const Vec3d& acceleration, double elapsed) {
    return set.Advance(Narrowed(maxSpeed), Narrowed(acceleration), elapsed);
}

// Refers to a scratch point that the next call overwrites, so writing through it does not move the
// eye along the path.
Vec3d& PathSetPositionController::PositionRef() {
    point = set.HasPaths() ? set.paths.front().Evaluate(set.param) : Vec3d{};
    return point;
}

void PathSetPositionController::GetPosition(Vec3d& out) const {
    out = PointOfCurrentPath(set);
}

void PathSetPositionController::GetLevelPosition(LevelPosition& out) const {
    Vec3d p{};
    GetPosition(p);
    Fill(out, -1, p);
}

double PathSetPositionController::GetPathValue() const {
    if (!set.HasPaths()) return 0;
    const CameraPath& first = set.paths.front();
    return first.ValueAt(first.ParamAtDistance(set.distance));
}

bool PathSetLookAtController::Update(const Vec3d& maxSpeed, const Vec3d& acceleration, double elapsed) {
    return set.Advance(Narrowed(maxSpeed), Narrowed(acceleration), elapsed);
}

Vec3d PathSetLookAtController::GetCurrent() const {
    return PointOfCurrentPath(set);
}

void PathSetLookAtController::GetLevelPosition(LevelPosition& out, uint64_t) const {
    Fill(out, -1, GetCurrent());
}

double PathSetLookAtController::GetPathValue() const {
    const CameraPath* p = set.Current();
    return p ? p->ValueAt(p->ParamAtDistance(set.distance)) : 0;
}

// The parameter on the first path, which PathPositionController reads to keep its own path in step
// with this one.
double PathSetLookAtController::MasterParam() const {
    return set.HasPaths() ? set.paths.front().ParamAtDistance(set.distance) : 0;
}

Vec3d& PathPositionController::PositionRef() {
    const auto m = master.lock();
    point = m ? path.Evaluate(m->MasterParam()) : Vec3d{};
    return point;
}

// Without its master the controller has no place on the path and leaves out as it was, whereas
// PositionRef falls back to the origin.
void PathPositionController::GetPosition(Vec3d& out) const {
    if (const auto m = master.lock()) out = path.Evaluate(m->MasterParam());
}

void PathPositionController::GetLevelPosition(LevelPosition& out) const {
    Vec3d p{};
    GetPosition(p);
    Fill(out, -1, p);
}

double PathPositionController::GetPathValue() const {
    const auto m = master.lock();
    return m ? path.ValueAt(m->MasterParam()) : 0;
}

// Kinds 2, 4 and 6 share one class, which is told its kind. An unknown kind gives null, so the
// result must be checked.
std::shared_ptr<PositionController> MakePositionController(int32_t kind) {
    switch (kind) {
        case 0:
            return std::make_shared<FixedPointPositionController>();
        case 1:
            return std::make_shared<EntityFollowPositionController>();
        case 3:
            return std::make_shared<ManualPositionController>();
        case 2:
        case 4:
        case 6:
            return std::make_shared<PathSetPositionController>(kind);
        case 5:
            return std::make_shared<PathPositionController>();
        default:
            return nullptr;
    }
}

// The numbering is separate from that of the position kinds: 3 is a path set here but the manual
// controller there.
std::shared_ptr<LookAtController> MakeLookAtController(int32_t kind) {
    switch (kind) {
        case 0:
            return std::make_shared<FixedPointLookAtController>();
        case 1:
            return std::make_shared<EntityLookAtController>();
        case 2:
        case 3:
        case 4:
            return std::make_shared<PathSetLookAtController>(kind);
        default:
            return nullptr;
    }
}

// Works on each axis by itself: brakes when the stopping distance v * v / (2a) exceeds what is
// left, otherwise speeds up towards the target. With v = 10 and a = 2 that distance is 25, so
// braking starts if only 20 remain, and one second takes v to 8.
Vec3d StepVelocity(const Vec3d& velocity, const Vec3d& accel, const Vec3d& maxSpeed, const Vec3d& remaining,
                   double seconds) {
    Vec3d out = velocity;
    for (int i = 0; i < 3; ++i) {
        double& v = Axis(out, i);
        const double a = Axis(accel, i), m = Axis(maxSpeed, i), r = Axis(remaining, i);
        if (a > 0 && v * v / (2 * a) > std::fabs(r)) {
            const double braked = v > 0 ? v - a * seconds : v + a * seconds;
            // Braking stops at zero; a long frame must not turn it into motion the other way.
            v = (braked > 0) != (v > 0) ? 0 : braked;
        } else if (m > std::fabs(v)) {
            // Reached only below the top speed, so an axis with a top speed of 0 never starts
            // moving.
            v += (r >= 0 ? a : -a) * seconds;
            v = std::fmax(-m, std::fmin(m, v));
        }
    }
    return out;
}

void SpringStepBlend(Vec3d& current, const Vec3d& target, Vec3d& velocity, const Vec3d& accel,
                     const Vec3d& maxSpeed, double maxDistance, double elapsed, double snapDistance) {
    if (current == target) return;
    const Vec3d d = target - current;
    const double distance = Length(d);
    // An infinite acceleration, tested on x alone, means jump to the target, as does a gap beyond
    // maxDistance. A maxDistance of 0 or less switches that second test off.
    if (accel.x > std::numeric_limits<double>::max() || (maxDistance > 0 && distance > maxDistance)) {
        current = target;
        velocity = {0, 0, 0};
        return;
    }
    const Vec3d v = StepVelocity(velocity, accel, maxSpeed, d, elapsed);
    // Takes on four fifths of the change, which softens it: from 0 towards 10 the velocity becomes
    // 8.
    velocity = velocity + (v - velocity) * 0.8;
    // Both the gap and the speed must be small; a point passing the target at speed is not caught
    // here.
    if (distance < snapDistance && Length(velocity) < snapDistance) {
        current = target;
        velocity = {0, 0, 0};
        return;
    }
    current = current + velocity * static_cast<double>(static_cast<float>(elapsed));
}

void SpringStepLocal(Vec3d& current, const Quatd& orientation, const Vec3d& target, Vec3d& velocity,
                     const Vec3d& stiffness, double maxDistance, double elapsed, double damping,
                     double minDistance) {
    if (current == target) return;
    // The gap is expressed in the axes of the orientation, so each stiffness component acts along
    // one of them; the velocity is turned the same way and back again afterwards.
    const Vec3d d = Rotate(target - current, orientation);
    const double distance = Length(d);
    if (stiffness.x > std::numeric_limits<double>::max() || (maxDistance > 0 && distance > maxDistance) ||
        distance < minDistance) {
        current = target;
        velocity = {0, 0, 0};
        return;
    }
    Vec3d v = Rotate(velocity, orientation);
    const double k = 50 * elapsed * elapsed;
    v = v + Vec3d{stiffness.x * d.x, stiffness.y * d.y, stiffness.z * d.z} * k;
    // Damping of 1 or less has no effect. With damping 2 and elapsed 0.02, t is 1 and the velocity
    // is halved.
    if (damping > 1) {
        const double t = 50 * elapsed * std::sqrt(damping - 1);
        v = v * (1 / (1 + t * t));
    }
    velocity = Rotate(v, Conjugate(orientation));
    const Vec3d step = velocity * elapsed;
    // A step longer than the gap would overshoot, so it ends on the target at rest.
    if (Length(step) > distance) {
        current = target;
        velocity = {0, 0, 0};
        return;
    }
    current = current + step;
}

}  // namespace kel
