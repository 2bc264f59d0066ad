// The animation-state pools of model parts: a released state frees its slot
// for the next one, and one made on the heap when the pool was full is freed.
#include <gtest/gtest.h>

#include "ui/special/model_part_pool.h"

namespace kel {
namespace {

int gLiveStates = 0;

struct TestState {
    explicit TestState(int v) : value(v) { ++gLiveStates; }
    virtual ~TestState() { --gLiveStates; }
    int value;
};

using Pool = ModelPartPool<TestState, 2>;

TEST(ModelPartPool, ReleasedStatesGoBackToWhereTheyCameFrom) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "every state comes from the heap under MYR_POOL_PASSTHROUGH";
#endif
    Pool::Holder a = Pool::Make(1);
    Pool::Holder b = Pool::Make(2);
    Pool::Holder c = Pool::Make(3);  // the pool is full
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(a.FromHeap());
    EXPECT_FALSE(b.FromHeap());
    EXPECT_TRUE(c.FromHeap());
    EXPECT_EQ(gLiveStates, 3);

    TestState* slotOfA = a.Get();
    Pool::Release(a);
    EXPECT_FALSE(a) << "the holder is left empty";
    EXPECT_EQ(gLiveStates, 2) << "the pooled state was destroyed";
    Pool::Release(c);
    EXPECT_EQ(gLiveStates, 1) << "the heap state was destroyed";
    Pool::Release(c);  // empty: nothing happens
    EXPECT_EQ(gLiveStates, 1);

    Pool::Holder d = Pool::Make(4);
    EXPECT_FALSE(d.FromHeap()) << "the slot a gave back serves the next state";
    EXPECT_EQ(d.Get(), slotOfA);
    EXPECT_EQ(d->value, 4);
    Pool::Release(b);
    Pool::Release(d);
    EXPECT_EQ(gLiveStates, 0);
}

}  // namespace
}  // namespace kel
