// The sprite cache's pool of 48 items and its reset: on a zeroed record the
// reset gives the pool its slots, on a pool in use it destroys exactly the
// live items and keeps its storage; a 49th live item is a heap block. The
// real pools only.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "asset/image/sprite_cache.h"
#include "core/pools_passed_through.h"

namespace kel {
namespace {

using test::kPoolsPassedThrough;

std::vector<int32_t> Order(const ObjectPool& pool) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < pool.Capacity(); ++i) order.push_back(pool.IndexAt(i));
    return order;
}

std::vector<int32_t> Ascending(int32_t n) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i) order.push_back(i);
    return order;
}

// A record laid out as the sprite cache's own, destroying its items the same way.
class SpriteCachePoolRecord : public ::testing::Test {
protected:
    void TearDown() override { pool.Teardown(); }

    // An item made in `slot` as the pool's maker makes it, its control block first.
    void MakeIn(void* slot, const SharedRef<ByteBuffer>& file) {
        ::new (slot) SpriteCacheItemPool::Block();
        ::new (SharedBlockLayout<SpriteCacheItem>::ObjectIn(slot))
            SpriteCacheItem(this, file, SharedRef<SpriteVariant>());
    }

    ObjectPool pool{sizeof(SpriteCacheItemPool::Slot), alignof(SpriteCacheItemPool::Slot),
                    &SpriteCacheItemPool::ClearSlot};
};

TEST_F(SpriteCachePoolRecord, AResetOnAZeroedRecordGivesThePoolItsSlots) {
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
    ASSERT_EQ(pool.Capacity(), 0);
    pool.Reset(SpriteCacheItemPool::kCapacity);
    EXPECT_EQ(pool.Capacity(), 48);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(Order(pool), Ascending(48));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.SlotAddress(0)) % 8, 0u);
    // The pool's own first use takes the same road.
    EXPECT_EQ(SpriteCacheItemPool::Instance().Capacity(), 48);
}

TEST_F(SpriteCachePoolRecord, AResetDestroysTheLiveItemsAndKeepsTheStorage) {
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
    pool.Reset(SpriteCacheItemPool::kCapacity);
    std::vector<void*> slots;
    for (int i = 0; i < 6; ++i) slots.push_back(pool.Acquire());
    // Slots 0, 1, 3 and 4 given back leave 5 and 2 live, in that order.
    for (int i : {0, 1, 3, 4}) pool.Release(slots[i]);
    ASSERT_EQ(pool.Count(), 2);
    ASSERT_EQ(pool.IndexAt(0), 5);
    ASSERT_EQ(pool.IndexAt(1), 2);
    SharedRef<ByteBuffer> fileA = MakeShared<ByteBuffer>(4);
    SharedRef<ByteBuffer> fileB = MakeShared<ByteBuffer>(4);
    MakeIn(slots[5], fileA);
    MakeIn(slots[2], fileB);
    ASSERT_EQ(fileA.UseCount(), 2);
    ASSERT_EQ(fileB.UseCount(), 2);
    const void* slab = pool.SlotAddress(0);

    pool.Reset(SpriteCacheItemPool::kCapacity);
    EXPECT_EQ(fileA.UseCount(), 1) << "the item of slot 5 was not destroyed";
    EXPECT_EQ(fileB.UseCount(), 1) << "the item of slot 2 was not destroyed";
    EXPECT_EQ(pool.SlotAddress(0), slab) << "the slab stays";
    EXPECT_EQ(pool.Capacity(), 48);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(Order(pool), Ascending(48));
}

TEST(SpriteCachePool, The49thLiveItemIsAHeapBlock) {
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
    ObjectPool& pool = SpriteCacheItemPool::Instance();
    ASSERT_EQ(pool.Count(), 0) << "no sprite cache item should be alive between tests";
    int owner = 0;
    std::vector<SharedRef<SpriteCacheItem>> items;
    for (int i = 0; i < 49; ++i)
        items.push_back(MakePooledShared<SpriteCacheItemPool>(&owner, SharedRef<ByteBuffer>(),
                                                              SharedRef<SpriteVariant>()));
    EXPECT_EQ(pool.Count(), 48);
    for (int i = 0; i < 48; ++i) EXPECT_TRUE(pool.Holds(items[i].Block())) << i;
    ASSERT_TRUE(items[48]);
    EXPECT_FALSE(pool.Holds(items[48].Block())) << "the 49th is built on the heap";
    items[48].Reset();
    EXPECT_EQ(pool.Count(), 48) << "a heap item is freed, not given to the pool";
}

}  // namespace
}  // namespace kel
