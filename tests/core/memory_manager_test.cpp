// The memory manager is installed before static constructors, serves every
// operator form with the alignment asked for, and is torn down last at exit.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "core/memory/memory_manager.h"

namespace kel {
namespace {

// Read by a static initialiser of this file, which runs long after the
// manager's own (priority 101) initialiser.
struct StaticProbe {
    bool managerPresent = gMemoryManager != nullptr;
    // The null test comes first so that a missing manager gives a failed expectation later and not
    // a crash before main.
    bool topIsDefault = gMemoryManager != nullptr && gMemoryManager->TopAllocator() == gDefaultAllocator;
    int* block = new int(7);
};
StaticProbe gStaticProbe;

// The empty asm takes the pointer as input and claims to touch memory. Without it the compiler may
// drop a matching new and delete pair altogether, and the recorder would count nothing.
inline void Escape(void* p) {
    asm volatile("" : : "r"(p) : "memory");
}

// Serves requests from the C heap like the default allocator and records what
// the test's own thread asked of it (other threads may allocate meanwhile).
class RecordingAllocator final : public Allocator {
public:
    void* Allocate(size_t size, uint32_t tag, uint32_t category) override {
        if (Mine()) {
            ++plainAllocs;
            lastSize = size;
            lastTag = tag;
            lastCategory = category;
        }
        // Outside the Mine test, so while failing is set the requests of other threads are refused
        // as well.
        return failing ? nullptr : malloc(size);
    }
    void* AllocateAligned(size_t size, uint32_t tag, size_t alignment, uint32_t category) override {
        if (Mine()) {
            ++alignedAllocs;
            lastSize = size;
            lastAlignment = alignment;
            lastTag = tag;
            lastCategory = category;
        }
        // The recorded alignment goes to memalign unchanged, so the tests can check both the
        // number asked for and the address that comes of it.
        return failing ? nullptr : memalign(alignment, size);
    }
    void Free(void* p, uint32_t) override {
        if (Mine()) ++plainFrees;
        ReleaseToDefaultAllocator(p);
    }
    void FreeAligned(void* p, uint32_t category) override {
        if (Mine()) {
            ++alignedFrees;
            lastFreed = p;
            lastCategory = category;
        }
        ReleaseToDefaultAllocator(p);
    }

    // Clears the counts, sizes and last freed address between table rows. It leaves failing,
    // lastTag and lastCategory as they are.
    void Reset() {
        plainAllocs = alignedAllocs = plainFrees = alignedFrees = 0;
        lastSize = lastAlignment = 0;
        lastFreed = nullptr;
    }

    bool failing = false;
    int plainAllocs = 0;
    int alignedAllocs = 0;
    int plainFrees = 0;
    int alignedFrees = 0;
    size_t lastSize = 0;
    size_t lastAlignment = 0;
    uint32_t lastTag = 0;
    // Starts at a value other than the 0 the tests expect, so reading 0 shows that a recorded call
    // wrote it.
    uint32_t lastCategory = 99;
    void* lastFreed = nullptr;

private:
    bool Mine() const { return std::this_thread::get_id() == owner_; }
    // Taken when the recorder is built. The fixture is built on the thread that runs the test
    // body, so that is the thread whose calls count.
    std::thread::id owner_ = std::this_thread::get_id();
};

// Puts a recording allocator on top of the manager for one test.
class MemoryManagerTest : public ::testing::Test {
protected:
    // The manager keeps using a member of the fixture from here on, so the pop in TearDown has to
    // come before the fixture is destroyed. GoogleTest runs TearDown even after a failed ASSERT.
    void SetUp() override { gMemoryManager->PushAllocator(&recorder_); }
    void TearDown() override { gMemoryManager->PopAllocator(); }
    RecordingAllocator recorder_;
};

// Only reads what the probe stored during static initialisation; a check made here in the body
// would come too late to show the order.
TEST(MemoryManagerInstall, InstalledBeforeStaticConstructors) {
    EXPECT_TRUE(gStaticProbe.managerPresent);
    EXPECT_TRUE(gStaticProbe.topIsDefault);
    EXPECT_EQ(*gStaticProbe.block, 7);
}

// An alignment above the default of operator new makes the compiler choose the forms that take
// std::align_val_t, for new and delete alike.
struct alignas(64) WideRecord {
    char bytes[64];
};

// The virtual destructor lets a Square be deleted through a Shape pointer; the compiler then hands
// operator delete the size and address of the whole Square.
struct Shape {
    virtual ~Shape() = default;
    int id = 0;
};
struct Square : Shape {
    char more[40] = {};
};

TEST_F(MemoryManagerTest, EveryAllocatingOperatorFormGoesThroughTheManager) {
    struct Form {
        const char* name;
        void* (*allocate)();
        void (*release)(void*);
        size_t alignment;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of Form. The
    // nothrow rows without an alignment are released with the ordinary delete, since a block does
    // not depend on which form made it.
    const Form forms[] = {
        {"new", [] { return ::operator new(40); }, [](void* p) { ::operator delete(p); }, 16},
        {"new[]", [] { return ::operator new[](40); }, [](void* p) { ::operator delete[](p); }, 16},
        {"new nothrow", [] { return ::operator new(40, std::nothrow); },
         [](void* p) { ::operator delete(p); }, 16},
        {"new[] nothrow", [] { return ::operator new[](40, std::nothrow); },
         [](void* p) { ::operator delete[](p); }, 16},
        {"new aligned", [] { return ::operator new (40, std::align_val_t{64}); },
         [](void* p) { ::operator delete (p, std::align_val_t{64}); }, 64},
        {"new[] aligned", [] { return ::operator new[](40, std::align_val_t{64}); },
         [](void* p) { ::operator delete[](p, std::align_val_t{64}); }, 64},
        {"new aligned nothrow", [] { return ::operator new (40, std::align_val_t{64}, std::nothrow); },
         [](void* p) { ::operator delete (p, std::align_val_t{64}, std::nothrow); }, 64},
        {"new[] aligned nothrow", [] { return ::operator new[](40, std::align_val_t{64}, std::nothrow); },
         [](void* p) { ::operator delete[](p, std::align_val_t{64}, std::nothrow); }, 64},
        {"new-expression", [] { return static_cast<void*>(new int(3)); },
         [](void* p) { delete static_cast<int*>(p); }, 16},
        {"new-expression over-aligned", [] { return static_cast<void*>(new WideRecord); },
         [](void* p) { delete static_cast<WideRecord*>(p); }, 64},
        {"array new-expression", [] { return static_cast<void*>(new double[9]); },
         [](void* p) { delete[] static_cast<double*>(p); }, 16},
        {"sized delete of a derived object",
         [] { return static_cast<void*>(static_cast<Shape*>(new Square)); },
         [](void* p) { delete static_cast<Shape*>(p); }, 16},
    };
    for (const Form& form : forms) {
        recorder_.Reset();
        void* p = form.allocate();
        // Keeps the allocation alive for the new-expression rows, whose pair the compiler could
        // otherwise remove.
        Escape(p);
        ASSERT_NE(p, nullptr) << form.name;
        // Forms without an alignment argument are expected at the aligned entry point too, so
        // plainAllocs stays at 0 for all rows.
        EXPECT_EQ(recorder_.alignedAllocs, 1) << form.name;
        // At least, not exactly: the manager may be asked for more than the form needs. The
        // address itself is checked on the next line.
        EXPECT_GE(recorder_.lastAlignment, form.alignment) << form.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % form.alignment, 0u) << form.name;
        form.release(p);
        EXPECT_EQ(recorder_.alignedFrees, 1) << form.name;
        EXPECT_EQ(recorder_.lastFreed, p) << form.name;
        EXPECT_EQ(recorder_.plainAllocs + recorder_.plainFrees, 0) << form.name;
    }
}

TEST_F(MemoryManagerTest, EveryDeletingOperatorFormGoesThroughTheManager) {
    struct Form {
        const char* name;
        void (*release)(void*);
    };
    // One delete form per row. The size of 48 and the alignment of 64 match the block that the
    // loop allocates, as the sized and aligned forms require.
    const Form forms[] = {
        {"delete", [](void* p) { ::operator delete(p); }},
        {"delete[]", [](void* p) { ::operator delete[](p); }},
        {"sized delete", [](void* p) { ::operator delete(p, 48); }},
        {"sized delete[]", [](void* p) { ::operator delete[](p, 48); }},
        {"delete nothrow", [](void* p) { ::operator delete(p, std::nothrow); }},
        {"delete[] nothrow", [](void* p) { ::operator delete[](p, std::nothrow); }},
        {"aligned delete", [](void* p) { ::operator delete (p, std::align_val_t{64}); }},
        {"aligned delete[]", [](void* p) { ::operator delete[](p, std::align_val_t{64}); }},
        {"sized aligned delete", [](void* p) { ::operator delete (p, 48, std::align_val_t{64}); }},
        {"sized aligned delete[]", [](void* p) { ::operator delete[](p, 48, std::align_val_t{64}); }},
        {"aligned delete nothrow",
         [](void* p) { ::operator delete (p, std::align_val_t{64}, std::nothrow); }},
        {"aligned delete[] nothrow",
         [](void* p) { ::operator delete[](p, std::align_val_t{64}, std::nothrow); }},
    };
    for (const Form& form : forms) {
        void* p = MemAllocAligned(48, 64);
        // After the allocation, so that the row's counts cover the release alone.
        recorder_.Reset();
        form.release(p);
        EXPECT_EQ(recorder_.alignedFrees, 1) << form.name;
        EXPECT_EQ(recorder_.lastFreed, p) << form.name;
        EXPECT_EQ(recorder_.lastCategory, 0u) << form.name;
    }
}

TEST_F(MemoryManagerTest, AllocationFunctionsPassTheirAlignmentTagAndCategory) {
    struct Case {
        const char* name;
        void* (*allocate)(size_t);
        size_t alignment;
    };
    const Case cases[] = {
        {"MemAlloc", [](size_t n) { return MemAlloc(n); }, 16},
        {"MemAllocAlign8", [](size_t n) { return MemAllocAlign8(n); }, 8},
        {"MemAllocAligned 64", [](size_t n) { return MemAllocAligned(n, 64); }, 64},
        {"MemAllocAligned 4096", [](size_t n) { return MemAllocAligned(n, 4096); }, 4096},
        {"MemAllocForward", [](size_t n) { return MemAllocForward(n); }, 16},
    };
    for (const Case& c : cases) {
        for (size_t size : {1u, 24u, 1000u}) {
            recorder_.Reset();
            void* p = c.allocate(size);
            ASSERT_NE(p, nullptr) << c.name;
            EXPECT_EQ(recorder_.alignedAllocs, 1) << c.name;
            // Exact here, unlike the operator test: an explicit alignment, even 8, has to arrive
            // without being rounded up.
            EXPECT_EQ(recorder_.lastAlignment, c.alignment) << c.name;
            EXPECT_EQ(recorder_.lastSize, size) << c.name;
            // Callers that name no tag or category get tag 1 and category 0.
            EXPECT_EQ(recorder_.lastTag, 1u) << c.name;
            EXPECT_EQ(recorder_.lastCategory, 0u) << c.name;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.name << " size " << size;
            // One free function serves blocks of each alignment in the table, from 8 to 4096,
            // without being told which it was.
            MemFree(p);
            EXPECT_EQ(recorder_.lastFreed, p) << c.name;
        }
    }
}

// Null has to be dropped before it reaches the allocator on top. The recorder is new for this
// test, so its counts start at 0.
TEST_F(MemoryManagerTest, FreeingNullTouchesNothing) {
    MemFree(nullptr);
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    ::operator delete (nullptr, std::align_val_t{64});
    EXPECT_EQ(recorder_.alignedFrees + recorder_.plainFrees, 0);
}

TEST_F(MemoryManagerTest, ZeroBytesServeOneDistinctFreeableByte) {
    void* a = MemAlloc(0);
    // Read at once, because the next allocation overwrites lastSize. A request of 0 is passed on
    // as 1 byte, which is what gives each caller an address of its own.
    EXPECT_EQ(recorder_.lastSize, 1u);
    void* b = MemAlloc(0);
    void* c = ::operator new(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    MemFree(a);
    MemFree(b);
    ::operator delete(c);
    EXPECT_EQ(recorder_.alignedFrees, 3);
}

TEST_F(MemoryManagerTest, OperatorNewThrowsWhenTheHeapHasNoRoom) {
    recorder_.failing = true;
    // Escape is not reached when the call throws. It is there so that the compiler cannot drop a
    // call whose result is unused.
    EXPECT_THROW(Escape(::operator new(64)), std::bad_alloc);
    EXPECT_THROW(Escape(::operator new[](64)), std::bad_alloc);
    EXPECT_THROW(Escape(::operator new (64, std::align_val_t{64})), std::bad_alloc);
    // The same refusal gives null in the nothrow forms and in MemAlloc, which have no way to throw
    // it.
    EXPECT_EQ(::operator new(64, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](64, std::align_val_t{64}, std::nothrow), nullptr);
    EXPECT_EQ(MemAlloc(64), nullptr);
    // The recorder is still on top until TearDown pops it, so it has to serve requests again
    // before the test ends.
    recorder_.failing = false;
}

// A new-handler is a plain function pointer and cannot capture the fixture, so it reaches the
// recorder through this global.
RecordingAllocator* gRoomMaker = nullptr;
int gHandlerCalls = 0;

TEST_F(MemoryManagerTest, OperatorNewAsksTheNewHandlerForRoomBeforeThrowing) {
    gRoomMaker = &recorder_;
    gHandlerCalls = 0;
    recorder_.failing = true;
    std::new_handler previous = std::set_new_handler([] {
        ++gHandlerCalls;
        gRoomMaker->failing = false;
    });
    // The first try is refused, the handler runs once and clears failing, and the second try
    // succeeds. A handler count of 1 therefore means one refusal and one retry.
    void* p = ::operator new(64);
    // Put back before the first expectation, so a failure below cannot leave this test's handler
    // installed for others.
    std::set_new_handler(previous);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(gHandlerCalls, 1);
    ::operator delete(p);
}

TEST_F(MemoryManagerTest, BlockFromTheCLibraryIsFreedThroughTheManager) {
    // As a block taken by the run-time before installation would be.
    void* early = memalign(16, 40);
    MemFree(early);
    EXPECT_EQ(recorder_.alignedFrees, 1);
    EXPECT_EQ(recorder_.lastFreed, early);
}

// Pushed in a child process to watch the teardown at exit.
class ExitWatchingAllocator final : public Allocator {
public:
    explicit ExitWatchingAllocator(bool exitQuery) : exitQuery_(exitQuery) {}
    ~ExitWatchingAllocator() override { std::fputs("[destroyed]", stderr); }
    void* Allocate(size_t size, uint32_t, uint32_t) override { return malloc(size); }
    void* AllocateAligned(size_t size, uint32_t, size_t alignment, uint32_t) override {
        return memalign(alignment, size);
    }
    void Free(void* p, uint32_t) override { ReleaseToDefaultAllocator(p); }
    void FreeAligned(void* p, uint32_t) override { ReleaseToDefaultAllocator(p); }
    void BeforeRemove() override { std::fputs("[before-remove]", stderr); }
    // The answer decides whether ExitAction is called: the first death test returns true and
    // expects its mark, the second returns false and expects none.
    bool ExitQuery() override {
        std::fputs("[exit-query]", stderr);
        return exitQuery_;
    }
    void ExitAction() override { std::fputs("[exit-action]", stderr); }

private:
    bool exitQuery_;
};

TEST(MemoryManagerTeardownDeathTest, TeardownRunsLastAndRemovesAPushedAllocator) {
    // In this style the child runs the test program again from its start, so it goes through its
    // own installation and its own teardown at exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers run in reverse order of registration. The one added here is newer than the
    // manager's, so its mark must come before the teardown marks. The pushed allocator is left to
    // the manager, which destroys it last.
    EXPECT_EXIT(
        {
            gMemoryManager->PushAllocator(new ExitWatchingAllocator(true));
            std::atexit([] { std::fputs("[later-exit-action]", stderr); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        R"(\[later-exit-action\]\[exit-query\]\[exit-action\]\[before-remove\]\[destroyed\])");
    // With a false answer the pushed allocator is still removed and destroyed; just the exit
    // action is left out.
    EXPECT_EXIT(
        {
            gMemoryManager->PushAllocator(new ExitWatchingAllocator(false));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), R"(\[exit-query\]\[before-remove\]\[destroyed\])");
}

TEST(MemoryManagerTeardownDeathTest, AfterTeardownBlocksGoToTheCLibrary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit codes tell the failures apart: 1 if the manager is still set after the uninstall, 2
    // if the fallback gives null or a block not aligned to 16. _Exit ends the child at once,
    // without running the exit handlers. The block named before crosses the uninstall, so it is
    // allocated by the manager and freed without it.
    EXPECT_EXIT(
        {
            void* before = MemAlloc(32);
            UninstallMemoryManager();
            if (gMemoryManager != nullptr || gDefaultAllocator != nullptr) std::_Exit(1);
            MemFree(before);
            void* after = MemAlloc(32);
            if (after == nullptr || reinterpret_cast<uintptr_t>(after) % 16 != 0) std::_Exit(2);
            MemFree(after);
            MemFree(nullptr);
            UninstallMemoryManager();  // the one registered for exit finds nothing to do
            std::fputs("[fallback ok]", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), R"(\[fallback ok\])");
}

}  // namespace
}  // namespace kel
