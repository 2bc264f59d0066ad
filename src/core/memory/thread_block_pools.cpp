// Per-thread block pool set-up and the per-thread 4128-byte pool records. The
// main thread's records are static and last until program exit; every other
// thread's are made on first use and destroyed at its exit.
#include "core/memory/thread_block_pools.h"

#include "core/memory/main_thread_id.h"
#include "core/memory/slab_directory.h"

namespace kel {

namespace {

// This size is also the key of the search in GetCurrentThreadPoolRecord: the record whose
// blockSize equals it is the thread's pool. With 640 blocks the pool holds 640 * 4128 = 2641920
// bytes of blocks.
constexpr uint64_t kRecordBlockSize = 4128;
constexpr uint64_t kRecordBlockCount = 640;
constexpr uint64_t kRecordAlignment = 64;
constexpr uint32_t kStaticRecordCount = 256;
constexpr uint32_t kThreadRecordCount = 32;

constinit BlockPool gStaticRecordPools[kStaticRecordCount];
constinit BlockPoolRecords gStaticRecords{gStaticRecordPools, kStaticRecordCount, 0};

struct StaticRecordsTeardown {
    ~StaticRecordsTeardown() { DestroyStaticPoolRecords(); }
};
// The priority puts this object ahead of those with the default priority, so its destructor runs
// after theirs and static destructors can still reach the main thread's records.
__attribute__((init_priority(103))) StaticRecordsTeardown gStaticRecordsTeardown;

thread_local BlockPoolRecords* tThreadRecords = nullptr;
thread_local bool tThreadRecordsClosed = false;
// The record GetCurrentThreadPoolRecord found last, so later calls skip the
// main-thread test (a system call).
thread_local BlockPool* tRecordPool = nullptr;

// Plain thread-local pointers have no destructor, so this object frees the table they refer to.
// The pointers are cleared and the closed flag set before anything is destroyed: a later lookup on
// this thread then gets null, not a dying pool or a new table that nothing would free.
struct ThreadRecordsTeardown {
    bool armed = false;
    ~ThreadRecordsTeardown() {
        BlockPoolRecords* table = tThreadRecords;
        if (!armed || table == nullptr) return;
        tThreadRecords = nullptr;
        tThreadRecordsClosed = true;
        tRecordPool = nullptr;
        DestroyThreadPoolRecords(*table);
        delete[] table->records;
        delete table;
    }
};
thread_local ThreadRecordsTeardown tThreadRecordsTeardown;

struct PoolSize {
    uint64_t size;
    uint64_t count;
};

// None of the sets lists 256, because CreateBlockPools256 has already made that pool as entry 0.
constexpr PoolSize kMainThreadPools[] = {
    {4, 2048},   {8, 2048},   {16, 16348},  {32, 16348}, {48, 16348}, {64, 2048},    {96, 16348},
    {128, 8192}, {192, 768},  {512, 2048},  {664, 8192}, {768, 256},  {1024, 16348}, {2048, 768},
    {4096, 512}, {8192, 256}, {16384, 256}, {32768, 8},  {65536, 4},  {131072, 2},
};
constexpr PoolSize kMainSharedPools[] = {
    {8, 128},   {48, 128},  {96, 32},  {512, 32},  {1024, 32},
    {2048, 32}, {4096, 16}, {8192, 8}, {16384, 4}, {131072, 4},
};
constexpr PoolSize kAssetWorkerPools[] = {{24, 64}, {32, 8192}, {64, 32768}, {128, 8192}};
constexpr PoolSize kDiskCachePools[] = {{4, 256},  {8, 1024}, {16, 512}, {32, 512},
                                        {48, 256}, {64, 128}, {96, 256}, {128, 512}};
constexpr PoolSize kKeyValueStorePools[] = {{4, 16},  {8, 32},   {16, 32}, {32, 32},  {48, 8},   {64, 8},
                                            {96, 24}, {128, 64}, {512, 8}, {1024, 8}, {2048, 2}, {4096, 2}};

template <size_t N>
void CreateThreadPools(const PoolSize (&pools)[N]) {
    for (const PoolSize& pool : pools) CreateThreadBlockPool(pool.size, pool.count);
}

BlockPoolRecords* CurrentRecords() {
    return IsMainThread() ? &gStaticRecords : InitThreadPoolRecords();
}

}  // namespace

void CreateBlockPools256(uint64_t threadBlocks, uint64_t sharedBlocks) {
    BlockPoolTable* table = InitThreadBlockPools();
    // Entry 0 must be the 256-byte pool: a second call would replace a pool
    // whose blocks are out.
    if (table != nullptr && table->poolCount.load(std::memory_order_relaxed) == 0)
        AddTablePool(*table, 256, threadBlocks, false);
    // Other threads stop here, so their sharedBlocks is ignored; the worker sets pass 0.
    if (!IsMainThread()) return;
    BlockPoolTable& shared = SharedBlockPools();
    if (shared.poolCount.load(std::memory_order_relaxed) == 0) AddTablePool(shared, 256, sharedBlocks, true);
}

void CreateStartUpBlockPools(BlockPoolSet set) {
    // Once per thread: a second call would add every pool again.
    BlockPoolTable* table = ThreadBlockPools();
    // The 256-byte pool counts too: a thread that called CreateBlockPools256 by itself gets
    // nothing more from its set.
    if (table != nullptr && table->poolCount.load(std::memory_order_relaxed) != 0) return;
    switch (set) {
        case BlockPoolSet::kMainThread:
            CreateBlockPools256(512, 16);
            CreateThreadPools(kMainThreadPools);
            // A count of 1 means the shared table holds just its 256-byte pool, so the rest are
            // still to be added.
            if (IsMainThread() && SharedBlockPools().poolCount.load(std::memory_order_relaxed) == 1)
                for (const PoolSize& pool : kMainSharedPools) CreateSharedBlockPool(pool.size, pool.count);
            break;
        case BlockPoolSet::kAssetWorker:
            CreateBlockPools256(16, 0);
            CreateThreadPools(kAssetWorkerPools);
            break;
        case BlockPoolSet::kDiskCache:
            CreateBlockPools256(128, 0);
            CreateThreadPools(kDiskCachePools);
            break;
        case BlockPoolSet::kKeyValueStore:
            CreateBlockPools256(16, 0);
            CreateThreadPools(kKeyValueStorePools);
            break;
        case BlockPoolSet::kNamedWorker:
            CreateBlockPools256(16, 0);
            break;
    }
}

BlockPoolRecords* InitThreadPoolRecords() {
    if (tThreadRecords != nullptr) return tThreadRecords;
    if (tThreadRecordsClosed) return nullptr;
    auto* table = new BlockPoolRecords{nullptr, kThreadRecordCount, 0};
    try {
        table->records = new BlockPool[kThreadRecordCount];
    } catch (...) {
        delete table;
        throw;
    }
    // Published only after both allocations succeed, so a throw above leaves the thread without a
    // table and the next call tries again.
    tThreadRecords = table;
    // Using the object here also makes sure it is constructed on this thread, which registers its
    // destructor for the thread's exit.
    tThreadRecordsTeardown.armed = true;
    return table;
}

BlockPool* GetCurrentThreadPoolRecord() {
    if (tRecordPool != nullptr) return tRecordPool;
    BlockPoolRecords* table = CurrentRecords();
    if (table == nullptr) return nullptr;
    for (uint32_t i = 0; i < table->count; ++i) {
        if (table->records[i].blockSize == kRecordBlockSize) return tRecordPool = &table->records[i];
    }
    // Full only once the static records are torn down at exit.
    if (table->count >= table->capacity) return nullptr;
    BlockPool& pool = table->records[table->count];
    pool.Init(kRecordBlockCount, kRecordBlockSize, 0, kRecordAlignment);
    // A pool left without blocks is not registered, but it is still counted and returned, so a
    // non-null result does not promise a free block.
    if (pool.blockCount != 0) {
        try {
            SlabDirectory::Register(pool);
        } catch (...) {
            pool.Destroy();
            throw;
        }
    }
    // Counted only after registration: if Register throws, the destroyed record stays outside the
    // count and the next call uses the same slot.
    ++table->count;
    return tRecordPool = &pool;
}

// Goes through the whole capacity, from 31 down to 0 for a thread's table, so Destroy also runs on
// records that were never initialised.
void DestroyThreadPoolRecords(BlockPoolRecords& table) {
    for (uint32_t i = table.capacity; i-- > 0;) table.records[i].Destroy();
    table.count = 0;
}

void DestroyStaticPoolRecords() {
    // Program exit may run on a thread whose cached record lies in its own table; that pointer is
    // left alone.
    if (tRecordPool >= gStaticRecordPools && tRecordPool < gStaticRecordPools + kStaticRecordCount)
        tRecordPool = nullptr;
    DestroyThreadPoolRecords(gStaticRecords);
    // Must follow the destruction, whose loop is bounded by capacity. With count and capacity both
    // 0, a later lookup finds the table full and returns null.
    gStaticRecords.capacity = 0;
}

}  // namespace kel
