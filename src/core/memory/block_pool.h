// Fixed-size block pools and the pool tables. Each thread serves small blocks
// from its own table; the shared table serves blocks that cross threads, with a
// mutex per pool. A block freed on another thread goes back to its owner (see
// slab_directory.h), never to the heap.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "core/memory/overflow_set.h"

namespace kel {

struct BlockPool;
struct SlabOwner;

// Result of a pool allocation. Callers use only the address.
struct BlockAllocation {
    int32_t kind;  // 1 = slab block, 2 = heap block, 0 = nothing (the heap had no room)
    void* address;
    // A slab block's number; for a heap block a pool holds, the block count
    // plus the heap blocks it held before.
    uint64_t index;
    BlockPool* pool;  // set by PoolAlloc and SharedPoolAlloc; null for a block no pool holds
};

// A block given back, as the returned list keeps it.
struct ReturnedBlock {
    int32_t kind;
    void* address;
    uint64_t index;
    BlockPool* pool;
};

// A slab block in the returned list: only slab blocks stand there, so the
// kind and pool of a ReturnedBlock need no room.
struct ReturnedSlot {
    void* address;
    uint64_t index;
};

enum BlockPoolFlags : uint32_t {
    kBlockPoolInTable = 1,
    kBlockPoolLocked = 4,
    // Heap blocks through the allocator's plain (unaligned) operations.
    kBlockPoolUnalignedHeap = 16,
};

// A fixed number of equal blocks in one slab that never moves or grows; beyond
// the slab it hands out heap blocks and remembers them in the overflow set.
// A locked pool (flag 4) is touched by any thread under its mutex; any other
// pool only by the thread that made it (other threads hand blocks back through
// its SlabOwner record).
// Fields are ordered by use: the first cache line holds all that the common
// allocation and give-back touch.
struct alignas(64) BlockPool {
    uint64_t used = 0;  // slab blocks handed out
    uint64_t peak = 0;
    ReturnedSlot* returnedBegin = nullptr;
    ReturnedSlot* returnedEnd = nullptr;
    ReturnedSlot* returnedCapacityEnd = nullptr;
    uint32_t* bitmap = nullptr;  // bit i of word w set: block 32w + i is handed out
    uint8_t* slabStart = nullptr;
    // ceil(2^64 / block size), so a slab offset becomes a block number with one
    // multiply; 0 when a division is needed.
    uint64_t indexMagic = 0;
    uint64_t slabBytes = 0;  // block count x block size

    std::mutex* mutex = nullptr;
    uint64_t blockCount = 0;
    uint64_t blockSize = 0;
    // Set for pools that other threads can give slab blocks back to.
    SlabOwner* owner = nullptr;
    uint64_t scanCursor = 0;
    uint64_t bitmapWordCount = 0;
    uint32_t flags = 0;
    uint64_t alignment = 0;

    uint64_t overflowAllocations = 0;
    void* rawSlab = nullptr;
    // Heap blocks held, readable without the mutex so lookups skip empty sets.
    std::atomic<uint64_t> heapBlocksHeld{0};
    OverflowSet overflow;

    constexpr BlockPool() = default;
    // No destructor of its own: a record ends with Destroy.
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Sets up a pool record that holds nothing yet.
    void Init(uint64_t count, uint64_t size, uint32_t poolFlags, uint64_t poolAlignment);
    // One block; beyond the slab a heap block. Kind 0 only when the heap fails.
    // The result names this pool, as PoolAlloc reports it.
    BlockAllocation Allocate();
    BlockAllocation LockedAllocate();
    void Release(const ReturnedBlock& record);
    void LockedRelease(const ReturnedBlock& record);
    // Gives back the block at `address` when this pool handed it out;
    // otherwise nothing changes.
    void ReleaseAddress(void* address);
    // Frees what the pool holds. Heap blocks still out are left to their
    // holders: one may already have been freed on another thread. A pool with
    // an owner record and slab blocks still out keeps its slab until they are
    // all back (see SlabDirectory::Retire).
    void Destroy();

    bool IsLocked() const { return (flags & kBlockPoolLocked) != 0; }
    uint8_t* SlabEnd() const { return slabStart + blockCount * blockSize; }
    bool SlabHolds(const void* address) const {
        return static_cast<uint64_t>(static_cast<const uint8_t*>(address) - slabStart) < slabBytes;
    }
    // Block number of a slab address.
    uint64_t BlockIndex(const void* address) const {
        uint64_t offset = static_cast<uint64_t>(static_cast<const uint8_t*>(address) - slabStart);
        if (indexMagic != 0)
            return static_cast<uint64_t>((static_cast<__uint128_t>(offset) * indexMagic) >> 64);
        return offset / blockSize;
    }
    // Gives back slab block `index` (at `address`).
    void ReleaseSlabBlock(void* address, uint64_t index);
    // Releases a heap block this pool holds; false when it holds no such block.
    bool ReleaseHeapBlock(void* address);
    // Applies the give-backs other threads left in the owner record.
    void TakeHandedBackBlocks();

private:
    BlockAllocation ScanOrAllocateHeapBlock();
    BlockAllocation AllocateHeapBlock();
    BlockAllocation AllocateUnderLock();
    void ReleaseAddressUnderLock(void* address);
    void FreeHeapBlock(void* address) const;
    void FreeStorage();
    void Reset();
};

// The common paths stay inline: a block from the returned list, a slab block
// given back.
inline BlockAllocation BlockPool::Allocate() {
    if (returnedBegin == returnedEnd) return ScanOrAllocateHeapBlock();
    ReturnedSlot record = *returnedBegin;
    *returnedBegin = returnedEnd[-1];
    --returnedEnd;
    bitmap[record.index / 32] |= 1u << (record.index % 32);
    ++used;
    if (used > peak) peak = used;
    return {1, record.address, record.index, this};
}

inline BlockAllocation BlockPool::LockedAllocate() {
    return mutex == nullptr ? Allocate() : AllocateUnderLock();
}

inline void BlockPool::ReleaseSlabBlock(void* address, uint64_t index) {
    assert(index < blockCount && address == slabStart + index * blockSize && "not the start of a block");
    uint32_t bit = 1u << (index % 32);
    uint32_t& word = bitmap[index / 32];
    // A block given back twice would stand twice in the returned list and be
    // handed out twice; the second give-back is dropped.
    if ((word & bit) == 0) return;
    if (returnedEnd != returnedCapacityEnd) *returnedEnd++ = {address, index};
    word &= ~bit;
    --used;
}

inline void BlockPool::ReleaseAddress(void* address) {
    if (mutex != nullptr) return ReleaseAddressUnderLock(address);
    if (SlabHolds(address))
        ReleaseSlabBlock(address, BlockIndex(address));
    else
        ReleaseHeapBlock(address);
}

// One entry of a pool table.
struct BlockPoolTableEntry {
    static_assert(std::is_trivially_destructible_v<BlockPool>);
    BlockPool pool;
    uint32_t lockFlag = 0;  // 4 in the shared table, 0 in thread tables
};

// The address range and block size of a table's pool, kept apart from the
// entries so that the walk over a table's slabs reads a few cache lines.
// Atomics because shared-table lookups read them without a lock while the
// exit-time teardown clears them.
struct SlabRange {
    std::atomic<uint8_t*> begin{nullptr};
    std::atomic<uint8_t*> end{nullptr};
    std::atomic<uint64_t> blockSize{0};  // non-zero exactly when the entry holds a pool
};

// Up to 256 pools; entries 0 .. poolCount - 1 are filled in order and never
// removed. A thread table is touched only by its thread. The shared table is
// filled on the main thread during start-up and read by every thread: the
// count is published after the entry is complete, and each pool's state is
// under its own mutex.
struct BlockPoolTable {
    static constexpr uint32_t kMaxPools = 256;
    // Requests up to this size find their pool with one read; larger ones
    // walk the entries.
    static constexpr uint32_t kLookupSizes = 1024;

    BlockPoolTableEntry entries[kMaxPools];
    SlabRange slabs[kMaxPools];
    std::atomic<uint32_t> poolCount{0};
    // Entry s - 1: one plus the number of the pool for a request of s bytes,
    // 0 while no pool fits.
    std::atomic<uint16_t> lookup[kLookupSizes] = {};
    std::atomic<bool> closed{false};  // torn down: allocations go to the heap
    // Thread tables only: which pool last answered for each 64 KiB chunk of
    // addresses, as (chunk << 8 | pool number), so most give-backs skip the
    // walk over the slabs. A hit is still checked against the pool's range.
    uint64_t recentSlabs[256] = {};

    constexpr BlockPoolTable() = default;
    BlockPoolTable(const BlockPoolTable&) = delete;
    BlockPoolTable& operator=(const BlockPoolTable&) = delete;
};

// Appends a pool of `count` blocks of `size` bytes to `table`: flags 1 (and 4,
// with its own mutex, when `locked`) and alignment 16. An unlocked pool
// belongs to the calling thread. Returns the pool number, or -1 when the table
// is full or closed, leaving it unchanged.
int32_t AddTablePool(BlockPoolTable& table, uint64_t size, uint64_t count, bool locked);
// One block from the table's smallest fitting pool, else from the heap.
BlockAllocation TableAlloc(BlockPoolTable& table, size_t size);
// The entry whose slab holds `address`, else the one whose heap blocks do
// (looked up under the pool's mutex for a locked pool), else null. Slabs are
// asked first: a heap block freed on another thread may leave its address in
// its pool's set, and that memory may since have become part of a slab.
BlockPoolTableEntry* FindOwningBlockPool(BlockPoolTable& table, uint32_t poolCount, const void* address);
// Destroys every pool of the table, last first, and closes it. A locked pool
// with slab blocks still out is left as it is, so a late give-back stays safe.
void DestroyBlockPoolTable(BlockPoolTable& table);

// The calling thread's table; null until the thread's first pool.
BlockPoolTable* ThreadBlockPools();
// First-use set-up of the calling thread's table; registers its teardown for
// the thread's exit. Null once that teardown has run.
BlockPoolTable* InitThreadBlockPools();
BlockPoolTable& SharedBlockPools();

// Appends a pool to the calling thread's table; -1 when refused.
int32_t CreateThreadBlockPool(uint64_t size, uint64_t count);
int32_t CreateSharedBlockPool(uint64_t size, uint64_t count);

namespace pool_detail {
// The calling thread's table; null until its first pool and again once its
// teardown has begun. Only the thread itself reads or writes it.
inline constinit thread_local BlockPoolTable* tThreadTable = nullptr;
// PoolAlloc and PoolFree beyond the common case of the inline paths below.
BlockAllocation PoolAllocFromTable(size_t size);
void PoolFreeBeyondRecentSlab(void* address);
}  // namespace pool_detail

// One block from the calling thread's pools (the heap when none fits).
inline BlockAllocation PoolAlloc(size_t size) {
#if !MYR_POOL_PASSTHROUGH
    // A thread table's lookup names only its own complete pools.
    BlockPoolTable* table = pool_detail::tThreadTable;
    if (table != nullptr && size - 1 < BlockPoolTable::kLookupSizes) {
        uint16_t named = table->lookup[size - 1].load(std::memory_order_relaxed);
        if (named != 0) return table->entries[named - 1].pool.Allocate();
    }
#endif
    return pool_detail::PoolAllocFromTable(size);
}
inline void* AllocPooledBuffer(size_t size) {
    return PoolAlloc(size).address;
}
// One block from the shared pools, which any thread may give back.
BlockAllocation SharedPoolAlloc(size_t size);
// Which pool last answered for each 64 KiB chunk of addresses, in the thread
// table's cache.
constexpr unsigned kRecentSlabChunkShift = 16;

// Gives back any address from PoolAlloc, SharedPoolAlloc or MemAlloc, on any
// thread. The common case, a block of a slab of this thread that gave one
// back lately, stays inline.
inline void PoolFree(void* address) {
    BlockPoolTable* own = pool_detail::tThreadTable;
    if (own != nullptr) {
        uint64_t chunk = reinterpret_cast<uintptr_t>(address) >> kRecentSlabChunkShift;
        uint64_t recent = own->recentSlabs[chunk & 255];
        if ((recent >> 8) == chunk) {
            BlockPool& pool = own->entries[recent & 255].pool;
            if (pool.SlabHolds(address)) {
                pool.ReleaseSlabBlock(address, pool.BlockIndex(address));
                return;
            }
        }
    }
    pool_detail::PoolFreeBeyondRecentSlab(address);
}

}  // namespace kel
