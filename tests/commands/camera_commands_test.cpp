// The camera commands on a table of cases over a camera system of the
// test's own with a local player in its player table: the plain camera
// following and looking at the player, the manual eye's box and values, the
// field of view, the angle and distance reads, and the errors of a
// controller of another kind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "bench_context.h"
#include "gl/frame_step.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"
#include "world/actors/camera/scene_point_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_ref.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;

// Level 1, tile (3, 4) at its centre, 300 up: (1792, 300, 2304).
const std::string kCentre = Ints({1 << 28 | 3 << 14 | 4, 1}) + Op(323) + Ints({0, 0, 300, 0}) + Op(113);

struct CameraCommands : BenchContext {
    void SetUp() override {
        FrameClock::Instance().currentMs = 10000;
        BenchContext::SetUp();
    }
    CameraSystem* Cameras() override { return &cameras; }
    PlayerEntity* LocalPlayerEntity() override { return placed.get(); }
    int32_t GroundHeightOnPlayerLevel(int32_t, int32_t) override { return ground; }

    void PlacePlayer() {
        PlayerTable::Block block;
        block.localIndex = 7;
        block.tileX = 3200;
        block.tileZ = 3200;
        actors.players.CreateFromUpdate(block, 0);
        local.table = &actors.players;
        local.slotIndex = 7;
    }
    // Both controllers following (kind 1), active, at the points given.
    void MakeFollowing(const Vec3d& eye, const Vec3d& look, Quatd q = {}) {
        camera.SetPositionController(1, true);
        camera.SetLookAtController(1, true);
        auto& p = static_cast<EntityFollowPositionController&>(*camera.position);
        p.active = true;
        p.current = eye;
        auto& l = static_cast<EntityLookAtController&>(*camera.lookAt);
        l.active = true;
        l.current = look;
        l.entityPoint = look;
        l.offset.Jump({});
        l.orientation.Jump(q);
    }
    ManualPositionController& MakeManual() {
        camera.SetPositionController(3, true);
        return static_cast<ManualPositionController&>(*camera.position);
    }
    ActorList actors;
    PlayerRef local;
    CameraSystem cameras{nullptr, &actors, &local};
    Camera& camera = cameras.camera;
    // The player the world has placed, as the game camera's commands see it.
    std::unique_ptr<PlayerEntity> placed;
    int32_t ground = -1;
};

TEST_F(CameraCommands, TheManualEyeTakesItsBoxAndValues) {
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const ManualPositionController&)> check;
    };
    const Case cases[] = {
        {"a box of 1, 2, 3, 4, 5, 6 tiles", kCentre + Ints({1, 2, 3, 4, 5, 6}) + Op(185),
         [](const ManualPositionController& c) {
             EXPECT_EQ(c.lower[0], 1792 - 512);
             EXPECT_EQ(c.upper[0], 1792 + 2 * 512);
             EXPECT_EQ(c.lower[2], 2304 - 3 * 512);
             EXPECT_EQ(c.upper[2], 2304 + 4 * 512);
             EXPECT_EQ(c.lower[1], 300 - 5 * 512);
             EXPECT_EQ(c.upper[1], 300 + 6 * 512);
         }},
        {"-1 leaves every side open", kCentre + Ints({-1, -1, -1, -1, -1, -1}) + Op(185),
         [](const ManualPositionController& c) {
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(c.lower[i], -1.0);
                 EXPECT_EQ(c.upper[i], -1.0);
             }
         }},
        {"forward", Ints({250}) + Op(46),
         [](const ManualPositionController& c) { EXPECT_EQ(c.forward, 250.0f); }},
        {"sideways", Ints({-40}) + Op(1214),
         [](const ManualPositionController& c) { EXPECT_EQ(c.sideways, -40.0f); }},
        {"pitch step", Ints({12}) + Op(364),
         [](const ManualPositionController& c) { EXPECT_EQ(c.pitchStep, 12); }},
        {"yaw step", Ints({-9}) + Op(1069),
         [](const ManualPositionController& c) { EXPECT_EQ(c.yawStep, -9); }},
        {"a direction, taken in x, y, z order", Ints({1, 2, 3}) + Op(1162),
         [](const ManualPositionController& c) {
             ManualPositionController turned;
             turned.SetDirection(1, 2, 3);
             for (int i = 0; i < 4; ++i) EXPECT_EQ(c.orientation[i], turned.orientation[i]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualPositionController& manual = MakeManual();
        Expect(c.body);
        c.check(manual);
    }
    // Another kind of eye ends the run.
    camera.SetPositionController(0, true);
    for (const std::string& body :
         {kCentre + Ints({1, 2, 3, 4, 5, 6}) + Op(185), Ints({1}) + Op(46), Ints({1}) + Op(1214),
          Ints({1}) + Op(364), Ints({1}) + Op(1069), Ints({1, 0, 0}) + Op(1162)})
        ExpectError(body);
    // So does an int where the centre should be.
    MakeManual();
    ExpectError(Ints({5, 1, 2, 3, 4, 5, 6}) + Op(185));
}

TEST_F(CameraCommands, FieldOfViewFromAFocalLengthOrAnAngle) {
    Expect(Ints({1920, 1080, 1000}) + Op(183));
    const float fovY = camera.fovValue[0];
    EXPECT_NEAR(fovY, 4.0f * std::atan(540.0f / 2000.0f), 1e-6f);
    EXPECT_NEAR(camera.fovValue[1], 4.0f * std::atan(std::tan(fovY * 0.25f) * (1920.0f / 1080.0f)), 1e-6f);
    EXPECT_FLOAT_EQ(camera.aspect, 1920.0f / 1080.0f);
    // Above 1080 lines the focal scales with the height.
    Expect(Ints({3840, 2160, 1000}) + Op(183));
    EXPECT_NEAR(camera.fovValue[0], fovY, 1e-5f);
    ExpectError(Ints({1920, 1080, 0}) + Op(183));
    ExpectError(Ints({1920, 0, 1000}) + Op(183));

    // An angle without a viewport fails; a negative one is a half turn up.
    ExpectError(Ints({0, 4096}) + Op(841));
    cameras.gameCamera.viewWidth = 800;
    cameras.gameCamera.viewHeight = 400;
    Expect(Ints({0, 4096}) + Op(841));
    EXPECT_NEAR(camera.fovValue[0], 1.5707964f, 1e-5f);
    EXPECT_NEAR(camera.fovValue[1], 2 * 1.5707964f, 1e-5f);
    Expect(Ints({0, -4096}) + Op(841));
    EXPECT_NEAR(camera.fovValue[0], 1.5707964f, 1e-5f);
}

TEST_F(CameraCommands, ReadsOfTheFollowingCamera) {
    struct Case {
        const char* what;
        Vec3d eye, look;
        Quatd q;
        std::string body;
        std::vector<int32_t> ints;
    };
    const Quatd quarter = AxisAngle({0, 1, 0}, kPi / 2);
    const Case cases[] = {
        {"distance", {0, 0, 0}, {300, 0, 400}, {}, Op(795), {500}},
        {"looking along +z", {0, 0, 0}, {0, 0, 1000}, {}, Op(562), {0}},
        {"looking along +x", {0, 0, 0}, {1000, 0, 0}, {}, Op(562), {12288}},
        {"level along +z", {}, {}, {}, Op(1031), {0, 0}},
        {"a quarter turn", {}, {}, quarter, Op(1031), {0, 4096}},
        {"pitched up an eighth", {}, {}, AxisAngle({1, 0, 0}, -kPi / 4), Op(1031), {2048, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFollowing(c.eye, c.look, c.q);
        Expect(c.body, c.ints);
    }
    // A fixed eye fails the point reads; a fixed look-at fails them all.
    camera.SetPositionController(0, true);
    ExpectError(Op(795));
    ExpectError(Op(562));
    // The angles need only the look-at.
    Expect(Op(1031), {2048, 0});
    camera.SetLookAtController(0, true);
    ExpectError(Op(1031));
}

TEST_F(CameraCommands, FollowAndLookAtTheLocalPlayer) {
    MakeFollowing({}, {});
    // Without a local player nothing changes.
    Expect(Ints({1, 2, 3, 1}) + Op(1215) + Ints({4, 5, 6, 0, 0, 1, 77}) + Op(1227));
    EXPECT_FALSE(static_cast<EntityFollowPositionController&>(*camera.position).GetEntity());
    PlacePlayer();
    const ActorHandle player = cameras.LocalPlayer();
    ASSERT_TRUE(player);
    // A fixed eye is replaced by a follow one.
    camera.SetPositionController(0, true);
    Expect(Ints({1, 2, 3, 1}) + Op(1215));
    ASSERT_EQ(camera.position->kind, 1);
    auto& eye = static_cast<EntityFollowPositionController&>(*camera.position);
    EXPECT_EQ(eye.GetEntity(), player);
    EXPECT_EQ(eye.offset, (Vec3d{1, 2, 3}));
    EXPECT_TRUE(eye.rotateOffset);
    Expect(Ints({4, 5, 6, 2048, 4096, 1, 77}) + Op(1227));
    auto& look = static_cast<EntityLookAtController&>(*camera.lookAt);
    EXPECT_EQ(look.GetEntity(), player);
    EXPECT_EQ(look.offset.end, (Vec3d{4, 5, 6}));
    EXPECT_EQ(look.offset.endTime, 10100u) << "glides over 100 ms";
    EXPECT_EQ(look.orientation.end, OrientationFromPitchYaw(2048, 4096));
    EXPECT_TRUE(look.rotateWithEntity);
    EXPECT_EQ(look.holdValue, 77);
    // Both need a look-at that follows.
    camera.SetLookAtController(0, true);
    ExpectError(Ints({1, 2, 3, 1}) + Op(1215));
    ExpectError(Ints({4, 5, 6, 0, 0, 1, 77}) + Op(1227));
}

TEST_F(CameraCommands, ARollTakesItsNewAngle) {
    camera.effects.Insert({4, std::make_shared<CameraRoll>(4)});
    camera.effects.Insert({5, std::make_shared<CameraOscillator>(5)});
    Expect(Ints({4, 4096}) + Op(828));
    EXPECT_NEAR(static_cast<const CameraRoll&>(*camera.effects.entries[0].effect).angle, kPi / 2, 1e-5);
    Expect(Ints({4, 12288}) + Op(828));
    EXPECT_NEAR(static_cast<const CameraRoll&>(*camera.effects.entries[0].effect).angle, -kPi / 2, 1e-5);
    // An oscillator's key, or a key in no entry, is no roll.
    ExpectError(Ints({5, 4096}) + Op(828));
    ExpectError(Ints({6, 4096}) + Op(828));
}

// The plain camera's accelerations and speed limits, all three axes at
// once; a 0 ends the run and changes nothing.
TEST_F(CameraCommands, FactorsAndLimitsOnAllThreeAxes) {
    const double inf = Camera::kJump;
    struct Case {
        const char* what;
        std::string body;
        Vec3d Camera::*field;
        Vec3d value;
        double Camera::*interval;
        double seconds;
    };
    const Case cases[] = {
        {"the eye's acceleration",
         Ints({7, 99}) + Op(1082),
         &Camera::positionMaxSpeed,
         {7, 7, 7},
         nullptr,
         0},
        {"the look-at's acceleration",
         Ints({-3, 0}) + Op(1179),
         &Camera::lookAtMaxSpeed,
         {-3, -3, -3},
         nullptr,
         0},
        {"the eye's limit and its interval",
         Ints({40, 250}) + Op(1235),
         &Camera::positionAccel,
         {40, 40, 40},
         &Camera::positionMotionParam,
         0.25},
        {"-1 is no limit",
         Ints({-1, 50}) + Op(1235),
         &Camera::positionAccel,
         {inf, inf, inf},
         &Camera::positionMotionParam,
         0.05},
        {"the look-at's limit and its interval",
         Ints({12, 1000}) + Op(736),
         &Camera::lookAtAccel,
         {12, 12, 12},
         &Camera::lookAtMotionParam,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Expect(c.body);
        EXPECT_EQ(camera.*c.field, c.value);
        if (c.interval) {
            EXPECT_DOUBLE_EQ(camera.*c.interval, c.seconds);
        }
    }
    const Vec3d eyeLimit = camera.positionAccel, lookLimit = camera.lookAtAccel;
    const Vec3d eyeFactor = camera.positionMaxSpeed, lookFactor = camera.lookAtMaxSpeed;
    for (int op : {1082, 1179, 1235, 736}) ExpectError(Ints({0, 500}) + Op(op));
    EXPECT_EQ(camera.positionAccel, eyeLimit);
    EXPECT_EQ(camera.lookAtAccel, lookLimit);
    EXPECT_EQ(camera.positionMaxSpeed, eyeFactor);
    EXPECT_EQ(camera.lookAtMaxSpeed, lookFactor);
    EXPECT_DOUBLE_EQ(camera.positionMotionParam, 0.05);
    EXPECT_DOUBLE_EQ(camera.lookAtMotionParam, 1.0);
}

TEST_F(CameraCommands, TheFocusAndReferenceTiles) {
    const int32_t tile = 2 << 28 | 3000 << 14 | 3100;
    Expect(Ints({tile}) + Op(919));
    EXPECT_TRUE(cameras.focusTile.set);
    EXPECT_EQ(cameras.focusTile.level, 2);
    EXPECT_EQ(cameras.focusTile.tileX, 3000);
    EXPECT_EQ(cameras.focusTile.tileZ, 3100);
    Expect(Ints({-1}) + Op(919));
    EXPECT_FALSE(cameras.focusTile.set);
    EXPECT_EQ(cameras.focusTile.level, -1);
    EXPECT_EQ(cameras.focusTile.tileX, 0);
    EXPECT_EQ(cameras.focusTile.tileZ, 0);

    // A new tile drops what was kept for the old one; the same tile, or -1, keeps it.
    CameraSystem::ReferenceTile& reference = cameras.referenceTile;
    reference.cached = std::make_shared<int>(1);
    Expect(Ints({tile}) + Op(1147));
    EXPECT_FALSE(reference.cached);
    EXPECT_EQ(reference.level, 2);
    EXPECT_EQ(reference.tileX, 3000);
    EXPECT_EQ(reference.tileZ, 3100);
    reference.cached = std::make_shared<int>(2);
    Expect(Ints({tile}) + Op(1147) + Ints({-1}) + Op(1147));
    EXPECT_TRUE(reference.cached);
    EXPECT_EQ(reference.tileX, 3000);
    Expect(Ints({tile + 1}) + Op(1147));
    EXPECT_FALSE(reference.cached);
    EXPECT_EQ(reference.tileZ, 3101);
}

// Only the eyes that play paths take a refresh.
TEST_F(CameraCommands, APositionRefreshNeedsAPathEye) {
    for (int32_t kind : {2, 4, 5, 6}) {
        camera.SetPositionController(kind, true);
        ASSERT_EQ(camera.position->kind, kind);
        Expect(Op(993));
    }
    for (int32_t kind : {0, 1, 3}) {
        camera.SetPositionController(kind, true);
        ExpectError(Op(993));
    }
}

TEST_F(CameraCommands, ThePathsCapacitiesAndTheirReset) {
    ScriptCameraPaths& paths = cameras.scriptPaths;
    const auto addPoints = [&](int32_t path, int32_t n) {
        for (int32_t i = 0; i < n; ++i) paths.AddPoint(path, i, {i * 512.0, 0, 0}, {i * 512.0, 0, 256}, 1.0);
    };
    addPoints(0, 3);
    addPoints(1, 3);
    ASSERT_EQ(paths.Slot(0).segments.size(), 2u);
    Expect(Ints({0}) + Op(1054) + Ints({1}) + Op(1054) + Ints({2}) + Op(1054) + Ints({-1}) + Op(1054),
           {ScriptCameraPaths::kLimit, ScriptCameraPaths::kLimit, 0, 0});
    // Capacity 1 makes no path, and path 2 is none: nothing changes.
    Expect(Ints({0, 1}) + Op(189) + Ints({2, 10}) + Op(189));
    EXPECT_EQ(paths.Slot(0).segments.size(), 2u);
    Expect(Ints({0}) + Op(1054), {ScriptCameraPaths::kLimit});
    Expect(Ints({0, 2}) + Op(189) + Ints({0}) + Op(1054) + Ints({1}) + Op(1054),
           {2, ScriptCameraPaths::kLimit});
    EXPECT_TRUE(paths.Slot(0).segments.empty());
    EXPECT_EQ(paths.Slot(1).segments.size(), 2u) << "the other path keeps its points";
    // Points are taken below the new capacity only.
    addPoints(0, 3);
    EXPECT_EQ(paths.Slot(0).segments.size(), 1u);
}

TEST_F(CameraCommands, TheDefaultModeIsTheCameraViewPreference) {
    cameras.cameraViewPreference = true;
    Expect(Op(451));
    EXPECT_EQ(cameras.gameCamera.mode, 6);
    cameras.cameraViewPreference = false;
    Expect(Op(451));
    EXPECT_EQ(cameras.gameCamera.mode, 1);
}

// The look-at point L sits at the look-at's offset from its current point;
// the look-at heads for P. The eye goes round L at the offset's length, on
// the far side of the line from P through L, and the yaw looks from there.
TEST_F(CameraCommands, TheOrbitYawLooksFromTheFarSideOfTheHeading) {
    struct Case {
        const char* what;
        Vec3d offset, heading;  // heading: the followed point, so P = heading + offset
        int32_t h;
        std::vector<int32_t> ints;
    };
    const Case cases[] = {
        {"heading along +z", {0, 0, 1000}, {0, 0, 3000}, 0, {0, 0}},
        {"heading along +x", {0, 0, 1000}, {3000, 0, 0}, 0, {0, 12288}},
        {"heading along -x", {0, 0, 1000}, {-3000, 0, 0}, 0, {0, 4096}},
        {"P inside the circle still takes the far root", {0, 0, 1000}, {500, 0, 0}, 0, {0, 12288}},
        {"the height is only a lift: a heading straight up yaws 0", {0, 0, 1000}, {0, 0, 0}, -100, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFollowing({}, {});
        auto& look = static_cast<EntityLookAtController&>(*camera.lookAt);
        look.offset.Jump(c.offset);
        look.entityPoint = c.heading;
        Expect(Ints({c.h}) + Op(186), c.ints);
    }
    // A line that passes the circle by has no eye point: P 3000 off in x and
    // the line tilted 45 degrees up by h.
    MakeFollowing({}, {});
    auto& look = static_cast<EntityLookAtController&>(*camera.lookAt);
    look.offset.Jump({0, 0, 1000});
    look.entityPoint = {3000, 0, 0};
    ExpectError(Ints({-3000}) + Op(186));
    // Both controllers must follow.
    camera.SetPositionController(0, true);
    ExpectError(Ints({0}) + Op(186));
}

// Only the look-ats that play paths take a refresh.
TEST_F(CameraCommands, ALookAtRefreshNeedsAPathLookAt) {
    for (int32_t kind : {2, 3, 4}) {
        camera.SetLookAtController(kind, true);
        ASSERT_EQ(camera.lookAt->kind, kind);
        Expect(Op(345));
    }
    for (int32_t kind : {0, 1}) {
        camera.SetLookAtController(kind, true);
        ExpectError(Op(345));
    }
}

// The game camera turns to follow a still point 200 above the tile's ground,
// once there is a player, a ready camera and the tile's ground.
TEST_F(CameraCommands, AFocusTileWaitsForItsGroundThenIsFollowed) {
    // Level 2, tile (7, 9): its centre is (3840, 4864).
    const int32_t coord = 2 << 28 | 7 << 14 | 9;
    GameCamera& game = cameras.gameCamera;
    // No player: it waits before taking anything.
    script_test::ScriptOutcome out = bench.Run(Ints({coord}) + Op(491));
    EXPECT_TRUE(out.suspended);
    placed = std::make_unique<PlayerEntity>(nullptr, 0, 1);
    // No ready game camera: still waiting.
    out = bench.Tick();
    EXPECT_TRUE(out.suspended);
    game.SetPositionController(0, true);
    game.SetLookAtController(0, true);
    static_cast<FixedPointPositionController&>(*game.position).active = true;
    static_cast<FixedPointLookAtController&>(*game.lookAt).active = true;
    game.mode = 1;
    cameras.cameraReportDue = false;
    // No ground yet: the tile goes back and the run waits on.
    out = bench.Tick();
    EXPECT_TRUE(out.suspended);
    EXPECT_EQ(game.mode, 1);
    ground = 60;
    out = bench.Tick();
    ASSERT_TRUE(out.returned);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.ints, std::vector<int32_t>{}) << "the tile popped once";
    EXPECT_EQ(game.mode, 4);
    EXPECT_TRUE(cameras.cameraReportDue);
    ASSERT_TRUE(game.followedActor);
    const auto* point = dynamic_cast<const ScenePointEntity*>(game.followedActor.get());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->level, 1) << "the player's level";
    EXPECT_EQ(point->position[0], 3840.0f);
    EXPECT_EQ(point->position[1], 260.0f);
    EXPECT_EQ(point->position[2], 4864.0f);
    ASSERT_EQ(game.position->kind, 1);
    ASSERT_EQ(game.lookAt->kind, 1);
    EXPECT_EQ(game.position->GetEntity(), game.followedActor);
    EXPECT_EQ(game.lookAt->GetEntity(), game.followedActor);
    // A rebind after an actor update keeps the point: it is nobody's index.
    game.actorResolver = [](bool, int32_t) { return ActorHandle{}; };
    game.RebindActors();
    EXPECT_EQ(game.lookAt->GetEntity(), game.followedActor);
}

TEST(CameraCommandTable, EveryOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ops[] = {1215, 1227, 828, 185,  46,  1214, 364,  1069, 1162, 183,
                            841,  795,  562, 1031, 942, 1035, 1082, 1179, 1235, 736,
                            919,  1147, 993, 1054, 189, 451,  186,  345,  491};
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op : ops) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        auto [it, fresh] = seen.emplace(h, op);
        EXPECT_TRUE(fresh) << op << " shares its handler with " << it->second;
    }
}

}  // namespace
}  // namespace kel::commands_test
