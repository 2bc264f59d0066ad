// The camera's two exchangeable strategies: where the eye is (position
// controllers) and what it looks at (look-at controllers), by kind, with
// their loading from bytes and the motion steps that move their points.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/actors/camera/camera_actor.h"
#include "world/actors/camera/camera_math.h"
#include "world/actors/camera/camera_path.h"

namespace kel {

class ByteBuffer;
struct MapSquareGrid;

// {level, x, y, z} of a controller's point.
struct LevelPosition {
    int32_t level = -1;
    float x = 0, y = 0, z = 0;
};

// References into a position controller's points for one motion step.
struct PositionMotion {
    Vec3d* start = nullptr;
    Vec3d* current = nullptr;
    Vec3d* target = nullptr;
    Vec3d* velocity = nullptr;
};
struct LookAtMotion {
    Vec3d* current = nullptr;
    Vec3d* target = nullptr;
    Vec3d* velocity = nullptr;
};

// The followed player or NPC: weakly held, with its kind and index.
struct EntityReference {
    std::weak_ptr<CameraActor> entity;
    int32_t kind = -1;
    int32_t index = -1;

    void Set(const ActorHandle& a) {
        entity = a;
        kind = a ? ActorKind(*a) : -1;
        index = a ? ActorIndex(*a) : -1;
    }
};

// What Load resolves entities with: (entity kind, index).
using EntityResolver = std::function<ActorHandle(int32_t kind, int32_t index)>;

// Main thread only.
class PositionController {
public:
    explicit PositionController(int32_t kind) : kind(kind) {}
    virtual ~PositionController() = default;

    virtual ActorHandle GetEntity() const { return {}; }
    // Path kinds only.
    virtual bool Update(const Vec3d&, const Vec3d&, double) { return false; }
    virtual Vec3d& PositionRef() = 0;
    virtual bool GetMotionState(PositionMotion&) { return false; }
    virtual void GetOffset(Vec3d&) const {}
    virtual void GetPosition(Vec3d& out) const = 0;
    virtual void SetPosition(const Vec3d& v) { PositionRef() = v; }
    virtual void GetTarget(Vec3d& out) const = 0;
    virtual void GetLevelPosition(LevelPosition& out) const = 0;
    virtual double GetPathValue() const { return 0; }
    // Path kinds hand over the marks passed since the last call.
    virtual int32_t TakeReachedMarks(std::vector<int32_t>&) { return 0; }
    virtual bool IsActive() const = 0;
    // Throws when the buffer ends inside the record, or the resolver is empty
    // for a kind that needs it.
    virtual void Load(ByteBuffer&, const EntityResolver&) {}

    const int32_t kind;
};

class FixedPointPositionController final : public PositionController {
public:
    FixedPointPositionController() : PositionController(0) {}
    Vec3d& PositionRef() override { return current; }
    bool GetMotionState(PositionMotion& out) override;
    void GetPosition(Vec3d& out) const override { out = current; }
    void GetTarget(Vec3d& out) const override { out = target; }
    void GetLevelPosition(LevelPosition& out) const override;
    bool IsActive() const override { return active; }
    void Load(ByteBuffer& buffer, const EntityResolver&) override;

    bool active = false;
    Vec3d current{}, start{}, target{};
    int32_t level = -1;  // until a move has been asked for
    Vec3d velocity{};
};

class EntityFollowPositionController final : public PositionController {
public:
    EntityFollowPositionController() : PositionController(1) {}
    ActorHandle GetEntity() const override { return ref.entity.lock(); }
    Vec3d& PositionRef() override { return current; }
    bool GetMotionState(PositionMotion& out) override;
    void GetOffset(Vec3d& out) const override { out = offset; }
    void GetPosition(Vec3d& out) const override { out = Offset() + current; }
    void SetPosition(const Vec3d& v) override { current = start = v; }
    void GetTarget(Vec3d& out) const override { out = Offset() + entityPoint; }
    void GetLevelPosition(LevelPosition& out) const override;
    bool IsActive() const override { return active; }
    void Load(ByteBuffer& buffer, const EntityResolver& resolver) override;
    void SetEntity(const ActorHandle& entity, const Vec3d& offset, bool rotateOffset);

    EntityReference ref;
    bool active = false;
    Vec3d offset{};
    bool rotateOffset = false;
    Vec3d current{}, start{}, entityPoint{};
    int32_t level = -1;
    Vec3d velocity{};

private:
    Vec3d Offset() const;
};

class ManualPositionController final : public PositionController {
public:
    ManualPositionController() : PositionController(3) {}
    Vec3d& PositionRef() override { return current; }
    void GetPosition(Vec3d& out) const override { out = current; }
    void GetTarget(Vec3d& out) const override { out = target; }
    void GetLevelPosition(LevelPosition& out) const override;
    bool IsActive() const override { return active; }
    void Load(ByteBuffer& buffer, const EntityResolver&) override;
    // Applies the pending turn and move; true when the target moved.
    bool Step();
    void SetDirection(double dx, double dy, double dz);

    int32_t pitchStep = 0, yawStep = 0;  // angle units
    float sideways = 0, forward = 0;
    double lower[3] = {-1.0, -1.0, -1.0};  // exactly -1.0: no bound
    double upper[3] = {-1.0, -1.0, -1.0};
    bool active = false;
    Vec3d current{}, target{};
    float orientation[4] = {0, 0, 0, 1};
};

class LookAtController {
public:
    explicit LookAtController(int32_t kind) : kind(kind) {}
    virtual ~LookAtController() = default;

    virtual bool IsPathDriven() const { return false; }
    virtual bool Update(const Vec3d&, const Vec3d&, double) { return false; }
    virtual bool IsActive() const = 0;
    virtual void SetCurrent(const Vec3d& v) = 0;
    virtual Vec3d GetCurrent() const = 0;
    virtual Vec3d GetOffset() const { return {}; }
    virtual ActorHandle GetEntity() const { return {}; }
    virtual bool GetMotionState(LookAtMotion&, double) { return false; }
    virtual void GetLookAtPoint(Vec3d& out, uint64_t time) const = 0;
    virtual void GetFocus(Vec3d& out) const = 0;
    virtual void GetLevelPosition(LevelPosition& out, uint64_t time) const = 0;
    virtual void Load(ByteBuffer&, const EntityResolver&) {}
    virtual double GetYaw() const { return 0; }
    virtual double GetYawAndHeld(int32_t out[2]) const {
        out[0] = out[1] = 0;
        return 0;
    }
    virtual double GetPitch() const { return 0; }
    virtual double GetPathValue() const { return 0; }
    virtual int32_t TakeReachedMarks(std::vector<int32_t>&) { return 0; }

    const int32_t kind;
};

class FixedPointLookAtController final : public LookAtController {
public:
    FixedPointLookAtController() : LookAtController(0) {}
    bool IsActive() const override { return active; }
    void SetCurrent(const Vec3d& v) override { current = v; }
    Vec3d GetCurrent() const override { return current; }
    bool GetMotionState(LookAtMotion& out, double) override;
    void GetLookAtPoint(Vec3d& out, uint64_t) const override { out = current; }
    void GetFocus(Vec3d& out) const override { out = target; }
    void GetLevelPosition(LevelPosition& out, uint64_t) const override;
    void Load(ByteBuffer& buffer, const EntityResolver&) override;

    bool active = false;
    Vec3d current{}, target{}, velocity{};
    int32_t level = -1;
    // The ground correction of the camera's update applies.
    bool keepAboveGround = true;
};

class EntityLookAtController final : public LookAtController {
public:
    EntityLookAtController() : LookAtController(1) { orientation.Jump({}); }
    bool IsActive() const override { return active; }
    void SetCurrent(const Vec3d& v) override { current = v; }
    Vec3d GetCurrent() const override { return current; }
    Vec3d GetOffset() const override { return offset.end; }
    ActorHandle GetEntity() const override { return ref.entity.lock(); }
    bool GetMotionState(LookAtMotion& out, double rate) override;
    void GetLookAtPoint(Vec3d& out, uint64_t time) const override;
    void GetFocus(Vec3d& out) const override;
    void GetLevelPosition(LevelPosition& out, uint64_t time) const override;
    void Load(ByteBuffer& buffer, const EntityResolver& resolver) override;
    double GetYaw() const override;
    double GetYawAndHeld(int32_t out[2]) const override;
    double GetPitch() const override;

    void SetEntity(const ActorHandle& entity, const Vec3d& offset, const Quatd& orientation, uint64_t now);
    // The turn step: q on the left of the orientation's goal, inside the
    // pitch limit (22.5 to 67.5 degrees), gliding over 100 ms.
    void RotateOrientation(const Quatd& q, uint64_t time);
    // h + 614 - the focus' y, where h is the ground under the focus; false
    // while that ground is not loaded.
    bool GroundClearance(int32_t& out, const MapSquareGrid& grid, bool clampToLevel, bool checkBridge) const;

    bool pitchLimit = true;
    EntityReference ref;
    bool active = false;
    TimedLerp<Vec3d> offset;
    TimedLerp<Quatd> orientation;
    bool held = false;
    int32_t heldPitch = 0, heldYaw = 0;
    bool rotateWithEntity = false;
    int32_t holdValue = 200;
    bool snap = false;
    Vec3d current{}, entityPoint{};
    int32_t level = -1;
    Vec3d velocity{};
    Quatd smoothed;
};

// The path-driven kinds: position 2, 4, 6 and look-at 2, 3, 4 play a set
// of paths in speed mode 1, 2, 3; position 5 follows its own path at its
// master's parameter.
class PathSetPositionController final : public PositionController {
public:
    explicit PathSetPositionController(int32_t kind)
        : PositionController(kind), set(PathModeOfPosition(kind)) {}
    static int32_t PathModeOfPosition(int32_t kind) { return kind == 2 ? 1 : kind == 4 ? 2 : 3; }
    bool Update(const Vec3d& maxSpeed, const Vec3d& acceleration, double elapsed) override;
    Vec3d& PositionRef() override;
    void GetPosition(Vec3d& out) const override;
    void GetTarget(Vec3d& out) const override { GetPosition(out); }
    void GetLevelPosition(LevelPosition& out) const override;
    double GetPathValue() const override;
    bool IsActive() const override { return set.loaded && set.HasPaths(); }
    int32_t TakeReachedMarks(std::vector<int32_t>& out) override { return set.TakeReachedMarks(out); }
    void Load(ByteBuffer& buffer, const EntityResolver&) override { set.Load(buffer); }

    Vec3d point{};
    CameraPathSet set;
};

class PathSetLookAtController final : public LookAtController {
public:
    explicit PathSetLookAtController(int32_t kind) : LookAtController(kind), set(kind - 1) {}
    bool IsPathDriven() const override { return true; }
    bool Update(const Vec3d& maxSpeed, const Vec3d& acceleration, double elapsed) override;
    bool IsActive() const override { return set.loaded && set.HasPaths(); }
    void SetCurrent(const Vec3d&) override {}
    Vec3d GetCurrent() const override;
    void GetLookAtPoint(Vec3d& out, uint64_t) const override { out = GetCurrent(); }
    void GetFocus(Vec3d& out) const override { out = GetCurrent(); }
    void GetLevelPosition(LevelPosition& out, uint64_t) const override;
    double GetPathValue() const override;
    int32_t TakeReachedMarks(std::vector<int32_t>& out) override { return set.TakeReachedMarks(out); }
    void Load(ByteBuffer& buffer, const EntityResolver&) override { set.Load(buffer); }
    // Where the first path is at the distance travelled, as a kind-5
    // controller follows it.
    double MasterParam() const;

    CameraPathSet set;
};

class PathPositionController final : public PositionController {
public:
    PathPositionController() : PositionController(5) {}
    Vec3d& PositionRef() override;
    void GetPosition(Vec3d& out) const override;
    void GetTarget(Vec3d& out) const override { GetPosition(out); }
    void GetLevelPosition(LevelPosition& out) const override;
    double GetPathValue() const override;
    bool IsActive() const override { return !path.segments.empty(); }
    void Load(ByteBuffer& buffer, const EntityResolver&) override { path = CameraPath::Read(buffer); }

    Vec3d point{};
    CameraPath path;
    // Nothing designates it yet: without one the position stays at zero.
    std::weak_ptr<PathSetLookAtController> master;
};

// Fresh controllers of a kind; null outside the kinds.
std::shared_ptr<PositionController> MakePositionController(int32_t kind);
std::shared_ptr<LookAtController> MakeLookAtController(int32_t kind);

// Per axis: brake when v²/2a passes the remaining distance, else accelerate
// towards it up to the maximum speed.
Vec3d StepVelocity(const Vec3d& velocity, const Vec3d& accel, const Vec3d& maxSpeed, const Vec3d& remaining,
                   double seconds);
void SpringStepBlend(Vec3d& current, const Vec3d& target, Vec3d& velocity, const Vec3d& accel,
                     const Vec3d& maxSpeed, double maxDistance, double elapsed, double snapDistance);
void SpringStepLocal(Vec3d& current, const Quatd& orientation, const Vec3d& target, Vec3d& velocity,
                     const Vec3d& stiffness, double maxDistance, double elapsed, double damping,
                     double minDistance);

}  // namespace kel
