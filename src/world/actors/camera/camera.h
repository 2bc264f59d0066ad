// The eye of the 3D view: a position and a look-at controller moved towards
// their targets once a frame, kept above the ground, passed through the
// effects; and the game camera of normal play with its modes, turn keys,
// follow distance and field of view.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_effects.h"
#include "world/actors/camera/camera_math.h"
#include "world/actors/camera/camera_view.h"

namespace kel {

struct MapSquareGrid;

// Main thread only (client tick and frame).
class Camera {
public:
    explicit Camera(ActorResolver resolver);
    virtual ~Camera() = default;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    Camera(Camera&&) = default;
    Camera& operator=(Camera&&) = default;

    // Both controllers exist and are active.
    virtual bool ControllersReady() const;
    // Once a frame; `grid` may be null (no ground corrections).
    void Update(const MapSquareGrid* grid, int32_t viewportHeight, int32_t viewportWidth, float frameSeconds);
    int32_t GetProjectionKind() const { return projectionKind; }
    virtual float GetFov() const { return fovValue[0]; }
    virtual float GetAspect() const { return aspect; }
    double GetDistanceSetting() const { return distanceSetting; }
    void SetDistanceSetting(int32_t value);
    void MarkFarDirty() { farDirty = true; }
    // False without both controllers.
    bool BuildView(ViewMatrix& out);
    bool BuildViewMatrix(ViewMatrix& out);
    // Unit vector from the look-at point to the eye.
    bool GetViewDirection(Vec3d& out) const;
    double GetYaw() const;
    bool GetLookAtPoint(Vec3d& out) const;
    // The point the look-at controller is heading for (the followed point
    // or the fixed target), where the look-at point will settle.
    bool GetLookAtFocus(Vec3d& out) const;
    bool GetPosition(Vec3d& out) const;
    bool GetLookAtCurrent(Vec3d& out) const;
    bool GetPositionCurrent(Vec3d& out) const;
    Quatd GetLookAtOrientation() const;
    // Pitch and yaw in 2048 units a turn, the held ones while within 2 units.
    bool GetLookAtAngles(Quatd& orientation, CameraAngles& angles);
    void SetLookAtOrientation(const Quatd& q, int32_t heldPitch, int32_t heldYaw);
    // Whether a server turn is held to the follow limits: while an actor's
    // look-at with its pitch limit set looks for this camera.
    bool ClampsTurns() const;
    const std::shared_ptr<PositionController>& PositionHandle() const { return position; }
    const std::shared_ptr<LookAtController>& LookAtHandle() const { return lookAt; }
    bool GetLookAtLevelPosition(LevelPosition& out) const;
    bool GetPositionLevelPosition(LevelPosition& out) const;
    bool IsLookAtHeld() const;

    // A fresh controller of the kind; nothing while disabled unless forced.
    void SetPositionController(int32_t kind, bool force);
    void SetLookAtController(int32_t kind, bool force);
    // Follow controllers look their actor up again.
    void RebindActors();

    ActorResolver actorResolver;
    bool enabled = true;
    int32_t projectionKind = 0;  // 0: perspective from GetFov and GetAspect
    int32_t positionKind = 1;
    std::shared_ptr<PositionController> position;
    int32_t lookAtKind = 1;
    std::shared_ptr<LookAtController> lookAt;
    CameraControllerList effects;
    bool clampToLevel = true;
    bool groundClearance = true;
    int32_t motionStyle = 1;  // 0 spring blend, 1 velocity, 2 local spring
    double positionMotionParam = 0.05;
    double lookAtMotionParam = 0.05;
    int32_t distanceScale = 0;
    double speedScale = 1.0;
    int32_t maxDistance = 5120;
    int32_t minDistance = 10;
    int32_t springParam = 1;
    Vec3d positionMaxSpeed{}, lookAtMaxSpeed{};
    Vec3d positionAccel{kJump, 0, 0}, lookAtAccel{kJump, 0, 0};
    Vec3d positionSpring{}, lookAtSpring{};
    double positionSpringValue = 0, lookAtSpringValue = 0;
    float fovValue[2] = {1.5707964f, 1.5707964f};
    float aspect = 1.0f;
    double distanceSetting = 460.0;
    double farDistance = 920.0;
    bool farDirty = true;
    bool blending = false;
    int32_t positionBlendMs = 2000, lookAtBlendMs = 2000;
    uint64_t positionBlendStart = 0, lookAtBlendStart = 0;
    Vec3d lookAtBlendFrom{}, positionBlendFrom{};

    static constexpr double kJump = std::numeric_limits<double>::infinity();

protected:
    virtual void UpdatePosition(uint64_t now, const Quatd& rotation, float seconds);
    virtual void UpdateLookAt(uint64_t now, const MapSquareGrid* grid, const Quatd& rotation,
                              int32_t viewportHeight, int32_t viewportWidth, float seconds);
    // Style 1: towards the target in the camera's axes.
    void VelocityStep(Vec3d& current, const Vec3d& target, Vec3d& velocity, const Quatd& rotation,
                      const Vec3d& accel, const Vec3d& maxSpeed, float seconds) const;
    void StepPoint(Vec3d& current, const Vec3d& target, Vec3d& velocity, const Quatd& rotation,
                   const Vec3d& accel, const Vec3d& maxSpeed, const Vec3d& spring, double springValue,
                   float seconds) const;
    // Moves the blend on; false once it is over.
    bool BlendWeight(uint64_t now, uint64_t start, int32_t ms, double& w) const;
    void StartBlend(uint64_t now);

private:
    void KeepLookAtAboveGround(uint64_t now, const MapSquareGrid& grid);
};

class GameCamera final : public Camera {
public:
    explicit GameCamera(ActorResolver resolver);

    bool ControllersReady() const override { return Camera::ControllersReady(); }
    float GetFov() const override { return verticalFov * 0.008726646f; }
    float GetAspect() const override {
        return viewHeight > 0 ? static_cast<float>(viewWidth) / static_cast<float>(viewHeight) : 1.0f;
    }

    int32_t GetMode() const { return mode; }
    void SetMode(int32_t m) { mode = m; }
    bool TakeViewChanged() {
        const bool v = viewChanged;
        viewChanged = false;
        return v;
    }
    void AddShake(int32_t type, int32_t amplitude, int32_t speed, int32_t phase, int32_t jitter);
    void ClearEffects() { effects.Clear(); }
    void SetFollowHeight(int32_t value);
    void SetFollowBack(int32_t value);
    void SetZoomRange(int32_t nearValue, int32_t farValue) {
        zoomNear = nearValue;
        zoomFar = farValue;
    }
    void SetFovRange(float small, float large) {
        fovAtSmall = small;
        fovAtLarge = large;
    }
    void SetFovLimits(float a, float b, float c, float d);
    void SetViewportSize(int32_t height, int32_t width);

    // The turn keys: at most once a frame each, only in modes 1 and 4.
    void PitchUp() { PushTurnRate(true, true); }
    void PitchDown() { PushTurnRate(true, false); }
    void TurnLeft() { PushTurnRate(false, true); }
    void TurnRight() { PushTurnRate(false, false); }
    void PushTurnRate(bool pitch, bool positive);
    void ResetTurnRates();

    // Follow the actor with the default offsets, or the saved controllers.
    void SetUpFollow(const ActorHandle& actor, bool restoreSaved);
    // Blends from the current view into following the actor (mode 4; mode 5
    // falls back to 1 once the blend is over).
    void FollowActor(const ActorHandle& actor, uint64_t now);
    void FollowActorAfterBlend(const ActorHandle& actor, uint64_t now);
    // Scripted moves in world units; mode 2.
    void MoveToPosition(int32_t x, int32_t z, int32_t y, int32_t speed, int32_t rate, const Vec3d& start);
    void LookAtPosition(int32_t x, int32_t z, int32_t y, int32_t speed, int32_t rate, bool force,
                        const Vec3d& start);
    // Flies the eye along one path and the look-at point along another, each
    // at its own top speed and acceleration (units a tick, and a tick per
    // tick); mode 3 until a follow or a scripted move takes over.
    void PlayPaths(const CameraPath& positionPath, const CameraPath& lookAtPath, double positionSpeed,
                   double positionAcceleration, double lookAtSpeed, double lookAtAcceleration, uint64_t now);
    // The position part of the follow set-up: keeps a follow of this actor.
    void FollowPosition(const ActorHandle& actor);
    void FollowLookAt(const ActorHandle& actor, uint64_t now);
    // The distance the follow step sets for a viewport height and pitch.
    int32_t FollowDistance(int32_t viewportHeight, double pitch) const;

    int32_t mode = 0;  // 1 follow, 2 scripted, 3 path, 4 and 5 follow after a blend, 6 the plain camera
    std::shared_ptr<LookAtController> savedLookAt;
    std::shared_ptr<PositionController> savedPosition;
    bool viewChanged = false;
    double pitchRate = 0, yawRate = 0;
    bool pitchKeyDone = false, yawKeyDone = false;
    int32_t followHeight = 400, followBack = -4500;
    Vec3d defaultFollowOffset{0, 400.0, 0};
    Vec3d defaultLookAtOffset{0, 400.0, -4500.0};
    Quatd defaultLookAtOrientation;
    int32_t zoomNear = 256, zoomFar = 320;
    float fovAtSmall = 90.0f, fovAtLarge = 90.0f;
    float verticalFov = 90.0f, horizontalFov = 90.0f;
    float fovLimits[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int32_t viewWidth = 0, viewHeight = 0;
    Vec3d modeLookAt{}, modePosition{};
    ActorHandle followedActor;
    // The last move and look arguments, the limits of mode 2: the eye's turn
    // seen from the look-at point grows by at most moveRate thousandths of
    // the turn plus moveSpeed (2048ths of a turn, bit 28 negative) a frame;
    // the look-at point steps by lookSpeed plus lookRate thousandths of what
    // is left. A rate of 100 or more goes at once.
    int32_t moveSpeed = 0, moveRate = 0, lookSpeed = 0, lookRate = 0;
    // What the paths of mode 3 move by; the follow's own speeds stay as they are.
    Vec3d pathPositionSpeed{}, pathPositionAccel{}, pathLookAtSpeed{}, pathLookAtAccel{};

protected:
    void UpdatePosition(uint64_t now, const Quatd& rotation, float seconds) override;
    void UpdateLookAt(uint64_t now, const MapSquareGrid* grid, const Quatd& rotation, int32_t viewportHeight,
                      int32_t viewportWidth, float seconds) override;

private:
    void ApplyTurnRates(uint64_t now);
};

}  // namespace kel
