// The worker's pool set. The tiers go after the 256-byte pool and the small
// pools, so a request up to 256 bytes still finds its small pool first and a
// larger one the smallest tier that holds it.
#include "asset/asset_worker_pools.h"

#include "core/memory/block_pool.h"
#include "core/memory/thread_block_pools.h"

namespace kel {

void CreateAssetWorkerBlockPools() {
    const BlockPoolTable* table = ThreadBlockPools();
    if (table != nullptr && table->poolCount.load(std::memory_order_relaxed) != 0) return;
    CreateStartUpBlockPools(BlockPoolSet::kAssetWorker);
    for (const AssetWorkerBlockTier& tier : kAssetWorkerBlockTiers) CreateThreadBlockPool(tier.size, tier.count);
}

}  // namespace kel
