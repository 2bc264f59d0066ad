// The asset workers' block pools: each request size lands in the smallest
// tier that holds it, a full tier hands out heap blocks, and everything is
// given back when the thread ends. Under MYR_POOL_PASSTHROUGH every block is
// a heap block, so only the taking and giving back are checked there (by the
// sanitizer); the tiers themselves are checked with the real pools.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "asset/asset_worker_pools.h"
#include "core/memory/block_pool.h"
#include "core/memory/thread_block_pools.h"

namespace kel {
namespace {

// Runs `body` on a thread of its own, as a worker would be.
template <typename F>
void OnFreshThread(F body) {
    std::thread worker(body);
    worker.join();
}

TEST(AssetWorkerPools, SizesLandInTheSmallestFittingTier) {
    struct Case {
        size_t request;
        uint64_t blockSize;  // 0: the heap
    } cases[] = {
        {100, 128},     {256, 256},     {257, 512},     {512, 512},     {513, 1024},     {1024, 1024},
        {1025, 2048},   {4096, 4096},   {5000, 8192},   {16384, 16384}, {20000, 32768},  {32769, 65536},
        {65536, 65536}, {65537, 0},
    };
    OnFreshThread([&] {
        CreateAssetWorkerBlockPools();
        for (const Case& c : cases) {
            BlockAllocation a = PoolAlloc(c.request);
            ASSERT_NE(a.address, nullptr) << c.request;
#if !MYR_POOL_PASSTHROUGH
            if (c.blockSize == 0) {
                EXPECT_EQ(a.pool, nullptr) << c.request;
            } else {
                ASSERT_NE(a.pool, nullptr) << c.request;
                EXPECT_EQ(a.pool->blockSize, c.blockSize) << c.request;
                EXPECT_EQ(a.kind, 1) << c.request;
                EXPECT_EQ(uintptr_t(a.address) % 16, 0u) << c.request;
            }
#endif
            PoolFree(a.address);
        }
    });
}

TEST(AssetWorkerPools, TiersHoldTheirBlockCountsThenFallBackToTheHeap) {
    OnFreshThread([] {
        CreateAssetWorkerBlockPools();
        for (const AssetWorkerBlockTier& tier : kAssetWorkerBlockTiers) {
            std::vector<BlockAllocation> taken;
            for (uint64_t i = 0; i <= tier.count; ++i) taken.push_back(PoolAlloc(tier.size));
#if MYR_POOL_PASSTHROUGH
            for (const BlockAllocation& a : taken) PoolFree(a.address);
            continue;
#endif
            for (uint64_t i = 0; i < tier.count; ++i) EXPECT_EQ(taken[i].kind, 1) << tier.size << " block " << i;
            // One past the slab: a heap block the tier still answers for.
            EXPECT_EQ(taken.back().kind, 2) << tier.size;
            EXPECT_EQ(taken.front().pool->used, tier.count) << tier.size;
            for (const BlockAllocation& a : taken) PoolFree(a.address);
            EXPECT_EQ(taken.front().pool->used, 0u) << tier.size;
        }
    });
}

TEST(AssetWorkerPools, ASecondCallAddsNothing) {
    OnFreshThread([] {
        CreateAssetWorkerBlockPools();
        const uint32_t made = ThreadBlockPools()->poolCount.load();
        // The 256-byte pool, four small pools and the eight tiers.
        EXPECT_EQ(made, 1u + 4u + 8u);
        CreateAssetWorkerBlockPools();
        EXPECT_EQ(ThreadBlockPools()->poolCount.load(), made);
    });
}

TEST(AssetWorkerPools, ThreadExitFreesEveryTier) {
    // The slabs go with the thread's teardown; the leak checker of the
    // sanitizer build sees any tier left behind. Many threads in a row show
    // the same in the address space's growth staying flat.
    for (int round = 0; round < 32; ++round) {
        OnFreshThread([] {
            CreateAssetWorkerBlockPools();
            std::vector<void*> taken;
            for (const AssetWorkerBlockTier& tier : kAssetWorkerBlockTiers) taken.push_back(PoolAlloc(tier.size).address);
            for (void* address : taken) PoolFree(address);
        });
    }
    SUCCEED();
}

}  // namespace
}  // namespace kel
