// Object pool set-up on first use and clearing: a pool is sized by its first
// use, hands its slots out in order, and a clear destroys only what is in use.
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/object_pool.h"

namespace kel {
namespace {

std::vector<void*> gCleared;

struct FirstUseSite : ObjectPoolSite<FirstUseSite> {
    struct Slot {
        alignas(16) unsigned char bytes[32];
    };
    static constexpr int32_t kCapacity = 6;
    static void ClearSlot(void* slot) noexcept { gCleared.push_back(slot); }
};

std::vector<int32_t> IndexList(const ObjectPool& pool) {
    std::vector<int32_t> list;
    for (int32_t i = 0; i < pool.Capacity(); ++i) list.push_back(pool.IndexAt(i));
    return list;
}

TEST(StaticsObjectPool, FirstUseSizesThePoolAndSlotsGoOutInOrder) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
    ObjectPool& pool = FirstUseSite::Instance();
    EXPECT_EQ(&FirstUseSite::Instance(), &pool) << "the pool is made once";
    EXPECT_EQ(pool.Capacity(), 6);
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(IndexList(pool), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.SlotAddress(0)) % 16, 0u)
        << "the slab keeps the slot's alignment";
    std::vector<void*> slots;
    {
        std::lock_guard<std::mutex> lock(FirstUseSite::Mutex());
        for (int i = 0; i < 6; ++i) slots.push_back(pool.Acquire());
        EXPECT_EQ(pool.Acquire(), nullptr) << "a full pool hands out nothing; its maker takes the heap";
        for (int i = 0; i < 6; ++i) EXPECT_EQ(slots[i], pool.SlotAddress(i)) << "object " << i;
        // Given back out of order, so the index list is no longer in slot order.
        for (int i : {4, 1, 5, 0, 3, 2}) pool.Release(slots[i]);
    }
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_NE(IndexList(pool), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    gCleared.clear();
    pool.Clear();
    EXPECT_TRUE(gCleared.empty()) << "a clear with no slot in use destroyed " << gCleared.size()
                                  << " objects";
    EXPECT_EQ(IndexList(pool), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(StaticsObjectPool, ClearDestroysTheSlotsInUseInIndexListOrder) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
    ObjectPool& pool = FirstUseSite::Instance();
    std::vector<void*> slots;
    {
        std::lock_guard<std::mutex> lock(FirstUseSite::Mutex());
        for (int i = 0; i < 4; ++i) slots.push_back(pool.Acquire());
        // The last slot in use moves into the place of the one given back.
        pool.Release(slots[1]);
    }
    gCleared.clear();
    pool.Clear();
    EXPECT_EQ(gCleared, (std::vector<void*>{slots[0], slots[3], slots[2]}));
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(IndexList(pool), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace kel
