// Shared and weak handles: reference counts across copy, move and assignment,
// disposal and destruction exactly once, weak locks after the last release,
// and counts that stay right while real threads copy and drop handles at once.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/handles_tracked.h"
#include "core/memory/memory_manager.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"

namespace kel {
namespace {

// A control block that only counts what the release rules ask of it; the test
// owns its storage.
class CountingBlock final : public ControlBlock {
public:
    // The block lives on the stack or in a vector, so neither override frees anything. That is
    // what lets a test read the counters after the last handle is gone.
    void Dispose() noexcept override { disposed.fetch_add(1); }
    void Destroy() noexcept override { destroyed.fetch_add(1); }

    // Atomic because the racing test may reach these from either of two threads. A plain int could
    // lose an increment and hide a double release.
    std::atomic<int> disposed{0};
    std::atomic<int> destroyed{0};
};

using test::Counters;
using test::Tracked;

// Adds nothing to its base. It gives the conversion test a second type whose handle can turn into
// a SharedRef<Tracked>.
struct DerivedTracked : Tracked {
    using Tracked::Tracked;
};

// The handles only point at this int and the tests only compare its address, so one object can
// serve many blocks.
int object = 7;

// A fresh block reads a use count of 1 after this call. Further handles to the same block are made
// by copying the result, so that each one is counted.
SharedRef<int> Adopted(CountingBlock& block) {
    return SharedRef<int>::Adopt(&block, &object);
}

TEST(HandlesSharedRef, CopyMoveAndResetCounts) {
    // Declared outside the inner scope so that the counters can still be read once every handle
    // has been destroyed.
    CountingBlock block;
    {
        SharedRef<int> a = Adopted(block);
        EXPECT_EQ(a.UseCount(), 1);
        SharedRef<int> b = a;
        EXPECT_EQ(block.UseCount(), 2);
        // The moved-from handle is read on purpose below: a move must clear both its block and its
        // object pointer, or b's destructor would drop a count that now belongs to c.
        SharedRef<int> c = std::move(b);
        EXPECT_EQ(block.UseCount(), 2) << "a move must not change the count";
        EXPECT_EQ(b.Block(), nullptr);
        EXPECT_EQ(b.Get(), nullptr);
        EXPECT_EQ(c.Get(), &object);
        SharedRef<int> d;
        d = c;
        EXPECT_EQ(block.UseCount(), 3);
        // Before this line a, c and d hold three counts. d gives up its own and takes over c's
        // without adding one, so a and d remain.
        d = std::move(c);
        EXPECT_EQ(block.UseCount(), 2) << "move-assignment over a copy of the same block drops one";
        EXPECT_EQ(c.Block(), nullptr);
        d.Reset();
        EXPECT_EQ(block.UseCount(), 1);
        EXPECT_EQ(block.disposed.load(), 0);
        // No WeakRef exists, yet the weak count is 1: the strong handles together hold one weak
        // count, which keeps the block until the object has been disposed.
        EXPECT_EQ(block.WeakCount(), 1);
    }
    // d was reset and b and c were moved from, so only a still held a count when the scope ended.
    EXPECT_EQ(block.UseCount(), 0);
    EXPECT_EQ(block.disposed.load(), 1);
    EXPECT_EQ(block.destroyed.load(), 1);
}

TEST(HandlesSharedRef, SelfAssignmentKeepsObjectAlive) {
    CountingBlock block;
    SharedRef<int> a = Adopted(block);
    SharedRef<int>& alias = a;
    // Both sides are the same handle with a count of 1. Releasing the old value before taking the
    // new one would reach 0 and dispose the object.
    a = alias;
    EXPECT_EQ(block.UseCount(), 1);
    EXPECT_EQ(block.disposed.load(), 0);
    a = std::move(alias);
    EXPECT_EQ(block.UseCount(), 1) << "self-move must leave the handle intact";
    EXPECT_EQ(a.Get(), &object);
    EXPECT_EQ(block.disposed.load(), 0);

    // A different handle sharing the block is the same case.
    SharedRef<int> b = a;
    // The assignment takes one count and gives one back on the same block, so the total stays at
    // 2.
    a = b;
    EXPECT_EQ(block.UseCount(), 2);
    b.Reset();
    a.Reset();
    EXPECT_EQ(block.disposed.load(), 1);
    EXPECT_EQ(block.destroyed.load(), 1);
}

TEST(HandlesSharedRef, AssigningEmptyOverLastReferenceDisposesAndDestroys) {
    CountingBlock block;
    SharedRef<int> a = Adopted(block);
    // With no other strong or weak handle, this one statement must run both steps: Dispose when
    // the use count reaches 0, then Destroy when the weak count does.
    a = SharedRef<int>();
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(block.disposed.load(), 1);
    EXPECT_EQ(block.destroyed.load(), 1);
}

TEST(HandlesSharedRef, AssigningFromInsideTheReleasedObjectKeepsTheSource) {
    // head = head->next: the source lives inside the object that the
    // assignment releases, and is its only owner.
    Counters counters;
    struct Node : Tracked {
        using Tracked::Tracked;
        SharedRef<Node> next;
    };
    SharedRef<Node> head = MakeShared<Node>(&counters, 1);
    head->next = MakeShared<Node>(&counters, 2);
    // Node 2 must gain its count before node 1 is released: it goes from 1 to 2, then node 1 dies
    // with its next member and the count returns to 1. Releasing node 1 first would destroy node 2
    // before head could take it.
    head = head->next;
    EXPECT_EQ(counters.destroyed.load(), 1);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->value, 2);
    EXPECT_EQ(head.UseCount(), 1);
}

TEST(HandlesSharedRef, HandleWithoutBlockCountsNothingAndKeepsObjectPointer) {
    // A null block with a real object pointer is a valid handle that owns nothing. Copying and
    // assigning must skip the counting but still carry the pointer.
    SharedRef<int> bare = SharedRef<int>::Adopt(nullptr, &object);
    SharedRef<int> copy = bare;
    SharedRef<int> assigned;
    assigned = bare;
    EXPECT_EQ(copy.Get(), &object);
    EXPECT_EQ(assigned.Get(), &object);
    EXPECT_EQ(copy.UseCount(), 0);
    // With no block there is no count to raise, so the weak handle starts out expired and Lock
    // gives null, even though copy still has the object pointer.
    WeakRef<int> weak = copy;
    EXPECT_TRUE(weak.Expired());
    EXPECT_EQ(weak.Lock().Get(), nullptr);
}

TEST(HandlesSharedRef, ConvertsToBaseHandleSharingTheCount) {
    Counters counters;
    SharedRef<DerivedTracked> derived = MakeShared<DerivedTracked>(&counters, 3);
    SharedRef<Tracked> base = derived;
    EXPECT_EQ(base.UseCount(), 2);
    EXPECT_TRUE(base == derived);
    // base holds its own count on the same block, so dropping the handle of the original type must
    // not end the object. Only base.Reset() does.
    derived.Reset();
    EXPECT_EQ(counters.destroyed.load(), 0);
    base.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
}

TEST(HandlesWeakRef, LockAfterLastStrongReleaseFails) {
    CountingBlock block;
    SharedRef<int> strong = Adopted(block);
    WeakRef<int> weak = strong;
    // One weak count is the share held for the strong handles and the other belongs to weak.
    EXPECT_EQ(block.WeakCount(), 2);
    {
        SharedRef<int> locked = weak.Lock();
        EXPECT_EQ(locked.Get(), &object);
        EXPECT_EQ(block.UseCount(), 2);
        EXPECT_EQ(block.WeakCount(), 2) << "a lock must not touch the weak count";
    }
    // The use count goes from 1 to 0, so the object is disposed. The strong share of the weak
    // count goes too, leaving 1 for weak, which holds back Destroy.
    strong.Reset();
    EXPECT_EQ(block.disposed.load(), 1);
    EXPECT_EQ(block.destroyed.load(), 0) << "the weak handle still holds the block";
    EXPECT_TRUE(weak.Expired());
    // Once the use count has reached 0, Lock must refuse rather than raise it again, since the
    // object is already disposed. The count is checked below for that reason.
    SharedRef<int> late = weak.Lock();
    EXPECT_EQ(late.Block(), nullptr);
    EXPECT_EQ(late.Get(), nullptr);
    EXPECT_EQ(block.UseCount(), 0);
    // The weak count drops from 1 to 0, which destroys the block without disposing the object a
    // second time.
    weak.Reset();
    EXPECT_EQ(block.destroyed.load(), 1);
    EXPECT_EQ(block.disposed.load(), 1);
}

TEST(HandlesWeakRef, CopyMoveAndAssignCountWeakReferences) {
    CountingBlock block;
    SharedRef<int> strong = Adopted(block);
    WeakRef<int> a = strong;
    WeakRef<int> b = a;
    EXPECT_EQ(block.WeakCount(), 3);
    WeakRef<int> c = std::move(b);
    EXPECT_EQ(block.WeakCount(), 3);
    EXPECT_EQ(b.Block(), nullptr);
    WeakRef<int>& alias = c;
    c = alias;
    EXPECT_EQ(block.WeakCount(), 3);
    c = WeakRef<int>();
    EXPECT_EQ(block.WeakCount(), 2);
    // Assigning from a strong handle adds a weak count only: the weak count goes from 2 to 3 while
    // the use count stays at 1.
    c = strong;
    EXPECT_EQ(block.WeakCount(), 3);
    EXPECT_EQ(block.UseCount(), 1);
    a.Reset();
    c.Reset();
    // The weak handles are gone by now, so this release takes the use count to 0 and then gives up
    // the last weak count, which destroys the block.
    strong.Reset();
    EXPECT_EQ(block.destroyed.load(), 1);
}

TEST(HandlesSharedRefPair, ReleasesSecondBeforeFirst) {
    // Declared outside the scopes below because each Noting appends to it while being destroyed.
    std::string order;
    struct Noting {
        Noting(std::string* noted, char named) : order(noted), name(named) {}
        std::string* order;
        char name;
        ~Noting() { *order += name; }
    };
    {
        SharedRefPair<Noting> pair;
        pair.first = MakeShared<Noting>(&order, 'a');
        pair.second = MakeShared<Noting>(&order, 'b');
    }
    EXPECT_EQ(order, "ba");
    {
        // The second handle stays empty, so releasing the pair must cope with a null member. The
        // string still holds "ba" from above and gains only 'c'.
        SharedRefPair<Noting> half;
        half.first = MakeShared<Noting>(&order, 'c');
    }
    EXPECT_EQ(order, "bac");
}

TEST(HandlesSharedRefArray, ReleasesEveryElementAndFreesStorage) {
    CountingBlock shared;
    CountingBlock other;
    SharedRef<int> keep = Adopted(shared);
    uint64_t count = 4;
    // This is raw storage with no handles in it yet. Each element has to be built with placement
    // new, because assigning would treat the uninitialised bytes as an old handle to release.
    auto* data = static_cast<SharedRef<int>*>(MemAlloc(count * sizeof(SharedRef<int>)));
    new (&data[0]) SharedRef<int>(keep);
    new (&data[1]) SharedRef<int>();
    new (&data[2]) SharedRef<int>(keep);
    new (&data[3]) SharedRef<int>(Adopted(other));
    EXPECT_EQ(shared.UseCount(), 3);
    // Both arguments go in by address. The data pointer comes back null, but the count is left at
    // 4, so the caller has to clear it before using the pair again.
    SharedRefArray::Release(&count, &data);
    EXPECT_EQ(shared.UseCount(), 1) << "one drop per element that shares the block";
    EXPECT_EQ(other.disposed.load(), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(count, 4u) << "the owner resets the count";
}

// Object that hands out handles to itself.
struct SelfAware : SharedFromThis<SelfAware> {
    explicit SelfAware(Counters* c) : counters(c) {}
    ~SelfAware() { counters->destroyed.fetch_add(1); }
    Counters* counters;
};

TEST(HandlesSharedFromThis, MakerSetsSelfReferenceAndLastReleaseEndsBoth) {
    Counters counters;
    SharedRef<SelfAware> made = MakeShared<SelfAware>(&counters);
    // A raw pointer that holds no count, so it must not be used after made.Reset() below.
    ControlBlock* block = made.Block();
    EXPECT_EQ(block->UseCount(), 1);
    // One weak count is the share of the strong handles and the other is the object's reference to
    // itself. That reference is weak, so it does not keep the object alive.
    EXPECT_EQ(block->WeakCount(), 2);
    {
        SharedRef<SelfAware> self = made->SharedSelf();
        EXPECT_EQ(self.Get(), made.Get());
        EXPECT_EQ(block->UseCount(), 2);
    }
    made.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
    // The block itself is gone too; the pooled form checks that its slot came
    // back at once.
}

TEST(HandlesSharedRefThreads, ConcurrentCopiesAndReleasesKeepTheCount) {
    Counters counters;
    SharedRef<Tracked> root = MakeShared<Tracked>(&counters);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            SharedRef<Tracked> mine = root;
            WeakRef<Tracked> weak = mine;
            // Each thread takes its own strong and weak handle first, then waits, so that the
            // loops start together and overlap.
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                SharedRef<Tracked> copy = mine;
                SharedRef<Tracked> assigned;
                assigned = copy;
                SharedRef<Tracked> locked = weak.Lock();
                // mine keeps the object alive for the whole loop, so a lock may not fail here,
                // however the threads interleave. A failed assertion only leaves this lambda, and
                // the thread is still joined.
                ASSERT_TRUE(locked);
                WeakRef<Tracked> weakCopy = weak;
            }
        });
    }
    for (auto& t : threads) t.join();
    // The joins come first, so every handle of the threads is gone. A single lost or doubled
    // update in the 4 x 20000 rounds would leave a value other than 1.
    EXPECT_EQ(root.UseCount(), 1);
    EXPECT_EQ(root.Block()->WeakCount(), 1);
    EXPECT_EQ(counters.destroyed.load(), 0);
    root.Reset();
    EXPECT_EQ(counters.destroyed.load(), 1);
}

TEST(HandlesSharedRefThreads, LastTwoReleasesAtOnceDisposeOnce) {
    constexpr int kRounds = 2000;
    // Sized at construction because a block holds atomics and cannot be copied or moved. It is
    // declared before the handles so that it outlives them.
    std::vector<CountingBlock> blocks(kRounds);
    std::vector<SharedRef<int>> first(kRounds);
    std::vector<SharedRef<int>> second(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        first[i] = Adopted(blocks[i]);
        // Each block now has a use count of 2, one for each thread to drop.
        second[i] = first[i];
    }
    std::barrier sync(2);
    auto drop = [&](std::vector<SharedRef<int>>& handles) {
        for (int i = 0; i < kRounds; ++i) {
            // Both threads meet here in every round, so the two last releases of block i happen as
            // close together as possible.
            sync.arrive_and_wait();
            handles[i].Reset();
        }
    };
    std::thread a(drop, std::ref(first));
    std::thread b(drop, std::ref(second));
    a.join();
    b.join();
    for (int i = 0; i < kRounds; ++i) {
        // A value of 0 would mean that each thread thought the other was last, and 2 that both
        // thought they were.
        ASSERT_EQ(blocks[i].disposed.load(), 1) << "round " << i;
        ASSERT_EQ(blocks[i].destroyed.load(), 1) << "round " << i;
    }
}

TEST(HandlesWeakRefThreads, LockRacingFinalReleaseNeverYieldsDisposedObject) {
    constexpr int kRounds = 2000;
    struct Flagged {
        explicit Flagged(std::atomic<bool>* flag) : gone(flag) {}
        // The flag lives outside the object so that it can still be read after the object is
        // destroyed.
        std::atomic<bool>* gone;
        ~Flagged() { gone->store(true); }
    };
    std::vector<std::atomic<bool>> gone(kRounds);
    std::vector<SharedRef<Flagged>> strong(kRounds);
    std::vector<WeakRef<Flagged>> weak(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        strong[i] = MakeShared<Flagged>(&gone[i]);
        weak[i] = strong[i];
    }
    std::barrier sync(2);
    std::atomic<int> locked{0};
    std::atomic<int> bad{-1};
    std::thread releaser([&] {
        for (int i = 0; i < kRounds; ++i) {
            sync.arrive_and_wait();
            strong[i].Reset();
        }
    });
    std::thread locker([&] {
        for (int i = 0; i < kRounds; ++i) {
            sync.arrive_and_wait();
            // Either result is allowed: an empty handle if the release came first, or a counted
            // one if the lock did. What may not happen is a handle to an object whose destructor
            // has run.
            SharedRef<Flagged> got = weak[i].Lock();
            if (got) {
                locked.fetch_add(1);
                if (gone[i].load()) bad.store(i);
            }
        }
    });
    releaser.join();
    locker.join();
    EXPECT_EQ(bad.load(), -1) << "a lock returned a handle to a destroyed object";
    for (int i = 0; i < kRounds; ++i) {
        // If the lock won, the object died when got left its scope, otherwise when strong[i] was
        // reset. Either way it is gone after the joins.
        ASSERT_TRUE(gone[i].load()) << "round " << i << ": object never destroyed";
        ASSERT_TRUE(weak[i].Lock() == nullptr);
    }
}

}  // namespace
}  // namespace kel
