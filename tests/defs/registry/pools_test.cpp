// The definition pools with their real slots: slot order, the heap once a
// pool is full, weak references holding a slot, and handles released on
// another thread. With MYR_POOL_PASSTHROUGH every object is a heap block, so
// only the checks that do not look at slots run there.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "defs/registry/pools/definition_pool.h"
#include "definition_test_support.h"

namespace kel::test {
namespace {

// A class of its own, so no other test holds its slots.
struct ProbeDefinition : TestDefinition {
    // Four slots are few enough to fill by hand, and the full-pool test relies on this number: its
    // loop takes four and expects the fifth on the heap.
    static constexpr int32_t kPoolCapacity = 4;
    using TestDefinition::TestDefinition;
};
// Pools are kept per class, so the threaded tests count their own slots and cannot disturb the
// slot order that the Probe tests check.
struct OtherThreadDefinition : TestDefinition {
    static constexpr int32_t kPoolCapacity = 4;
    using TestDefinition::TestDefinition;
};

using Probe = DefinitionPool<ProbeDefinition>;

// The slot a handle's block lies in, or -1 for a heap block.
[[maybe_unused]] int32_t SlotOf(const SharedRef<Definition>& handle, ObjectPool& pool) {
    // The handle's control block is compared with the start of each slot, so this works only while
    // the block is the first thing in its slot.
    const auto* block = reinterpret_cast<const unsigned char*>(handle.Block());
    for (int32_t s = 0; s < pool.Capacity(); ++s)
        if (block == pool.SlotAddress(s)) return s;
    return -1;
}

// The counts are read before SharedSelf is called, since the handle it returns adds a use of its
// own.
TEST(DefinitionPool, AHandleStartsWithOneUseTwoWeakCountsAndItsSelfReference) {
    SharedRef<Definition> d = Probe::Allocate(nullptr, 17);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Id(), 17);
    EXPECT_EQ(d.UseCount(), 1);
    EXPECT_EQ(d.Block()->WeakCount(), 2);
    SharedRef<Definition> self = d->SharedSelf();
    EXPECT_EQ(self.Get(), d.Get());
}

// Both classes are checked only through their handles, never through slots, so this test also runs
// with MYR_POOL_PASSTHROUGH.
TEST(DefinitionPool, EveryRouteMakesAWorkingHandle) {
    SharedRef<Definition> heap = DefinitionPool<HeapDefinition>::Allocate(nullptr, 1);
    SharedRef<Definition> blocks = DefinitionPool<BlockPoolDefinition>::Allocate(nullptr, 2);
    ASSERT_TRUE(heap);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->SharedSelf().Get(), blocks.Get());
    EXPECT_EQ(heap->Id() + blocks->Id(), 3);
}

#if !MYR_POOL_PASSTHROUGH
// Slot numbers are predictable only from an empty pool, so every Probe test has to let go of its
// handles before it ends. Once slot 0 is returned it is handed out ahead of the unused slot 2.
TEST(DefinitionPool, SlotsAreHandedOutInOrderAndTheLastReturnedComesFirst) {
    ObjectPool& pool = Probe::Slots();
    ASSERT_EQ(pool.Count(), 0);
    SharedRef<Definition> a = Probe::Allocate(nullptr, 1);
    SharedRef<Definition> b = Probe::Allocate(nullptr, 2);
    EXPECT_EQ(SlotOf(a, pool), 0);
    EXPECT_EQ(SlotOf(b, pool), 1);
    a.Reset();
    EXPECT_EQ(pool.Count(), 1);
    SharedRef<Definition> c = Probe::Allocate(nullptr, 3);
    EXPECT_EQ(SlotOf(c, pool), 0);
}

TEST(DefinitionPool, AFullPoolFallsBackToTheHeap) {
    ObjectPool& pool = Probe::Slots();
    std::vector<SharedRef<Definition>> held;
    for (int32_t i = 0; i < 4; ++i) held.push_back(Probe::Allocate(nullptr, i));
    EXPECT_EQ(pool.Count(), 4);
    SharedRef<Definition> fifth = Probe::Allocate(nullptr, 4);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(SlotOf(fifth, pool), -1);
    EXPECT_EQ(fifth->Id(), 4);
    // Releasing a heap block must leave the count at 4, as it never held a slot.
    fifth.Reset();
    EXPECT_EQ(pool.Count(), 4);
    // The slot is looked up before Reset, because afterwards the handle no longer leads to the
    // block.
    const int32_t freed = SlotOf(held[2], pool);
    held[2].Reset();
    SharedRef<Definition> again = Probe::Allocate(nullptr, 5);
    EXPECT_EQ(SlotOf(again, pool), freed);
}

// Dropping the last strong handle ends the object, so Lock fails, but the control block lies in
// the slot and the weak reference still needs it. The count falls only when that reference goes
// too.
TEST(DefinitionPool, AWeakReferenceKeepsTheSlotUntilItGoes) {
    ObjectPool& pool = Probe::Slots();
    SharedRef<Definition> d = Probe::Allocate(nullptr, 1);
    WeakRef<Definition> weak = d;
    d.Reset();
    EXPECT_EQ(pool.Count(), 1);
    EXPECT_FALSE(weak.Lock());
    weak.Reset();
    EXPECT_EQ(pool.Count(), 0);
}

TEST(DefinitionPool, HandlesReleasedOnAnotherThreadReturnToThePool) {
    ObjectPool& pool = DefinitionPool<OtherThreadDefinition>::Slots();
    std::vector<SharedRef<Definition>> held;
    for (int32_t i = 0; i < 4; ++i) held.push_back(DefinitionPool<OtherThreadDefinition>::Allocate(nullptr, i));
    ASSERT_EQ(pool.Count(), 4);
    // The vector is moved into the thread so that the last release of each handle happens there.
    // The join comes before the count is read, so no release is still running.
    std::thread([moved = std::move(held)]() mutable { moved.clear(); }).join();
    EXPECT_EQ(pool.Count(), 0);
    SharedRef<Definition> next = DefinitionPool<OtherThreadDefinition>::Allocate(nullptr, 9);
    // Which slot comes first depends on the order in which the vector dropped its handles, so the
    // test asks only for some slot and not for a certain one.
    EXPECT_GE(SlotOf(next, pool), 0);
}

// Each thread briefly holds three handles, after the push and before the erase. Together that can
// be six against four slots, so slots are reused and the heap is used while both threads allocate.
TEST(DefinitionPool, TwoThreadsNeverShareASlot) {
    ObjectPool& pool = DefinitionPool<OtherThreadDefinition>::Slots();
    std::vector<SharedRef<Definition>> mine, theirs;
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) {
            theirs.push_back(DefinitionPool<OtherThreadDefinition>::Allocate(nullptr, i));
            if (theirs.size() > 2) theirs.erase(theirs.begin());
        }
    });
    for (int i = 0; i < 100; ++i) {
        mine.push_back(DefinitionPool<OtherThreadDefinition>::Allocate(nullptr, 1000 + i));
        if (mine.size() > 2) mine.erase(mine.begin());
    }
    other.join();
    // Block addresses are compared instead of slot numbers, so two handles on one heap block would
    // be caught as well.
    for (const auto& a : mine)
        for (const auto& b : theirs) EXPECT_NE(a.Block(), b.Block());
    mine.clear();
    theirs.clear();
    EXPECT_EQ(pool.Count(), 0);
}
#endif

TEST(DefinitionPool, BlockPoolHandlesMayBeReleasedOnAnotherThread) {
    std::vector<SharedRef<Definition>> held;
    for (int32_t i = 0; i < 8; ++i) held.push_back(DefinitionPool<BlockPoolDefinition>::Allocate(nullptr, i));
    std::thread([moved = std::move(held)]() mutable { moved.clear(); }).join();
    SharedRef<Definition> next = DefinitionPool<BlockPoolDefinition>::Allocate(nullptr, 9);
    EXPECT_EQ(next->Id(), 9);
}

}  // namespace
}  // namespace kel::test
