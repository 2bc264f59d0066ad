// The cameras on tables of cases: the game camera following a player with
// its follow distance, turn keys and pitch limits, the angle conversions,
// the controllers, the motion steps, the effects and the camera system's
// state changes.
#include <cmath>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/math/camera_view.h"
#include "core/math/view_projection.h"
#include "core/text/byte_buffer.h"
#include "gl/frame_step.h"
#include "platform/client_state_listener.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_math.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"

namespace kel {
namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameClock::Instance().currentMs = 10000;
        FrameClock::Instance().frameDelta = 0.02;
        PlayerTable::Block block;
        block.localIndex = 7;
        block.tileX = 3200;
        block.tileZ = 3200;
        actors.players.CreateFromUpdate(block, 0);
        local.table = &actors.players;
        local.slotIndex = 7;
    }
    // Frames of 20 ms at the viewport given.
    void Frames(int n, int32_t height = 720, int32_t width = 1280) {
        for (int i = 0; i < n; ++i) {
            FrameClock::Instance().currentMs += 20;
            system.UpdateCameras(nullptr, height, width, 0.02f);
        }
    }
    double Yaw() { return system.gameCamera.GetYaw(); }
    int32_t Pitch() {
        Quatd q;
        CameraAngles a;
        EXPECT_TRUE(system.gameCamera.GetLookAtAngles(q, a));
        return a.pitch;
    }
    double OffsetZ() {
        return static_cast<const EntityLookAtController&>(*system.gameCamera.lookAt).offset.end.z;
    }

    ActorList actors;
    PlayerRef local;
    CameraSystem system{nullptr, &actors, &local};
};

TEST_F(CameraTest, TheControllerModeFollowsTheLocalPlayer) {
    EXPECT_FALSE(system.gameCamera.ControllersReady());
    system.ApplyControllerMode(false);
    EXPECT_EQ(system.gameCamera.GetMode(), 1);
    ASSERT_TRUE(system.gameCamera.ControllersReady());
    Frames(1);
    int32_t level = -1, x = 0, z = 0;
    ASSERT_TRUE(system.WatchedTile(level, x, z));
    EXPECT_EQ(x, 3200);
    EXPECT_EQ(z, 3200);
    // The eye stands behind and above the player, looking at it.
    const CameraFrame frame = system.Frame(50, 20000);
    ASSERT_TRUE(frame.valid);
    const Vec3d player = CameraFocusPoint(*local.GetPlayer());
    EXPECT_GT(frame.eye.y, player.y + 400);
    const float* v = frame.matrices.view.m;
    const Vec3d at = player + Vec3d{0, 400, 0};
    // The followed point lies on the view's +z axis, in front of the eye.
    const double vx = at.x * v[0] + at.y * v[4] + at.z * v[8] + v[12];
    const double vy = at.x * v[1] + at.y * v[5] + at.z * v[9] + v[13];
    const double vz = at.x * v[2] + at.y * v[6] + at.z * v[10] + v[14];
    EXPECT_NEAR(vx, 0, 0.5);  // float precision a few thousand tiles out
    EXPECT_NEAR(vy, 0, 0.5);
    EXPECT_GT(vz, 1000);

    // Without a local player the game camera is rebuilt and follows nobody.
    local.slotIndex = -1;
    system.ApplyControllerMode(true);
    EXPECT_FALSE(system.gameCamera.ControllersReady());
    EXPECT_EQ(system.gameCamera.GetMode(), 6);
    EXPECT_EQ(&system.ActiveCamera(), &system.camera);
}

// The server's reset: back to following the player, or over to the plain
// camera by the preference; it waits while it cannot act.
TEST_F(CameraTest, AResetWaitsUntilItCanPutTheViewBack) {
    EXPECT_FALSE(system.ResetToDefault()) << "no controllers yet";
    system.ApplyControllerMode(false);
    Frames(2);
    ASSERT_TRUE(system.ResetToDefault());
    EXPECT_EQ(system.gameCamera.GetMode(), 5) << "blending back onto the player";
    local.slotIndex = -1;
    EXPECT_FALSE(system.ResetToDefault()) << "nobody to follow";
    local.slotIndex = 7;

    system.cameraViewPreference = true;
    EXPECT_FALSE(system.ResetToDefault()) << "the plain camera has no controllers";
    // Fixed points that a camera set-up has placed.
    system.camera.SetPositionController(0, true);
    system.camera.SetLookAtController(0, true);
    static_cast<FixedPointPositionController&>(*system.camera.PositionHandle()).active = true;
    static_cast<FixedPointLookAtController&>(*system.camera.LookAtHandle()).active = true;
    ASSERT_TRUE(system.camera.ControllersReady());
    ASSERT_TRUE(system.ResetToDefault());
    EXPECT_EQ(&system.ActiveCamera(), &system.camera);
    EXPECT_TRUE(system.camera.blending);
    system.camera.blending = false;
    EXPECT_TRUE(system.ResetToDefault()) << "the plain camera has the view already";
    EXPECT_FALSE(system.camera.blending) << "and nothing was started again";

    system.gameCamera = GameCamera(system.actorResolver);
    EXPECT_FALSE(system.ResetToDefault()) << "no game camera to take the view from";
}

TEST_F(CameraTest, TheFollowDistanceComesFromTheViewportHeightAndThePitch) {
    struct Case {
        int32_t height;
        int32_t pitch;  // 16384 units a turn
        int32_t distance;
    };
    const Case cases[] = {
        {334, 1024, 3936},  // the default pitch, 22.5 degrees, at the near zoom
        {334, 2048, 5472},  // 45 degrees at zoom 256
        {200, 2048, 5472},  // below 334 the zoom stays near
        {434, 2048, 6840},  // from 434 on the far zoom, 320
        {384, 2048, 6156},  // half way: zoom 288
    };
    for (const Case& c : cases) {
        system.ApplyControllerMode(false);
        auto& look = static_cast<EntityLookAtController&>(*system.gameCamera.lookAt);
        look.orientation.Jump(OrientationFromPitchYaw(c.pitch, 8192));
        Frames(1, c.height);
        EXPECT_EQ(OffsetZ(), c.distance) << c.height << " " << c.pitch;
    }
    // At a level view the distance is the bare 2400 of the near zoom.
    EXPECT_EQ(system.gameCamera.FollowDistance(334, 0.0), 2400);
    EXPECT_EQ(system.gameCamera.FollowDistance(100, 0.0), 2400);
}

TEST_F(CameraTest, TurnKeysTurnTheViewAndTheRateDecays) {
    system.ApplyControllerMode(false);
    Frames(10);
    const double start = Yaw();
    // Held for 32 frames the rate rises 12, 18, 21, ... towards 24.
    double expected = 0, rate = 0;
    for (int i = 0; i < 32; ++i) {
        system.gameCamera.TurnLeft();
        system.gameCamera.TurnLeft();  // a second press in the same frame moves nothing
        rate += (24 - rate) * 0.5;
        expected += rate / 600;
        Frames(1);
    }
    EXPECT_NEAR(system.gameCamera.yawRate, rate, 1e-9);
    Frames(20);  // the glide ends and the rate decays to 0
    EXPECT_EQ(system.gameCamera.yawRate, 0);
    // One more frame at the held rate, then it halves each frame.
    expected += rate / 600;
    for (double r = rate / 2; std::fabs(r) >= 1; r /= 2) expected += r / 600;
    // Turning left raises the yaw.
    double turned = Yaw() - start;
    turned = std::fmod(turned + 4 * kPi, 2 * kPi);
    EXPECT_NEAR(turned, expected, 1e-3);
    EXPECT_GT(expected, 1.2) << "more than a sixth of a turn";
}

TEST_F(CameraTest, PitchAndZoomStayWithinTheirLimits) {
    struct Case {
        bool up;
        int32_t lowest, highest;
    };
    // 2048 units a turn: 22.5 to 67.5 degrees.
    for (const Case& c : {Case{false, 128, 384}, Case{true, 128, 384}}) {
        system.ApplyControllerMode(false);
        Frames(5);
        int32_t seenLow = 10000, seenHigh = -1;
        double nearest = 1e9, farthest = 0;
        for (int i = 0; i < 400; ++i) {
            if (c.up)
                system.gameCamera.PitchUp();
            else
                system.gameCamera.PitchDown();
            Frames(1, 334);
            seenLow = std::min(seenLow, Pitch());
            seenHigh = std::max(seenHigh, Pitch());
            nearest = std::min(nearest, OffsetZ());
            farthest = std::max(farthest, OffsetZ());
        }
        EXPECT_GE(seenLow, c.lowest);
        EXPECT_LE(seenHigh, c.highest);
        EXPECT_GE(nearest, 3936) << "zoom 256 at 22.5 degrees";
        EXPECT_LE(farthest, 7008) << "zoom 256 at 67.5 degrees";
        if (!c.up) {
            EXPECT_GT(seenHigh, 350) << "pitching down raises the eye to the limit";
            EXPECT_GT(farthest, 6700);
        }
    }
}

// A tilt is refused once its elevation in 2048ths of a turn falls below 128
// (22.5 degrees) or rises above 384 (67.5 degrees): 67.55 degrees is still
// 384, 67.8 is 385.
TEST(EntityLookAtPitch, ATiltJustPastEitherLimitIsRefused) {
    constexpr double kDegree = kPi / 180;
    struct Case {
        double from, by;  // degrees of elevation
        bool turns;
    } cases[] = {
        {67.2, 0.25, true}, {67.2, 0.35, true}, {67.2, 0.6, false}, {67.2, -1.0, true},
        {22.8, -0.25, true}, {22.8, -0.35, false}, {22.8, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " by " << c.by);
        const Quatd o = OrientationFromPitchYaw(static_cast<int32_t>(c.from / 360 * 16384), 0);
        const double start = Elevation(o) / kDegree;
        // The way about the view's own x axis that changes the elevation by `by`.
        double angle = c.by * kDegree;
        if (std::abs(Elevation(Normalised(o * AxisAngle({1, 0, 0}, angle))) / kDegree - start - c.by) > 0.01)
            angle = -angle;
        ASSERT_NEAR(Elevation(Normalised(o * AxisAngle({1, 0, 0}, angle))) / kDegree, start + c.by, 0.01);
        EntityLookAtController look;
        look.orientation.Jump(o);
        look.RotateOrientation(o * AxisAngle({1, 0, 0}, angle) * Conjugate(o), 0);
        const double now = Elevation(look.orientation.end) / kDegree;
        EXPECT_EQ(std::abs(now - start) > 1e-6, c.turns) << start << " to " << now;
    }
}

TEST_F(CameraTest, TurnKeysActOnlyInTheFollowModesAndWhileEnabled) {
    struct Case {
        int32_t mode;
        bool enabled;
        bool moves;
    };
    for (const Case& c : {Case{1, true, true}, Case{4, true, true}, Case{2, true, false},
                          Case{6, true, false}, Case{1, false, false}}) {
        GameCamera camera(nullptr);
        camera.mode = c.mode;
        camera.enabled = c.enabled;
        camera.PitchUp();
        camera.TurnRight();
        EXPECT_EQ(camera.pitchRate, c.moves ? 6 : 0) << c.mode;
        EXPECT_EQ(camera.yawRate, c.moves ? -12 : 0) << c.mode;
    }
}

TEST(CameraAngles, PitchAndYawBecomeOrientations) {
    const Quatd half = OrientationFromPitchYaw(0, 8192);
    EXPECT_NEAR(half.x, 0, 1e-6);
    EXPECT_NEAR(std::fabs(half.y), 1, 1e-6);
    EXPECT_NEAR(half.z, 0, 1e-6);
    EXPECT_NEAR(half.w, 0, 1e-6);
    EXPECT_EQ(OrientationFromPitchYaw(0, 0), Quatd{});
    const Quatd a = OrientationFromPitchYaw(-1024, 300), b = OrientationFromPitchYaw(15360, 300);
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
    EXPECT_NEAR(a.w, b.w, 1e-12);
    struct Case {
        int32_t pitch, yaw;
    };
    // Back to 2048 units a turn; the game camera's default is pitch 128, yaw 1024.
    for (const Case& c : {Case{1024, 8192}, Case{2048, 4096}, Case{3072, 100}, Case{1024, 16000}}) {
        const CameraAngles back = OrientationToAngles(OrientationFromPitchYaw(c.pitch, c.yaw));
        EXPECT_NEAR(back.pitch, c.pitch >> 3, 1) << c.pitch;
        EXPECT_NEAR(back.yaw, (c.yaw >> 3), 1) << c.yaw;
    }
}

TEST(CameraDefaults, ANewCameraJumpsAndKeepsItsDistanceSetting) {
    Camera camera(nullptr);
    EXPECT_TRUE(std::isinf(camera.positionAccel.x));
    Vec3d current{0, 0, 0}, velocity{0, 0, 0};
    const Vec3d target{900, 10, -40};
    camera.motionStyle = 1;
    struct Probe : Camera {
        using Camera::Camera;
        using Camera::VelocityStep;
    };
    Probe probe(nullptr);
    probe.VelocityStep(current, target, velocity, Quatd{}, probe.positionAccel, probe.positionMaxSpeed,
                       0.02f);
    EXPECT_EQ(current, target);
    for (const auto& [given, stored] :
         {std::pair{0, 460.0}, std::pair{-5, 460.0}, std::pair{1, 1.0}, std::pair{3000, 3000.0}}) {
        camera.farDirty = false;
        camera.SetDistanceSetting(given);
        EXPECT_EQ(camera.GetDistanceSetting(), stored);
        EXPECT_TRUE(camera.farDirty);
    }
}

TEST(CameraViewport, TheFieldOfViewFollowsTheHeightAndItsLimits) {
    GameCamera camera(nullptr);
    camera.SetFovRange(60, 90);
    struct Case {
        int32_t height, width;
        float vertical;
    };
    for (const Case& c : {Case{334, 600, 60}, Case{100, 600, 60}, Case{384, 800, 75}, Case{1000, 1600, 90}}) {
        camera.SetViewportSize(c.height, c.width);
        EXPECT_FLOAT_EQ(camera.verticalFov, c.vertical) << c.height;
        EXPECT_FLOAT_EQ(camera.horizontalFov, c.vertical * c.width / c.height);
        EXPECT_FLOAT_EQ(camera.GetFov(), c.vertical * 0.008726646f);
        EXPECT_FLOAT_EQ(camera.GetAspect(), static_cast<float>(c.width) / c.height);
    }
    // A wide screen past the horizontal maximum keeps 100 degrees across.
    camera.SetFovLimits(60, 70, 50, 100);
    camera.SetViewportSize(720, 2560);
    EXPECT_FLOAT_EQ(camera.horizontalFov, 100);
    EXPECT_FLOAT_EQ(camera.verticalFov, 60);
    EXPECT_EQ(camera.viewWidth, static_cast<int32_t>(720 * 100.0f / 60) & ~1);
    camera.SetFovLimits(0, 1, 2, 3);
    EXPECT_EQ(camera.fovLimits[3], -1.0f);
}

TEST(CameraControllers, SettersReplaceFreshUnlessDisabled) {
    Camera camera(nullptr);
    camera.SetPositionController(0, false);
    auto first = camera.position;
    static_cast<FixedPointPositionController&>(*first).active = true;
    camera.SetPositionController(0, false);
    EXPECT_NE(camera.position, first) << "the same kind again is a fresh controller";
    EXPECT_FALSE(camera.position->IsActive());
    camera.enabled = false;
    auto kept = camera.position;
    camera.SetPositionController(1, false);
    camera.SetLookAtController(1, false);
    EXPECT_EQ(camera.position, kept);
    EXPECT_EQ(camera.lookAt, nullptr);
    camera.SetLookAtController(1, true);
    EXPECT_EQ(camera.lookAtKind, 1);
    // Outside the kinds: the position kind is recorded, the look-at ignored.
    camera.enabled = true;
    camera.SetPositionController(9, false);
    EXPECT_EQ(camera.positionKind, 9);
    EXPECT_EQ(camera.position, kept);
    camera.SetLookAtController(9, false);
    EXPECT_EQ(camera.lookAtKind, 1);
}

ByteBuffer Bytes(std::initializer_list<float> floats, std::initializer_list<uint8_t> head = {},
                 std::initializer_list<uint8_t> tail = {}) {
    ByteBuffer b(64);
    for (uint8_t v : head) b.WriteU8(v);
    for (float f : floats) b.WriteU32(std::bit_cast<uint32_t>(f));
    for (uint8_t v : tail) b.WriteU8(v);
    const uint64_t n = b.Position();
    ByteBuffer out(n);
    b.SetPosition(0);
    for (uint64_t i = 0; i < n; ++i) out.WriteU8(b.ReadU8());
    out.SetPosition(0);
    return out;
}

TEST(CameraControllers, LoadReadsTheRecordsAndRefusesBadOnes) {
    FixedPointPositionController fixed;
    ByteBuffer point = Bytes({1.5f, -2.0f, 512.0f});
    fixed.Load(point, nullptr);
    EXPECT_TRUE(fixed.IsActive());
    EXPECT_EQ(fixed.target, (Vec3d{1.5, -2.0, 512.0}));

    auto player = std::make_shared<PlayerEntity>(nullptr, 0, 0);
    player->index = 5;
    int32_t askedKind = -1, askedIndex = -1;
    EntityResolver resolver = [&](int32_t kind, int32_t index) {
        askedKind = kind;
        askedIndex = index;
        return player;
    };
    // Kind 0, index 0x0105, offset, flag 1.
    ByteBuffer follow = Bytes({0, 400, 0}, {0, 1, 5}, {1});
    EntityFollowPositionController entity;
    entity.Load(follow, resolver);
    EXPECT_EQ(askedKind, 0);
    EXPECT_EQ(askedIndex, 0x105);
    EXPECT_EQ(entity.GetEntity(), player);
    EXPECT_TRUE(entity.rotateOffset);
    EXPECT_EQ(entity.offset, (Vec3d{0, 400, 0}));

    ByteBuffer again = Bytes({0, 400, 0}, {0, 1, 5}, {1});
    EntityFollowPositionController unresolved;
    EXPECT_THROW(unresolved.Load(again, nullptr), std::bad_function_call);
    ByteBuffer cut = Bytes({1.5f, -2.0f});
    FixedPointLookAtController shortRecord;
    EXPECT_ANY_THROW(shortRecord.Load(cut, nullptr));
    EXPECT_FALSE(shortRecord.IsActive());
}

TEST(CameraControllers, TheEntityLookAtSnapsOnlyAtRateOne) {
    FrameClock::Instance().currentMs = 5000;
    auto player = std::make_shared<PlayerEntity>(nullptr, 0, 0);
    EntityLookAtController look;
    look.SetEntity(player, {0, 0, 1000}, OrientationFromPitchYaw(2048, 0), 5000);
    LookAtMotion m;
    FrameClock::Instance().frameDelta = 0;
    ASSERT_TRUE(look.GetMotionState(m, 0.5));
    EXPECT_EQ(look.smoothed, Quatd{}) << "no time passed: kept";
    ASSERT_TRUE(look.GetMotionState(m, 1.0));
    EXPECT_EQ(look.smoothed, look.orientation.end);
    EXPECT_EQ(look.GetPitch(), UnitsToRadians(2048));
    player.reset();
    EXPECT_FALSE(look.GetMotionState(m, 1.0)) << "the followed actor is gone";
    EXPECT_TRUE(look.IsActive());
}

TEST(CameraControllers, ATimedLerpGlidesFromWhereItIs) {
    TimedLerp<Vec3d> lerp;
    lerp.Jump({0, 0, 0});
    lerp.Set({100, 0, 0}, 1000);
    EXPECT_EQ(lerp.At(1050).x, 50);
    lerp.Set({0, 0, 0}, 1050);
    EXPECT_EQ(lerp.At(1050).x, 50) << "the second glide starts where the first had got to";
    EXPECT_EQ(lerp.At(1100).x, 25);
    EXPECT_EQ(lerp.At(1150).x, 0);
}

TEST(CameraMotion, StepsSnapWhereTheyShould) {
    const Vec3d target{100, 0, 0};
    struct Case {
        Vec3d stiffness;
        double elapsed;
        bool snaps;
    };
    for (const Case& c : {Case{{1, 1, 1}, 0.0, false}, Case{{Camera::kJump, 0, 0}, 0.0, true},
                          Case{{1, 1, 1}, 0.02, false}}) {
        Vec3d current{0, 0, 0}, velocity{0, 0, 0};
        SpringStepLocal(current, Quatd{}, target, velocity, c.stiffness, 5120, c.elapsed, 0, 1);
        if (c.snaps)
            EXPECT_EQ(current, target);
        else
            EXPECT_LT(current.x, 100);
        if (c.elapsed == 0 && !c.snaps) {
            EXPECT_EQ(current, (Vec3d{0, 0, 0}));
        }
    }
    // Far past the largest distance the blend jumps.
    Vec3d current{0, 0, 0}, velocity{0, 0, 0};
    SpringStepBlend(current, {6000, 0, 0}, velocity, {10, 10, 10}, {100, 100, 100}, 5120, 0.02, 10);
    EXPECT_EQ(current, (Vec3d{6000, 0, 0}));
    // The velocity brakes before it overshoots.
    const Vec3d v = StepVelocity({100, 0, 0}, {100, 100, 100}, {200, 200, 200}, {10, 0, 0}, 0.1);
    EXPECT_EQ(v.x, 90);
}

TEST(CameraEffects, TheListStaysSortedAndEffectsChangeTheMatrix) {
    CameraControllerList list;
    for (int32_t key : {5, 1, 3, 1}) list.Insert({key, std::make_shared<CameraRoll>(key)});
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].key, 1);
    EXPECT_EQ(list.entries[1].key, 3);
    EXPECT_EQ(list.entries[2].key, 5);

    CameraOscillator still(0);
    still.type = 1;
    still.amplitude = 10;
    still.phase = 0.5f;
    still.speed = 0;
    for (int i = 0; i < 3; ++i) still.Update(0.1f);
    EXPECT_FLOAT_EQ(still.value, std::sin(0.5f) * 10);
    ViewMatrix m;
    still.Apply(m);
    EXPECT_FLOAT_EQ(m.m[13], std::sin(0.5f) * 10);

    CameraShake shake(0, 0, 0, 0, 0);
    for (int i = 0; i < 50; ++i) {
        shake.Update(0.02f);
        EXPECT_GE(shake.value, 0);
        EXPECT_LT(shake.value, 1);
    }

    CameraRoll roll(0);
    roll.angle = static_cast<float>(kPi / 2);
    ViewMatrix r;
    roll.Apply(r);
    EXPECT_NEAR(r.m[0], 0, 1e-6);
    EXPECT_NEAR(r.m[1], 1, 1e-6);
}

TEST(CameraViewMatrix, DegenerateViewsStayDefined) {
    Camera camera(nullptr);
    camera.SetPositionController(0, true);
    camera.SetLookAtController(0, true);
    auto& eye = static_cast<FixedPointPositionController&>(*camera.position);
    auto& at = static_cast<FixedPointLookAtController&>(*camera.lookAt);
    eye.active = at.active = true;
    eye.current = at.current = {5, 5, 5};
    ViewMatrix m;
    ASSERT_TRUE(camera.BuildView(m));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m.m[i], 0) << i;
    EXPECT_EQ(m.m[15], 1);
    // Straight down the up axis: the up vector becomes +z.
    eye.current = {5, 1005, 5};
    ASSERT_TRUE(camera.BuildView(m));
    for (float v : m.m) EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(m.m[2] * m.m[2] + m.m[6] * m.m[6] + m.m[10] * m.m[10], 1, 1e-5);
}

// The camera stands at its look-at point and faces its position point. In
// the world x runs east and z north (the minimap's right and up), so what
// lies to the left of the way the camera faces must reach the left half of
// the picture, and what lies above it the upper half.
TEST(CameraViewMatrix, WhatLiesToTheLeftIsDrawnOnTheLeft) {
    struct Case {
        const char* facing;
        Vec3d ahead, left;
    };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {"north", {0, 0, 1}, {-1, 0, 0}},      {"east", {1, 0, 0}, {0, 0, 1}},
        {"south", {0, 0, -1}, {1, 0, 0}},      {"west", {-1, 0, 0}, {0, 0, -1}},
        {"north-east", {r, 0, r}, {-r, 0, r}},
    };
    CameraView lens;
    lens.fieldOfView = 1.0f;
    lens.aspect = 16.0f / 9.0f;
    lens.nearPlane = 50;
    lens.farPlane = 20000;
    ViewProjection projection;
    MakeProjectionFromFov(projection, lens);
    for (const Case& c : cases) {
        Camera camera(nullptr);
        camera.SetPositionController(0, true);
        camera.SetLookAtController(0, true);
        auto& faced = static_cast<FixedPointPositionController&>(*camera.position);
        auto& standing = static_cast<FixedPointLookAtController&>(*camera.lookAt);
        faced.active = standing.active = true;
        const Vec3d at{20000, 2000, 20000};
        // Looking a little down, as the game camera does.
        standing.current = at;
        faced.current = at + c.ahead * 3000.0 + Vec3d{0, -1200, 0};
        ViewMatrix view;
        ASSERT_TRUE(camera.BuildView(view)) << c.facing;
        Matrix4 v;
        for (int i = 0; i < 16; ++i) v.m[i] = view.m[i];
        ViewProjection vp;
        ViewProjection::Set(vp, v, projection.projection);
        auto ndc = [&](const Vec3d& p, float& x, float& y) {
            const float in[4] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z),
                                 1};
            float clip[4];
            for (int k = 0; k < 4; ++k)
                clip[k] = in[0] * vp.viewProjection.m[k] + in[1] * vp.viewProjection.m[4 + k] +
                          in[2] * vp.viewProjection.m[8 + k] + in[3] * vp.viewProjection.m[12 + k];
            ASSERT_GT(clip[3], 0) << c.facing << ": the point is behind the camera";
            x = clip[0] / clip[3];
            y = clip[1] / clip[3];
        };
        const Vec3d centre = faced.current;
        float x = 0, y = 0;
        ndc(centre + c.left * 800.0, x, y);
        EXPECT_LT(x, -0.1f) << "facing " << c.facing << ", a point on the left is drawn at x " << x;
        EXPECT_GT(x, -1.0f) << c.facing;
        ndc(centre - c.left * 800.0, x, y);
        EXPECT_GT(x, 0.1f) << "facing " << c.facing << ", a point on the right is drawn at x " << x;
        ndc(centre + Vec3d{0, 600, 0}, x, y);
        EXPECT_GT(y, 0.05f) << "facing " << c.facing << ", a point above is drawn at y " << y;
        ndc(centre, x, y);
        EXPECT_NEAR(x, 0, 1e-3) << c.facing;
    }
}

TEST_F(CameraTest, ScriptedMovesStartAtTheirTargetOrTheirStart) {
    struct Case {
        int32_t rate;
        bool force;
        bool startsAtTarget;
    };
    for (const Case& c : {Case{100, true, true}, Case{99, true, false}, Case{100, false, false}}) {
        system.ApplyControllerMode(false);
        Frames(1);
        GameCamera& game = system.gameCamera;
        const Vec3d start{1, 2, 3};
        game.MoveToPosition(1000, 2000, 300, 5, c.rate, start);
        auto& eye = static_cast<FixedPointPositionController&>(*game.position);
        EXPECT_EQ(game.GetMode(), 2);
        EXPECT_EQ(eye.current, (Vec3d{1000, 300, 2000})) << "the first move places the eye there";
        EXPECT_EQ(eye.start, c.rate >= 100 ? eye.target : start) << c.rate;
        // Back to mode 1 for the look, so the follow controller is saved.
        game.mode = 1;
        game.LookAtPosition(1500, 2500, 100, 5, c.rate, c.force, start);
        auto& look = static_cast<FixedPointLookAtController&>(*game.lookAt);
        EXPECT_EQ(look.current, c.startsAtTarget ? look.target : start) << c.rate << c.force;
        ASSERT_TRUE(game.savedLookAt);
        const auto saved = game.savedLookAt;
        game.SetUpFollow(CameraFocusPoint(*local.GetPlayer()).x ? local.GetPlayer() : nullptr, true);
        EXPECT_EQ(game.lookAt, saved) << "the very follow controller comes back";
        EXPECT_EQ(game.GetMode(), 1);
    }
}

// Mode 2's limits come from the last move and look: the point moved to turns
// about the look-at point by at most rate thousandths of the turn left plus
// the speed in 2048ths of a turn a frame (a rate of 100 or more goes at
// once), and the look-at point steps by speed plus rate thousandths of what
// is left.
TEST_F(CameraTest, ScriptedMovesTurnAndStepByTheirLastSpeedAndRate) {
    const int32_t x0 = 3200 * 512, z0 = 3200 * 512;
    struct Case {
        int32_t speed, rate;
        double x, z;  // where the point moved to stands after one frame
    } cases[] = {
        {0, 50, x0 + 3800.0, z0 + 200.0},    // 5 % of the quarter turn
        {256, 0, x0 + 2000.0, z0 + 2000.0},  // an eighth of a turn: half way
        {0, 0, x0 + 4000.0, z0},             // no turn at all
        {0, 100, x0, z0 + 4000.0},           // at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed << " rate " << c.rate);
        system.gameCamera = GameCamera(system.actorResolver);
        system.ApplyControllerMode(false);
        Frames(1);
        GameCamera& game = system.gameCamera;
        // The look-at point level with both points: a quarter turn between them.
        game.LookAtPosition(x0, z0, 0, 0, 100, true, {});
        game.MoveToPosition(x0 + 4000, z0, 0, 0, 100, {});
        Frames(1);
        game.MoveToPosition(x0, z0 + 4000, 0, c.speed, c.rate, {});
        Frames(1);
        const Vec3d& at = static_cast<FixedPointPositionController&>(*game.position).current;
        EXPECT_NEAR(at.x, c.x, 1e-6);
        EXPECT_NEAR(at.z, c.z, 1e-6);
    }
    // The look-at point from its start: 10 a frame per axis, then 10 plus
    // 5 % of what is left.
    GameCamera& game = system.gameCamera;
    game.LookAtPosition(x0 + 1000, z0, 5000, 10, 0, true, {static_cast<double>(x0), 5000, static_cast<double>(z0)});
    Frames(1);
    EXPECT_NEAR(static_cast<FixedPointLookAtController&>(*game.lookAt).current.x, x0 + 10.0, 1e-6);
    game.LookAtPosition(x0 + 1000, z0, 5000, 10, 50, true, {static_cast<double>(x0), 5000, static_cast<double>(z0)});
    Frames(1);
    EXPECT_NEAR(static_cast<FixedPointLookAtController&>(*game.lookAt).current.x, x0 + 60.0, 1e-6);
}

TEST_F(CameraTest, EnteringTheGameResetsTheCamerasUnlessTheLinkWasLost) {
    system.ApplyControllerMode(false);
    system.gameCamera.mode = 6;
    system.ToggleFreeFly();
    EXPECT_TRUE(system.freeFlyActive);
    system.ToggleFreeFly();
    EXPECT_FALSE(system.freeFlyActive) << "twice in mode 6: on and off";
    system.gameCamera.mode = 1;
    system.ToggleFreeFly();
    EXPECT_FALSE(system.freeFlyActive) << "off outside mode 6 stays off";
    system.freeFlyActive = true;
    system.ToggleFreeFly();
    EXPECT_TRUE(system.freeFlyActive);
    Vec3d at{0, 0, 0};
    system.gameCamera.GetLookAtPoint(at);
    EXPECT_NEAR(system.freeFlyView.position.x, at.x, 1);
    EXPECT_NEAR(system.freeFlyView.position.z, at.z, 1);

    system.stateWord = 5;
    system.OnStateChanged(client_state::kLinkLost, client_state::kInGame);
    EXPECT_TRUE(system.gameCamera.ControllersReady()) << "a reconnect keeps the view";
    EXPECT_FALSE(system.freeFlyActive);
    EXPECT_EQ(system.stateWord, 0u);
    system.OnStateChanged(client_state::kLoginScreen, client_state::kInGame);
    EXPECT_FALSE(system.gameCamera.ControllersReady());
    EXPECT_EQ(system.gameCamera.GetMode(), 0);
    EXPECT_EQ(system.gameIndex, -1);
    // The reset cameras still resolve actors through the system's actors.
    EXPECT_EQ(system.gameCamera.actorResolver(false, 7), local.GetPlayer());
}

// Every state change sets the scene base to 0, 0; the world is dropped when
// the game is left (30 to anything but 35), when a lost link gives up (35 to
// anything but 36 or 30) and when a reconnect fails (36 to anything but 30).
TEST(CameraSystemStates, EveryChangeClearsTheSceneBaseAndLeavingTheGameDropsTheWorld) {
    struct Case {
        int32_t from, to;
        bool drops;
    } cases[] = {
        {30, 10, true},  {30, 35, false}, {30, 37, true},  {35, 10, true},  {35, 36, false},
        {35, 30, false}, {36, 10, true},  {36, 30, false}, {10, 30, false}, {20, 25, false},
    };
    for (const Case& c : cases) {
        CameraSystem system;
        int32_t drops = 0;
        system.resetWorld = [&drops] { ++drops; };
        system.sceneBaseX = 3104;
        system.sceneBaseZ = 3136;
        system.OnStateChanged(c.from, c.to);
        EXPECT_EQ(system.sceneBaseX, 0) << c.from << " to " << c.to;
        EXPECT_EQ(system.sceneBaseZ, 0) << c.from << " to " << c.to;
        EXPECT_EQ(drops, c.drops ? 1 : 0) << c.from << " to " << c.to;
    }
}

}  // namespace
}  // namespace kel
