// Object pools: the order in which slots are handed out and reused, the index
// list kept a permutation with the slots in use first, teardown destroying
// exactly the live objects, and pools created once on first use from any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "core/handles_pool_checks.h"
#include "core/memory/object_pool.h"

namespace kel {
namespace {

std::vector<void*> gCleared;

void NoteCleared(void* slot) noexcept {
    gCleared.push_back(slot);
}

using test::ExpectPermutation;
using test::IndexList;

std::vector<int32_t> SlotNumbers(const void* slab, size_t slotSize, const std::vector<void*>& slots) {
    std::vector<int32_t> numbers;
    for (void* s : slots)
        numbers.push_back(static_cast<int32_t>(
            static_cast<size_t>(static_cast<unsigned char*>(s) - static_cast<const unsigned char*>(slab)) /
            slotSize));
    return numbers;
}

std::vector<int32_t> SlotNumbers(const ObjectPool& pool, const std::vector<void*>& slots) {
    return SlotNumbers(pool.SlotAddress(0), pool.SlotSize(), slots);
}

// The invariants after any sequence of takes and give-backs: the index list is a
// permutation and its first `count` entries are exactly the slots in use.
void ExpectInUse(const ObjectPool& pool, std::vector<int32_t> inUse) {
    ExpectPermutation(pool);
    std::vector<int32_t> list = IndexList(pool);
    ASSERT_EQ(pool.Count(), static_cast<int32_t>(inUse.size()));
    std::vector<int32_t> head(list.begin(), list.begin() + pool.Count());
    std::sort(head.begin(), head.end());
    std::sort(inUse.begin(), inUse.end());
    EXPECT_EQ(head, inUse);
}

class HandlesObjectPool : public ::testing::Test {
protected:
    void SetUp() override {
#if MYR_POOL_PASSTHROUGH
        GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
        gCleared.clear();
        pool_.Reset(4);
    }
    void TearDown() override {
        // Every slot free first, so the teardown frees the whole record.
        pool_.Clear();
        pool_.Teardown();
    }

    ObjectPool pool_{24, 8, &NoteCleared};
};

TEST_F(HandlesObjectPool, FreshPoolHandsOutSlotsInOrderThenNull) {
    EXPECT_EQ(pool_.Capacity(), 4);
    EXPECT_EQ(pool_.Count(), 0);
    EXPECT_EQ(IndexList(pool_), (std::vector<int32_t>{0, 1, 2, 3}));
    std::vector<void*> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(pool_.Acquire());
    EXPECT_EQ(SlotNumbers(pool_, slots), (std::vector<int32_t>{0, 1, 2, 3}));
    for (void* s : slots) EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 8, 0u);
    EXPECT_EQ(pool_.Acquire(), nullptr) << "a full pool hands out nothing";
    EXPECT_EQ(pool_.Count(), 4);
}

TEST_F(HandlesObjectPool, SlotGivenBackLastIsHandedOutFirst) {
    std::vector<void*> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(pool_.Acquire());
    pool_.Release(slots[1]);
    pool_.Release(slots[3]);
    EXPECT_EQ(pool_.Acquire(), slots[3]);
    EXPECT_EQ(pool_.Acquire(), slots[1]);
    EXPECT_EQ(pool_.Acquire(), nullptr);
}

TEST_F(HandlesObjectPool, GiveBackSwapsOnlyTwoEntries) {
    struct Case {
        int release;  // slot number given back after 0..3 were taken
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {3, {0, 1, 2, 3}},  // last in-use position: nothing moves
        {0, {3, 1, 2, 0}},
        {1, {0, 3, 2, 1}},
        {2, {0, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        pool_.Clear();
        std::vector<void*> slots;
        for (int i = 0; i < 4; ++i) slots.push_back(pool_.Acquire());
        pool_.Release(slots[c.release]);
        EXPECT_EQ(IndexList(pool_), c.after) << "giving back slot " << c.release;
        EXPECT_EQ(pool_.Count(), 3);
    }
}

TEST_F(HandlesObjectPool, IndexListStaysConsistentThroughMixedSequence) {
    std::vector<void*> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(pool_.Acquire());
    pool_.Release(slots[0]);
    ExpectInUse(pool_, {1, 2, 3});
    pool_.Release(slots[2]);
    ExpectInUse(pool_, {1, 3});
    EXPECT_EQ(pool_.Acquire(), slots[2]);
    ExpectInUse(pool_, {1, 2, 3});
    pool_.Release(slots[3]);
    pool_.Release(slots[1]);
    ExpectInUse(pool_, {2});
    // The slot whose back-reference went stale comes back correctly.
    EXPECT_EQ(pool_.Acquire(), slots[1]);
    pool_.Release(slots[2]);
    ExpectInUse(pool_, {1});
    pool_.Release(slots[1]);
    ExpectInUse(pool_, {});
}

TEST_F(HandlesObjectPool, ResetToSameCapacityClearsAndKeepsStorage) {
    void* first = pool_.Acquire();
    pool_.Acquire();
    pool_.Reset(4);
    EXPECT_EQ(gCleared.size(), 2u);
    EXPECT_EQ(pool_.Count(), 0);
    EXPECT_EQ(IndexList(pool_), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(pool_.Acquire(), first) << "same slab kept";
}

TEST_F(HandlesObjectPool, ResetToOtherCapacityResizes) {
    pool_.Acquire();
    pool_.Reset(6);
    EXPECT_EQ(gCleared.size(), 1u);
    EXPECT_EQ(pool_.Capacity(), 6);
    EXPECT_EQ(pool_.Count(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NE(pool_.Acquire(), nullptr);
    EXPECT_EQ(pool_.Acquire(), nullptr);
}

// A pool whose teardown the test runs early; its record is static, like every
// maker's, so the slab kept for late handles stays reachable.
struct TeardownSite : ObjectPoolSite<TeardownSite> {
    struct Slot {
        unsigned char bytes[24];
    };
    static constexpr int32_t kCapacity = 4;
    static void ClearSlot(void* slot) noexcept { NoteCleared(slot); }
};

TEST(HandlesObjectPoolSite, TeardownClearsExactlyTheSlotsInUseOnce) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
    gCleared.clear();
    ObjectPool& pool = TeardownSite::Instance();
    std::vector<void*> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(pool.Acquire());
    pool.Release(slots[0]);
    pool.Release(slots[2]);
    void* slab = pool.SlotAddress(0);
    pool.Teardown();
    std::vector<int32_t> cleared = SlotNumbers(slab, pool.SlotSize(), gCleared);
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(pool.TornDown());
    EXPECT_EQ(pool.Capacity(), 0);
    EXPECT_EQ(pool.Acquire(), nullptr) << "a torn-down pool hands out nothing";
    // A handle that outlived the teardown gives its slot back: ignored.
    pool.Release(slots[1]);
    EXPECT_EQ(pool.Count(), 0);
    pool.Teardown();
    EXPECT_EQ(gCleared.size(), 2u) << "a second teardown destroys nothing again";
}

// Two more pools torn down early: one with a slot still in use, one without.
struct KeptSlabSite : ObjectPoolSite<KeptSlabSite> {
    struct Slot {
        unsigned char bytes[40];
    };
    static constexpr int32_t kCapacity = 3;
    static void ClearSlot(void* slot) noexcept { NoteCleared(slot); }
};
struct FreedSlabSite : ObjectPoolSite<FreedSlabSite> {
    struct Slot {
        unsigned char bytes[40];
    };
    static constexpr int32_t kCapacity = 3;
    static void ClearSlot(void* slot) noexcept { NoteCleared(slot); }
};

// A maker tells a late give-back of one of its slots from a heap object by
// the slab, so the slab's bounds outlive the teardown exactly when the slab
// does: a slot whose object the teardown destroyed is still the pool's, and
// the slab freed with nothing in use leaves nothing the pool could claim.
TEST(HandlesObjectPoolSite, TheSlabKeptForLateHandlesStillHoldsItsSlots) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
    gCleared.clear();
    ObjectPool& kept = KeptSlabSite::Instance();
    void* held = kept.Acquire();
    void* given = kept.Acquire();
    kept.Release(given);
    kept.Teardown();
    EXPECT_EQ(gCleared, std::vector<void*>{held}) << "only the slot in use is destroyed";
    EXPECT_TRUE(kept.Holds(held)) << "the slot of a handle that outlives the pool is still the pool's";
    EXPECT_TRUE(kept.Holds(given));
    unsigned char onHeap[40];
    EXPECT_FALSE(kept.Holds(onHeap));
    kept.Release(held);
    EXPECT_EQ(gCleared.size(), 1u);

    ObjectPool& freed = FreedSlabSite::Instance();
    void* slot = freed.Acquire();
    freed.Release(slot);
    freed.Teardown();
    EXPECT_FALSE(freed.Holds(slot)) << "a freed slab's addresses may be a heap object's now";
    EXPECT_EQ(freed.SlabBegin(), freed.SlabEnd());
}

// A pool site whose first use the test can watch.
struct CountedSite : ObjectPoolSite<CountedSite> {
    struct Slot {
        alignas(16) unsigned char bytes[48];
    };
    static constexpr int32_t kCapacity = 64;
    static void ClearSlot(void*) noexcept {}
};

TEST(HandlesObjectPoolSite, ConcurrentFirstUseCreatesOnePool) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<ObjectPool*> seen(kThreads);
    std::vector<std::vector<void*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 16; ++i) {
                std::lock_guard<std::mutex> lock(CountedSite::Mutex());
                seen[t] = &CountedSite::Instance();
                taken[t].push_back(seen[t]->Acquire());
            }
        });
    }
    for (auto& th : threads) th.join();
    ObjectPool& pool = CountedSite::Instance();
    std::vector<void*> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], &pool);
        all.insert(all.end(), taken[t].begin(), taken[t].end());
    }
    EXPECT_EQ(pool.Capacity(), 64);
    EXPECT_EQ(pool.Count(), 64);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a slot was handed out twice";
    EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
    for (void* s : all) EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);
    std::lock_guard<std::mutex> lock(CountedSite::Mutex());
    for (void* s : all) pool.Release(s);
    EXPECT_EQ(pool.Count(), 0);
}

}  // namespace
}  // namespace kel
