// The state of a square's scenery resource comes from a pool of 96: the 97th
// live state is a heap block, and a slot given back is the next one taken.
// The real pools only.
#include <gtest/gtest.h>

#include <vector>

#include "model/jobs/scenery_model_request.h"

namespace kel {
namespace {

#if MYR_POOL_PASSTHROUGH
constexpr bool kPoolsPassedThrough = true;
#else
constexpr bool kPoolsPassedThrough = false;
#endif

TEST(SceneryResourceState, The97thLiveStateComesFromTheHeapAndAFreedSlotIsTakenNext) {
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
    int list = 0;
    ObjectPool& pool = SceneryModelRequestPool::Instance();
    std::vector<SharedRef<void>> pooled;
    while (pool.Count() < SceneryModelRequestPool::kCapacity)
        pooled.push_back(MakeSceneryModelState(&list, 0, 0));
    ASSERT_FALSE(pooled.empty());
    SharedRef<void> beyond = MakeSceneryModelState(&list, 7, 8);
    ASSERT_TRUE(beyond) << "a full pool is not a failure";
    EXPECT_EQ(pool.Count(), SceneryModelRequestPool::kCapacity) << "the 97th is a heap block";
    EXPECT_EQ(static_cast<const SceneryModelRequest*>(beyond.Get())->squareX, 7);
    const ControlBlock* freed = pooled[0].Block();
    pooled[0].Reset();
    SharedRef<void> next = MakeSceneryModelState(&list, 0, 0);
    EXPECT_EQ(next.Block(), freed) << "the slot just given back";
}

}  // namespace
}  // namespace kel
