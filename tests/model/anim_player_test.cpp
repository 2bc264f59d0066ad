// The animation player's walk over durations: holds, loops, loop counts,
// delays, random starts, seeking and frame ranges.
#include <gtest/gtest.h>

#include <cstdlib>

#include "model/anim/animation_player.h"
#include "model/anim/animation_player_pool.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::TimingSet;

// Drives animation players over short lists of frame durations and checks frame, loop count and
// timing after each step. Started makes a player whose clock begins at 0, and the tests then call
// Advance, Restart or Seek on it. Advance takes the current time, not a step, so successive calls
// pass rising times. A frame lasts until more than its duration has elapsed, which is why many
// tests advance one tick past a boundary. Ranged sets have no durations and move one frame per
// tick.
AnimationPlayer Started(std::vector<uint32_t> durations, int32_t loopOffset, uint32_t mode = 0,
                        uint32_t maxLoops = 99, uint32_t delay = 0) {
    AnimationPlayer p;
    p.Init(TimingSet(std::move(durations)), mode, delay, 0, false, loopOffset, maxLoops, false);
    return p;
}

TEST(AnimationPlayer, RunsOffTheEndWithoutALoopAndARandomRestartStepsBack) {
    AnimationPlayer p = Started({5, 5, 5}, -1);
    // Frames end at 5, 10 and 15, and a frame still holds on its last tick, so 16 is the first
    // time that runs off the end.
    p.Advance(16);
    EXPECT_TRUE(p.finished);
    EXPECT_EQ(p.frame, 3u) << "the frame count";
    p.randomStartPending = true;
    // With a random start pending, the restart keeps the position and steps back from 3 to the
    // last valid frame, 2. The next restart is an ordinary one and goes to frame 0.
    p.Restart(20, 0);
    EXPECT_EQ(p.frame, 2u);
    EXPECT_FALSE(p.finished);
    p.Restart(30, 4);
    EXPECT_EQ(p.frame, 0u);
    EXPECT_EQ(p.nextFrame, 1u);
    EXPECT_EQ(p.frameStart, 30);
    EXPECT_EQ(p.delay, 4u);
}

TEST(AnimationPlayer, LoopOffsetRepeatsTheLastFramesAndCountsLoops) {
    AnimationPlayer p = Started({1, 1, 1, 1, 1}, 2);
    p.Advance(5);
    // Five one-tick frames at time 5: frame 4 still holds, and its successor is already the loop
    // start, 5 - 2 = 3.
    EXPECT_EQ(p.frame, 4u);
    EXPECT_EQ(p.nextFrame, 3u);
    p.Advance(6);
    EXPECT_EQ(p.frame, 3u);
    EXPECT_EQ(p.loopCount, 1u);
    EXPECT_FALSE(p.finished);
}

TEST(AnimationPlayer, MaximumLoopsFinishCountedLoopsAndUncountedOnlyAtZero) {
    struct Case {
        uint32_t mode, maxLoops;
        bool finished;
    };
    for (const Case& c : {Case{0, 1, true}, Case{1, 1, false}, Case{1, 0, true}, Case{2, 99, true}}) {
        AnimationPlayer p = Started({2, 2, 2}, 1, c.mode, c.maxLoops);
        // The three frames end at 6, so time 7 is just past the first loop back and the loop count
        // is 1.
        p.Advance(7);
        EXPECT_EQ(p.finished, c.finished) << "mode " << c.mode << " max " << c.maxLoops;
    }
}

TEST(AnimationPlayer, FastForwardSkipsWholeLoopsInOneStep) {
    AnimationPlayer p = Started({10, 5, 5}, 2);
    p.Advance(1000);
    // 10 ticks before the loop, then 990 over a loop of 10: 99 loops, 0 left.
    EXPECT_EQ(p.loopCount, 99u);
    EXPECT_FALSE(p.finished) << "the fast forward does not check the maximum";
    EXPECT_EQ(p.frame, 1u);
}

TEST(AnimationPlayer, TimeAtFrameAndSeekAgree) {
    AnimationPlayer p = Started({4, 6, 8}, -1);
    p.frame = 2;
    p.frameStart = 97;
    p.lastUpdate = 100;
    // Frames 0 and 1 take 4 + 6 = 10 ticks, and 100 - 97 = 3 have run in frame 2. Seek goes the
    // other way: 13 lands 3 ticks into frame 2, so its start is 500 - 3.
    EXPECT_EQ(p.TimeAtFrame(), 13u);
    AnimationPlayer q = Started({4, 6, 8}, -1);
    q.Seek(500, 13, 0);
    EXPECT_EQ(q.frame, 2u);
    EXPECT_EQ(q.frameStart, 497);
    EXPECT_EQ(q.nextFrame, 2u);
}

TEST(AnimationPlayer, DelayHoldsTheFramesBack) {
    AnimationPlayer p = Started({3, 3}, -1, 0, 99, 10);
    p.Advance(4);
    EXPECT_EQ(p.frame, 0u);
    EXPECT_EQ(p.delay, 6u);
    p.Advance(12);
    EXPECT_EQ(p.delay, 0u);
    EXPECT_EQ(p.frame, 0u);
    EXPECT_EQ(p.frameStart, 10) << "two ticks of the frame elapsed";
}

TEST(AnimationPlayer, RandomStartNeverPicksTheLastFrame) {
    std::srand(7);
    for (int i = 0; i < 200; ++i) {
        AnimationPlayer p;
        // With two frames, leaving out the last one leaves just frame 0. The start is moved back
        // by 0 to 8 ticks, so the player begins somewhere inside that frame.
        p.Init(TimingSet({9, 9}), 0, 0, 100, true, -1, 99, false);
        EXPECT_EQ(p.frame, 0u);
        EXPECT_LE(p.frameStart, 100);
        EXPECT_GT(p.frameStart, 91);
        AnimationPlayer four;
        four.Init(TimingSet({1, 1, 1, 1}), 0, 0, 0, true, -1, 99, false);
        EXPECT_LT(four.frame, 3u);
    }
    AnimationPlayer none;
    none.Init(TimingSet({}), 0, 0, 0, true, -1, 99, false);
    EXPECT_EQ(none.frame, 0u);
}

TEST(AnimationPlayer, ALoopOffsetOfZeroNeverDividesAndHoldsAtTheEnd) {
    auto ranged = TimingSet({});
    ranged->hasRange = true;
    ranged->rangeEnd = 5;
    AnimationPlayer p;
    p.Init(ranged, 0, 0, 0, false, 0, 99, false);
    p.Seek(10, 12, 0);
    EXPECT_TRUE(p.finished);
    AnimationPlayer q;
    q.Init(ranged, 0, 0, 0, false, 0, 99, false);
    q.Advance(3);
    EXPECT_EQ(q.frame, 3u);
    q.Advance(9);
    EXPECT_TRUE(q.finished);
    AnimationPlayer walk = Started({2, 2}, 0);
    walk.Advance(50);
    EXPECT_TRUE(walk.finished);
    // The loop covers the two frames of length 0, so a fast forward over its length would divide
    // by zero.
    AnimationPlayer zeroLoop = Started({3, 0, 0}, 2, 1);
    zeroLoop.Advance(500);
    EXPECT_FALSE(zeroLoop.finished) << "a loop of no length holds";
}

TEST(AnimationPlayer, RangesStepOneTickPerFrameAndSeekFoldsIntoTheLoop) {
    auto ranged = TimingSet({});
    ranged->hasRange = true;
    ranged->rangeEnd = 10;
    AnimationPlayer p;
    p.Init(ranged, 0, 0, 0, false, 4, 99, false);
    p.Advance(12);
    EXPECT_EQ(p.frame, 8u) << "12 steps, back 4 at 10";
    EXPECT_EQ(p.loopCount, 1u);
    // 15 is 9 past the loop start at 6. With a loop of 4 that is two whole loops and 1 left over,
    // so frame 7.
    p.Seek(0, 15, 0);
    EXPECT_EQ(p.frame, 7u) << "loop start 6, 9 past it";
    EXPECT_EQ(p.loopCount, 2u);
}

TEST(AnimationPlayerPool, ReturnsItsPlayers) {
    // Compared with the count at the start rather than with zero, as the pool is shared by the
    // whole process.
    const int32_t before = AnimationPlayerPool::InUse();
    {
        auto a = AnimationPlayerPool::Acquire();
        auto b = AnimationPlayerPool::Acquire();
        EXPECT_NE(a.get(), b.get());
    }
    EXPECT_EQ(AnimationPlayerPool::InUse(), before);
}

}  // namespace
}  // namespace kel
