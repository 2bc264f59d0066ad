// Pool tables: which pool serves a request, where PoolFree sends an address,
// and blocks that cross threads, including ones whose owning thread has ended.
// Tables are built on fresh threads, whose tables start empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/allocator_watch.h"
#include "core/memory/block_pool.h"
#include "core/memory/main_thread_id.h"
#include "core/memory/slab_directory.h"
#include "core/memory/thread_block_pools.h"
#include "memory_test_support.h"

namespace kel {
namespace {

#if MYR_POOL_PASSTHROUGH
// For tests that run in both builds and change a few expectations, where the macro below would
// skip the whole test.
constexpr bool kPassedThrough = true;
// Has to stand in the test body, outside the lambda given to RunOnFreshThread: GTEST_SKIP returns
// from the nearest function, which there would be the lambda alone.
#define SKIP_WHEN_PASSED_THROUGH() GTEST_SKIP() << "pools pass every block to the heap"
#else
constexpr bool kPassedThrough = false;
#define SKIP_WHEN_PASSED_THROUGH() (void)0
#endif

using test::RunOnFreshThread;

// A null pool means that no pool took the request. A heap block from a pool whose slab ran out
// still names that pool, so this returns the pool's block size and kind has to tell the two apart.
uint64_t BlockSizeOf(const BlockAllocation& a) {
    return a.pool == nullptr ? 0 : a.pool->blockSize;
}

// The main thread's pools and the shared pools, made once for the process as
// the first start-up step makes them.
void EnsureMainThreadPools() {
    // A local static is initialised once, by the first caller, so the tests that need these pools
    // can run in any order or alone.
    static bool made = [] {
        CreateStartUpBlockPools(BlockPoolSet::kMainThread);
        return true;
    }();
    (void)made;
}

TEST(PoolTable, RequestsGoToTheSmallestFittingPoolOfTheMainSet) {
    SKIP_WHEN_PASSED_THROUGH();
    RunOnFreshThread([] {
        CreateStartUpBlockPools(BlockPoolSet::kMainThread);
        struct Case {
            size_t request;
            uint64_t blockSize;  // 0: the heap
        };
        // Pairs on both sides of a size edge: 4 bytes fit the 4-byte pool and 5 go to 8; 192 would
        // hold 190 but not 193, which goes to 256. One byte past the largest pool, 131073, is
        // served by the heap.
        const Case cases[] = {{0, 4},         {1, 4},           {4, 4},      {5, 8},
                              {17, 32},       {190, 192},       {193, 256},  {200, 256},
                              {256, 256},     {257, 512},       {300, 512},  {665, 768},
                              {16384, 16384}, {131072, 131072}, {131073, 0}, {200000, 0}};
        for (const Case& c : cases) {
            BlockAllocation a = PoolAlloc(c.request);
            ASSERT_NE(a.address, nullptr);
            EXPECT_EQ(BlockSizeOf(a), c.blockSize) << "request of " << c.request << " bytes";
            EXPECT_EQ(a.kind, c.blockSize == 0 ? 2 : 1) << "request of " << c.request << " bytes";
            // Given back in each round, so a pool with few blocks does not run out and turn a
            // later row's kind into 2.
            PoolFree(a.address);
        }
    });
}

TEST(PoolTable, AThreadWithOnlyThe256PoolSendsLargerRequestsToTheHeap) {
    SKIP_WHEN_PASSED_THROUGH();
    RunOnFreshThread([] {
        CreateStartUpBlockPools(BlockPoolSet::kNamedWorker);
        // Without smaller pools even a request of 0 bytes takes a whole 256-byte block.
        for (size_t request = 0; request <= 256; ++request) {
            BlockAllocation a = PoolAlloc(request);
            ASSERT_EQ(BlockSizeOf(a), 256u) << "request of " << request << " bytes";
            PoolFree(a.address);
        }
        BlockAllocation large = PoolAlloc(257);
        EXPECT_EQ(large.kind, 2);
        // No pool fits 257 bytes, so the record names none, unlike a heap block taken because a
        // fitting pool was full.
        EXPECT_EQ(large.pool, nullptr);
        PoolFree(large.address);
    });
}

TEST(PoolTable, PoolsMadeInAnyOrderStillServeTheSmallestFit) {
    SKIP_WHEN_PASSED_THROUGH();
    RunOnFreshThread([] {
        // No 256-byte pool first: sizes no pool fits must not land in pool 0.
        CreateThreadBlockPool(64, 8);
        // The table order is now 64, 16, 32. A request of 17 bytes would also fit pool 0, but has
        // to get the 32-byte pool made last.
        CreateThreadBlockPool(16, 8);
        CreateThreadBlockPool(32, 8);
        struct Case {
            size_t request;
            uint64_t blockSize;
        };
        for (Case c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{33, 64}, Case{64, 64}, Case{65, 0}}) {
            BlockAllocation a = PoolAlloc(c.request);
            EXPECT_EQ(BlockSizeOf(a), c.blockSize) << "request of " << c.request << " bytes";
            PoolFree(a.address);
        }
    });
}

TEST(PoolTable, RequestsPast256BytesFindTheFirstOfTheSmallestFittingPools) {
    SKIP_WHEN_PASSED_THROUGH();
    RunOnFreshThread([] {
        // Comes first, so the 256-byte pool has index 0, which the first row of the cases relies
        // on.
        CreateBlockPools256(4, 0);
        int32_t large = CreateThreadBlockPool(1024, 4);
        int32_t first512 = CreateThreadBlockPool(512, 4);
        int32_t second512 = CreateThreadBlockPool(512, 4);
        int32_t small = CreateThreadBlockPool(320, 4);
        int32_t huge = CreateThreadBlockPool(3000, 4);
        ASSERT_GT(second512, first512);
        struct Case {
            size_t request;
            int32_t pool;  // -1: the heap
        };
        // A request of 257 goes to the 320-byte pool although three larger pools have lower
        // indices. From 321 on two pools of 512 fit equally well, and the one made first wins.
        const Case cases[] = {{256, 0},       {257, small},    {320, small}, {321, first512},
                              {512, first512}, {513, large},    {1024, large}, {1025, huge},
                              {3000, huge},    {3001, -1}};
        BlockPoolTable* table = ThreadBlockPools();
        for (const Case& c : cases) {
            BlockAllocation a = PoolAlloc(c.request);
            // Compared by address, since the block size could not tell the two 512-byte pools
            // apart.
            BlockPool* expected = c.pool < 0 ? nullptr : &table->entries[c.pool].pool;
            EXPECT_EQ(a.pool, expected) << "request of " << c.request << " bytes";
            PoolFree(a.address);
        }
    });
}

TEST(PoolTable, AFullTableRefusesAnotherPoolAndStaysAsItWas) {
    RunOnFreshThread([] {
        CreateBlockPools256(1, 0);
        // The 256-byte pool holds index 0, so pool i gets index i and blocks of 300 + i bytes
        // until the table is full.
        for (uint64_t i = 1; i < BlockPoolTable::kMaxPools; ++i)
            ASSERT_EQ(CreateThreadBlockPool(300 + i, 1), static_cast<int32_t>(i));
        EXPECT_EQ(CreateThreadBlockPool(16256, 4), -1);
        BlockPoolTable* table = ThreadBlockPools();
        EXPECT_EQ(table->poolCount.load(), BlockPoolTable::kMaxPools);
        // The last slot still has its own size, 300 + 255, so the refused pool did not overwrite
        // it.
        EXPECT_EQ(table->entries[255].pool.blockSize, 555u);
    });
}

TEST(PoolTable, MakingThe256PoolTwiceKeepsTheFirst) {
    RunOnFreshThread([] {
        uint32_t sharedBefore = SharedBlockPools().poolCount.load();
        CreateBlockPools256(16, 8);
        BlockPoolTable* table = ThreadBlockPools();
        ASSERT_NE(table, nullptr);
        // Kept out across the second call: a pool that was built anew would have forgotten it, and
        // used would read 0.
        void* block = PoolAlloc(100).address;
        CreateBlockPools256(64, 8);
        EXPECT_EQ(table->poolCount.load(), 1u);
        EXPECT_EQ(table->entries[0].pool.blockSize, 256u);
        // A passed-through pool serves from the heap, so the slab counters are checked just when
        // pools are in use.
        if (!kPassedThrough) {
            EXPECT_EQ(table->entries[0].pool.blockCount, 16u);
            EXPECT_EQ(table->entries[0].pool.used, 1u);
        }
        // Only the main thread makes shared pools.
        EXPECT_EQ(SharedBlockPools().poolCount.load(), sharedBefore);
        PoolFree(block);
    });
}

TEST(PoolTable, PoolFreeSendsEachAddressWhereItCameFrom) {
    SKIP_WHEN_PASSED_THROUGH();
    RunOnFreshThread([] {
        CreateBlockPools256(2, 0);
        BlockPool& pool = ThreadBlockPools()->entries[0].pool;
        auto watch = std::make_unique<test::AllocatorWatch>();
        // From here a heap free of any address inside the slab is counted. The zero at the end
        // shows that PoolFree returned slab blocks to the pool and did not pass them to free.
        watch->Guard(pool.slabStart, pool.SlabEnd());
        void* first = PoolAlloc(10).address;
        void* second = PoolAlloc(10).address;
        // The pool has two blocks, so this third one comes from the heap but stays listed in the
        // pool's overflow, where PoolFree has to find it.
        void* heap = PoolAlloc(10).address;  // the slab is used up
        void* plain = MemAlloc(10);
        EXPECT_EQ(pool.used, 2u);
        EXPECT_TRUE(pool.overflow.Contains(heap));

        PoolFree(second);
        EXPECT_EQ(pool.used, 1u);
        PoolFree(heap);
        EXPECT_EQ(pool.overflow.Size(), 0u);
        EXPECT_EQ(watch->FreesOf(heap), 1);
        // Neither in a slab nor listed as overflow, so it is passed on to the heap's free.
        PoolFree(plain);
        EXPECT_EQ(watch->FreesOf(plain), 1);
        PoolFree(nullptr);
        PoolFree(first);
        EXPECT_EQ(pool.used, 0u);
        EXPECT_EQ(watch->guardedFrees.load(), 0);
    });
}

TEST(PoolTable, NeighbouringSlabsEachGetTheirOwnBlocksBack) {
    SKIP_WHEN_PASSED_THROUGH();
    RunOnFreshThread([] {
        // Small slabs lie close together, several to a 64 KiB chunk.
        CreateBlockPools256(4, 0);
        // These become pools 1 to 5 in this order, after the 256-byte pool at index 0.
        for (uint64_t size : {8, 16, 32, 64, 128}) CreateThreadBlockPool(size, 4);
        BlockPoolTable* table = ThreadBlockPools();
        std::vector<void*> blocks;
        for (int round = 0; round < 4; ++round)
            for (size_t request : {8, 16, 32, 64, 128, 256}) blocks.push_back(PoolAlloc(request).address);
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(table->entries[i].pool.used, 4u) << "pool " << i;
        // Give back across pools in turn, so each chunk's last answer is wrong
        // for the next address.
        for (size_t i = 0; i < blocks.size(); ++i) {
            PoolFree(blocks[i]);
            // Blocks were taken in the order 8, 16, 32, 64, 128, 256, so block 0 belongs to pool
            // 1, block 4 to pool 5 and block 5 to pool 0.
            uint32_t pool = static_cast<uint32_t>((i + 1) % 6);  // 256 is pool 0
            // Each run of six gives one block back to each pool: 3 are left during the first six,
            // 2 during the next, and 0 in the last.
            EXPECT_EQ(table->entries[pool].pool.used, 3u - i / 6) << "after give-back " << i;
        }
    });
}

TEST(PoolTable, FindOwningBlockPoolAsksSlabsThenHeapBlocks) {
    SKIP_WHEN_PASSED_THROUGH();
    // A table of the test's own, attached to no thread, so it is filled, searched and destroyed
    // through the functions that take a table.
    BlockPoolTable table;
    EXPECT_EQ(FindOwningBlockPool(table, 0, &table), nullptr) << "an empty table owns nothing";
    AddTablePool(table, 32, 1, true);
    AddTablePool(table, 64, 1, true);
    void* slabBlock = TableAlloc(table, 50).address;
    // The 64-byte pool has a single block, already taken, so this one is a heap block that the
    // pool lists as its own.
    void* heapBlock = TableAlloc(table, 50).address;
    void* plain = MemAlloc(50);
    uint32_t count = table.poolCount.load();
    // The slab block is found by its address range and the heap block through the pool's overflow;
    // both lead to the entry of the 64-byte pool.
    EXPECT_EQ(FindOwningBlockPool(table, count, slabBlock), &table.entries[1]);
    EXPECT_EQ(FindOwningBlockPool(table, count, heapBlock), &table.entries[1]);
    EXPECT_EQ(FindOwningBlockPool(table, count, plain), nullptr);
    EXPECT_EQ(table.entries[1].lockFlag, 4u);
    // Both blocks go back before the table is destroyed, so that no pool is taken down with a
    // block still out.
    table.entries[1].pool.ReleaseAddress(slabBlock);
    table.entries[1].pool.ReleaseAddress(heapBlock);
    MemFree(plain);
    DestroyBlockPoolTable(table);
    EXPECT_TRUE(table.closed.load());
    BlockAllocation late = TableAlloc(table, 50);
    EXPECT_EQ(late.pool, nullptr) << "a closed table serves from the heap";
    // No pool owns a block that a closed table served, so it is freed as an ordinary heap block.
    MemFree(late.address);
}

// Blocks made on one thread and given back on another: the owner gets them
// back (it allocates them again from its slab) and none reaches free().
TEST(PoolTable, ABlockFreedOnAnotherThreadGoesBackToItsOwner) {
    SKIP_WHEN_PASSED_THROUGH();
    constexpr int kBlocks = 8;
    std::vector<void*> handed(kBlocks);
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;  // 1: blocks handed over, 2: blocks freed, 3: owner done
    auto watch = std::make_unique<test::AllocatorWatch>();
    // The owner has to stay alive while the main thread frees its blocks, which is why it waits
    // for stage 2 and does not simply end.
    std::thread owner([&] {
        CreateBlockPools256(kBlocks, 0);
        BlockPool& pool = ThreadBlockPools()->entries[0].pool;
        // Blocks freed by the other thread must not reach the heap; any free inside this range is
        // counted and checked after the join.
        watch->Guard(pool.slabStart, pool.SlabEnd());
        for (void*& block : handed) block = PoolAlloc(100).address;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stage = 1;
        }
        changed.notify_all();
        // Held until the lambda ends, so the write of stage 3 is covered as well.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage == 2; });
        // The other thread has freed all 8 by now, yet the owner's count is unchanged: its pool is
        // not touched from outside, and the returned blocks are taken in on a later allocation.
        EXPECT_EQ(pool.used, static_cast<uint64_t>(kBlocks))
            << "hand-backs wait until the owner needs a block";
        std::vector<void*> again;
        // The slab is used up at this point, so a kind of 1 means that the handed-back blocks were
        // collected before the heap was tried.
        for (int i = 0; i < kBlocks; ++i) {
            BlockAllocation a = PoolAlloc(100);
            EXPECT_EQ(a.kind, 1) << "allocation " << i << " should reuse a handed-back slab block";
            again.push_back(a.address);
        }
        // The same 8 addresses in any order; the order in which hand-backs are taken up is not
        // part of the rule.
        EXPECT_TRUE(std::is_permutation(again.begin(), again.end(), handed.begin()));
        for (void* block : again) PoolFree(block);
        EXPECT_EQ(pool.used, 0u);
        stage = 3;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage == 1; });
        for (void* block : handed) PoolFree(block);
        stage = 2;
    }
    changed.notify_all();
    owner.join();
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(watch->guardedFrees.load(), 0);
}

TEST(PoolTable, BlocksOutliveTheThreadWhosePoolMadeThem) {
    SKIP_WHEN_PASSED_THROUGH();
    // Pools made by other tests or by the main thread may be registered already, so the checks
    // below use differences from these counts.
    uint64_t registeredBefore = SlabDirectory::RegisteredCount();
    uint64_t orphansBefore = SlabDirectory::OrphanedCount();
    std::vector<char*> blocks;
    RunOnFreshThread([&] {
        CreateStartUpBlockPools(BlockPoolSet::kKeyValueStore);
        // Each size falls to a different pool, so five pools are left with one block out when the
        // thread ends. Each block is filled with its own letter, from a to e.
        for (size_t size : {3, 16, 100, 200, 4000}) {
            auto* block = static_cast<char*>(PoolAlloc(size).address);
            std::memset(block, 'a' + static_cast<int>(blocks.size()), size);
            blocks.push_back(block);
        }
        // Given back at once, so this adds no block that would keep a pool alive after the thread.
        PoolFree(PoolAlloc(50).address);
    });
    // Five pools still have a block out; the others went with the thread.
    EXPECT_EQ(SlabDirectory::OrphanedCount() - orphansBefore, 5u);
    EXPECT_EQ(SlabDirectory::RegisteredCount() - registeredBefore, 5u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Index 2 is the last byte of the smallest block, which has 3 bytes, so it can be read in
        // all five.
        EXPECT_EQ(blocks[i][2], static_cast<char>('a' + i))
            << "block " << i << " changed after its thread ended";
        // Freeing the one block an orphaned pool still waits for lets that pool go, so both counts
        // return to where they started.
        PoolFree(blocks[i]);
    }
    EXPECT_EQ(SlabDirectory::OrphanedCount(), orphansBefore);
    EXPECT_EQ(SlabDirectory::RegisteredCount(), registeredBefore);
}

// Eight threads with their own pools pass half of what they make to the next
// thread, which frees it. Every block keeps its writer's mark until it is
// freed, and when all threads have ended no pool is left waiting for a block.
TEST(PoolTable, ThreadsTradingBlocksLoseAndShareNothing) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    uint64_t orphansBefore = SlabDirectory::OrphanedCount();
    uint64_t registeredBefore = SlabDirectory::RegisteredCount();
    struct Inbox {
        std::mutex mutex;
        std::vector<uint32_t*> blocks;
    };
    // Sized once and never resized, because a mutex cannot be moved.
    std::vector<Inbox> inboxes(kThreads);
    std::atomic<int> damaged{0};
    // Used twice: for a common start, and to make each thread wait before it empties its inbox for
    // the last time.
    std::barrier sync(kThreads);
    // Word 0 is the writer's mark, word 1 the length in words, and the rest repeat the mark. A
    // block shared by two owners would show a foreign mark in one of those words.
    auto check = [&](uint32_t* block) {
        size_t words = block[1];
        for (size_t w = 2; w < words; ++w)
            if (block[w] != block[0]) {
                damaged.fetch_add(1);
                break;
            }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CreateStartUpBlockPools(BlockPoolSet::kDiskCache);
            CreateThreadBlockPool(300, 64);
            sync.arrive_and_wait();
            std::vector<uint32_t*> kept;
            uint32_t seed = 2654435761u * static_cast<uint32_t>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                seed = seed * 1664525u + 1013904223u;
                // Gives 8 to 300 bytes: at least the two header words, and at most the block size
                // of the extra pool made above.
                size_t bytes = 8 + (seed >> 8) % 293;
                auto* block = static_cast<uint32_t*>(PoolAlloc(bytes).address);
                size_t words = bytes / 4;
                // Unique across the run: thread 2 in round 5 writes 2 * 3000 + 5 = 6005, and no
                // other pair gives that number.
                block[0] = static_cast<uint32_t>(t * kRounds + round);
                block[1] = static_cast<uint32_t>(words);
                for (size_t w = 2; w < words; ++w) block[w] = block[0];
                if (seed & 0x100) {
                    Inbox& next = inboxes[(t + 1) % kThreads];
                    std::lock_guard<std::mutex> lock(next.mutex);
                    next.blocks.push_back(block);
                } else {
                    kept.push_back(block);
                }
                // Up to 40 blocks are held and the oldest goes first, so a block lives through
                // many later allocations before it is checked.
                if (kept.size() > 40) {
                    check(kept.front());
                    PoolFree(kept.front());
                    kept.erase(kept.begin());
                }
                if (round % 50 == 0) {
                    std::vector<uint32_t*> arrived;
                    {
                        std::lock_guard<std::mutex> lock(inboxes[t].mutex);
                        // The swap takes the whole list out under the lock, so the checks and
                        // frees run without holding up the thread that fills this inbox.
                        arrived.swap(inboxes[t].blocks);
                    }
                    for (uint32_t* b : arrived) {
                        check(b);
                        PoolFree(b);
                    }
                }
            }
            for (uint32_t* b : kept) {
                check(b);
                PoolFree(b);
            }
            // Everyone is done making blocks before the last inbox is emptied.
            sync.arrive_and_wait();
            // No thread adds to an inbox after the barrier, so this pass finds the rest. The
            // blocks come from the previous thread, which may have ended already, so some of these
            // frees go to pools without an owner.
            std::lock_guard<std::mutex> lock(inboxes[t].mutex);
            for (uint32_t* b : inboxes[t].blocks) {
                check(b);
                PoolFree(b);
            }
            inboxes[t].blocks.clear();
        });
    }
    // Thread ends are part of the test: the counts below are right only once each thread has given
    // up its pools.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(SlabDirectory::OrphanedCount(), orphansBefore) << "a pool is still waiting for a block";
    EXPECT_EQ(SlabDirectory::RegisteredCount(), registeredBefore);
}

TEST(PoolTable, SharedBlocksGoBackFromAnyThread) {
    EnsureMainThreadPools();
    ASSERT_TRUE(IsMainThread());
    BlockPoolTable& shared = SharedBlockPools();
    // Makes sure that the shared set is complete before entry 0 is used as the 256-byte pool.
    ASSERT_EQ(shared.poolCount.load(), 11u);
    BlockPool& pool256 = shared.entries[0].pool;
    // The shared pools live as long as the process, so the count is compared with its value here
    // and not with 0.
    uint64_t usedBefore = pool256.used;
    // More than the 16 slab blocks: heap blocks join in.
    constexpr int kBlocks = 40;
    std::vector<void*> blocks(kBlocks);
    RunOnFreshThread([&] {
        for (void*& block : blocks) {
            BlockAllocation a = SharedPoolAlloc(200);
            // The heap blocks that follow the first 16 name the shared pool too, which is how they
            // find their way back to its overflow list.
            EXPECT_EQ(a.pool, kPassedThrough ? nullptr : &pool256);
            block = a.address;
        }
    });
    std::vector<std::thread> freers;
    for (int t = 0; t < 4; ++t)
        freers.emplace_back([&, t] {
            // Each thread takes every fourth block: thread 1 frees 1, 5, 9 and so on up to 37. No
            // block is freed twice, and slab and heap blocks come back from several threads at
            // once.
            for (int i = t; i < kBlocks; i += 4) PoolFree(blocks[i]);
        });
    for (std::thread& thread : freers) thread.join();
    EXPECT_EQ(pool256.used, usedBefore);
    EXPECT_EQ(pool256.overflow.Size(), 0u);
    EXPECT_EQ(pool256.heapBlocksHeld.load(), 0u);
}

// A free of an address no pool owns must not wait on any shared pool's mutex:
// here another thread holds all of them while the free runs.
TEST(PoolTable, FreeingAHeapBlockTakesNoSharedPoolLock) {
    EnsureMainThreadPools();
    BlockPoolTable& shared = SharedBlockPools();
    uint32_t count = shared.poolCount.load();
    std::mutex mutex;
    std::condition_variable changed;
    bool locksHeld = false, freed = false, release = false;
    bool freedWhileLocked = false;
    std::thread holder([&] {
        std::vector<std::unique_lock<std::mutex>> locks;
        // A pool without a mutex has nothing to hold, so it is passed over. The locks are released
        // when this vector goes out of scope at the end of the lambda.
        for (uint32_t i = 0; i < count; ++i)
            if (shared.entries[i].pool.mutex != nullptr) locks.emplace_back(*shared.entries[i].pool.mutex);
        std::unique_lock<std::mutex> lock(mutex);
        locksHeld = true;
        changed.notify_all();
        // Keeps all the pool mutexes until the main thread has its answer.
        changed.wait(lock, [&] { return release; });
    });
    std::thread freer([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The free must not start before the pool mutexes are taken, or it would prove
            // nothing.
            changed.wait(lock, [&] { return locksHeld; });
        }
        // A plain heap block, freed on a thread that has made no pools.
        PoolFree(MemAlloc(48));
        std::lock_guard<std::mutex> lock(mutex);
        freed = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Generous: only a broken free ever waits this long.
        freedWhileLocked = changed.wait_for(lock, std::chrono::seconds(30), [&] { return freed; });
        // Set whether or not the free came through in time. If it is stuck, this lets the holder
        // drop the mutexes, so both joins finish and the test fails instead of hanging.
        release = true;
        changed.notify_all();
    }
    holder.join();
    freer.join();
    EXPECT_TRUE(freedWhileLocked) << "PoolFree waited for a shared pool's mutex";
}

// The counterpart of the skipped tests: it runs just in the build where they do not.
TEST(PoolTable, PassedThroughPoolsServeEveryBlockFromTheHeap) {
    if (!kPassedThrough) GTEST_SKIP() << "pools are in use in this build";
    RunOnFreshThread([] {
        CreateStartUpBlockPools(BlockPoolSet::kAssetWorker);
        BlockAllocation a = PoolAlloc(20);
        EXPECT_EQ(a.kind, 2);
        EXPECT_EQ(a.pool, nullptr);
        PoolFree(a.address);
        // The pool still has its place in the table, but no slab was allocated for it.
        EXPECT_EQ(ThreadBlockPools()->entries[0].pool.rawSlab, nullptr);
    });
}

}  // namespace
}  // namespace kel
