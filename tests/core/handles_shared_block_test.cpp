// Shared blocks and pooled owning handles: objects made in a pool slot or, when
// the pool is full, on the heap; slots given back when the last reference goes
// (the weak one included); owning handles returning objects to their pool; and
// pools that stay consistent while real threads make and drop objects at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "core/allocator_watch.h"
#include "core/handles_pool_checks.h"
#include "core/handles_tracked.h"
#include "core/memory/memory_manager.h"
#include "core/memory/object_pool.h"
#include "core/memory/pooled_ptr.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "core/pools_passed_through.h"

namespace kel {
namespace {

using test::kPoolsPassedThrough;

// Expands to an if whose body returns from the enclosing function, so it works only directly in a
// test body, and it stands first there, before a slot is asked for. The caller's semicolon ends
// the statement.
#define SKIP_IF_PASSED_THROUGH() \
    if (kPoolsPassedThrough) GTEST_SKIP() << "pools hand out no slots when passed through to the heap"

using test::Counters;
using test::Tracked;

// The 16-byte alignment is stricter than the pointers and counts ahead of the object need, so a
// wrong object offset inside the shared allocation would show up as a misaligned address.
struct alignas(16) Wide : Tracked {
    using Tracked::Tracked;
    float lanes[4] = {};
};

// Thrown by value without a message, so that the only blocks a test sees are
// the ones the makers take.
struct ConstructionFailed {};

// Throws or not by its argument. When a constructor throws, the object's destructor does not run,
// so the storage comes back only if the maker itself returns it.
struct Throwing {
    explicit Throwing(bool fail) {
        if (fail) throw ConstructionFailed();
    }
    virtual ~Throwing() = default;
};

// Runs `make`, which must throw ConstructionFailed.
template <typename Make>
bool ThrowsConstructionFailed(Make make) {
    // Only ConstructionFailed is caught: another exception leaves the helper and fails the test,
    // and a `make` that returns normally gives false.
    try {
        make();
    } catch (const ConstructionFailed&) {
        return true;
    }
    return false;
}

// Tests the half-open range from the first slot to one past the last: with 2 slots of S bytes,
// offsets 0 to 2S - 1 are inside and 2S is not. The capacity is widened before the multiplication
// so that the product is computed as size_t.
bool InSlab(const ObjectPool& pool, const void* p) {
    auto* begin = static_cast<const unsigned char*>(pool.SlotAddress(0));
    auto* end = begin + static_cast<size_t>(pool.Capacity()) * pool.SlotSize();
    return p >= begin && p < end;
}

// Each test gets pools of its own through its own tag, so every pool starts
// fresh whatever ran before.
template <typename Pool>
int32_t PoolCount() {
    // The count is read under the pool's own mutex, which is a plain std::mutex: a caller that
    // already holds it must not call this. Tests that lock a pool for the permutation check do so
    // after their last call here.
    std::lock_guard<std::mutex> lock(Pool::Mutex());
    return Pool::Instance().Count();
}

// Checks the layout MakeShared builds: one allocation with the control block in front and the
// object at a fixed, aligned offset behind it.
TEST(HandlesMakeShared, ObjectAndBlockShareOneAllocation) {
    Counters counters;
    test::AllocatorWatch watch;
    {
        SharedRef<Wide> wide = MakeShared<Wide>(&counters, 4);
        EXPECT_EQ(watch.Allocations(), 1);
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->value, 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.Get()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(wide.Get()),
                  reinterpret_cast<unsigned char*>(wide.Block()) + SharedBlockLayout<Wide>::kObjectOffset);
        EXPECT_EQ(wide.UseCount(), 1);
        // No WeakRef exists here, yet the count is 1: the strong references together hold one weak
        // reference, which keeps the block until the object has been destroyed.
        EXPECT_EQ(wide.Block()->WeakCount(), 1);
    }
    EXPECT_EQ(counters.destroyed.load(), 1);
    EXPECT_EQ(watch.Live(), 0);
}

// Separates the two lifetimes: the strong count reaching zero ends the object, the weak count
// reaching zero frees the block.
TEST(HandlesMakeShared, WeakHandleKeepsTheBlockNotTheObject) {
    Counters counters;
    test::AllocatorWatch watch;
    SharedRef<Tracked> strong = MakeShared<Tracked>(&counters);
    WeakRef<Tracked> weak = strong;
    strong.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
    // The object is gone but its allocation is still live, because the weak handle must be able to
    // read the counts in the block.
    EXPECT_EQ(watch.Live(), 1);
    weak.Reset();
    EXPECT_EQ(watch.Live(), 0);
}

TEST(HandlesMakeShared, FailedAllocationGivesEmptyHandle) {
    Counters counters;
    test::AllocatorWatch watch;
    // From here the watched allocator turns requests down, so the maker has to report failure
    // through an empty handle.
    watch.refuse = true;
    SharedRef<Tracked> made = MakeShared<Tracked>(&counters);
    EXPECT_FALSE(made);
    EXPECT_EQ(made.Block(), nullptr);
    // Storage is obtained before the constructor runs, so a refused request leaves no half-made
    // object and no count to undo.
    EXPECT_EQ(counters.constructed.load(), 0);
}

TEST(HandlesMakeShared, ThrowingConstructorFreesTheBlock) {
    test::AllocatorWatch watch;
    EXPECT_TRUE(ThrowsConstructionFailed([] { MakeShared<Throwing>(true); }));
    // One allocation and none live together show that the block was taken before the constructor
    // threw and was freed while the exception passed through.
    EXPECT_EQ(watch.Allocations(), 1);
    EXPECT_EQ(watch.Live(), 0);
}

using FullPool = SharedObjectPool<Tracked, 2, struct HandlesFullPoolTag>;

TEST(HandlesMakePooledShared, FullPoolFallsBackToHeapAndSlotsComeBack) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    // Creates the pool before the watch below starts, so the pool's own storage is not counted
    // among the heap fallbacks.
    ObjectPool& pool = FullPool::Instance();
    SharedRef<Tracked> a = MakePooledShared<FullPool>(&counters, 1);
    SharedRef<Tracked> b = MakePooledShared<FullPool>(&counters, 2);
    // The block, not the object, is compared with the slot's address: a shared slot starts with
    // the control block and the object follows it.
    EXPECT_EQ(static_cast<void*>(a.Block()), pool.SlotAddress(0));
    EXPECT_EQ(static_cast<void*>(b.Block()), pool.SlotAddress(1));
    EXPECT_EQ(pool.Count(), 2);

    test::AllocatorWatch watch;
    SharedRef<Tracked> c = MakePooledShared<FullPool>(&counters, 3);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->value, 3);
    EXPECT_FALSE(InSlab(pool, c.Block())) << "third object should come from the heap";
    EXPECT_EQ(watch.Live(), 1);
    c.Reset();
    EXPECT_EQ(watch.Live(), 0) << "dropping the heap object frees its block";
    EXPECT_EQ(pool.Count(), 2) << "and leaves the pool alone";

    // Saved before the reset, since the handle no longer knows its block afterwards.
    void* freed = a.Block();
    a.Reset();
    EXPECT_EQ(pool.Count(), 1);
    SharedRef<Tracked> d = MakePooledShared<FullPool>(&counters, 4);
    EXPECT_EQ(static_cast<void*>(d.Block()), freed) << "next object takes exactly the slot given back";
    // Still the one allocation made for the third object: the fourth found the returned slot and
    // did not touch the heap.
    EXPECT_EQ(watch.Allocations(), 1);
    b.Reset();
    d.Reset();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(counters.constructed.load(), 4);
    EXPECT_EQ(counters.destroyed.load(), 4);
}

using WeakPool = SharedObjectPool<Tracked, 4, struct HandlesWeakPoolTag>;

TEST(HandlesMakePooledShared, SlotComesBackOnlyWithTheLastWeakReference) {
    Counters counters;
    SharedRef<Tracked> strong = MakePooledShared<WeakPool>(&counters);
    WeakRef<Tracked> weak = strong;
    // Kept as a baseline rather than written as 1, so the comparison below also holds when pools
    // are passed through and no slot was taken.
    int32_t inUse = PoolCount<WeakPool>();
    strong.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1) << "the object goes with the last strong reference";
    EXPECT_EQ(PoolCount<WeakPool>(), inUse) << "its slot does not";
    // The block can still be read, but its strong count is zero, so locking yields an empty handle
    // instead of reviving the object.
    EXPECT_FALSE(weak.Lock());
    weak.Reset();
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(PoolCount<WeakPool>(), 0);
    }
}

// The base SharedFromThis keeps a weak reference to the object inside the object itself, which
// must not hold the slot for ever.
struct SelfAware : Tracked, SharedFromThis<SelfAware> {
    using Tracked::Tracked;
};
using SelfPool = SharedObjectPool<SelfAware, 4, struct HandlesSelfPoolTag>;

TEST(HandlesMakePooledShared, SelfReferenceEndsWithTheLastStrongReference) {
    Counters counters;
    SharedRef<SelfAware> made = MakePooledShared<SelfPool>(&counters);
    EXPECT_EQ(made.UseCount(), 1);
    // One weak reference stands for all strong ones, the other is the object's reference to
    // itself: 1 + 1 = 2.
    EXPECT_EQ(made.Block()->WeakCount(), 2);
    EXPECT_EQ(made->SharedSelf().Get(), made.Get());
    // The handle returned by SharedSelf was a temporary that died at the end of the previous
    // statement, so the count is back to 1.
    EXPECT_EQ(made.UseCount(), 1);
    // Destroying the object drops its self reference, taking the weak count from 2 to 1; the
    // strong references' shared one then goes too, and the slot is free.
    made.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(PoolCount<SelfPool>(), 0) << "slot given back as soon as the last strong reference went";
    }
}

using ThrowPool = SharedObjectPool<Throwing, 2, struct HandlesThrowPoolTag>;

TEST(HandlesMakePooledShared, ThrowingConstructorGivesTheSlotBack) {
    SKIP_IF_PASSED_THROUGH();
    EXPECT_TRUE(ThrowsConstructionFailed([] { MakePooledShared<ThrowPool>(true); }));
    EXPECT_EQ(PoolCount<ThrowPool>(), 0);
    SharedRef<Throwing> ok = MakePooledShared<ThrowPool>(false);
    // Slot 0 is handed out again, so the failed construction returned the very slot it had taken.
    EXPECT_EQ(static_cast<void*>(ok.Block()), ThrowPool::Instance().SlotAddress(0));
}

using TinyPool = SharedObjectPool<Tracked, 1, struct HandlesTinyPoolTag>;

TEST(HandlesMakePooledShared, FullPoolAndNoHeapGivesEmptyHandle) {
    Counters counters;
    SharedRef<Tracked> first;
    // Fills the only slot so that the next request must go to the heap. Passed-through pools need
    // no filling, as every object goes there anyway.
    if (!kPoolsPassedThrough) first = MakePooledShared<TinyPool>(&counters);
    test::AllocatorWatch watch;
    watch.refuse = true;
    SharedRef<Tracked> made = MakePooledShared<TinyPool>(&counters);
    EXPECT_FALSE(made);
    // The single construction is that of `first`; the refused object was never begun.
    EXPECT_EQ(counters.constructed.load(), kPoolsPassedThrough ? 0 : 1);
}

using MakerAPool = SharedObjectPool<Tracked, 2, struct HandlesMakerATag>;
using MakerBPool = SharedObjectPool<Tracked, 2, struct HandlesMakerBTag>;

TEST(HandlesMakePooledShared, TwoMakersOfOneKindDrawFromTwoPools) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    std::vector<SharedRef<Tracked>> held;
    // Uses up both slots of the first maker's pool. Were the two pools one, the next object would
    // be the third for two slots and would land on the heap.
    for (int i = 0; i < 2; ++i) held.push_back(MakePooledShared<MakerAPool>(&counters));
    SharedRef<Tracked> b = MakePooledShared<MakerBPool>(&counters);
    EXPECT_TRUE(InSlab(MakerBPool::Instance(), b.Block()))
        << "a full pool of one maker sent another to the heap";
    EXPECT_EQ(PoolCount<MakerAPool>(), 2);
    EXPECT_EQ(PoolCount<MakerBPool>(), 1);
}

using LatePool = SharedObjectPool<Tracked, 4, struct HandlesLatePoolTag>;

TEST(HandlesMakePooledShared, TeardownDestroysHeldObjectsOnceAndIgnoresLateHandles) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    SharedRef<Tracked> held = MakePooledShared<LatePool>(&counters, 1);
    SharedRef<Tracked> disposed = MakePooledShared<LatePool>(&counters, 2);
    WeakRef<Tracked> watcher = disposed;
    disposed.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
    // One slot holds a live object, the other an ended object whose block the weak handle still
    // needs; the pool counts both as in use.
    EXPECT_EQ(PoolCount<LatePool>(), 2);

    // The exit-time teardown, run early: a handle held by a static object
    // destroyed later outlives it.
    LatePool::Instance().Teardown();
    // The count goes from 1 to 2, not 3: the teardown has to tell a slot with a live object from
    // one whose object has already ended, or it would destroy the latter twice.
    EXPECT_EQ(counters.destroyed.load(), 2) << "only the object still held is destroyed";
    held.Reset();
    watcher.Reset();
    EXPECT_EQ(counters.destroyed.load(), 2) << "a late handle must not destroy its object again";
    SharedRef<Tracked> after = MakePooledShared<LatePool>(&counters, 3);
    ASSERT_TRUE(after) << "a torn-down pool still makes objects, on the heap";
    EXPECT_EQ(after->value, 3);
}

// A part for owning handles, with no reference counts around it. The counters are changed with
// atomic operations because the thread test below makes and drops parts on several threads at
// once.
struct Part {
    explicit Part(Counters* c, int v = 0) : counters(c), value(v) { counters->constructed.fetch_add(1); }
    virtual ~Part() { counters->destroyed.fetch_add(1); }
    Counters* counters;
    int value;
};

using PartPool = OwningObjectPool<Part, 2, struct HandlesPartPoolTag>;

TEST(HandlesPooledPtr, EmptyHandlesDeleteNothing) {
    PooledPtr<PartPool> empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty.FromHeap()) << "a default-made handle has the heap flag set";
    // The flag chooses between returning a slot and deleting from the heap, so a null pointer is
    // tried on both paths.
    PooledObjectDeleter<PartPool>(false).Delete(nullptr);
    PooledObjectDeleter<PartPool>(true).Delete(nullptr);
    empty.Reset();
    PooledPtr<PartPool> moved = std::move(empty);
    EXPECT_FALSE(moved);
}

// Follows the heap flag through a handle's life: set by the maker, carried along by moves and
// consulted when the part is deleted.
TEST(HandlesPooledPtr, ObjectsGoBackToTheirPoolAndHeapOnesNeverReachIt) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    ObjectPool& pool = PartPool::Instance();
    test::AllocatorWatch watch;
    {
        std::vector<PooledPtr<PartPool>> parts;
        for (int i = 0; i < 5; ++i) parts.push_back(MakePooled<PartPool>(&counters, i));
        EXPECT_EQ(pool.Count(), 2);
        // Here the object itself starts the slot, unlike in a shared pool, where the control block
        // does.
        EXPECT_EQ(static_cast<void*>(parts[0].Get()), pool.SlotAddress(0));
        EXPECT_EQ(static_cast<void*>(parts[1].Get()), pool.SlotAddress(1));
        for (int i = 0; i < 5; ++i) {
            // With two slots, parts 0 and 1 are pooled and parts 2 to 4 come from the heap. The
            // growing vector moved the handles, so each flag must have travelled with its pointer.
            EXPECT_EQ(parts[i].FromHeap(), i >= 2) << "part " << i;
            EXPECT_EQ(parts[i]->value, i) << "part " << i << " after the vector grew";
        }
        EXPECT_FALSE(InSlab(pool, parts[4].Get()));

        // Erasing moves the handle of part 4 over that of part 3, so part 3 is deleted by move
        // assignment and part 4 must survive with its own flag.
        parts.erase(parts.begin() + 3);  // a heap part, deleted through its virtual destructor
        EXPECT_EQ(counters.destroyed.load(), 1);
        EXPECT_EQ(pool.Count(), 2) << "a heap-made part reached the pool";

        void* slot = parts[0].Get();
        parts[0].Reset();
        EXPECT_EQ(pool.Count(), 1);
        parts[0] = MakePooled<PartPool>(&counters, 9);
        EXPECT_EQ(static_cast<void*>(parts[0].Get()), slot) << "next part takes the slot given back";
        EXPECT_FALSE(parts[0].FromHeap());
    }
    EXPECT_EQ(pool.Count(), 0);
    // Six of each: the five parts made in the loop and the one that replaced part 0.
    EXPECT_EQ(counters.constructed.load(), counters.destroyed.load());
    EXPECT_EQ(watch.Live(), 0);
}

// The pool has one slot, so the first part is pooled and the second comes from the heap. Assigning
// one handle to the other brings both flag values together in a single operation.
TEST(HandlesPooledPtr, MoveAssignmentDeletesTheOldObjectByItsOwnFlag) {
    Counters counters;
    using Pool = OwningObjectPool<Part, 1, struct HandlesMoveAssignTag>;
    PooledPtr<Pool> pooled = MakePooled<Pool>(&counters, 1);
    PooledPtr<Pool> heap = MakePooled<Pool>(&counters, 2);
    EXPECT_EQ(pooled.FromHeap(), kPoolsPassedThrough);
    EXPECT_TRUE(heap.FromHeap());

    // The old part must be deleted by the old flag before the new flag is taken over; otherwise a
    // slot's address would be handed to the heap's delete.
    pooled = std::move(heap);  // the pooled part goes back to the pool, the heap part moves in
    EXPECT_EQ(counters.destroyed.load(), 1);
    EXPECT_FALSE(heap);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->value, 2);
    EXPECT_TRUE(pooled.FromHeap());
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(PoolCount<Pool>(), 0);
    }

    // Naming the same handle through a reference gives a real self-move, in which deleting the old
    // object first would also delete the one being moved in.
    PooledPtr<Pool>& alias = pooled;
    pooled = std::move(alias);
    ASSERT_TRUE(pooled) << "moving a handle into itself deleted its object";
    EXPECT_EQ(counters.destroyed.load(), 1);
    pooled.Reset();
    EXPECT_EQ(counters.destroyed.load(), 2);
}

struct ThrowingPart {
    explicit ThrowingPart(bool fail) {
        if (fail) throw ConstructionFailed();
    }
    virtual ~ThrowingPart() = default;
};

TEST(HandlesPooledPtr, ThrowingConstructorGivesBackSlotOrHeapStorage) {
    using Pool = OwningObjectPool<ThrowingPart, 1, struct HandlesThrowingPartTag>;
    PoolCount<Pool>();  // the pool's own storage is taken before the watch starts
    test::AllocatorWatch watch;
    EXPECT_TRUE(ThrowsConstructionFailed([] { MakePooled<Pool>(true); }));  // into the slot
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(PoolCount<Pool>(), 0);
    }
    // Occupies the only slot, so the next throwing construction takes the heap path instead of the
    // slot path tried above.
    PooledPtr<Pool> held = MakePooled<Pool>(false);
    EXPECT_TRUE(ThrowsConstructionFailed([] { MakePooled<Pool>(true); }));  // onto the heap
    held.Reset();
    EXPECT_EQ(watch.Live(), 0);
}

TEST(HandlesPooledPtr, FullPoolAndNoHeapGivesEmptyHandle) {
    Counters counters;
    using Pool = OwningObjectPool<Part, 1, struct HandlesNoHeapPartTag>;
    PooledPtr<Pool> first;
    // Made before allocations are refused. It takes the pool's one slot, which leaves the refused
    // heap as the only source for the next part.
    if (!kPoolsPassedThrough) first = MakePooled<Pool>(&counters);
    test::AllocatorWatch watch;
    watch.refuse = true;
    PooledPtr<Pool> made = MakePooled<Pool>(&counters);
    EXPECT_FALSE(made);
    EXPECT_EQ(counters.constructed.load(), kPoolsPassedThrough ? 0 : 1);
}

TEST(HandlesPooledPtr, TeardownDestroysHeldPartsAndLateHandlesLeaveThem) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    using Pool = OwningObjectPool<Part, 2, struct HandlesLatePartTag>;
    PooledPtr<Pool> late = MakePooled<Pool>(&counters);
    Pool::Instance().Teardown();
    EXPECT_EQ(counters.destroyed.load(), 1);
    // The handle still points at a part the teardown has destroyed, so its reset must not run the
    // destructor again.
    late.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1) << "the late handle destroyed its part a second time";
}

using ThreadSharedPool = SharedObjectPool<Tracked, 8, struct HandlesThreadSharedTag>;
using ThreadPartPool = OwningObjectPool<Part, 8, struct HandlesThreadPartTag>;

using test::ExpectPermutation;

TEST(HandlesPooledThreads, MakingAndDroppingAcrossThreadsKeepsPoolsConsistent) {
    // Small pools so that objects come from both the slots and the heap, and
    // an exchange so that most objects are dropped on another thread.
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    Counters shared;
    Counters parts;
    std::mutex exchangeMutex;
    std::vector<SharedRef<Tracked>> sharedExchange;
    std::vector<PooledPtr<ThreadPartPool>> partExchange;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                SharedRef<Tracked> s = MakePooledShared<ThreadSharedPool>(&shared, t);
                PooledPtr<ThreadPartPool> p = MakePooled<ThreadPartPool>(&parts, t);
                // Declared outside the locked scope, so the objects moved into these two are
                // destroyed at the end of the round, after the exchange lock has been released.
                SharedRef<Tracked> otherShared;
                PooledPtr<ThreadPartPool> otherPart;
                {
                    std::lock_guard<std::mutex> lock(exchangeMutex);
                    sharedExchange.push_back(std::move(s));
                    partExchange.push_back(std::move(p));
                    // The two lists grow and shrink in step under one lock, so one size check
                    // serves both. The seventh entry pushes out the oldest and six stay. Six
                    // waiting plus one new object from each of four threads makes ten, more than
                    // the eight slots, so the heap can be reached.
                    if (sharedExchange.size() > 6) {
                        otherShared = std::move(sharedExchange.front());
                        sharedExchange.erase(sharedExchange.begin());
                        otherPart = std::move(partExchange.front());
                        partExchange.erase(partExchange.begin());
                    }
                }
                // Dropped here, outside the exchange lock, often on another
                // thread than the maker's.
            }
        });
    }
    for (auto& th : threads) th.join();
    // After the joins only this thread touches the lists. The last six objects of each kind are
    // still waiting in them and must go before the totals are compared.
    sharedExchange.clear();
    partExchange.clear();
    // 4 threads times 3000 rounds is 12000 objects of each kind; a lost or doubled destruction
    // would make the two totals differ.
    EXPECT_EQ(shared.constructed.load(), kThreads * kRounds);
    EXPECT_EQ(shared.destroyed.load(), kThreads * kRounds);
    EXPECT_EQ(parts.constructed.load(), kThreads * kRounds);
    EXPECT_EQ(parts.destroyed.load(), kThreads * kRounds);
    EXPECT_EQ(PoolCount<ThreadSharedPool>(), 0);
    EXPECT_EQ(PoolCount<ThreadPartPool>(), 0);
    // Locked only now, because PoolCount above takes the same mutex.
    std::lock_guard<std::mutex> lockShared(ThreadSharedPool::Mutex());
    ExpectPermutation(ThreadSharedPool::Instance());
    std::lock_guard<std::mutex> lockParts(ThreadPartPool::Mutex());
    ExpectPermutation(ThreadPartPool::Instance());
}

using BatchedPool = SharedObjectPool<Tracked, 8, struct HandlesBatchedPoolTag, 3>;

// The pool's last argument, 3, is the batch size. Slots waiting in the thread's stock count as in
// use for the pool, so the pool's count and the number of live objects differ by the stock.
TEST(HandlesBatchedPool, SlotsMoveBetweenPoolAndStockABatchAtATime) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    std::vector<SharedRef<Tracked>> held;
    held.push_back(MakePooledShared<BatchedPool>(&counters, 1));
    EXPECT_EQ(PoolCount<BatchedPool>(), 3) << "one batch taken for the first object";
    EXPECT_EQ(SlotStock<BatchedPool>::Stocked(), 2);
    // Objects 2 and 3 use up the stock, object 4 fetches a second batch, and object 7 finds only
    // two slots left to fetch: 3 + 3 + 2 = 8.
    for (int i = 2; i <= 8; ++i) held.push_back(MakePooledShared<BatchedPool>(&counters, i));
    EXPECT_EQ(PoolCount<BatchedPool>(), 8);
    for (const SharedRef<Tracked>& h : held) EXPECT_TRUE(InSlab(BatchedPool::Instance(), h.Block()));

    test::AllocatorWatch watch;
    SharedRef<Tracked> heap = MakePooledShared<BatchedPool>(&counters, 9);
    ASSERT_TRUE(heap);
    EXPECT_FALSE(InSlab(BatchedPool::Instance(), heap.Block())) << "the pool and the stock are empty";
    EXPECT_EQ(watch.Allocations(), 1);
    heap.Reset();
    EXPECT_EQ(SlotStock<BatchedPool>::Stocked(), 0) << "a heap block never enters the stock";

    // Six slots fill the stock; the seventh sends the older three back.
    void* last = held.back().Block();
    held.pop_back();
    EXPECT_EQ(SlotStock<BatchedPool>::Stocked(), 1);
    SharedRef<Tracked> again = MakePooledShared<BatchedPool>(&counters, 10);
    EXPECT_EQ(static_cast<void*>(again.Block()), last) << "the newest slot given back is taken first";
    again.Reset();
    for (int i = 0; i < 6; ++i) held.pop_back();
    // The stock held 1. Five of the six drops bring it to 6, and the sixth makes 7, of which 3 go
    // back, leaving 4. The pool then counts 8 - 3 = 5: four stocked slots and one held object.
    EXPECT_EQ(SlotStock<BatchedPool>::Stocked(), 4);
    EXPECT_EQ(PoolCount<BatchedPool>(), 5);
    held.clear();
    // Empties this thread's stock into the pool; without it the idle slots would still be counted
    // as in use.
    SlotStock<BatchedPool>::Flush();
    EXPECT_EQ(PoolCount<BatchedPool>(), 0);
    EXPECT_EQ(counters.constructed.load(), 10);
    EXPECT_EQ(counters.destroyed.load(), 10);
    std::lock_guard<std::mutex> lock(BatchedPool::Mutex());
    ExpectPermutation(BatchedPool::Instance());
}

using BatchedThreadPool = SharedObjectPool<Tracked, 64, struct HandlesBatchedThreadTag, 4>;

TEST(HandlesBatchedPool, AThreadsStockGoesBackWhenItEnds) {
    SKIP_IF_PASSED_THROUGH();
    Counters counters;
    std::vector<SharedRef<Tracked>> kept;
    std::thread maker([&] {
        std::vector<SharedRef<Tracked>> dropped;
        // Ten objects at four slots a batch take three batches, twelve slots, so two are left in
        // the maker thread's stock.
        for (int i = 0; i < 10; ++i) dropped.push_back(MakePooledShared<BatchedThreadPool>(&counters, i));
        // A second handle to the tenth object, which keeps it alive when the other nine go.
        kept.push_back(dropped.back());
        dropped.clear();
        EXPECT_GT(SlotStock<BatchedThreadPool>::Stocked(), 0);
    });
    // The stock is returned as the thread ends, so the count may be read only after the join.
    maker.join();
    EXPECT_EQ(PoolCount<BatchedThreadPool>(), 1) << "only the kept object's slot is in use";
    // Dropped on this thread, the slot joins this thread's stock.
    kept.clear();
    EXPECT_EQ(SlotStock<BatchedThreadPool>::Stocked(), 1);
    SlotStock<BatchedThreadPool>::Flush();
    EXPECT_EQ(PoolCount<BatchedThreadPool>(), 0);
    EXPECT_EQ(counters.destroyed.load(), 10);
}

TEST(HandlesBatchedPool, TeardownPassesOverStockedSlots) {
    SKIP_IF_PASSED_THROUGH();
    using Pool = SharedObjectPool<Tracked, 16, struct HandlesBatchedTeardownTag, 4>;
    Counters counters;
    SharedRef<Tracked> held = MakePooledShared<Pool>(&counters, 1);
    SharedRef<Tracked> dropped = MakePooledShared<Pool>(&counters, 2);
    dropped.Reset();
    // The first object took a batch of four and left three; the second used one of those and gave
    // it back.
    ASSERT_EQ(SlotStock<Pool>::Stocked(), 3);
    // Three stocked slots are in use as far as the pool knows; their idle
    // blocks hold nothing to destroy.
    Pool::Instance().Teardown();
    // One object ended with its handle and one in the teardown.
    EXPECT_EQ(counters.destroyed.load(), 2);
    held.Reset();
    EXPECT_EQ(counters.destroyed.load(), 2) << "the teardown destroyed it once";
}

TEST(HandlesBatchedPool, AListLetGoAtOnceEndsItsSoleObjectsAndResetsTheRest) {
    SKIP_IF_PASSED_THROUGH();
    using Pool = SharedObjectPool<Tracked, 16, struct HandlesBatchedListTag, 2>;
    Counters counters;
    std::vector<SharedRef<Tracked>> list;
    for (int i = 0; i < 7; ++i) list.push_back(MakePooledShared<Pool>(&counters, i));
    // A second reference to element 2, so the list is not its only holder and must merely let go
    // of it.
    SharedRef<Tracked> shared = list[2];
    list.push_back(MakeShared<Tracked>(&counters, 7));
    list.push_back(SharedRef<Tracked>());
    std::vector<int> retired;
    // The callback sees each object before it is destroyed, so it can still read the value.
    // Elements are visited in list order.
    ReleasePooledShared<Pool>(list.data(), list.size(), [&](Tracked& t) { retired.push_back(t.value); });
    EXPECT_EQ(retired, (std::vector<int>{0, 1, 3, 4, 5, 6}))
        << "only the pooled objects held by the list alone";
    for (const SharedRef<Tracked>& h : list) EXPECT_FALSE(h);
    EXPECT_EQ(counters.destroyed.load(), 7) << "the heap object went too, the shared one stays";
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->value, 2);
    EXPECT_EQ(shared.UseCount(), 1);
    // The stock holds four; the other two went straight back to the pool.
    EXPECT_EQ(SlotStock<Pool>::Stocked(), 4);
    // Seven objects at two slots a batch had taken eight slots. The five still out are the four
    // stocked ones and the shared object's.
    EXPECT_EQ(PoolCount<Pool>(), 5);
    shared.Reset();
    SlotStock<Pool>::Flush();
    EXPECT_EQ(PoolCount<Pool>(), 0);
    EXPECT_EQ(counters.destroyed.load(), 8);
    std::lock_guard<std::mutex> lock(Pool::Mutex());
    ExpectPermutation(Pool::Instance());
}

// A pooled record whose destructor, but for its count, would only drop its
// handle to a shared part: the handle a bulk release takes over.
struct PartHolder {
    // The handle is taken by value and moved in, so each record accounts for exactly one reference
    // to the part.
    PartHolder(Counters* c, int v, SharedRef<Tracked> p) : counters(c), value(v), part(std::move(p)) {}
    ~PartHolder() { counters->destroyed.fetch_add(1); }
    Counters* counters;
    int value;
    SharedRef<Tracked> part;
};

TEST(HandlesBatchedPool, AListLetGoUndestructedHandsItsPartsToRetireAndItsSlotsToTheStock) {
    SKIP_IF_PASSED_THROUGH();
    using Pool = SharedObjectPool<PartHolder, 16, struct HandlesUndestructedListTag, 2>;
    Counters holders, parts;
    SharedRef<Tracked> part = MakeShared<Tracked>(&parts);
    std::vector<SharedRef<PartHolder>> list;
    for (int i = 0; i < 7; ++i) list.push_back(MakePooledShared<Pool>(&holders, i, part));
    SharedRef<PartHolder> shared = list[2];
    list.push_back(MakeShared<PartHolder>(&holders, 7, part));
    list.push_back(SharedRef<PartHolder>());
    // Seven pooled records, one heap record and this test's own handle. The second handle to
    // record 2 shares that record and adds no reference to the part.
    ASSERT_EQ(part.UseCount(), 9);
    std::vector<int> retired;
    uint32_t taken = 0;
    // The records' destructors are not run, so the references in their handles are not dropped by
    // anyone; the callback takes them over by counting them.
    ReleasePooledSharedUndestructed<Pool>(list.data(), list.size(), [&](PartHolder& h) {
        retired.push_back(h.value);
        taken += h.part.Block() == part.Block();
    });
    EXPECT_EQ(retired, (std::vector<int>{0, 1, 3, 4, 5, 6}))
        << "only the pooled records held by the list alone";
    for (const SharedRef<PartHolder>& h : list) EXPECT_FALSE(h);
    EXPECT_EQ(holders.destroyed.load(), 1) << "only the heap record ran its destructor";
    // Gives up all six references in one change. The heap record dropped its own through its
    // destructor, so the count goes 9 - 1 - 6 = 2; without this call the part would outlive its
    // last handle.
    part.Block()->ReleaseRefs(taken);
    EXPECT_EQ(part.UseCount(), 2) << "this test's handle and the shared record's";
    // A stock holds four slots at most, the older ones went back to the pool:
    // every slot out of the pool is stocked or holds the shared record.
    EXPECT_GT(SlotStock<Pool>::Stocked(), 0);
    EXPECT_LE(SlotStock<Pool>::Stocked(), 4);
    EXPECT_EQ(PoolCount<Pool>(), SlotStock<Pool>::Stocked() + 1);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->value, 2);
    // Let go in the ordinary way, this record does run its destructor and drops its part's
    // reference itself.
    shared.Reset();
    EXPECT_EQ(holders.destroyed.load(), 2);
    EXPECT_EQ(part.UseCount(), 1);
    SlotStock<Pool>::Flush();
    EXPECT_EQ(PoolCount<Pool>(), 0);
    std::lock_guard<std::mutex> lock(Pool::Mutex());
    ExpectPermutation(Pool::Instance());
}

TEST(HandlesBatchedPool, TeardownPassesOverSlotsLetGoUndestructed) {
    SKIP_IF_PASSED_THROUGH();
    using Pool = SharedObjectPool<PartHolder, 16, struct HandlesUndestructedTeardownTag, 4>;
    Counters holders, parts;
    SharedRef<Tracked> part = MakeShared<Tracked>(&parts);
    std::vector<SharedRef<PartHolder>> list;
    for (int i = 0; i < 3; ++i) list.push_back(MakePooledShared<Pool>(&holders, i, part));
    SharedRef<PartHolder> held = MakePooledShared<Pool>(&holders, 3, part);
    uint32_t taken = 0;
    ReleasePooledSharedUndestructed<Pool>(list.data(), list.size(), [&](PartHolder&) { ++taken; });
    part.Block()->ReleaseRefs(taken);
    // Five references at first, the test's and four records', less the three taken over. The part
    // must still be held by `held` when the teardown starts.
    ASSERT_EQ(part.UseCount(), 2);
    Pool::Instance().Teardown();
    EXPECT_EQ(holders.destroyed.load(), 1) << "the held record, once; the let-go ones are idle";
    // The teardown destroyed the held record and with it one reference. Had it also destroyed the
    // idle records, their references, already given up, would have been dropped a second time.
    EXPECT_EQ(part.UseCount(), 1);
    held.Reset();
    EXPECT_EQ(holders.destroyed.load(), 1);
}

TEST(HandlesControlBlock, ReferencesCountedAndDroppedInOneChange) {
    Counters counters;
    SharedRef<Tracked> a = MakeShared<Tracked>(&counters);
    // Kept as a plain pointer because every handle is empty by the end, while the references still
    // have to be released through the block.
    ControlBlock* block = a.Block();
    EXPECT_TRUE(block->SoleReference());
    // Counted before the handles exist: Adopt takes over a reference already counted and adds
    // none, so the total is 1 + 3 = 4.
    block->AddRefs(3);
    std::vector<SharedRef<Tracked>> adopted;
    for (int i = 0; i < 3; ++i) adopted.push_back(SharedRef<Tracked>::Adopt(block, a.Get()));
    EXPECT_EQ(a.UseCount(), 4);
    EXPECT_FALSE(block->SoleReference());
    // Detach empties the handle without lowering the count, leaving the caller to release that
    // reference by hand.
    for (SharedRef<Tracked>& h : adopted) EXPECT_EQ(h.Detach(), block);
    EXPECT_FALSE(adopted[0]);
    block->ReleaseRefs(2);
    EXPECT_EQ(a.UseCount(), 2);
    a.Detach();
    EXPECT_EQ(counters.destroyed.load(), 0);
    // The count went 4 - 2 = 2 and detaching `a` left it there, so these two are the last
    // references, though no handle shows them.
    block->ReleaseRefs(2);
    EXPECT_EQ(counters.destroyed.load(), 1) << "the last of them ends the object";
}

TEST(HandlesControlBlock, LastReferenceEndsTheObjectWhateverWeakOnesCameAndWent) {
    Counters counters;
    SharedRef<Tracked> a = MakeShared<Tracked>(&counters);
    {
        // One extra strong and one extra weak reference, both gone at the closing brace. The
        // counts must return to 1 and 1, or the last reset below would not be seen as the last.
        SharedRef<Tracked> b = a;
        WeakRef<Tracked> w = b;
        EXPECT_EQ(a.UseCount(), 2);
        EXPECT_EQ(a.Block()->WeakCount(), 2);
    }
    EXPECT_EQ(a.UseCount(), 1);
    EXPECT_EQ(a.Block()->WeakCount(), 1);
    WeakRef<Tracked> survivor = a;
    a.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
    EXPECT_FALSE(survivor.Lock()) << "the weak one outlives the object, not the other way round";
}

}  // namespace
}  // namespace kel
