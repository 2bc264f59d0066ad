// Mixed small allocations (8 to 300 bytes) on 1, 2 and 8 threads: the memory
// manager (called directly and through the global operators) and the block
// pools against the C library in the same run. Each thread keeps 256 blocks
// live and replaces one per step. Every variant after the C library's reports
// "vs_glibc": the C library's time per step over its own, per thread count,
// in wall time, and "vs_glibc_cpu" the same in the threads' own processor
// time, which a machine busy with other work disturbs less.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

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
struct NewDelete {
    static void* Alloc(size_t n) { return ::operator new(n); }
    static void Free(void* p) { ::operator delete(p); }
};
struct Pools {
    static void* Alloc(size_t n) { return PoolAlloc(n).address; }
    static void Free(void* p) { PoolFree(p); }
};

// The C library's nanoseconds per step of each thread in its latest run, by
// thread count. Written by its benchmark's threads, read by later benchmarks
// once those threads are joined.
constexpr int kMaxThreads = 8;
double gGlibcStepNs[kMaxThreads + 1][kMaxThreads] = {};
double gGlibcStepCpuNs[kMaxThreads + 1][kMaxThreads] = {};

double MeanOf(const double (&figures)[kMaxThreads], int threads) {
    double sum = 0;
    for (int t = 0; t < threads; ++t) {
        if (figures[t] == 0) return 0;
        sum += figures[t];
    }
    return sum / threads;
}

double ThreadCpuNs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

template <typename Heap>
void BM_MixedSmallBlocks(benchmark::State& state) {
    // Every thread makes the main thread's pool set (once; the main thread's
    // table outlives the runs).
    CreateStartUpBlockPools(BlockPoolSet::kMainThread);
    void* live[kLive];
    uint32_t at = static_cast<uint32_t>(state.thread_index()) * 977u;
    for (void*& p : live) p = Heap::Alloc(gSizes.bytes[at++ % kSizes]);
    uint32_t slot = 0;
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuNs();
    for (auto _ : state) {
        slot = (slot * 5 + 1) % kLive;
        Heap::Free(live[slot]);
        size_t bytes = gSizes.bytes[at++ % kSizes];
        auto* p = static_cast<uint8_t*>(Heap::Alloc(bytes));
        p[0] = static_cast<uint8_t>(slot);
        p[bytes - 1] = static_cast<uint8_t>(at);
        live[slot] = p;
    }
    double stepNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
    double stepCpuNs = (ThreadCpuNs() - cpuStart) / static_cast<double>(state.iterations());
    for (void* p : live) Heap::Free(p);
    state.SetItemsProcessed(state.iterations());
    const int threads = state.threads();
    if (threads > kMaxThreads) return;
    if constexpr (std::is_same_v<Heap, Glibc>) {
        gGlibcStepNs[threads][state.thread_index()] = stepNs;
        gGlibcStepCpuNs[threads][state.thread_index()] = stepCpuNs;
    } else {
        double peer = MeanOf(gGlibcStepNs[threads], threads);
        double peerCpu = MeanOf(gGlibcStepCpuNs[threads], threads);
        if (peer != 0) state.counters["vs_glibc"] = benchmark::Counter(peer / stepNs, benchmark::Counter::kAvgThreads);
        if (peerCpu != 0 && stepCpuNs != 0)
            state.counters["vs_glibc_cpu"] = benchmark::Counter(peerCpu / stepCpuNs, benchmark::Counter::kAvgThreads);
    }
}

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Glibc)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Manager)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, NewDelete)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Pools)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace kel
