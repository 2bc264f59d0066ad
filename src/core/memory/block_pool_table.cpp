// Pool tables: the calling thread's own table, made on its first pool and torn
// down at its exit, and the process-wide shared table. PoolFree asks every
// slab before any heap-block set, so a block is never freed to the heap from
// the inside of a slab.
#include <cassert>
#include <mutex>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"
#include "core/memory/slab_directory.h"

namespace kel {

namespace {

constinit BlockPoolTable gSharedTable;

using pool_detail::tThreadTable;
thread_local bool tThreadTableClosed = false;

// Armed by the thread's first pool; its destructor runs at the thread's exit
// (for the main thread, at program exit, before the static destructors).
struct ThreadTableTeardown {
    bool armed = false;
    ~ThreadTableTeardown() {
        BlockPoolTable* table = tThreadTable;
        if (!armed || table == nullptr) return;
        // Later destructors of this thread must neither find nor remake it.
        tThreadTable = nullptr;
        tThreadTableClosed = true;
        DestroyBlockPoolTable(*table);
        delete table;
    }
};
thread_local ThreadTableTeardown tThreadTableTeardown;

// Destroys the shared table at exit, after every static object that was made
// later than the foundation's first files.
struct SharedTableTeardown {
    ~SharedTableTeardown() { DestroyBlockPoolTable(gSharedTable); }
};
__attribute__((init_priority(104))) SharedTableTeardown gSharedTableTeardown;

inline BlockAllocation HeapFallback(size_t size) {
    return {2, MemAlloc(size), 0, nullptr};
}

inline bool InRange(const SlabRange& range, const void* address) {
    auto* begin = range.begin.load(std::memory_order_relaxed);
    auto* end = range.end.load(std::memory_order_relaxed);
    return static_cast<uintptr_t>(static_cast<const uint8_t*>(address) - begin) <
           static_cast<uintptr_t>(end - begin);
}

// The pool whose slab holds `address`, or -1.
inline int32_t FindSlab(const BlockPoolTable& table, uint32_t count, const void* address) {
    for (uint32_t i = 0; i < count; ++i)
        if (InRange(table.slabs[i], address)) return static_cast<int32_t>(i);
    return -1;
}

// FindSlab for the calling thread's own table, through its recent-slab cache.
inline int32_t FindOwnSlab(BlockPoolTable& table, uint32_t count, const void* address) {
    uint64_t chunk = reinterpret_cast<uintptr_t>(address) >> kRecentSlabChunkShift;
    uint64_t& recent = table.recentSlabs[chunk & 255];
    if ((recent >> 8) == chunk) {
        uint32_t pool = static_cast<uint32_t>(recent & 255);
        if (InRange(table.slabs[pool], address)) return static_cast<int32_t>(pool);
    }
    int32_t found = FindSlab(table, count, address);
    if (found >= 0) recent = chunk << 8 | static_cast<uint64_t>(found);
    return found;
}

}  // namespace

int32_t AddTablePool(BlockPoolTable& table, uint64_t size, uint64_t count, bool locked) {
    assert(size != 0);
    // Shared pools are made at start-up on the main thread; should two threads
    // ever add one at once, they must not both take the same entry.
    static std::mutex sharedCreation;
    std::unique_lock<std::mutex> creation(sharedCreation, std::defer_lock);
    if (locked) creation.lock();
    if (table.closed.load(std::memory_order_acquire)) return -1;
    uint32_t n = table.poolCount.load(std::memory_order_relaxed);
    if (n >= BlockPoolTable::kMaxPools) return -1;
    BlockPoolTableEntry& entry = table.entries[n];
    entry.pool.Init(count, size, locked ? kBlockPoolInTable | kBlockPoolLocked : kBlockPoolInTable, 16);
    if (!locked && entry.pool.blockCount != 0) {
        try {
            SlabDirectory::Register(entry.pool);
        } catch (...) {
            entry.pool.Destroy();
            throw;
        }
    }
    entry.lockFlag = locked ? 4 : 0;
    SlabRange& range = table.slabs[n];
    range.begin.store(entry.pool.slabStart, std::memory_order_relaxed);
    range.end.store(entry.pool.SlabEnd(), std::memory_order_relaxed);
    range.blockSize.store(size, std::memory_order_relaxed);
    // Readers that see the count see the complete entry.
    table.poolCount.store(n + 1, std::memory_order_release);
    // Point every request size this pool fits better than the current choice
    // at it; with pools made in ascending order of size (256 first) this names
    // the smallest fitting pool for every size, and a size no pool fits stays
    // 0 and goes to the walk. Past 256 bytes an equal pool made earlier keeps
    // its sizes, as the walk would choose it.
    for (uint64_t s = size < BlockPoolTable::kLookupSizes ? size : BlockPoolTable::kLookupSizes; s >= 1;
         --s) {
        uint16_t current = table.lookup[s - 1].load(std::memory_order_relaxed);
        if (current != 0) {
            uint64_t currentSize = table.slabs[current - 1].blockSize.load(std::memory_order_relaxed);
            if (currentSize < size || (s > 256 && currentSize == size)) break;
        }
        table.lookup[s - 1].store(static_cast<uint16_t>(n + 1), std::memory_order_relaxed);
    }
    return static_cast<int32_t>(n);
}

namespace {

// The one body of every table allocation, inlined into each entry point.
// Thread tables (`Locked` false) hold no locked pools.
template <bool Locked>
__attribute__((always_inline)) inline BlockAllocation AllocateFrom(BlockPoolTable& table, size_t size) {
#if MYR_POOL_PASSTHROUGH
    (void)table;
    return HeapFallback(size);
#else
    uint32_t count = table.poolCount.load(std::memory_order_acquire);
    if (count == 0 || table.closed.load(std::memory_order_relaxed)) return HeapFallback(size);
    int32_t chosen = -1;
    if (size <= BlockPoolTable::kLookupSizes) {
        uint16_t named = table.lookup[size == 0 ? 0 : size - 1].load(std::memory_order_relaxed);
        if (named != 0 && named <= count) chosen = named - 1;
    }
    if (chosen < 0) {
        uint64_t best = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t blockSize = table.slabs[i].blockSize.load(std::memory_order_relaxed);
            if (blockSize >= size && (chosen < 0 || blockSize < best)) {
                chosen = static_cast<int32_t>(i);
                best = blockSize;
            }
        }
        if (chosen < 0) return HeapFallback(size);
    }
    BlockPool& pool = table.entries[chosen].pool;
    return Locked ? pool.LockedAllocate() : pool.Allocate();
#endif
}

}  // namespace

BlockAllocation TableAlloc(BlockPoolTable& table, size_t size) {
    return AllocateFrom<true>(table, size);
}

BlockPoolTableEntry* FindOwningBlockPool(BlockPoolTable& table, uint32_t poolCount, const void* address) {
    int32_t slab = FindSlab(table, poolCount, address);
    if (slab >= 0) return &table.entries[slab];
    for (uint32_t i = 0; i < poolCount; ++i) {
        BlockPool& pool = table.entries[i].pool;
        if (table.slabs[i].blockSize.load(std::memory_order_relaxed) == 0 ||
            pool.heapBlocksHeld.load(std::memory_order_relaxed) == 0)
            continue;
        if (pool.mutex == nullptr) {
            if (pool.overflow.Contains(address)) return &table.entries[i];
            continue;
        }
        std::lock_guard<std::mutex> lock(*pool.mutex);
        if (pool.overflow.Contains(address)) return &table.entries[i];
    }
    return nullptr;
}

void DestroyBlockPoolTable(BlockPoolTable& table) {
    table.closed.store(true, std::memory_order_release);
    for (uint32_t i = BlockPoolTable::kMaxPools; i-- > 0;) {
        BlockPoolTableEntry& entry = table.entries[i];
        SlabRange& range = table.slabs[i];
        if (entry.pool.mutex != nullptr) {
            std::unique_lock<std::mutex> lock(*entry.pool.mutex);
            // A late give-back (a static destructor, say) must still find a
            // live pool: keep one whose blocks are not all back.
            if (entry.pool.used != 0) continue;
        }
        range.blockSize.store(0, std::memory_order_relaxed);
        range.begin.store(nullptr, std::memory_order_relaxed);
        range.end.store(nullptr, std::memory_order_relaxed);
        entry.pool.Destroy();
        entry.lockFlag = 0;
    }
}

BlockPoolTable* ThreadBlockPools() {
    return tThreadTable;
}

BlockPoolTable* InitThreadBlockPools() {
    if (tThreadTable != nullptr) return tThreadTable;
    if (tThreadTableClosed) return nullptr;
    tThreadTable = new BlockPoolTable();
    tThreadTableTeardown.armed = true;
    return tThreadTable;
}

BlockPoolTable& SharedBlockPools() {
    return gSharedTable;
}

int32_t CreateThreadBlockPool(uint64_t size, uint64_t count) {
    BlockPoolTable* table = InitThreadBlockPools();
    if (table == nullptr) return -1;
    return AddTablePool(*table, size, count, false);
}

int32_t CreateSharedBlockPool(uint64_t size, uint64_t count) {
    return AddTablePool(gSharedTable, size, count, true);
}

BlockAllocation pool_detail::PoolAllocFromTable(size_t size) {
    BlockPoolTable* table = tThreadTable;
    if (table == nullptr) return HeapFallback(size);
    return AllocateFrom<false>(*table, size);
}

BlockAllocation SharedPoolAlloc(size_t size) {
    return AllocateFrom<true>(gSharedTable, size);
}

void pool_detail::PoolFreeBeyondRecentSlab(void* address) {
    if (address == nullptr) return;
    BlockPoolTable* own = tThreadTable;
    uint32_t ownCount = own == nullptr ? 0 : own->poolCount.load(std::memory_order_relaxed);
    int32_t slab = ownCount == 0 ? -1 : FindOwnSlab(*own, ownCount, address);
    if (slab >= 0) {
        BlockPool& pool = own->entries[slab].pool;
        pool.ReleaseSlabBlock(address, pool.BlockIndex(address));
        return;
    }
    uint32_t sharedCount = gSharedTable.poolCount.load(std::memory_order_acquire);
    slab = FindSlab(gSharedTable, sharedCount, address);
    if (slab >= 0) {
        gSharedTable.entries[slab].pool.ReleaseAddress(address);
        return;
    }
    // Another thread's slab, or one whose thread has ended.
    if (SlabDirectory::GiveBack(address)) return;
    for (uint32_t i = 0; i < ownCount; ++i)
        if (own->entries[i].pool.ReleaseHeapBlock(address)) return;
    for (uint32_t i = 0; i < sharedCount; ++i) {
        BlockPool& pool = gSharedTable.entries[i].pool;
        // Empty sets are skipped without their lock.
        if (pool.heapBlocksHeld.load(std::memory_order_relaxed) == 0 || pool.mutex == nullptr) continue;
        std::lock_guard<std::mutex> lock(*pool.mutex);
        if (pool.ReleaseHeapBlock(address)) return;
    }
    MemFree(address);
}

}  // namespace kel
