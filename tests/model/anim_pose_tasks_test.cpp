// Live poses as tasks of a real thread pool, and frame sets baked from
// decoded frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "asset/asset_test_support.h"
#include "core/threads/thread_pool.h"
#include "model/anim/animated_item_pose.h"
#include "model/anim/animation_frame_set.h"
#include "model/anim/animation_state.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::Entry;
using testing::Labels;
using testing::MakeBase;
using testing::MakeFrame;

// Runs live pose computation as thread pool tasks and checks the stamps that decide when a pose is
// asked for. A helper bakes two four-bone frames that differ only in their x translation, so a
// blended pose can be predicted by linear interpolation. The tests put such frames into a state's
// layers, post the work, wait for it and then read the pose. A stopping pool covers the task that
// never runs, and a 21-bone set the pose that needs no task.
SharedRef<AnimationFrameSet> TwoFrameSet(float x0, float x1) {
    auto base = MakeBase({kTransformTranslate}, {Labels(4)});
    auto set = MakeShared<AnimationFrameSet>();
    AnimationFrameSet::Build(
        *set, {MakeFrame(base, {Entry(0, Vec3f{x0, 0, 0})}), MakeFrame(base, {Entry(0, Vec3f{x1, 0, 0})})},
        {4, 6}, BonePoints{}, {});
    return set;
}

TEST(AnimationFrameSet, BakesEveryFrameWithCumulativeEnds) {
    auto set = TwoFrameSet(1, 3);
    ASSERT_TRUE(set->ready);
    ASSERT_EQ(set->frames.size(), 2u);
    // Durations go in per frame, but endTick is a running sum: 0 + 4 = 4, then 4 + 6 = 10, which
    // is also the total.
    EXPECT_EQ(set->frames[0]->endTick, 4);
    EXPECT_EQ(set->frames[1]->endTick, 10);
    EXPECT_EQ(set->totalTicks, 10);
    EXPECT_EQ(set->colourMode, 2);
    EXPECT_FLOAT_EQ(set->frames[1]->pose.matrices[3].m[9], 3);
    EXPECT_FALSE(AnimationFrameSet::Empty()->ready);
}

TEST(AnimationState, PoseTasksRunOnThePoolAndTheSecondWaitsForTheFirst) {
    ThreadPool pool(3);
    auto set = TwoFrameSet(0, 10);
    const BonePoint points[4] = {};
    // Sixteen states against three workers make tasks queue up, so a state's second post can find
    // its first one unfinished.
    std::vector<AnimationState> states(16);
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < states.size(); ++i) {
            AnimationState& s = states[i];
            // The tick i % 4 + round stays within 0 to 4, and frame 0 ends at tick 4, so the blend
            // factor is tick / 4.
            s.SetLayer(static_cast<int32_t>(i % 4) + round, 0, 10, set->frames[0], set->frames[1], false, 2,
                       0, {}, false);
            s.ComputePoseAsync(round + 1, BonePoints{points, 4}, pool);
            // Posting again at once waits for the task just posted.
            s.ComputePoseAsync(round + 1, BonePoints{points, 4}, pool);
            EXPECT_EQ(s.requestedStamp, round + 1);
        }
        for (size_t i = 0; i < states.size(); ++i) {
            AnimationState& s = states[i];
            // The pose is written by a worker, so it may be read only after this wait.
            s.WaitPending();
            EXPECT_FALSE(s.HasPending());
            EXPECT_FALSE(s.poseStale);
            ASSERT_EQ(s.pose.boneCount, 4u);
            // For i = 6 in round 1 the tick is 2 + 1 = 3, so x is 3 * 10 / 4 = 7.5.
            EXPECT_FLOAT_EQ(s.pose.matrices[2].m[9], static_cast<float>(i % 4 + round) * 10 / 4) << i;
        }
    }
}

TEST(AnimationState, ATaskDroppedByAStoppingPoolLeavesThePoseStaleWithoutWaiting) {
    testing::Gate gate;
    std::latch started(1);
    auto pool = std::make_unique<ThreadPool>(1);
    // reset() clears the unique_ptr before it deletes the pool, so the task and the probes below
    // need their own pointer.
    ThreadPool* raw = pool.get();
    auto set = TwoFrameSet(0, 10);
    AnimationState state;
    state.SetLayer(5, 0, 10, set->frames[0], set->frames[1], false, 2, 0, {}, false);
    std::atomic<bool> answered{false};
    auto first = raw->Submit([&] {
        started.count_down();
        gate.Wait();
        state.ComputePoseAsync(7, BonePoints{}, *raw);
        state.WaitPending();
        answered = true;
    });
    // The worker must be inside the task before the pool starts to stop; otherwise the task itself
    // might never run.
    started.wait();
    std::thread destroyer([&] { pool.reset(); });
    // A refused probe is the sign that the pool is stopping. The gate opens only then, so the pose
    // task is posted to a pool that no longer takes work.
    for (;;) {
        NamedTask probe;
        std::function<void()> body = [] {};
        MakeNamedTask(probe, body, "", 1);
        if (!raw->Queue(0, std::move(probe))) break;
        std::this_thread::yield();
    }
    gate.Open();
    destroyer.join();
    first.get();
    EXPECT_TRUE(answered.load()) << "nothing may wait for ever";
    EXPECT_TRUE(state.poseStale);
    // The stamp is recorded although nothing was computed, so poseStale, not the stamp, tells
    // whether the pose is current.
    EXPECT_EQ(state.requestedStamp, 7);
}

TEST(UpdateAnimatedItem, PostsOncePerStampAndEvaluatesBakedFramesAtOnce) {
    ThreadPool pool(2);
    auto set = TwoFrameSet(0, 10);
    AnimationState state;
    state.SetLayer(2, 0, 10, set->frames[0], set->frames[1], false, 2, 0, {}, false);
    const BonePoint points[4] = {};
    Pose itemPose;
    itemPose.Reserve(4, 0, 0);
    const std::vector<PoseMapping> map{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const AnimatedItemPose item{&itemPose, map, {}, {}};
    // Two stamp records stand for two items that share one state.
    AnimatedItemStamps first, second;
    EXPECT_TRUE(UpdateAnimatedItem(state, first, 5, BonePoints{points, 4}, item, pool));
    EXPECT_TRUE(state.HasPending());
    EXPECT_EQ(first.applied, 5);
    state.WaitPending();
    EXPECT_FALSE(UpdateAnimatedItem(state, first, 5, BonePoints{points, 4}, item, pool)) << "stamp unchanged";
    EXPECT_FALSE(state.HasPending());
    EXPECT_TRUE(UpdateAnimatedItem(state, second, 5, BonePoints{points, 4}, item, pool));
    EXPECT_FALSE(state.HasPending()) << "the state's pose for stamp 5 is already asked for";
    EXPECT_EQ(second.applied, 5);
    state.EvaluatePose(itemPose, map);
    EXPECT_FLOAT_EQ(itemPose.matrices[1].m[9], 5) << "the live pose at tick 2 of a frame of 4, copied";

    // 21 bones: the baked way, straight into the item's pose.
    auto base = MakeBase({kTransformTranslate}, {Labels(21)});
    auto big = MakeShared<AnimationFrameSet>();
    // One bone more than the 20 that still take the live way.
    AnimationFrameSet::Build(
        *big, {MakeFrame(base, {Entry(0, Vec3f{0, 0, 0})}), MakeFrame(base, {Entry(0, Vec3f{8, 0, 0})})},
        {4, 4}, BonePoints{}, {});
    state.SetLayer(1, 0, 10, big->frames[0], big->frames[1], false, 2, 0, {}, false);
    // Stamp 6 differs from the 5 applied above, so the call is not skipped as unchanged.
    EXPECT_TRUE(UpdateAnimatedItem(state, first, 6, BonePoints{points, 4}, item, pool));
    // The baked way leaves 0 here rather than 6, and the pose is complete when the call returns.
    EXPECT_EQ(first.applied, 0);
    EXPECT_FALSE(state.HasPending());
    EXPECT_FLOAT_EQ(itemPose.matrices[3].m[9], 2) << "a quarter of the way to 8";
}

}  // namespace
}  // namespace kel
