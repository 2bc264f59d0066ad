// The camera tuning commands on a table of cases over a camera system of the
// test's own: the plain camera's parameters, targets and effects; and the
// game camera's angle reads, turn nudges and hand-over, which wait for the
// player and a ready camera.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "bench_context.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"
#include "world/actors/player_entity.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::ScriptOutcome;

// Level 1, tile (3, 4) at its centre, 300 up.
const std::string kPoint = Ints({1 << 28 | 3 << 14 | 4, 1}) + Op(323) + Ints({0, 0, 300, 0}) + Op(113);

// Fixture whose overrides hand the commands its own camera system, player and ground height. A
// test changes the world by assigning to these fields, and a suspended command sees the change at
// its next try.
struct CameraTuningCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        // Lowered so that a test which finds it raised knows its own commands raised it.
        cameras.cameraReportDue = false;
    }
    CameraSystem* Cameras() override { return &cameras; }
    // Null until a test makes a player. The pointer is read on each call, so a player made between
    // Run and Tick is found by the retried command.
    PlayerEntity* LocalPlayerEntity() override { return player.get(); }
    // One height answers for every tile, as both coordinates are ignored. The starting -1 makes a
    // command that needs the ground wait.
    int32_t GroundHeightOnPlayerLevel(int32_t, int32_t) override { return ground; }

    // Both controllers of `c` fixed points, active.
    static void MakeReady(Camera& c) {
        // Kind 0 has to be set on both sides first: the static_casts below are unchecked and rely
        // on the controllers being the fixed point ones. The active flags are then set by hand, as
        // no target command has run.
        c.SetPositionController(0, true);
        c.SetLookAtController(0, true);
        static_cast<FixedPointPositionController&>(*c.position).active = true;
        auto& lookAt = static_cast<FixedPointLookAtController&>(*c.lookAt);
        lookAt.active = true;
        // This point makes the look-at orientation come out as the identity, which
        // SetAnglesAreHeldAndReadBack compares against after a refused command.
        lookAt.current = {0, 0, 4096};
    }

    // A fixed eye and a look-at that follows (kind 1), both active, the
    // look-at turned by q.
    static EntityLookAtController& MakeFollowing(Camera& c, Quatd q = {}) {
        c.SetPositionController(0, true);
        static_cast<FixedPointPositionController&>(*c.position).active = true;
        // Kind 1 is what makes the cast to EntityLookAtController valid, so the kind must be set
        // before it.
        c.SetLookAtController(1, true);
        auto& lookAt = static_cast<EntityLookAtController&>(*c.lookAt);
        lookAt.active = true;
        // The turn has to be in place at once, since the tests read the heading without running a
        // camera update in between.
        lookAt.orientation.Jump(q);
        // The controller belongs to c, so the reference is good only until the look-at controller
        // is replaced or reset.
        return lookAt;
    }

    CameraSystem cameras;
    // A reference into cameras, so it has to stay declared after it. It is the plain camera; the
    // game camera is reached through cameras.gameCamera.
    Camera& camera = cameras.camera;
    std::unique_ptr<PlayerEntity> player;
    int32_t ground = -1;
};

// The cases run in order on one camera and keep what earlier ones left. The refused models 3 and
// -1 need the 2 set just before them, and the look-at spring case needs a position spring that is
// still untouched.
TEST_F(CameraTuningCommands, ParametersTakeTheirArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::string body;
        // Gets the camera after body has run. The lambdas that compare with inf capture by
        // reference, which is fine as the table does not outlive the test.
        std::function<void(const Camera&)> check;
    };
    const Case cases[] = {
        {"look-at acceleration", Ints({4, 5, 6, 99}) + Op(1075),
         [](const Camera& c) {
             EXPECT_EQ(c.lookAtMaxSpeed.x, 4);
             EXPECT_EQ(c.lookAtMaxSpeed.z, 6);
         }},
        {"position acceleration", Ints({7, 8, 9, 99}) + Op(1078),
         [](const Camera& c) { EXPECT_EQ(c.positionMaxSpeed.y, 8); }},
        {"-1 limits are none, the interval in seconds", Ints({-1, -1, -1, 50}) + Op(191),
         [&](const Camera& c) {
             EXPECT_EQ(c.lookAtAccel.x, inf);
             EXPECT_EQ(c.lookAtAccel.z, inf);
             // The fourth argument is in milliseconds: 50 / 1000 = 0.05.
             EXPECT_DOUBLE_EQ(c.lookAtMotionParam, 0.05);
         }},
        {"position speed limit", Ints({100, -1, 30, 250}) + Op(950),
         [&](const Camera& c) {
             // The axes are converted one by one: 100 stays as it is while the -1 beside it
             // becomes infinity. The interval is 250 / 1000 = 0.25.
             EXPECT_EQ(c.positionAccel.x, 100);
             EXPECT_EQ(c.positionAccel.y, inf);
             EXPECT_DOUBLE_EQ(c.positionMotionParam, 0.25);
         }},
        {"look-at interval", Ints({20}) + Op(293),
         [](const Camera& c) { EXPECT_DOUBLE_EQ(c.lookAtMotionParam, 0.02); }},
        {"position interval", Ints({40}) + Op(259),
         [](const Camera& c) { EXPECT_DOUBLE_EQ(c.positionMotionParam, 0.04); }},
        {"model 2", Ints({2}) + Op(927), [](const Camera& c) { EXPECT_EQ(c.motionStyle, 2); }},
        {"model 3 changes nothing", Ints({3}) + Op(927),
         [](const Camera& c) { EXPECT_EQ(c.motionStyle, 2); }},
        {"model -1 changes nothing", Ints({-1}) + Op(927),
         [](const Camera& c) { EXPECT_EQ(c.motionStyle, 2); }},
        {"look-at spring", Ints({1, 2, 3, 500}) + Op(1134),
         [](const Camera& c) {
             EXPECT_EQ(c.lookAtSpring.z, 3);
             EXPECT_DOUBLE_EQ(c.lookAtSpringValue, 0.5);
             // Still 0, so 1134 left the position spring alone. This holds only while the case
             // runs before the two that set that spring.
             EXPECT_EQ(c.positionSpring.z, 0);
         }},
        {"position spring", Ints({4, 5, 6, 250}) + Op(1394),
         [](const Camera& c) {
             EXPECT_EQ(c.positionSpring.x, 4);
             EXPECT_DOUBLE_EQ(c.positionSpringValue, 0.25);
         }},
        {"both springs", Ints({7, 8, 9, 1000}) + Op(249),
         [](const Camera& c) {
             // One command overwrites both springs, so the 2 and the 5 left in y by the two cases
             // before are gone from both.
             EXPECT_EQ(c.lookAtSpring.y, 8);
             EXPECT_EQ(c.positionSpring.y, 8);
             EXPECT_DOUBLE_EQ(c.lookAtSpringValue, 1.0);
         }},
        {"distance scaling", Ints({600, 1500}) + Op(40),
         [](const Camera& c) {
             EXPECT_EQ(c.distanceScale, 600);
             // The second argument is in thousandths, 1500 / 1000 = 1.5, while the distance of 600
             // is stored as given.
             EXPECT_DOUBLE_EQ(c.speedScale, 1.5);
         }},
        {"distances", Ints({4000, 20, 3}) + Op(1307),
         [](const Camera& c) {
             // Values unlike the defaults, so that the reset in the next case has something to
             // undo.
             EXPECT_EQ(c.maxDistance, 4000);
             EXPECT_EQ(c.minDistance, 20);
             EXPECT_EQ(c.springParam, 3);
         }},
        {"distances reset", Op(373),
         [](const Camera& c) {
             EXPECT_EQ(c.maxDistance, 5120);
             EXPECT_EQ(c.minDistance, 10);
             EXPECT_EQ(c.springParam, 1);
         }},
        {"base distance", Ints({800, 7}) + Op(1025),
         [](const Camera& c) { EXPECT_EQ(c.distanceSetting, 800); }},
        {"base distance 0 is 460", Ints({0, 7}) + Op(1025),
         [](const Camera& c) {
             // An argument of 0 selects the default of 460 instead of being stored, and the far
             // distance is marked for recomputing.
             EXPECT_EQ(c.distanceSetting, 460);
             EXPECT_TRUE(c.farDirty);
         }},
        {"ground clamp", Ints({0, 1}) + Op(679),
         [](const Camera& c) {
             // Arguments 0 and 1 turn clampToLevel off and groundClearance on; 1 and 2 give the
             // reverse. Between them the two cases see both flags in both states.
             EXPECT_FALSE(c.clampToLevel);
             EXPECT_TRUE(c.groundClearance);
         }},
        {"ground clamp off", Ints({1, 2}) + Op(679),
         [](const Camera& c) {
             EXPECT_TRUE(c.clampToLevel);
             EXPECT_FALSE(c.groundClearance);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Expect(c.body);
        c.check(camera);
    }
    // None of the parameter commands above asks for a report, unlike the controller and target
    // changes in the next tests. It is checked once, after the whole table.
    EXPECT_FALSE(cameras.cameraReportDue);
}

TEST_F(CameraTuningCommands, KindsAndReadiness) {
    // The first two values are the controller kinds, both 1 on a new camera. The third is 1 while
    // the camera is enabled and turns 0 below once it is not.
    Expect(Op(735) + Op(1141) + Op(790) + Op(1133), {1, 1, 1, 0});
    // A controller change is reported even when the camera refuses it.
    Expect(Ints({0}) + Op(493) + Ints({0}) + Op(485) + Op(735) + Op(1141), {0, 0});
    EXPECT_TRUE(cameras.cameraReportDue);
    // A disabled camera refuses the new kind: 1 is asked for and the kind read afterwards is still
    // the 0 set above.
    camera.enabled = false;
    Expect(Ints({1}) + Op(493) + Op(735) + Op(790), {0, 0});
}

TEST_F(CameraTuningCommands, TargetsOnFixedPointControllers) {
    // While the look-at kind is 1 the value is taken and nothing changes.
    Expect(kPoint + Op(253));
    EXPECT_FALSE(cameras.cameraReportDue);
    ScriptOutcome out = bench.Run(Op(1414));
    // Level -1 with a zero vector is the answer while there is no fixed look-at point to read.
    EXPECT_EQ(out.values, std::vector<std::string>{"vector -1 0 0 0"});

    // Both sides become fixed point controllers, which the casts below rely on. The change raises
    // the report flag itself, so the flag is lowered again before the targets are set.
    Expect(Ints({0}) + Op(493) + Ints({0}) + Op(485));
    cameras.cameraReportDue = false;
    // Tile (3, 4) has its centre at x = 3 * 512 + 256 = 1792 and z = 4 * 512 + 256 = 2304, the
    // numbers expected below.
    Expect(kPoint + Op(253) + kPoint + Op(1158));
    EXPECT_TRUE(cameras.cameraReportDue);
    auto& lookAt = static_cast<FixedPointLookAtController&>(*camera.lookAt);
    // Both references stay good to the end of the test, since no later command changes a
    // controller kind.
    auto& position = static_cast<FixedPointPositionController&>(*camera.position);
    EXPECT_TRUE(lookAt.active);
    EXPECT_EQ(lookAt.level, 1);
    // A first target is where the point starts.
    EXPECT_EQ(lookAt.current.x, 1792);
    EXPECT_EQ(lookAt.current.y, 300);
    EXPECT_EQ(position.start.z, 2304);
    // The read gives the level first and then x, y and z, now that a target is set.
    out = bench.Run(Op(1414));
    EXPECT_EQ(out.values, std::vector<std::string>{"vector 1 1792 300 2304"});

    // A later target moves only the target.
    Expect(Ints({2 << 28 | 5 << 14 | 5, 0}) + Op(323) + Op(253));
    // Without the offset of 113 the point is the tile's corner: 5 * 512 = 2560. The current point
    // stays at 1792 until the camera is updated.
    EXPECT_EQ(lookAt.target.x, 2560);
    EXPECT_EQ(lookAt.current.x, 1792);
    // The level does not wait for the point to travel: it changes with the target.
    EXPECT_EQ(lookAt.level, 2);

    Expect(Ints({0}) + Op(967));
    EXPECT_FALSE(lookAt.keepAboveGround);
    Expect(Ints({1}) + Op(967));
    EXPECT_TRUE(lookAt.keepAboveGround);

    // An int where the position should be ends the run.
    EXPECT_TRUE(bench.Run(Ints({5}) + Op(253)).failed);
}

// The cases share one id counter and one list of effects, so the expected ids 1 to 5 follow the
// order of the table and the later checks depend on it.
TEST_F(CameraTuningCommands, EffectsTakeCyclingIdsAndTheirAngles) {
    struct Case {
        const char* what;
        std::string body;
        int32_t id;
        int32_t kind;
        float value;  // the roll's angle or the oscillation's amplitude
    };
    const float pi = 3.14159265f;
    // Angles count 16384 to a full turn. Rolls wrap to between -pi and pi: 12288 is three quarters
    // of a turn and becomes -pi / 2, while 8192 stays +pi. The angle oscillation wraps upwards
    // instead, so -4096 becomes 3 * pi / 2. A move amplitude is kept as given.
    const Case cases[] = {
        {"roll of -4096", Ints({-4096}) + Op(1305), 1, 1, -pi / 2},
        {"roll of 12288", Ints({12288}) + Op(1305), 2, 1, -pi / 2},
        {"roll of 8192", Ints({8192}) + Op(1305), 3, 1, pi},
        {"angle oscillation of -4096", Ints({4, -4096, 2000}) + Op(1246), 4, 0, 3 * pi / 2},
        {"move oscillation", Ints({1, 200, 2000}) + Op(1246), 5, 0, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Expect(c.body, {c.id});
        const auto& entries = camera.effects.entries;
        // Ids still rise here, so the newest effect is at the back. The id and kind checks are
        // ASSERTs because the unchecked casts below would read a wrong type if either failed.
        ASSERT_EQ(entries.back().key, c.id);
        ASSERT_EQ(entries.back().effect->kind, c.kind);
        const float value = c.kind == 1
                                ? static_cast<const CameraRoll&>(*entries.back().effect).angle
                                : static_cast<const CameraOscillator&>(*entries.back().effect).amplitude;
        EXPECT_NEAR(value, c.value, 1e-4f);
    }
    // Entry 4 is the fifth case; its last argument is in thousandths, 2000 / 1000 = 2.
    EXPECT_FLOAT_EQ(static_cast<const CameraOscillator&>(*camera.effects.entries[4].effect).speed, 2.0f);
    // Removing id 2 takes one of the five entries out, and removing 77, which is not in use, does
    // nothing. Id 3 then moves up to index 1.
    Expect(Ints({2}) + Op(740) + Ints({77}) + Op(740));
    ASSERT_EQ(camera.effects.entries.size(), 4u);
    EXPECT_EQ(camera.effects.entries[1].key, 3);
    // Ids run to 125, then 0; an id in use is replaced.
    for (int32_t id = 6; id <= 125; ++id) Expect(Ints({0}) + Op(1305), {id});
    Expect(Ints({0}) + Op(1305), {0});
    // Id 1 still belongs to the first roll of the table, so this one takes its place instead of
    // adding an entry.
    Expect(Ints({0}) + Op(1305), {1});
    // Ids 0 to 125 make 126, less the removed id 2, which the counter had already passed.
    EXPECT_EQ(camera.effects.entries.size(), 125u);
    // The entries lie in the order of their ids, so index 1 is id 1 after the new id 0. Its angle
    // of 0 instead of -pi / 2 shows the replacement.
    EXPECT_EQ(static_cast<const CameraRoll&>(*camera.effects.entries[1].effect).angle, 0.0f);
}

TEST_F(CameraTuningCommands, GameCameraReadsWaitForThePlayerAndAReadyCamera) {
    GameCamera& game = cameras.gameCamera;
    // Two angle reads, four nudges and the hand-over go through the same three stages: nothing
    // there, a player alone, then a ready camera as well.
    for (int opcode : {330, 801, 478, 889, 571, 539, 1042}) {
        SCOPED_TRACE(opcode);
        // The 7 is a marker below anything the command touches. If a suspended try popped or
        // pushed something, it would no longer be at the bottom when the run ends.
        ScriptOutcome out = bench.Run(Ints({7}) + Op(opcode));
        EXPECT_TRUE(out.suspended);
        EXPECT_FALSE(out.failed);
        player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
        out = bench.Tick();
        EXPECT_TRUE(out.suspended) << "a placed player alone";
        MakeReady(game);
        out = bench.Tick();
        ASSERT_TRUE(out.returned);
        // Only the bottom value is compared, because the reads push a result above it and the
        // other commands do not.
        EXPECT_EQ(out.ints.at(0), 7);
        player.reset();
        // The controllers go too, otherwise the camera would still be ready when the next opcode
        // starts.
        game.position.reset();
        game.lookAt.reset();
    }
    // The stack is as it was, and the read goes on once both are there.
    ScriptOutcome out = bench.Run(Ints({7}) + Op(330));
    ASSERT_TRUE(out.suspended);
    player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
    MakeReady(cameras.gameCamera);
    out = bench.Tick();
    ASSERT_TRUE(out.returned);
    const CameraAngles angles = OrientationToAngles(cameras.gameCamera.GetLookAtOrientation());
    // The compass value runs against the yaw with a shift: yaw 0 gives 3072 % 2048 = 1024 and yaw
    // 1024 gives 0. The expectation is built from the camera's own orientation, so it tests the
    // conversion and not a fixed angle.
    EXPECT_EQ(out.ints, (std::vector<int32_t>{7, (3072 - angles.yaw) % 2048}));
    Expect(Op(801), {angles.pitch});
}

TEST_F(CameraTuningCommands, TurnNudgesOncePerAxisInTheFollowModes) {
    player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
    GameCamera& game = cameras.gameCamera;
    MakeReady(game);
    game.mode = 1;
    // A cleared flag allows one nudge on its axis; both are cleared so that each axis starts
    // fresh.
    game.pitchKeyDone = game.yawKeyDone = false;
    // The second 571 finds its axis already done, so the rates below are those of one nudge per
    // axis.
    Expect(Op(571) + Op(571) + Op(889));
    EXPECT_DOUBLE_EQ(game.pitchRate, 6.0);
    EXPECT_DOUBLE_EQ(game.yawRate, -12.0);
    EXPECT_TRUE(cameras.cameraReportDue);
    // A scripted view refuses the nudge, and still reports.
    game.mode = 2;
    // The flags are cleared again so that only the mode can be what refuses the nudges. The rates
    // then keep the values of the first half.
    game.pitchKeyDone = game.yawKeyDone = false;
    cameras.cameraReportDue = false;
    Expect(Op(539) + Op(478));
    EXPECT_DOUBLE_EQ(game.pitchRate, 6.0);
    EXPECT_DOUBLE_EQ(game.yawRate, -12.0);
    EXPECT_TRUE(cameras.cameraReportDue);
}

TEST_F(CameraTuningCommands, HandOverGivesThePlainCameraTheViewWhenPreferred) {
    // The hand-over needs this preference as well as both cameras being ready.
    cameras.cameraViewPreference = true;
    MakeReady(cameras.gameCamera);
    // Without a ready plain camera nothing changes, and the run goes on.
    Expect(Op(1042));
    EXPECT_NE(cameras.gameCamera.mode, 6);
    MakeReady(camera);
    // Something for the hand-over to clear; with an empty list the check below would prove
    // nothing.
    camera.effects.Insert({3, std::make_shared<CameraRoll>(3)});
    Expect(Op(1042));
    // Mode 6 marks the game camera as having given up the view. The plain camera then starts with
    // no effects and blends in.
    EXPECT_EQ(cameras.gameCamera.mode, 6);
    EXPECT_TRUE(camera.effects.entries.empty());
    EXPECT_TRUE(camera.blending);
}

TEST_F(CameraTuningCommands, MovesToATileWaitUntilItsGroundIsLoaded) {
    struct Case {
        const char* what;
        int opcode;
        bool lookAt;
    };
    // Level 2, tile (7, 9): its centre is (3840, 4864).
    const int32_t coord = 2 << 28 | 7 << 14 | 9;
    for (const Case& c : {Case{"eye", 676, false}, Case{"look-at", 166, true}}) {
        SCOPED_TRACE(c.what);
        player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
        GameCamera& game = cameras.gameCamera;
        MakeReady(game);
        game.mode = 1;
        // Ground, mode and report flag are set back for each case, since the first one leaves the
        // ground at 60, the mode at 2 and the flag raised.
        ground = -1;
        cameras.cameraReportDue = false;
        ScriptOutcome out = bench.Run(Ints({coord, 10, 5, 100}) + Op(c.opcode));
        ASSERT_TRUE(out.suspended);
        // While the command waits, its point is parked in defaultVector. The height is 0 because
        // the ground is not known yet; the move puts the start value back.
        EXPECT_EQ(cameras.defaultVector, (std::array<float, 3>{3840, 0, 4864})) << "the pending point";
        EXPECT_EQ(game.mode, 1);
        out = bench.Tick();
        EXPECT_TRUE(out.suspended) << "still no ground";
        ground = 60;
        out = bench.Tick();
        ASSERT_TRUE(out.returned);
        EXPECT_EQ(out.ints, std::vector<int32_t>{}) << "the four values popped once";
        EXPECT_EQ(cameras.defaultVector, CameraSystem::kDefaultVectorStart);
        EXPECT_EQ(game.mode, 2);
        EXPECT_TRUE(cameras.cameraReportDue);
        // The height is the ground plus the argument at 4 units a step: 60 + 10 * 4 = 100.
        const Vec3d target{3840, 100, 4864};
        if (c.lookAt)
            EXPECT_EQ(static_cast<FixedPointLookAtController&>(*game.lookAt).current, target)
                << "rate 100 places it at once";
        else
            EXPECT_EQ(static_cast<FixedPointPositionController&>(*game.position).start, target);
        player.reset();
    }
    // Without a placed player the stack stays as it was.
    const ScriptOutcome out = bench.Run(Ints({coord, 0, 0, 0}) + Op(676));
    EXPECT_TRUE(out.suspended);
}

TEST_F(CameraTuningCommands, SetAnglesAreHeldAndReadBack) {
    player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
    struct Case {
        int32_t pitch, yaw;
        int32_t readPitch, readCompass;
    };
    // The pitch is held to 128 through 384, so 500 reads as 384 and 100 as 128. The yaw wraps at
    // 2048 instead: -1 reads as 2047 and 2048 + 600 as 600.
    const Case cases[] = {
        {500, -1, 384, 2047}, {100, 0, 128, 0}, {200, 1500, 200, 1500}, {300, 2048 + 600, 300, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.yaw));
        EntityLookAtController& lookAt = MakeFollowing(cameras.gameCamera);
        // Setting and reading happen in one run, so the held angles must be readable before the
        // camera is next updated.
        Expect(Ints({c.pitch, c.yaw}) + Op(838) + Op(801) + Op(330), {c.readPitch, c.readCompass});
        EXPECT_TRUE(lookAt.held) << "the read leaves the hold";
        EXPECT_EQ(lookAt.heldPitch, c.readPitch);
    }
    // A fixed look-at takes no angles, and the server still hears of it.
    MakeReady(cameras.gameCamera);
    cameras.cameraReportDue = false;
    Expect(Ints({200, 300}) + Op(838));
    EXPECT_TRUE(cameras.cameraReportDue);
    // The orientation is still the one MakeReady gives, so the angles 200 and 300 were not
    // applied.
    EXPECT_EQ(cameras.gameCamera.GetLookAtOrientation(), Quatd{});
}

TEST_F(CameraTuningCommands, TheTileAlongTheHeadingSnapsToEightDirections) {
    // Packs a tile of level 1, the level the player is placed on.
    const auto at = [](int32_t x, int32_t z) { return 1 << 28 | x << 14 | z; };
    const auto turned = [](double degrees) { return AxisAngle({0, 1, 0}, degrees * kPi / 180.0); };
    struct Case {
        const char* what;
        Quatd q;
        int32_t n;
        int32_t coord;
    };
    // The switch from axis to diagonal lies between 15 and 20 degrees. A diagonal takes the full
    // count on both axes. At 15 degrees five steps give four tiles, in line with 5 * cos 15 = 4.83
    // cut to a whole number.
    const Case cases[] = {
        {"no steps", {}, 0, at(10, 10)},
        {"along z", {}, 5, at(10, 15)},
        {"along x", turned(90), 5, at(15, 10)},
        {"backwards along x", turned(90), -5, at(5, 10)},
        {"diagonal", turned(45), 3, at(13, 13)},
        {"a fifth off the axis is diagonal", turned(20), 5, at(15, 15)},
        {"a sixth off is along the axis", turned(15), 5, at(10, 14)},
        {"the other diagonal", turned(-45), 4, at(6, 14)},
    };
    player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
    // Inside tile (10, 10) but off its centre, which keeps the player clear of the corner case
    // tested at the end.
    player->position[0] = 10 * 512 + 100;
    player->position[2] = 10 * 512 + 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFollowing(cameras.gameCamera, c.q);
        Expect(Ints({c.n}) + Op(76), {c.coord});
    }
    // On a tile corner, or without a player, there is no tile.
    player->position[0] = player->position[2] = 10 * 512;
    Expect(Ints({5}) + Op(76), {-1});
    player.reset();
    Expect(Ints({5}) + Op(76), {-1});
}

// Script paths are built point by point: the first point waits for the
// second, which makes the first segment; playing a segment of each path
// flies the game camera's eye and look-at along them (mode 3), and waits
// for the player and a ready camera first.
TEST_F(CameraTuningCommands, ScriptPathsAreBuiltPointByPointAndFlown) {
    // Three tiles of level 0: (10, 20), (12, 20) and (14, 22). Both level bits and height are left
    // out here; the heights are fixed in add.
    const int32_t a = 10 << 14 | 20, b = 12 << 14 | 20, c = 14 << 14 | 22;
    // path, index, position coord and height, handle coord and height, angle
    auto add = [](int32_t path, int32_t index, int32_t coord, int32_t handle, int32_t angle) {
        return Ints({path, index, coord, 25, handle, 50, angle}) + Op(777);
    };
    Expect(add(0, 0, a, b, 4096));
    EXPECT_TRUE(cameras.scriptPaths.Slot(0).segments.empty()) << "one point makes no segment";
    EXPECT_TRUE(cameras.scriptPaths.HasPendingPoint(0));
    Expect(add(0, 1, b, c, 4096));
    const CameraPath& path = cameras.scriptPaths.Slot(0);
    ASSERT_EQ(path.segments.size(), 1u);
    // Tile centres, 4 units a height step; the first segment runs from the
    // pending handle to the new handle.
    EXPECT_EQ(path.segments[0].p0, (Vec3d{12.5 * 512, 200, 20.5 * 512}));
    // Here p0 and p3 are the handles and p1 and p2 the positions. Height 25 becomes 100 and the
    // handles' 50 becomes 200; tile 10 has its centre at 10.5 * 512.
    EXPECT_EQ(path.segments[0].p1, (Vec3d{10.5 * 512, 100, 20.5 * 512}));
    EXPECT_EQ(path.segments[0].p2, (Vec3d{12.5 * 512, 100, 20.5 * 512}));
    EXPECT_EQ(path.segments[0].p3, (Vec3d{14.5 * 512, 200, 22.5 * 512}));
    ASSERT_EQ(path.values.size(), 2u);
    EXPECT_EQ(path.values[0], 1.0) << "the first point's angle is not kept";
    // 4096 is a quarter of the 16384 units in a turn, hence pi / 2.
    EXPECT_NEAR(path.values[1], 1.5707963, 1e-6);
    // A third point leaves the end along the mirror of the incoming handle.
    Expect(add(0, 2, a, a, -4096));
    ASSERT_EQ(path.segments.size(), 2u);
    const Vec3d end = path.segments[0].p3;
    EXPECT_EQ(path.segments[1].p0, end);
    // In tiles for x and z, the end (14.5, 200, 22.5) mirrors (12.5, 100, 20.5) to (16.5, 300,
    // 24.5). Unlike in the first segment, the new position ends up in p3.
    EXPECT_EQ(path.segments[1].p1, end * 2.0 - path.segments[0].p2);
    EXPECT_EQ(path.segments[1].p3, (Vec3d{10.5 * 512, 100, 20.5 * 512}));
    EXPECT_NEAR(path.values[2], -1.5707963, 1e-6);
    // Past the limit, or another path than 0 and 1: nothing.
    Expect(add(0, ScriptCameraPaths::kLimit, c, c, 0) + add(2, 0, c, c, 0) + add(2, 1, a, b, 0));
    // Path 2 was given a first and a second point, enough for a segment on a path that is
    // accepted.
    EXPECT_EQ(path.segments.size(), 2u);
    EXPECT_TRUE(cameras.scriptPaths.Slot(2).segments.empty());

    // Playing needs segments on both paths.
    GameCamera& game = cameras.gameCamera;
    player = std::make_unique<PlayerEntity>(nullptr, 0, 1);
    MakeReady(game);
    game.mode = 1;
    // The eye flies segment 1 of path 0 and the look-at the one segment of path 1. The text is
    // kept because it is run three times under different conditions.
    const std::string play = Ints({0, 1, 65535, 32767, 1, 0}) + Op(51);
    // The player and camera are ready, so the missing segment is what ends the run; this is a
    // failure and not a wait.
    EXPECT_TRUE(bench.Run(play).failed) << "path 1 has no segment";
    Expect(add(1, 0, c, b, 0) + add(1, 1, a, a, 0));
    Expect(play);
    EXPECT_EQ(game.mode, 3);
    EXPECT_EQ(game.positionKind, 2);
    EXPECT_EQ(game.lookAtKind, 2);
    const auto& eye = static_cast<PathSetPositionController&>(*game.position);
    // The controller gets a set with just the chosen segment, not the whole path, so segment 1 is
    // found at index 0.
    ASSERT_EQ(eye.set.paths.size(), 1u);
    ASSERT_EQ(eye.set.paths[0].segments.size(), 1u);
    EXPECT_EQ(eye.set.paths[0].segments[0].p0, path.segments[1].p0) << "not segment 1 of path 0";
    // Speeds are fractions of 65535: the full value gives 1.0 and 32767 a little under a half.
    EXPECT_DOUBLE_EQ(game.pathPositionSpeed.x, 1.0);
    EXPECT_DOUBLE_EQ(game.pathLookAtSpeed.x, 32767 / 65535.0);
    // The eye leaves the start of its segment as the camera updates.
    Vec3d before{}, after{};
    game.GetPosition(before);
    // Fifty updates of 0.02 seconds make one second of flight. The 20 units asked for are a loose
    // bound that tells movement from rounding.
    for (int i = 0; i < 50; ++i) game.Update(nullptr, 720, 1280, 0.02f);
    game.GetPosition(after);
    EXPECT_GT(Length(after - before), 20.0) << "the eye did not move along its path";
    // Without a player the play waits.
    player.reset();
    // Both paths can be played now, so the missing player alone makes the run wait.
    EXPECT_TRUE(bench.Run(play).suspended) << "no player";
}

TEST(CameraTuningCommandTable, EveryOpcodeHasItsOwnHandler) {
    // The table has to be filled before At is asked for a handler.
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ops[] = {735, 1141, 790, 1075, 1078, 191, 950, 293, 259, 927, 1134, 1394, 249, 40, 373,
                            1307, 1025, 967, 679, 253, 1158, 1414, 740, 1305, 1246, 493, 485, 910, 1133,
                            // the game camera's
                            755, 1199, 913, 170, 353, 160, 631, 330, 801, 478, 889, 571, 539, 1042, 676, 166,
                            838, 76, 777, 51};
    // Maps a handler to the first opcode found with it, so that a clash can name both opcodes.
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op : ops) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        // emplace inserts nothing when the handler is already there and returns the earlier entry,
        // which is where the message gets the other opcode.
        auto [it, fresh] = seen.emplace(h, op);
        EXPECT_TRUE(fresh) << op << " shares its handler with " << it->second;
    }
}

}  // namespace
}  // namespace kel::commands_test
