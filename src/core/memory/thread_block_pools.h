// The block pools each thread makes for itself: the 256-byte pool every thread
// makes first, the pool sets of the threads that start with more, and the
// per-thread pool of 4128-byte blocks the definition factories take records
// from.
#pragma once

#include <cstdint>

#include "core/memory/block_pool.h"

namespace kel {

// Makes the calling thread's 256-byte pool of `threadBlocks` blocks and, on
// the main thread, the shared 256-byte pool of `sharedBlocks` blocks. Made
// once per thread before its other pools; a table that already has pools is
// left as it is.
void CreateBlockPools256(uint64_t threadBlocks, uint64_t sharedBlocks);

// The pools a kind of thread starts with, made in ascending order of size
// after the 256-byte pool; nothing when the thread already has pools.
enum class BlockPoolSet {
    kMainThread,     // also the shared pools
    kAssetWorker,    // "AssetWorker-%d"
    kDiskCache,      // "SQLCache-%d"
    kKeyValueStore,  // "FileSystemSQL-%d"
    kNamedWorker,
};
void CreateStartUpBlockPools(BlockPoolSet set);

// The calling thread's pool of 640 blocks of 4128 bytes, made on first use;
// used directly, on the calling thread only (PoolFree from any thread also
// finds it).
BlockPool* GetCurrentThreadPoolRecord();

// Record tables behind GetCurrentThreadPoolRecord: 256 static records on the
// main thread, 32 in each other thread's own table.
struct BlockPoolRecords {
    BlockPool* records;
    uint32_t capacity;
    uint32_t count;
};
// Sets up the calling (non-main) thread's records and registers their
// teardown for the thread's exit; null once that teardown has run.
BlockPoolRecords* InitThreadPoolRecords();
void DestroyThreadPoolRecords(BlockPoolRecords& table);
void DestroyStaticPoolRecords();

}  // namespace kel
