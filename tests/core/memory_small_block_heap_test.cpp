// The default allocator's small blocks: which requests they serve, that a
// block freed on another thread or after its thread ended comes back to a
// cache instead of being lost, and that a pushed allocator still sees every
// free made while it is on top.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/allocator_watch.h"
#include "core/memory/memory_manager.h"
#include "core/memory/small_block_heap.h"
#include "memory_test_support.h"

namespace kel {
namespace {

#if MYR_POOL_PASSTHROUGH
// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the first allocation. Inside a helper it would leave the helper only and the test would
// go on.
#define SKIP_WHEN_PASSED_THROUGH() GTEST_SKIP() << "every block goes to the C library in this build"
#else
// A harmless expression, so the call keeps its trailing semicolon in both builds.
#define SKIP_WHEN_PASSED_THROUGH() (void)0
#endif

using test::RunOnFreshThread;

// The rows pin both limits of the small heap. By size, 1024 bytes is the last small request and
// 1025 the first that is not. By alignment, 100 bytes at 16 is small while the same 100 bytes at
// 64 is not.
TEST(SmallBlockHeap, ServesSmallRequestsWithTheAlignmentAskedFor) {
    SKIP_WHEN_PASSED_THROUGH();
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must stay without captures.
        void* (*allocate)(size_t);
        size_t size;
        bool small;
    };
    const Case cases[] = {
        {"MemAlloc 0", [](size_t n) { return MemAlloc(n); }, 0, true},
        {"MemAlloc 1", [](size_t n) { return MemAlloc(n); }, 1, true},
        {"MemAlloc 16", [](size_t n) { return MemAlloc(n); }, 16, true},
        {"MemAlloc 17", [](size_t n) { return MemAlloc(n); }, 17, true},
        {"MemAlloc 257", [](size_t n) { return MemAlloc(n); }, 257, true},
        {"MemAlloc 1024", [](size_t n) { return MemAlloc(n); }, 1024, true},
        {"MemAlloc 1025", [](size_t n) { return MemAlloc(n); }, 1025, false},
        {"MemAllocAlign8 24", [](size_t n) { return MemAllocAlign8(n); }, 24, true},
        {"MemAllocAligned 16", [](size_t n) { return MemAllocAligned(n, 16); }, 100, true},
        {"MemAllocAligned 64", [](size_t n) { return MemAllocAligned(n, 64); }, 100, false},
        {"operator new", [](size_t n) { return ::operator new(n); }, 300, true},
        {"operator new aligned 64", [](size_t n) { return ::operator new (n, std::align_val_t{64}); }, 40,
         false},
    };
    for (const Case& c : cases) {
        auto* p = static_cast<uint8_t*>(c.allocate(c.size));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(SmallBlockHeap::Holds(p), c.small) << c.name;
        // Each row is held to 16 bytes, including the entry point that asks for 8.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.name;
        // BlockSize is asked only about blocks the heap is expected to hold. It may exceed the
        // request, because sizes are rounded up to a class.
        if (c.small) {
            EXPECT_GE(SmallBlockHeap::BlockSize(p), c.size) << c.name;
        }
        // Writes the full requested length. For the zero-byte row this writes nothing, yet that
        // row must still have returned a non-null block.
        std::memset(p, 0xab, c.size);
        // Blocks from both forms of operator new are given back through MemFree as well.
        MemFree(p);
    }
}

// The 200 blocks of a size are alive together and are filled before the first one is checked. If
// block 5 shared bytes with block 6, the later fill would leave a 6 inside block 5.
TEST(SmallBlockHeap, NeighbouringBlocksDoNotOverlap) {
    SKIP_WHEN_PASSED_THROUGH();
    for (size_t size : {1u, 16u, 100u, 256u, 300u, 700u, 1024u}) {
        std::vector<uint8_t*> blocks;
        // The index is also the fill byte, so the count must stay at 256 or below for the patterns
        // to remain distinct.
        for (int i = 0; i < 200; ++i) {
            auto* p = static_cast<uint8_t*>(MemAlloc(size));
            std::memset(p, i, size);
            blocks.push_back(p);
        }
        for (int i = 0; i < 200; ++i) {
            for (size_t b = 0; b < size; ++b)
                ASSERT_EQ(blocks[i][b], static_cast<uint8_t>(i)) << "size " << size << " block " << i;
        }
        for (uint8_t* p : blocks) MemFree(p);
    }
}

// Pins last-in, first-out reuse within a class. Another allocation of this class between the free
// and the second MemAlloc would take the block and break the comparison.
TEST(SmallBlockHeap, AFreedBlockIsTheNextOneOfItsSize) {
    SKIP_WHEN_PASSED_THROUGH();
    void* p = MemAlloc(72);
    MemFree(p);
    void* q = MemAlloc(80);  // the same 80-byte class
    EXPECT_EQ(q, p);
    ::operator delete(q);
}

TEST(SmallBlockHeap, BlocksFreedOnAnotherThreadGoBackToTheirOwner) {
    SKIP_WHEN_PASSED_THROUGH();
    constexpr int kCount = 3000;  // several spans of the class
    std::vector<void*> blocks;
    // Remembers the first round's addresses, to recognise them when they are handed out again.
    std::set<void*> given;
    for (int i = 0; i < kCount; ++i) {
        blocks.push_back(MemAlloc(200));
        given.insert(blocks.back());
    }
    // The helper joins its thread, so the 3000 foreign frees are finished before this thread
    // allocates again.
    RunOnFreshThread([&] {
        for (void* p : blocks) MemFree(p);
    });
    // The owner takes them all back before it carves anything new.
    uint64_t spans = SmallBlockHeap::SpansTaken();
    std::vector<void*> again;
    for (int i = 0; i < kCount; ++i) again.push_back(MemAlloc(200));
    EXPECT_EQ(SmallBlockHeap::SpansTaken(), spans);
    size_t reused = 0;
    // count gives 0 or 1 for an address. The new blocks are alive together and so distinct, which
    // means a sum of 3000 shows that the second round is exactly the first round's set.
    for (void* p : again) reused += given.count(p);
    EXPECT_EQ(reused, static_cast<size_t>(kCount));
    for (void* p : again) MemFree(p);
}

TEST(SmallBlockHeap, AnEndedThreadsCacheIsTakenOverWithItsBlocks) {
    SKIP_WHEN_PASSED_THROUGH();
    // Sizes run from 48 to 447 bytes, which spreads the blocks over many classes. They are freed
    // again before the thread ends.
    auto churn = [] {
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i) blocks.push_back(MemAlloc(48 + i % 400));
        for (void* p : blocks) MemFree(p);
    };
    // The first run pays for the spans, and the count is read after it. The four later runs ask
    // for the same sizes one thread at a time, so each can live on what the previous thread left.
    RunOnFreshThread(churn);
    uint64_t spans = SmallBlockHeap::SpansTaken();
    for (int round = 0; round < 4; ++round) RunOnFreshThread(churn);
    EXPECT_EQ(SmallBlockHeap::SpansTaken(), spans) << "each new thread carved spans of its own";
}

TEST(SmallBlockHeap, ABlockOutlivingItsThreadCanBeFreedAnywhere) {
    SKIP_WHEN_PASSED_THROUGH();
    char* left = nullptr;
    RunOnFreshThread([&] {
        left = static_cast<char*>(MemAlloc(64));
        std::strcpy(left, "kept");
    });
    EXPECT_STREQ(left, "kept");
    MemFree(left);
    // Uses the same size once more on a new thread after the late free. There is no expectation
    // here; getting through the allocation and the free is the check.
    RunOnFreshThread([] { MemFree(MemAlloc(64)); });
}

// The test looks at freed blocks' addresses only, to see where they went.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
TEST(SmallBlockHeap, APushedAllocatorSeesFreesOfBlocksServedBeforeIt) {
    SKIP_WHEN_PASSED_THROUGH();
    // Both blocks must be taken before the watch is pushed, so that they belong to the small heap
    // while their frees pass through the watch.
    void* early = MemAlloc(40);
    void* earlyNew = ::operator new(40);
    ASSERT_TRUE(SmallBlockHeap::Holds(early));
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    void* during = MemAlloc(40);
    EXPECT_FALSE(SmallBlockHeap::Holds(during)) << "served by the pushed allocator";
    // MemAlloc reaches the pushed allocator as an aligned allocation. The count is exact, so a
    // further allocation through the watch before this line would upset it.
    EXPECT_EQ(watch.alignedAllocs.load(), 1);
    MemFree(early);
    ::operator delete(earlyNew);
    // This block was served while the watch was on top, so it is given back before Stop.
    MemFree(during);
    EXPECT_EQ(watch.FreesOf(early), 1);
    EXPECT_EQ(watch.FreesOf(earlyNew), 1);
    EXPECT_EQ(watch.FreesOf(during), 1);
    watch.Stop();
    // The early blocks went back to their cache through the default allocator.
    void* again = MemAlloc(40);
    // Two blocks of this class were freed, and the test leaves open which of them is handed out
    // first.
    EXPECT_TRUE(again == early || again == earlyNew);
    MemFree(again);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Blocks handed round a ring of threads: each frees what its neighbour made,
// after checking the bytes its neighbour wrote.
TEST(SmallBlockHeap, BlocksCrossingThreadsKeepTheirBytes) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    struct Mailbox {
        std::mutex mutex;
        std::vector<uint8_t*> blocks;
    };
    Mailbox boxes[kThreads];
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Thread t fills box t + 1 and empties box t; with four threads, thread 3 wraps round
            // to box 0.
            Mailbox& out = boxes[(t + 1) % kThreads];
            Mailbox& in = boxes[t];
            std::vector<uint8_t*> taken;
            for (int i = 0; i < kRounds; ++i) {
                // The remainder is at most 242, so sizes run from 8 to 250 and fit in one byte.
                // Round 1 gives 8 + 37 = 45, and round 7 gives 8 + 259 % 243 = 24.
                size_t size = 8 + (i * 37) % 243;  // its first byte holds it
                auto* p = static_cast<uint8_t*>(MemAlloc(size));
                p[0] = static_cast<uint8_t>(size);
                p[size - 1] = static_cast<uint8_t>(size);
                {
                    std::lock_guard<std::mutex> lock(out.mutex);
                    out.blocks.push_back(p);
                }
                if (i % 64 == 0) {
                    std::lock_guard<std::mutex> lock(in.mutex);
                    // Takes the whole batch in one swap and leaves the empty vector in the box, so
                    // checking and freeing happen outside the lock.
                    taken.swap(in.blocks);
                }
                for (uint8_t* q : taken) {
                    size_t n = q[0];
                    // The lower bound is tested first, so a first byte overwritten with 0 cannot
                    // make the index reach before the block.
                    if (n < 8 || q[n - 1] != n) damaged.fetch_add(1);
                    MemFree(q);
                }
                // Without this the next round would free the same blocks again, since a swap
                // happens only every 64 rounds.
                taken.clear();
            }
        });
    }
    // After the joins the boxes can be read without their locks. They still hold blocks posted
    // after the receivers' last swap, which are freed here unchecked.
    for (std::thread& thread : threads) thread.join();
    for (Mailbox& box : boxes)
        for (uint8_t* q : box.blocks) MemFree(q);
    EXPECT_EQ(damaged.load(), 0);
}

}  // namespace
}  // namespace kel
