// The shared empty objects and singleton slots: their values before main, the
// slot's ownership rules, and the random device descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <latch>

#include <gtest/gtest.h>

#include "core/memory/pooled_ptr.h"
#include "core/memory/shared_block.h"
#include "core/statics/empty_string.h"
#include "core/statics/exit_drain.h"
#include "core/statics/random_source_file.h"
#include "core/statics/rect.h"
#include "core/statics/singleton_slots.h"
#include "core/threads/thread_pool.h"

namespace kel {
namespace {

// Checks the shared empty objects, the singleton slots and the random device file. The state
// before main is recorded by a static initialiser and read later by the first test, so tests that
// fill a slot cannot disturb that record. Ownership is made visible by small types that count
// their destruction or look back at their slot from the destructor. The thread pool test works on
// the real slot: it fills it through Instance(), empties it with the exit drain and fills it
// again. The file tests ask the system whether a descriptor is still open.
struct Probe {
    int value = 0;
};

// What the shared objects held while this file's static initialiser ran,
// which is after the foundation's and before main.
struct BeforeMain {
    // The flags start false, so a check that was not carried out fails the test instead of passing
    // it.
    bool emptyHandleBlank = false;
    bool emptyStringSentinel = false;
    bool rectEmptyZero = false;
    bool slotsNull = false;
};

// Gathers plain flags instead of asserting, because no test is running yet when the static
// initialiser calls it.
BeforeMain TakeBeforeMain() {
    BeforeMain seen;
    const SharedRef<Probe>& empty = SharedRef<Probe>::Empty;
    seen.emptyHandleBlank = empty.Block() == nullptr && empty.Get() == nullptr;
    seen.emptyStringSentinel = EmptyString.UsesSentinel() && EmptyString.Length() == 0;
    seen.rectEmptyZero =
        Rect::Empty.x == 0 && Rect::Empty.y == 0 && Rect::Empty.width == 0 && Rect::Empty.height == 0;
    // This has to be read before main: the thread pool test later in the same process leaves
    // ThreadPoolSlot set.
    seen.slotsNull = !ThreadPoolSlot.IsSet() && !GlDeviceSlot.IsSet() && !SystemInfoSlot.IsSet() &&
                     !RandomSourceFileSlot.IsSet() && !AudioSystemSlot.IsSet() &&
                     !CycleTicketRegistrySlot.IsSet() && !VertexLayoutRegistrySlot.IsSet() &&
                     !ProgramCacheSlot.IsSet() && !VertexShaderCacheSlot.IsSet() &&
                     !FragmentShaderCacheSlot.IsSet() && !BuiltinProgramsSlot.IsSet();
    return seen;
}
const BeforeMain gBeforeMain = TakeBeforeMain();

TEST(StaticsSharedObjects, HoldTheirValuesBeforeMain) {
    EXPECT_TRUE(gBeforeMain.emptyHandleBlank);
    EXPECT_TRUE(gBeforeMain.emptyStringSentinel);
    EXPECT_TRUE(gBeforeMain.rectEmptyZero);
    EXPECT_TRUE(gBeforeMain.slotsNull) << "no singleton exists before the program entry";
}

TEST(StaticsSharedObjects, CopiesOfTheEmptyHandleAreEmptyAndCountNothing) {
    const SharedRef<Probe>& empty = SharedRef<Probe>::Empty;
    SharedRef<Probe> copy = empty;
    // Begins with a real object, so the assignment below has to let go of something and not just
    // stay empty.
    SharedRef<Probe> assigned = MakeShared<Probe>();
    assigned = empty;
    EXPECT_EQ(copy.Block(), nullptr);
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(assigned.Get(), nullptr);
    EXPECT_EQ(empty.UseCount(), 0);
    EXPECT_EQ(empty.Block(), nullptr) << "copying from the empty handle left something in it";
    // One handle per held type, the same one wherever it is named.
    EXPECT_EQ(&SharedRef<Probe>::Empty, &empty);
    // The two handles have unrelated types, so their addresses can be compared only as untyped
    // pointers.
    EXPECT_NE(static_cast<const void*>(&SharedRef<int>::Empty), static_cast<const void*>(&empty));
}

TEST(StaticsSharedObjects, RectEmptyComparesFieldByField) {
    struct Case {
        Rect rect;
        bool empty;
    };
    // The test is for equal fields, not for zero area: {1, 0, 0, 0} covers nothing, yet it differs
    // from the empty rectangle.
    const Case cases[] = {
        {{0, 0, 0, 0}, true}, {{1, 0, 0, 0}, false}, {{0, 0, 0, -1}, false}, {{0, 7, 0, 0}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.rect == Rect::Empty, c.empty)
            << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
    }
}

struct PooledThing {
    virtual ~PooledThing() = default;
};
using PooledThingPool = OwningObjectPool<PooledThing, 2>;

TEST(StaticsSharedObjects, DeleterStatesTellSlotFromHeap) {
    EXPECT_FALSE(PooledObjectDeleter<PooledThingPool>::Pooled.FromHeap());
    EXPECT_TRUE(PooledObjectDeleter<PooledThingPool>::Heap.FromHeap());
    EXPECT_TRUE(PooledPtr<PooledThingPool>().FromHeap()) << "an empty handle carries the heap state";
#if !MYR_POOL_PASSTHROUGH
    // The three handles stay alive together. If the first were dropped before the third was made,
    // its slot could be used again and the third would not have to come from the heap.
    PooledPtr<PooledThingPool> first = MakePooled<PooledThingPool>();
    PooledPtr<PooledThingPool> second = MakePooled<PooledThingPool>();
    PooledPtr<PooledThingPool> third = MakePooled<PooledThingPool>();
    EXPECT_FALSE(first.FromHeap());
    EXPECT_FALSE(second.FromHeap());
    EXPECT_TRUE(third.FromHeap()) << "the pool of 2 was full";
#endif
}

// Counts destructions; the base has no virtual destructor, so only a slot
// that deletes through the type it was given can reach the right one.
struct Counted {
    int* destroyed;
};
struct CountedDerived : Counted {
    explicit CountedDerived(int* counter) : Counted{counter} {}
    ~CountedDerived() { ++*destroyed; }
};

// The end of each inner scope stands for program exit, as it runs the slot's destructor. The first
// slot still holds its object there; the second has handed it over.
TEST(StaticsSingletonSlot, ExitActionDeletesOnlyWhatIsStillSet) {
    int destroyed = 0;
    {
        SingletonSlot<Counted> slot;
        slot.Set(new CountedDerived(&destroyed));
        EXPECT_TRUE(slot.IsSet());
    }
    EXPECT_EQ(destroyed, 1) << "a slot still set at exit deletes its object once";

    destroyed = 0;
    CountedDerived* taken = nullptr;
    {
        SingletonSlot<Counted> slot;
        slot.Set(new CountedDerived(&destroyed));
        // Take() gives back the base type. The cast restores the real one, since deleting a
        // CountedDerived through Counted, which has no virtual destructor, is undefined and could
        // miss the count.
        taken = static_cast<CountedDerived*>(slot.Take());
        EXPECT_FALSE(slot.IsSet());
    }
    EXPECT_EQ(destroyed, 0) << "a slot the shut-down emptied must leave its object alone";
    delete taken;
    EXPECT_EQ(destroyed, 1);
}

// Looks at its own slot while being destroyed. The answer goes into a static member because the
// object is gone by the time the test reads it.
struct SelfCheck {
    explicit SelfCheck(SingletonSlot<SelfCheck>* owner) : owner(owner) {}
    ~SelfCheck() { slotEmptyWhenDestroyed = !owner->IsSet(); }
    SingletonSlot<SelfCheck>* owner;
    static inline bool slotEmptyWhenDestroyed = false;
};

TEST(StaticsSingletonSlot, ResetEmptiesTheSlotBeforeTheObjectGoes) {
    SingletonSlot<SelfCheck> slot;
    SelfCheck& made = slot.Emplace(&slot);
    EXPECT_EQ(slot.Get(), &made);
    // The slot must forget the pointer first and delete second. In the other order IsSet() would
    // still be true inside the destructor, and code called from there could reach a half-destroyed
    // object.
    slot.Reset();
    EXPECT_TRUE(SelfCheck::slotEmptyWhenDestroyed) << "code reached from the destructor found the object";
    EXPECT_FALSE(slot.IsSet());
    slot.Reset();  // an empty slot: nothing happens
}

TEST(StaticsThreadPoolSlot, InstanceFillsTheSlotAndTheDrainEmptiesItAfterQueuedTasks) {
    ThreadPool& pool = ThreadPool::Instance();
    EXPECT_EQ(ThreadPoolSlot.Get(), &pool);
    // Every worker held at a gate, then more tasks queued behind them: the
    // drain must run all of them before it returns.
    const unsigned workers = pool.WorkerCount();
    // One count for each worker, so waiting on it returns once every worker is inside its gate
    // task.
    std::latch started(workers);
    std::latch gate(1);
    std::atomic<int> ran{0};
    // One gate task is addressed to each worker by index. The tasks hold references to the latches
    // and the counter on this stack, so they must have finished before the test returns.
    for (unsigned w = 0; w < workers; ++w) {
        pool.SubmitTo(
            w,
            [&] {
                started.count_down();
                gate.wait();
                ran.fetch_add(1);
            },
            "gate", false);
    }
    // Without this wait a worker that had not reached its gate could run some of the tasks below
    // early, and the drain would find less left to do.
    started.wait();
    constexpr int kQueued = 32;
    for (int i = 0; i < kQueued; ++i) pool.Submit([&] { ran.fetch_add(1); });
    // Must come before the drain. The drain waits for the queued tasks, and with the gate shut the
    // workers would be stuck in front of them for good.
    gate.count_down();
    RunExitDrain();
    EXPECT_FALSE(ThreadPoolSlot.IsSet());
    // The gate tasks count as well: with 8 workers the total is 8 + 32 = 40.
    EXPECT_EQ(ran.load(), static_cast<int>(workers) + kQueued) << "the drain returned before the queue ran";
    RunExitDrain();  // nothing left in the slot: returns at once
    EXPECT_NE(&ThreadPool::Instance(), nullptr) << "a later Instance() makes a new pool";
    EXPECT_TRUE(ThreadPoolSlot.IsSet());
}

// F_GETFD reads the descriptor's flags and changes nothing; it fails when the number is not open.
bool DescriptorOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

TEST(StaticsRandomSourceFile, OpensReadsAndClosesTheDevice) {
    // Kept outside the inner scope so that the number can still be tested once the file object is
    // gone.
    int fd;
    {
        RandomSourceFile file;
        EXPECT_EQ(file.Descriptor(), -1);
        ASSERT_TRUE(file.Open("/dev/random"));
        fd = file.Descriptor();
        EXPECT_GE(fd, 0);
        EXPECT_STREQ(file.Path().CStr(), "/dev/random");
        EXPECT_TRUE(file.Path().IsInline()) << "a short path needs no heap block";
        uint32_t words[4] = {};
        EXPECT_EQ(file.Read(words, sizeof words), sizeof words);
        EXPECT_TRUE(DescriptorOpen(fd));
    }
    EXPECT_FALSE(DescriptorOpen(fd)) << "destroying the object must close descriptor " << fd;
}

TEST(StaticsRandomSourceFile, AClosedOrMissingFileClosesAndReadsNothing) {
    // An unrelated open descriptor that serves as a witness: it must still be open after a file
    // object holding -1 is destroyed.
    int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        RandomSourceFile file;
        EXPECT_FALSE(file.Open("/nonexistent/random"));
        EXPECT_EQ(file.Descriptor(), -1);
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), 0u);
    }
    EXPECT_TRUE(DescriptorOpen(other)) << "a descriptor of -1 must close nothing";
    ::close(other);
}

}  // namespace
}  // namespace kel
