// The default allocator's small blocks: each thread serves requests of up to
// 1 KiB from free lists of its own, carved from 64 KiB spans of one reserved
// address range. A block freed on another thread goes back to its owner's
// return list; an address outside the range belongs to the C library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kel {

struct SmallBlockCache;

// The head of every span. Written once by the owner before the span's first
// block is handed out, read by whichever thread gives a block back.
struct SmallBlockSpan {
    SmallBlockCache* owner;
    uint32_t sizeClass;
    uint32_t blockSize;
};

// One thread's free lists. Only the thread that holds the cache touches the
// lists and the carving cursors; other threads only push onto `returned`. A
// cache outlives its thread: at the thread's exit it goes idle, with its spans,
// and the next new thread takes it over.
struct alignas(64) SmallBlockCache {
    static constexpr uint32_t kClassCount = 24;

    void* free[kClassCount] = {};
    uint8_t* carve[kClassCount] = {};  // the uncarved rest of each class's newest span
    uint8_t* carveEnd[kClassCount] = {};
    // Blocks given back by other threads, taken whole when `free` runs dry.
    alignas(64) std::atomic<void*> returned[kClassCount] = {};
    SmallBlockCache* nextIdle = nullptr;  // under the heap's mutex
};

class SmallBlockHeap {
public:
    static constexpr size_t kLargestBlock = 1024;
    static constexpr unsigned kSpanShift = 16;
    static constexpr uintptr_t kSpanBytes = uintptr_t{1} << kSpanShift;

    // Reserves the address range; run once by the memory manager's installer,
    // before any other thread exists. Without it nothing is served here.
    static void Reserve();
    // Set while the default allocator is on top of the manager's stack.
    static void SetServing(bool serving) { serving_.store(serving, std::memory_order_relaxed); }

    // A block of at least `size` bytes aligned to 16, or null when the request
    // is not one for the small blocks (too large, another allocator on top,
    // the range used up).
    static void* Allocate(size_t size);
    static bool Holds(const void* address) {
        return reinterpret_cast<uintptr_t>(address) - base_ < bytes_;
    }
    // Gives back a block the heap holds, on any thread.
    static void Free(void* block);
    // Free for a block the heap holds while it serves; false for any other
    // block, which then goes the manager's way (to a pushed allocator, say).
    static bool TryFree(void* block) {
        if (!Holds(block) || !serving_.load(std::memory_order_relaxed)) return false;
        Free(block);
        return true;
    }
    // Bytes usable in a block the heap holds.
    static size_t BlockSize(const void* block) { return SpanOf(block)->blockSize; }

    static uint64_t SpansTaken();

private:
    struct __attribute__((may_alias)) Link {
        Link* next;
    };

    static SmallBlockSpan* SpanOf(const void* block) {
        return reinterpret_cast<SmallBlockSpan*>(reinterpret_cast<uintptr_t>(block) & ~(kSpanBytes - 1));
    }
    static void* AllocateOnNewThread(size_t size);
    static void* Refill(SmallBlockCache& cache, uint32_t sizeClass);
    static void GiveBack(SmallBlockSpan& span, void* block);
    // The thread-specific destructor of the cache: it runs after the thread's
    // C++ thread-local destructors, and later frees of the thread go back as
    // from any other thread.
    static void ReleaseCache(void* cache);

    static constexpr uint8_t kClassOfGranule[kLargestBlock / 16 + 1] = {
        0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  // 0 to 256 bytes
        16, 16, 16, 16, 17, 17, 17, 17, 18, 18, 18, 18, 19, 19, 19, 19,      // to 512
        20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 21, 21,      // to 768
        22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23,      // to 1024
    };

    // Written by Reserve before other threads start; read without a lock.
    static inline uintptr_t base_ = 0;
    static inline uintptr_t bytes_ = 0;
    static inline std::atomic<bool> serving_{false};
    // The calling thread's cache; null until its first small block.
    static inline constinit thread_local SmallBlockCache* tCache = nullptr;
};

inline void* SmallBlockHeap::Allocate(size_t size) {
#if MYR_POOL_PASSTHROUGH
    (void)size;
    return nullptr;
#else
    if (size > kLargestBlock || !serving_.load(std::memory_order_relaxed)) return nullptr;
    SmallBlockCache* cache = tCache;
    if (cache == nullptr) return AllocateOnNewThread(size);
    uint32_t sizeClass = kClassOfGranule[(size + 15) >> 4];
    auto* block = static_cast<Link*>(cache->free[sizeClass]);
    if (block == nullptr) return Refill(*cache, sizeClass);
    cache->free[sizeClass] = block->next;
    return block;
#endif
}

inline void SmallBlockHeap::Free(void* block) {
    SmallBlockSpan* span = SpanOf(block);
    SmallBlockCache* cache = tCache;
    if (span->owner != cache) return GiveBack(*span, block);
    uint32_t sizeClass = span->sizeClass;
    static_cast<Link*>(block)->next = static_cast<Link*>(cache->free[sizeClass]);
    cache->free[sizeClass] = block;
}

}  // namespace kel
