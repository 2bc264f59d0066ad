// The request states, the LRU id cache and the definition id table, on real
// pooled definitions.
#include <gtest/gtest.h>

#include <vector>

#include "defs/registry/containers/definition_id_table.h"
#include "defs/registry/containers/derived_cache.h"
#include "defs/registry/containers/lru_id_cache.h"
#include "defs/registry/containers/request_state_array.h"
#include "definition_test_support.h"

namespace kel::test {
namespace {

// Items start neither wanted nor waiting, so nothing is requested until SetWanted() or
// SetWaiting() is called for them.
TEST(RequestStateArray, AFreshArrayAsksForNothing) {
    RequestStateArray states(4);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(states.ShouldRequest(i));
    EXPECT_EQ(states.RetryTicks(), 5);
}

TEST(RequestStateArray, AWaitingItemIsDueOnEverySixthLookAtFiftyTicks) {
    RequestStateArray states(1, 50);
    states.SetWanted(0);
    EXPECT_TRUE(states.ShouldRequest(0));
    EXPECT_TRUE(states.ShouldRequest(0));  // wanted stays due until set otherwise
    states.SetWaiting(0);
    std::vector<bool> looks;
    // Looking is not free of effects: each call on a waiting item counts down. Five looks say no,
    // the sixth says yes and starts the countdown over, hence the same six answers twice.
    for (int i = 0; i < 12; ++i) looks.push_back(states.ShouldRequest(0));
    EXPECT_EQ(looks, (std::vector<bool>{false, false, false, false, false, true, false, false, false, false,
                                        false, true}));
    states.SetDone(0);
    EXPECT_FALSE(states.ShouldRequest(0));
    EXPECT_EQ(states.StateOf(0), RequestStateArray::kDone);
}

// The cases fit rate / 10 rounded down, but never below 2: 45 gives 4, while 15 would give 1 and
// is raised to 2.
TEST(RequestStateArray, RetryTicksFollowTheTickRate) {
    EXPECT_EQ(RequestStateArray::RetryTicksFor(15), 2);
    EXPECT_EQ(RequestStateArray::RetryTicksFor(45), 4);
    EXPECT_EQ(RequestStateArray::RetryTicksFor(50), 5);
    EXPECT_EQ(RequestStateArray::RetryTicksFor(0), 2);
    // Only six bits count.
    RequestStateArray fast(1, 1000);
    fast.SetWaiting(0);
    // A rate of 1000 gives 100 ticks, and 100 & 0x3f leaves 36. With 0x80 for the waiting state
    // the byte is 0xA4. The counter must be masked, or its high bits would spill into the state
    // bits.
    EXPECT_EQ(fast.Byte(0), 0x80 | (100 & 0x3f));
}

// The null first argument will do here, as the tests look at nothing but the id and the use count.
SharedRef<Definition> NewDefinition(int32_t id) {
    return DefinitionPool<HeapDefinition>::Allocate(nullptr, id);
}

// Lists ids in eviction order, oldest first. It walks the links instead of calling Find(), because
// a hit would change the very order being checked.
std::vector<int64_t> Order(const LruIdCache<Definition>& cache) {
    std::vector<int64_t> ids;
    for (auto* e = cache.Oldest(); e != nullptr; e = cache.Newer(e)) ids.push_back(e->id);
    return ids;
}

TEST(LruIdCache, AStoreOverTheCapacityEvictsTheLeastRecentlyUsedEvenIfHeld) {
    LruIdCache<Definition> cache(4);
    SharedRef<Definition> first = NewDefinition(1);
    cache.Put(first, 1);
    for (int64_t id = 2; id <= 4; ++id) cache.Put(NewDefinition(static_cast<int32_t>(id)), id);
    // The order is now 2, 3, 4, 1, so storing 5 evicts 2. Below, 6 evicts 3, 7 evicts 4, and 8
    // evicts 1 despite the outside reference.
    ASSERT_NE(cache.Find(1), nullptr);  // 1 is now the most recent
    cache.Put(NewDefinition(5), 5);
    EXPECT_EQ(Order(cache), (std::vector<int64_t>{3, 4, 1, 5}));
    cache.Put(NewDefinition(6), 6);
    cache.Put(NewDefinition(7), 7);
    cache.Put(NewDefinition(8), 8);
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_EQ(first.UseCount(), 1);  // the holder's copy stays valid
    EXPECT_EQ(first->Id(), 1);
    EXPECT_EQ(cache.FreeWeight(), 0);
}

TEST(LruIdCache, AgeTrimsEvictOnlyWhatNobodyElseHolds) {
    // Capacity 0 means unbounded, which leaves age as the sole reason to evict.
    LruIdCache<Definition> cache(0);
    SharedRef<Definition> held = NewDefinition(1);
    cache.Put(held, 1);
    cache.Put(NewDefinition(2), 2);
    for (int i = 0; i < 1999; ++i) cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 2u);  // 1,999 trims old: both stay
    cache.TrimByAge(2000);
    EXPECT_EQ(Order(cache), (std::vector<int64_t>{1}));  // 2,000 trims: the unheld one goes
    for (int i = 0; i < 5000; ++i) cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 1u);
    // The entry kept ageing while it was held, so the first trim after the release removes it.
    held.Reset();
    cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(LruIdCache, AHitRefreshesTheAge) {
    LruIdCache<Definition> cache(0);
    cache.Put(NewDefinition(1), 1);
    for (int i = 0; i < 1500; ++i) cache.TrimByAge(2000);
    ASSERT_NE(cache.Find(1), nullptr);
    // Without the refresh the age would pass 2,000 during this loop, after the 1,500 trims above.
    // Surviving it shows that the hit set the age back to zero.
    for (int i = 0; i < 1999; ++i) cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 1u);
    cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(LruIdCache, TrimStopsAtTheFirstYoungEntry) {
    LruIdCache<Definition> cache(0);
    SharedRef<Definition> held = NewDefinition(1);
    cache.Put(held, 1);
    cache.Put(NewDefinition(2), 2);
    // Each trim moves the clock on by one. Entries 1 and 2 were stored at 0 and entry 3 is stored
    // at 1, so at the second trim, clock 2, their ages are 2, 2 and 1. A held entry is stepped
    // over and does not end the walk; a young one does.
    cache.TrimByAge(2);
    cache.Put(NewDefinition(3), 3);
    cache.TrimByAge(2);  // 1 is old but held, 2 is old and free, 3 is young
    EXPECT_EQ(Order(cache), (std::vector<int64_t>{1, 3}));
    cache.TrimByAge(0);  // max age 0: every free entry goes, held ones stay in place
    EXPECT_EQ(Order(cache), (std::vector<int64_t>{1}));
}

TEST(LruIdCache, CapacityChanges) {
    LruIdCache<Definition> cache(3);
    for (int64_t id = 1; id <= 3; ++id) cache.Put(NewDefinition(static_cast<int32_t>(id)), id);
    cache.SetCapacity(3);
    EXPECT_EQ(cache.Size(), 3u);
    // Shrinking evicts from the oldest end at once, leaving the most recent entry.
    cache.SetCapacity(1);
    EXPECT_EQ(Order(cache), (std::vector<int64_t>{3}));
    // Going from a limit to unbounded empties the cache, whereas the change from unbounded to 2
    // below keeps all five entries and does not charge them to the new budget.
    cache.SetCapacity(0);
    EXPECT_EQ(cache.Size(), 0u);
    for (int64_t id = 1; id <= 5; ++id) cache.Put(NewDefinition(static_cast<int32_t>(id)), id);
    cache.SetCapacity(2);  // from unbounded: nothing goes, room for two more
    EXPECT_EQ(cache.Size(), 5u);
    EXPECT_EQ(cache.FreeWeight(), 2);
}

TEST(LruIdCache, ReplacingAKeyAndClearing) {
    LruIdCache<Definition> cache(4);
    SharedRef<Definition> old = NewDefinition(1);
    cache.Put(old, 1);
    // The replaced handle is released, so old is the sole reference again, and the key is charged
    // once: 4 - 1 = 3.
    cache.Put(NewDefinition(1), 1);
    EXPECT_EQ(old.UseCount(), 1);
    EXPECT_EQ(cache.FreeWeight(), 3);
    cache.TrimByAge(100);
    // The clock must outlast Clear(). New entries are stamped with it, as the last check shows.
    const uint64_t clock = cache.Clock();
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.FreeWeight(), 4);
    EXPECT_EQ(cache.Clock(), clock);
    cache.Put(NewDefinition(9), 9);
    EXPECT_EQ(cache.Oldest()->lastUse, clock);
}

TEST(LruIdCache, TheFirstThirtyTwoNodesLiveInsideTheCache) {
    LruIdCache<Definition> cache(0);
    // Ids 0 to 31 use up the built-in nodes, and id 32 is the first that has to get one from
    // elsewhere.
    for (int64_t id = 0; id < 33; ++id) cache.Put(NewDefinition(static_cast<int32_t>(id)), id);
    EXPECT_TRUE(cache.NodeInRoom(0));
    EXPECT_TRUE(cache.NodeInRoom(31));
    EXPECT_FALSE(cache.NodeInRoom(32));
    // Erasing returns a built-in node for reuse, so a later insert lands inside the cache again.
    cache.Erase(5);
    cache.Put(NewDefinition(40), 40);  // takes the node 5 gave back
    EXPECT_TRUE(cache.NodeInRoom(40));
}

// A page spans 65,536 ids in blocks of 256. Id 511 is in page 0, block 1, and 65535 in the last
// block of that page, while 65536 opens the next page.
TEST(DefinitionIdTable, IdsLandInTheirPagesAndBlocks) {
    DefinitionIdTable table;
    const SharedRef<Definition>* empty = &EmptyDefinitionHandle<HeapDefinition>();
    for (int32_t id : {255, 256, 511, 65535, 65536, -5}) table.Store(id, NewDefinition(id));
    ASSERT_EQ(table.PageCount(), 3u);  // 0..65535, 65536.., and the page of -5
    const auto* page = table.PageAt(0);
    EXPECT_NE(page->blocks[0], nullptr);
    EXPECT_EQ(page->blocks[1]->count, 2u);  // 256 and 511 share a block
    EXPECT_EQ(page->blocks[0]->count, 1u);
    for (int32_t id : {255, 256, 511, 65535, 65536, -5}) {
        const SharedRef<Definition>* found = table.Find(id, empty);
        ASSERT_TRUE(*found) << id;
        EXPECT_EQ((*found)->Id(), id);
    }
    // Id 300 falls in a block that exists but has nothing stored there. Id 135536 falls in a page
    // that does not exist, and Find() then returns the caller's own fallback pointer.
    EXPECT_FALSE(*table.Find(300, empty));
    EXPECT_EQ(table.Find(70000 + 65536, empty), empty);
}

TEST(DefinitionIdTable, ASweepDropsOnlyUnheldEntriesAndGivesBackEmptiedBlocks) {
    DefinitionIdTable table;
    const SharedRef<Definition>* empty = &EmptyDefinitionHandle<HeapDefinition>();
    SharedRef<Definition> held = NewDefinition(3);
    table.Store(3, held);
    table.Store(5, NewDefinition(5));
    table.Store(300, NewDefinition(300));
    table.Store(20, NewDefinition(20));  // the last stored: its memo keeps it
    table.Sweep();                       // entries 0..15
    EXPECT_TRUE(*table.Find(3, empty));
    EXPECT_FALSE(*table.Find(5, empty));
    table.Sweep();  // 16..31
    EXPECT_TRUE(*table.Find(20, empty));
    // Together with the two sweeps above this makes 4,096 steps of 16 entries, exactly one page,
    // which is why the cursor is back at 0.
    for (int i = 0; i < 4094; ++i) table.Sweep();  // the rest of the page
    EXPECT_FALSE(*table.Find(300, empty));
    EXPECT_EQ(table.PageAt(0)->blocks[1], nullptr);  // 256..511 emptied and given back
    EXPECT_EQ(table.PageAt(0)->cursor, 0u);
    // The page stays because block 0 still has the held id 3.
    EXPECT_EQ(table.PageCount(), 1u);
}

TEST(DefinitionIdTable, AClearKeepsTheLastHandleAndIdMinusOne) {
    DefinitionIdTable table;
    const SharedRef<Definition>* empty = &EmptyDefinitionHandle<HeapDefinition>();
    // Stored first so that it cannot survive as the last one stored; id -1 must be kept in its own
    // right.
    table.Store(-1, NewDefinition(-1));
    table.Store(10, NewDefinition(10));
    table.Store(11, NewDefinition(11));
    table.Clear();
    EXPECT_EQ(table.PageCount(), 0u);
    EXPECT_TRUE(*table.Find(11, empty));
    EXPECT_TRUE(*table.Find(-1, empty));
    EXPECT_FALSE(*table.Find(10, empty));
    table.Store(12, NewDefinition(12));  // a new page and block
    EXPECT_EQ(table.PageCount(), 1u);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The first argument is the budget, the second the number of nodes in the arena. The rules match
// the LRU id cache: room evicts by recency, age spares what is held.
TEST(DerivedCache, TheBudgetEvictsTheOldestAndSweepsDropOnlyWhatIsFree) {
    DerivedCache<Definition> cache(2, 8);
    SharedRef<Definition> held = NewDefinition(1);
    cache.Put(held, 1);
    cache.Put(NewDefinition(2), 2);
    // The hit leaves 2 as the oldest entry, so storing 3 evicts 2 and not the older 1.
    EXPECT_EQ(cache.Find(1)->handle.Get(), held.Get());  // 1 becomes the most recent
    cache.Put(NewDefinition(3), 3);
    EXPECT_FALSE(cache.Find(2));  // the oldest went
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.FreeWeight(), 0);
    for (int i = 0; i < 1999; ++i) cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 2u);
    cache.TrimByAge(2000);
    EXPECT_EQ(cache.Size(), 1u);  // 3 aged out, the held 1 stays
    EXPECT_TRUE(cache.Find(1));
    // The old handle under key 1 is released and its weight given back before the new one counts:
    // one entry in a budget of 2 leaves 1.
    cache.Put(NewDefinition(1), 1);  // replacing keeps the budget right
    EXPECT_EQ(cache.FreeWeight(), 1);
    EXPECT_EQ(held.UseCount(), 1);
    const uint64_t tick = cache.Clock();
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.FreeWeight(), 2);
    EXPECT_EQ(cache.Clock(), tick);
}

TEST(DerivedCache, NoBudgetKeepsEverythingAndNodesComeFromTheArena) {
    DerivedCache<Definition> cache(0, 4);
    // The keys are multiples of 65,536 with their low 16 bits all zero, so they differ in the
    // higher bits alone. Six entries go into an arena of four nodes: keys 0 to 3 fit, and the last
    // two live outside.
    for (uint64_t key = 0; key < 6; ++key) cache.Put(NewDefinition(static_cast<int32_t>(key)), key << 16);
    EXPECT_EQ(cache.Size(), 6u);
    EXPECT_EQ(cache.FreeWeight(), 0);
    EXPECT_TRUE(cache.NodeInRoom(0));
    EXPECT_TRUE(cache.NodeInRoom(3u << 16));
    EXPECT_FALSE(cache.NodeInRoom(5u << 16));
    // Frees an arena node, which the next insert takes over although the arena had been full.
    cache.Erase(1u << 16);
    cache.Put(NewDefinition(9), 9);
    EXPECT_TRUE(cache.NodeInRoom(9));
}

}  // namespace
}  // namespace kel::test
