// The path queue: subdivision of a push, the ring's overflow, the jump for a
// target out of reach, and the step lengths of the tile queue.
#include <gtest/gtest.h>

#include "world/actors/path_queue.h"

namespace kel {
namespace {

// Lists the waypoints oldest first, x and z only. At(i) counts from the oldest kept one, so the
// result doesn't depend on where the ring has wrapped.
std::vector<std::pair<float, float>> Points(const PathQueue& q) {
    std::vector<std::pair<float, float>> out;
    for (uint64_t i = 0; i < q.Count(); ++i) out.emplace_back(q.At(i).x, q.At(i).z);
    return out;
}

TEST(PathQueue, ASmoothPushIsCutIntoHalfTilePoints) {
    PathQueue q(1);
    // Each point moves at most 256 along each axis, so the shorter axis finishes first: 768 by 256
    // gives one diagonal point at (1256, 2256), then two with z held at 2256.
    q.Push({0, 1000, 0, 2000}, {0, 1000 + 768, 0, 2000 + 256}, &MoveSpeed::Walk);
    EXPECT_EQ(Points(q), (std::vector<std::pair<float, float>>{{1256, 2256}, {1512, 2256}, {1768, 2256}}));
}

TEST(PathQueue, ATargetOutOfReachIsKeptWholeAndJumpedTo) {
    PathQueue q(1);
    // One unit past 1024, a distance that a smooth queue still cuts into four points. State 2
    // marks the jump, which lands on the target in a single step.
    q.Push({0, 0, 0, 0}, {0, 1025, 0, 0}, &MoveSpeed::Walk);
    ASSERT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.At(0).x, 1025);
    TurnRate turn;
    const StepResult r = q.Step(0, 0, 0, 0, turn, 1, 0);
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.x, 1025);
}

TEST(PathQueue, TheTwentyFirstWaypointDropsTheOldest) {
    PathQueue q(0);
    // Values 0 to 20 go into a ring of 20, so 0 is lost and 1 becomes the oldest. A kind 0 queue
    // stores each push whole.
    for (int i = 0; i < 21; ++i) q.Push({}, {0, static_cast<float>(i), 0, 0}, &MoveSpeed::Walk);
    EXPECT_EQ(q.Count(), 20u);
    EXPECT_EQ(q.At(0).x, 1);
    EXPECT_EQ(q.Last().x, 20);
}

// The newest waypoint is the one kept, wherever the ring had wrapped to;
// a push afterwards goes on from it.
TEST(PathQueue, CollapsingKeepsOnlyTheNewestWaypoint) {
    // Partly filled, exactly full, and wrapped with seven waypoints dropped.
    for (int pushed : {3, 20, 27}) {
        PathQueue q(0);
        for (int i = 0; i < pushed; ++i) q.Push({}, {0, static_cast<float>(i), 0, 0}, &MoveSpeed::Walk);
        q.CollapseToLast();
        ASSERT_EQ(q.Count(), 1u) << pushed;
        EXPECT_EQ(q.At(0).x, pushed - 1) << pushed;
        EXPECT_EQ(q.Last().x, pushed - 1) << pushed;
        q.Push({}, {0, 100, 0, 0}, &MoveSpeed::Run);
        EXPECT_EQ(Points(q), (std::vector<std::pair<float, float>>{{float(pushed - 1), 0}, {100, 0}}))
            << pushed;
    }
    // With nothing to keep, collapsing must not make up a waypoint.
    PathQueue empty(1);
    empty.CollapseToLast();
    EXPECT_EQ(empty.Count(), 0u);
}

// Kind 1, half way along a walk, is on the kept waypoint with its next step.
TEST(PathQueue, ASmoothQueueStepsOntoTheWaypointItCollapsedTo) {
    PathQueue q(1);
    q.Push({0, 1000, 0, 1000}, {0, 1000 + 1024, 0, 1000}, &MoveSpeed::Walk);
    ASSERT_EQ(q.Count(), 4u);
    TurnRate turn;
    q.Step(0, 1000, 0, 1000, turn, 1, 0);
    // Same position as the call before, only the time differs. The result must fall short of the
    // first point, 1256, so that the collapse happens in mid-segment.
    const StepResult moving = q.Step(0, 1000, 0, 1000, turn, 1, 300);
    ASSERT_EQ(moving.state, 1);
    ASSERT_LT(moving.x, 1256);
    q.CollapseToLast();
    ASSERT_EQ(q.Count(), 1u);
    const StepResult r = q.Step(0, moving.x, 0, 1000, turn, 1, 600);
    EXPECT_EQ(r.state, 1);
    // The end of the push, 1000 + 1024, reached in one step but reported as movement (1), not as a
    // jump (2).
    EXPECT_EQ(r.x, 2024);
    EXPECT_EQ(r.z, 1000);
}

TEST(PathQueue, TileStepsGrowWithTheQueue) {
    struct Case {
        int waypoints;
        const MoveSpeed* speed;
        float step;
    };
    const Case cases[] = {{3, &MoveSpeed::Run, 64},
                          {1, &MoveSpeed::Slow, 8},
                          {2, &MoveSpeed::Walk, 24},
                          {1, &MoveSpeed::Instant, 16}};
    for (const Case& c : cases) {
        PathQueue q(0);
        // The first waypoint lies at 512, beyond the longest step of 64, so starting from 0 the
        // returned x is the step length itself.
        for (int i = 0; i < c.waypoints; ++i) q.Push({}, {0, 512.0f * (i + 1), 0, 0}, c.speed);
        TurnRate turn;
        const StepResult r = q.Step(0, 0, 0, 0, turn, 1, 0);
        EXPECT_EQ(r.state, 1);
        EXPECT_EQ(r.x, c.step) << c.waypoints << " waypoints";
    }
}

TEST(PathQueue, ASmoothWalkArrivesAndConsumes) {
    PathQueue q(1);
    int consumed = 0;
    q.onConsumed = [&] { ++consumed; };
    q.Push({0, 256, 0, 256}, {0, 768, 0, 256}, &MoveSpeed::Walk);
    TurnRate turn;
    float x = 256, z = 256;
    uint64_t now = 0;
    // The tick limit ends the loop if the queue never drains.
    for (int tick = 0; tick < 200 && !q.Empty(); ++tick, now += 20) {
        const StepResult r = q.Step(0, x, 0, z, turn, 1, now);
        ASSERT_NE(r.state, 2);
        x = r.x;
        z = r.z;
    }
    EXPECT_TRUE(q.Empty());
    // 512 units make two half-tile points, 512 and 768, and the callback runs once for each.
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(x, 768);
    EXPECT_EQ(z, 256);
}

}  // namespace
}  // namespace kel
