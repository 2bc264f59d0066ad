// One block pool on its own: slab layout, the order in which blocks are found
// (returned list, bitmap scan, heap), its counters, and a locked pool under
// several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/allocator_watch.h"
#include "core/memory/block_pool.h"
#include "memory_test_support.h"

namespace kel {
namespace {

#if MYR_POOL_PASSTHROUGH
// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of the first look at a slab that a passed-through pool does not have.
#define SKIP_WHEN_PASSED_THROUGH() GTEST_SKIP() << "pools pass every block to the heap"
#else
#define SKIP_WHEN_PASSED_THROUGH() (void)0
#endif

// A pool record on the heap that is destroyed at the end of the test.
struct PoolHolder {
    // The defaults give an unlocked pool aligned to 16 bytes. Tests that need the mutex pass
    // kBlockPoolLocked in the flags.
    PoolHolder(uint64_t count, uint64_t size, uint32_t flags = 0, uint64_t alignment = 16) {
        pool.Init(count, size, flags, alignment);
    }
    // Runs even when a failed ASSERT leaves the test early, so a broken run does not leak its slab
    // into later tests.
    ~PoolHolder() { pool.Destroy(); }
    BlockPool pool;
};

uintptr_t Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

TEST(BlockPool, SlabStartsOnTheFirstMultipleOfTheAlignmentAboveTheRawSlab) {
    SKIP_WHEN_PASSED_THROUGH();
    struct Case {
        uint64_t count, size, alignment;
    };
    // The cases cover a count below one bitmap word, a wider alignment, a count that is no
    // multiple of 32, and a 4-byte block smaller than its alignment.
    for (Case c : {Case{8, 48, 16}, Case{640, 4128, 64}, Case{16348, 16, 16}, Case{1, 4, 16}}) {
        PoolHolder holder(c.count, c.size, 0, c.alignment);
        BlockPool& pool = holder.pool;
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size << " align " << c.alignment);
        EXPECT_EQ(Addr(pool.slabStart) % c.alignment, 0u);
        // Strictly above: a raw slab already on a multiple of 16 still starts its blocks 16 bytes
        // further on, which is why the next check allows a gap of one whole alignment.
        EXPECT_GT(Addr(pool.slabStart), Addr(pool.rawSlab));
        EXPECT_LE(Addr(pool.slabStart) - Addr(pool.rawSlab), c.alignment);
        // One bit per block, rounded up to 32-bit words: 8 blocks need 1 word, 640 need 20 and
        // 16348 need 511.
        EXPECT_EQ(pool.bitmapWordCount, (c.count + 31) / 32);
        // The returned list has room for the whole slab, so giving back each block once cannot
        // overrun it.
        EXPECT_EQ(pool.returnedCapacityEnd - pool.returnedBegin, static_cast<ptrdiff_t>(c.count));
        EXPECT_EQ(pool.used, 0u);
        EXPECT_EQ(pool.mutex, nullptr);
    }
    PoolHolder locked(4, 32, kBlockPoolInTable | kBlockPoolLocked);
    EXPECT_NE(locked.pool.mutex, nullptr);
}

TEST(BlockPool, HandsOutEverySlabBlockOnceThenHeapBlocks) {
    SKIP_WHEN_PASSED_THROUGH();
    // The counts sit around word edges: 32 fills one bitmap word exactly, 33 puts a single bit in
    // a second, and 16348 leaves 28 bits in use in the last of 511 words.
    for (uint64_t count : {1u, 8u, 32u, 33u, 2048u, 16348u}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        PoolHolder holder(count, 24);
        BlockPool& pool = holder.pool;
        std::vector<bool> seen(count, false);
        for (uint64_t i = 0; i < count; ++i) {
            BlockAllocation a = pool.Allocate();
            ASSERT_EQ(a.kind, 1) << "allocation " << i;
            // Must stop the test before the index is used on seen, which has exactly count
            // elements.
            ASSERT_LT(a.index, count) << "a block beyond the count";
            ASSERT_FALSE(seen[a.index]) << "block " << a.index << " handed out twice";
            seen[a.index] = true;
            // Blocks lie end to end with no gap or header, so block 3 of this pool begins 72 bytes
            // into the slab.
            ASSERT_EQ(a.address, pool.slabStart + a.index * 24);
        }
        EXPECT_EQ(pool.used, count);
        BlockAllocation heap = pool.Allocate();
        EXPECT_EQ(heap.kind, 2);
        // Heap blocks continue the numbering after the slab, so the first one out of a pool of 33
        // gets index 33.
        EXPECT_EQ(heap.index, count);
        EXPECT_FALSE(pool.SlabHolds(heap.address));
        EXPECT_TRUE(pool.overflow.Contains(heap.address));
        EXPECT_EQ(pool.overflowAllocations, 1u);
        pool.ReleaseAddress(heap.address);
        EXPECT_EQ(pool.overflow.Size(), 0u);
        EXPECT_EQ(pool.heapBlocksHeld.load(), 0u);
    }
}

TEST(BlockPool, TheLastReturnedBlockComesBackWithoutABitmapScan) {
    SKIP_WHEN_PASSED_THROUGH();
    PoolHolder holder(16348, 16);
    BlockPool& pool = holder.pool;
    std::vector<void*> blocks;
    for (int i = 0; i < 16348; ++i) blocks.push_back(pool.Allocate().address);
    // Kept for comparison: a scan that found the block would leave the cursor at word 0, where
    // block 5 has its bit, so an unchanged cursor shows that the returned list served the request.
    uint64_t cursor = pool.scanCursor;
    pool.ReleaseAddress(blocks[5]);
    EXPECT_EQ(pool.used, 16347u);
    EXPECT_EQ(pool.returnedEnd - pool.returnedBegin, 1);
    BlockAllocation again = pool.Allocate();
    EXPECT_EQ(again.kind, 1);
    EXPECT_EQ(again.address, blocks[5]);
    EXPECT_EQ(again.index, 5u);
    EXPECT_EQ(pool.scanCursor, cursor);
    EXPECT_EQ(pool.returnedEnd, pool.returnedBegin);
}

TEST(BlockPool, ScanResumesAtItsCursorAndWrapsToFreedWords) {
    SKIP_WHEN_PASSED_THROUGH();
    // 96 blocks make exactly three bitmap words, and taking them all leaves the cursor on the
    // last, word 2.
    PoolHolder holder(96, 8);
    BlockPool& pool = holder.pool;
    std::vector<void*> blocks;
    for (int i = 0; i < 96; ++i) blocks.push_back(pool.Allocate().address);
    EXPECT_EQ(pool.scanCursor, 2u);
    // Free a block in word 0 and drop it from the returned list by taking
    // another: the returned list is first, the scan must wrap to find word 0.
    pool.ReleaseAddress(blocks[3]);
    pool.ReleaseAddress(blocks[40]);
    EXPECT_EQ(pool.Allocate().address, blocks[3]);  // the first record of the list
    EXPECT_EQ(pool.Allocate().address, blocks[40]);
    pool.ReleaseAddress(blocks[7]);
    // Block 7 is now free in the bitmap alone. The scan starts at word 2, finds nothing there and
    // has to come round to word 0.
    pool.returnedEnd = pool.returnedBegin;  // as if the list had been full
    BlockAllocation found = pool.Allocate();
    EXPECT_EQ(found.index, 7u);
    // The cursor stays on the word that had the free bit, here 7 / 32 = 0.
    EXPECT_EQ(pool.scanCursor, 0u);
}

TEST(BlockPool, GivingABlockBackTwiceHandsItOutOnlyOnce) {
    SKIP_WHEN_PASSED_THROUGH();
    PoolHolder holder(4, 32);
    BlockPool& pool = holder.pool;
    void* a = pool.Allocate().address;
    void* b = pool.Allocate().address;
    pool.ReleaseAddress(a);
    // The second give-back finds the block already free and must neither lower used again nor add
    // a second record. With two records, c and d below would be the same block.
    pool.ReleaseAddress(a);
    EXPECT_EQ(pool.used, 1u);
    void* c = pool.Allocate().address;
    void* d = pool.Allocate().address;
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
}

TEST(BlockPool, AnAddressThePoolDidNotHandOutChangesNothing) {
    SKIP_WHEN_PASSED_THROUGH();
    PoolHolder holder(2, 64);
    PoolHolder other(2, 64);
    BlockPool& pool = holder.pool;
    pool.Allocate();
    pool.Allocate();
    void* heap = pool.Allocate().address;
    // A slab block of a twin pool with the same block size, so nothing but its address tells it
    // from one of this pool's own.
    void* stranger = other.pool.Allocate().address;
    void* plain = MemAlloc(64);
    pool.ReleaseAddress(stranger);
    pool.ReleaseAddress(plain);
    // used counts slab blocks alone. The third allocation, a heap block, shows up in overflow
    // instead.
    EXPECT_EQ(pool.used, 2u);
    EXPECT_EQ(pool.overflow.Size(), 1u);
    // False means the pool did not free the address, so the block is still the test's to free on
    // the next line.
    EXPECT_FALSE(pool.ReleaseHeapBlock(plain));
    MemFree(plain);
    // Given back by hand because Destroy does not free heap blocks that are still out.
    pool.ReleaseAddress(heap);
}

TEST(BlockPool, PeakCountsHeapBlocksAndIndicesFollowTheSlab) {
    SKIP_WHEN_PASSED_THROUGH();
    PoolHolder holder(3, 40);
    BlockPool& pool = holder.pool;
    std::vector<BlockAllocation> out;
    for (int i = 0; i < 6; ++i) out.push_back(pool.Allocate());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[3 + i].kind, 2);
        EXPECT_EQ(out[3 + i].index, 3u + i) << "heap block " << i;
    }
    EXPECT_EQ(pool.peak, 6u);
    EXPECT_EQ(pool.overflowAllocations, 3u);
    // Release gets the whole record with its kind and index, but with a null pool, as the pool is
    // already known from the call.
    for (BlockAllocation& a : out) pool.Release({a.kind, a.address, a.index, nullptr});
    EXPECT_EQ(pool.used, 0u);
    EXPECT_EQ(pool.overflow.Size(), 0u);
    // The peak is a high-water mark over slab and heap blocks together, 3 + 3 here, and does not
    // fall when they come back.
    EXPECT_EQ(pool.peak, 6u);
    pool.Allocate();
    EXPECT_EQ(pool.peak, 6u);
}

TEST(BlockPool, HeapBlocksComeFromTheAlignedOrThePlainPair) {
    SKIP_WHEN_PASSED_THROUGH();
    struct Case {
        const char* name;
        uint32_t flags;
        uint64_t alignment;
        bool plain;
    };
    // Two settings lead to the plain functions: the flag, whatever the alignment, or an alignment
    // of 0.
    for (Case c : {Case{"aligned", 0, 16, false}, Case{"flag 16", kBlockPoolUnalignedHeap, 16, true},
                   Case{"alignment 0", 0, 0, true}}) {
        auto watch = std::make_unique<test::AllocatorWatch>();
        {
            PoolHolder holder(1, 48, c.flags, c.alignment);
            // Uses up the one-block slab so that the next allocation has to go to the heap.
            holder.pool.Allocate();
            // Counted from here, after Init and the slab block, so the difference covers the one
            // heap allocation.
            int plainBefore = watch->plainAllocs.load();
            void* heap = holder.pool.Allocate().address;
            EXPECT_EQ(watch->plainAllocs.load() - plainBefore, c.plain ? 1 : 0) << c.name;
            int plainFreesBefore = watch->plainFrees.load();
            holder.pool.ReleaseAddress(heap);
            EXPECT_EQ(watch->FreesOf(heap), 1) << c.name;
            EXPECT_EQ(watch->plainFrees.load() - plainFreesBefore, c.plain ? 1 : 0) << c.name;
        }
    }
}

TEST(BlockPool, DestroyLeavesHeapBlocksStillOutToTheirHolders) {
    SKIP_WHEN_PASSED_THROUGH();
    auto watch = std::make_unique<test::AllocatorWatch>();
    BlockPool pool;
    // Set up without a PoolHolder because the test calls Destroy itself and then looks at what is
    // left.
    pool.Init(1, 32, 0, 16);
    pool.Allocate();
    auto* held = static_cast<uint8_t*>(pool.Allocate().address);
    // Saved first, since the record is cleared by Destroy and the address is needed to look up its
    // free.
    void* slab = pool.rawSlab;
    pool.Destroy();
    EXPECT_EQ(watch->FreesOf(slab), 1);
    EXPECT_EQ(watch->FreesOf(held), 0);
    EXPECT_EQ(pool.blockSize, 0u);
    held[31] = 7;  // still the holder's memory
    MemFree(held);
}

TEST(BlockPool, LockedPoolNeverHandsOneBlockToTwoThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    PoolHolder holder(64, 32, kBlockPoolInTable | kBlockPoolLocked);
    BlockPool& pool = holder.pool;
    // Lets the threads start their rounds together, so that they really compete for the mutex.
    std::barrier start(kThreads);
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::vector<uint64_t*> mine;
            for (int round = 0; round < kRounds; ++round) {
                // Hold up to 24 blocks each, so the slab runs out and heap
                // blocks mix in.
                if (mine.size() < 24 && (round % 3 != 2)) {
                    auto* block = static_cast<uint64_t*>(pool.LockedAllocate().address);
                    *block = (static_cast<uint64_t>(t) << 32) | static_cast<uint64_t>(round);
                    mine.push_back(block);
                } else if (!mine.empty()) {
                    uint64_t* block = mine.back();
                    mine.pop_back();
                    // The upper half of the block holds its writer's number. It must be read
                    // before the release, because another thread may own and overwrite the block
                    // right after.
                    if ((*block >> 32) != static_cast<uint64_t>(t)) clashes.fetch_add(1);
                    pool.ReleaseAddress(block);
                }
            }
            for (uint64_t* block : mine) {
                if ((*block >> 32) != static_cast<uint64_t>(t)) clashes.fetch_add(1);
                pool.ReleaseAddress(block);
            }
        });
    }
    // used and the overflow size are read without the lock below, which needs the threads to have
    // ended.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(pool.used, 0u);
    EXPECT_EQ(pool.overflow.Size(), 0u);
}

}  // namespace
}  // namespace kel
