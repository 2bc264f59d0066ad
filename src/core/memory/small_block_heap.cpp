// Spans, caches and the slow paths of the small-block heap. Spans are taken
// from the reserved range in order and never given back: a span belongs to one
// cache for good, so a block's owner is one load away from its address.
#include "core/memory/small_block_heap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace kel {

namespace {

// Address room only: pages become memory as spans are taken.
constexpr uintptr_t kRegionBytes = uintptr_t{32} << 30;
constexpr uintptr_t kCommitBytes = uintptr_t{1} << 20;
// The head of a span has a cache line to itself, so that threads giving blocks
// back do not share it with the first block.
constexpr uintptr_t kSpanHeadBytes = 64;

constexpr uint32_t kBlockSizes[SmallBlockCache::kClassCount] = {
    16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192,
    208, 224, 240, 256, 320, 384, 448, 512, 640, 768, 896, 1024,
};

// Guards the span cursor, the committed end and the idle caches.
std::mutex gHeapMutex;
uint8_t* gNextSpan = nullptr;
uint8_t* gCommittedEnd = nullptr;
uint8_t* gRegionEnd = nullptr;
uint64_t gSpansTaken = 0;
SmallBlockCache* gIdleCaches = nullptr;

pthread_key_t gCacheKey;
// Set once the calling thread has given its cache up at its exit: what its
// last destructors ask for comes from the C library.
thread_local bool tCacheClosed = false;

uint8_t* TakeSpan() {
    std::lock_guard<std::mutex> lock(gHeapMutex);
    if (gNextSpan == gRegionEnd) return nullptr;
    if (gNextSpan == gCommittedEnd) {
        if (mprotect(gCommittedEnd, kCommitBytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
        gCommittedEnd += kCommitBytes;
    }
    uint8_t* span = gNextSpan;
    gNextSpan += SmallBlockHeap::kSpanBytes;
    ++gSpansTaken;
    return span;
}

// Unused when every pool passes through to the heap.
[[maybe_unused]] void LockHeap() {
    gHeapMutex.lock();
}
[[maybe_unused]] void UnlockHeap() {
    gHeapMutex.unlock();
}

}  // namespace

void SmallBlockHeap::Reserve() {
#if !MYR_POOL_PASSTHROUGH
    if (base_ != 0) return;
    void* raw = mmap(nullptr, kRegionBytes + kSpanBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (raw == MAP_FAILED) return;
    if (pthread_key_create(&gCacheKey, ReleaseCache) != 0) {
        munmap(raw, kRegionBytes + kSpanBytes);
        return;
    }
    // A child forked while another thread takes a span must not inherit a
    // held mutex.
    pthread_atfork(LockHeap, UnlockHeap, UnlockHeap);
    uintptr_t begin = (reinterpret_cast<uintptr_t>(raw) + kSpanBytes - 1) & ~(kSpanBytes - 1);
    gNextSpan = gCommittedEnd = reinterpret_cast<uint8_t*>(begin);
    gRegionEnd = gNextSpan + kRegionBytes;
    base_ = begin;
    bytes_ = kRegionBytes;
#endif
}

void* SmallBlockHeap::AllocateOnNewThread(size_t size) {
    if (tCacheClosed || bytes_ == 0) return nullptr;
    SmallBlockCache* cache;
    {
        std::lock_guard<std::mutex> lock(gHeapMutex);
        cache = gIdleCaches;
        if (cache != nullptr) gIdleCaches = cache->nextIdle;
    }
    if (cache == nullptr) {
        // From the C library: caches are never freed.
        void* memory = aligned_alloc(alignof(SmallBlockCache), sizeof(SmallBlockCache));
        if (memory == nullptr) return nullptr;
        cache = new (memory) SmallBlockCache();
    }
    cache->nextIdle = nullptr;
    tCache = cache;
    pthread_setspecific(gCacheKey, cache);
    return Allocate(size);
}

void* SmallBlockHeap::Refill(SmallBlockCache& cache, uint32_t sizeClass) {
    // Blocks other threads gave back come first: they are carved already.
    std::atomic<void*>& returned = cache.returned[sizeClass];
    if (returned.load(std::memory_order_relaxed) != nullptr) {
        auto* list = static_cast<Link*>(returned.exchange(nullptr, std::memory_order_acquire));
        if (list != nullptr) {
            cache.free[sizeClass] = list->next;
            return list;
        }
    }
    const uint32_t blockSize = kBlockSizes[sizeClass];
    if (static_cast<uintptr_t>(cache.carveEnd[sizeClass] - cache.carve[sizeClass]) < blockSize) {
        uint8_t* start = TakeSpan();
        if (start == nullptr) return nullptr;
        auto* span = reinterpret_cast<SmallBlockSpan*>(start);
        span->owner = &cache;
        span->sizeClass = sizeClass;
        span->blockSize = blockSize;
        cache.carve[sizeClass] = start + kSpanHeadBytes;
        cache.carveEnd[sizeClass] = start + kSpanBytes;
    }
    uint8_t* block = cache.carve[sizeClass];
    cache.carve[sizeClass] = block + blockSize;
    return block;
}

void SmallBlockHeap::GiveBack(SmallBlockSpan& span, void* block) {
    // The owner may be gone: its cache stays, idle, and takes the block when
    // a new thread has taken the cache over.
    std::atomic<void*>& returned = span.owner->returned[span.sizeClass];
    auto* link = static_cast<Link*>(block);
    void* head = returned.load(std::memory_order_relaxed);
    do {
        link->next = static_cast<Link*>(head);
    } while (!returned.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

uint64_t SmallBlockHeap::SpansTaken() {
    std::lock_guard<std::mutex> lock(gHeapMutex);
    return gSpansTaken;
}

void SmallBlockHeap::ReleaseCache(void* value) {
    auto* cache = static_cast<SmallBlockCache*>(value);
    tCache = nullptr;
    tCacheClosed = true;
    std::lock_guard<std::mutex> lock(gHeapMutex);
    cache->nextIdle = gIdleCaches;
    gIdleCaches = cache;
}

}  // namespace kel
