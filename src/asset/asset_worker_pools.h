// The block pools an "AssetWorker-%d" thread makes before its loop: the small
// sizes every worker shares with the start-up sets, then the tiers of 512
// bytes to 64 KiB the decode jobs' larger arrays come from. All are the
// thread's own; its exit frees them.
#pragma once

#include <cstdint>

namespace kel {

// One tier: block size in bytes and how many blocks the slab holds.
struct AssetWorkerBlockTier {
    uint64_t size;
    uint64_t count;
};

// Ascending; a request larger than the last tier goes to the heap.
inline constexpr AssetWorkerBlockTier kAssetWorkerBlockTiers[] = {
    {512, 8}, {1024, 8}, {2048, 8}, {4096, 4}, {8192, 4}, {16384, 4}, {32768, 2}, {65536, 1},
};

// Makes the calling worker's pools, the small ones first and the tiers after
// them in ascending order. Once per thread: a thread that already has pools
// keeps them as they are.
void CreateAssetWorkerBlockPools();

}  // namespace kel
