// Mixed small allocations (8 to 300 bytes) on 1, 2 and 8 threads: the block
// pools against the C library and the memory manager in the same run. Each
// thread keeps 256 blocks live and replaces one per step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"
#include "core/memory/thread_block_pools.h"

namespace kel {
namespace {

constexpr int kLive = 256;
constexpr int kSizes = 4096;

struct Sizes {
    uint16_t bytes[kSizes];
    Sizes() {
        uint32_t seed = 12345;
        for (uint16_t& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint16_t>(8 + (seed >> 8) % 293);
        }
    }
};
const Sizes gSizes;

struct Glibc {
    static void* Alloc(size_t n) { return malloc(n); }
    static void Free(void* p) { free(p); }
};
struct Manager {
    static void* Alloc(size_t n) { return MemAlloc(n); }
    static void Free(void* p) { MemFree(p); }
};
struct Pools {
    static void* Alloc(size_t n) { return PoolAlloc(n).address; }
    static void Free(void* p) { PoolFree(p); }
};

template <typename Heap>
void BM_MixedSmallBlocks(benchmark::State& state) {
    // Every thread makes the main thread's pool set (once; the main thread's
    // table outlives the runs).
    CreateStartUpBlockPools(BlockPoolSet::kMainThread);
    void* live[kLive];
    uint32_t at = static_cast<uint32_t>(state.thread_index()) * 977u;
    for (void*& p : live) p = Heap::Alloc(gSizes.bytes[at++ % kSizes]);
    uint32_t slot = 0;
    for (auto _ : state) {
        slot = (slot * 5 + 1) % kLive;
        Heap::Free(live[slot]);
        size_t bytes = gSizes.bytes[at++ % kSizes];
        auto* p = static_cast<uint8_t*>(Heap::Alloc(bytes));
        p[0] = static_cast<uint8_t>(slot);
        p[bytes - 1] = static_cast<uint8_t>(at);
        live[slot] = p;
    }
    for (void* p : live) Heap::Free(p);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Glibc)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Manager)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Pools)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace kel
