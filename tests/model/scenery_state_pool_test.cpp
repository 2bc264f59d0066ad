// A square's scenery resource and its state come from pools of 96 each: the
// 97th live one is a heap block, and a slot given back is the next one
// taken. The real pools only.
#include <gtest/gtest.h>

#include <vector>

#include "core/pools_passed_through.h"
#include "model/jobs/scenery_model_job.h"
#include "model/jobs/scenery_resource.h"

namespace kel {
namespace {

using test::kPoolsPassedThrough;

// Fills the state and resource pools with 96 live resources, takes one more, then frees one and
// takes again, comparing control block addresses with the pools' slots. One Create takes from both
// pools, since a resource brings its state along. The pools are shared by the whole process, so
// the counts hold only while no other test leaves a scenery state alive.
TEST(SceneryResourceState, The97thLiveStateComesFromTheHeapAndAFreedSlotIsTakenNext) {
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
    int list = 0, square = 0;
    ObjectPool& states = SceneryResourceStatePool::Instance();
    ObjectPool& resources = SceneryResourcePool::Instance();
    ASSERT_EQ(states.Capacity(), 96);
    ASSERT_EQ(resources.Capacity(), 96);
    ASSERT_EQ(states.Count(), 0) << "no scenery state should be alive between tests";
    std::vector<SharedRef<SceneryResource>> pooled;
    for (int i = 0; i < 96; ++i) pooled.push_back(SceneryResource::Create(nullptr, 0, &square, &list, i, -i));
    EXPECT_EQ(states.Count(), 96);
    int32_t inPools = 0;
    for (const SharedRef<SceneryResource>& r : pooled) {
        ASSERT_TRUE(r->SceneryState());
        // The bool adds 1 only when both the state and the resource sit in slots, so a sum of 96
        // proves it for every pair.
        inPools += states.Holds(r->SceneryState().Block()) && resources.Holds(r.Block());
    }
    EXPECT_EQ(inPools, 96) << "resources and states in their pools' slots";
    SharedRef<SceneryResource> beyond = SceneryResource::Create(nullptr, 0, &square, &list, 7, 8);
    ASSERT_TRUE(beyond && beyond->SceneryState()) << "a full pool is not a failure";
    EXPECT_FALSE(states.Holds(beyond->SceneryState().Block())) << "the 97th state is a heap block";
    EXPECT_FALSE(resources.Holds(beyond.Block())) << "so is the 97th resource";
    EXPECT_EQ(states.Count(), 96);
    EXPECT_EQ(beyond->SceneryState()->squareX, 7);
    EXPECT_EQ(beyond->SceneryState()->squareZ, 8);
    EXPECT_EQ(beyond->SceneryState()->sceneryList, &list);
    beyond.Reset();
    EXPECT_EQ(states.Count(), 96) << "a heap state is freed, not given to the pool";
    // The addresses are kept for comparison alone; after the reset they must not be dereferenced.
    const ControlBlock* freedState = pooled[5]->SceneryState().Block();
    const ControlBlock* freedResource = pooled[5].Block();
    pooled[5].Reset();
    EXPECT_EQ(states.Count(), 95);
    // With 95 states alive, the slot just freed is the only free one, so this Create either lands
    // in it or has gone to the heap.
    SharedRef<SceneryResource> next = SceneryResource::Create(nullptr, 0, &square, &list, 0, 0);
    EXPECT_EQ(next->SceneryState().Block(), freedState) << "the state slot just given back";
    EXPECT_EQ(next.Block(), freedResource) << "and the resource slot";
}

TEST(SceneryResourceState, TheSquaresJobsComeFromTheirPoolOf96) {
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
    int list = 0, square = 0;
    SharedRef<SceneryResource> r = SceneryResource::Create(nullptr, 0, &square, &list, 0, 0);
    SharedRef<AssetJob> job = r->CreateJob();
    EXPECT_EQ(SceneryModelJobPool::Instance().Capacity(), 96);
    EXPECT_TRUE(SceneryModelJobPool::Instance().Holds(job.Block()));
    // The job carries the same type code as its resource.
    EXPECT_EQ(job->TypeCode(), 10);
}

}  // namespace
}  // namespace kel
