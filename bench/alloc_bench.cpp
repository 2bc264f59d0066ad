// Mixed small allocations (8 to 300 bytes) on 1, 2 and 8 threads: the memory
// manager (called directly and through the global operators) and the block
// pools against the C library and mimalloc in the same run. Each thread keeps
// 256 blocks live and replaces one per step. Every variant after the peers'
// reports "vs_glibc" and "vs_mimalloc": the peer's time per step over its own,
// per thread count, in wall time, and "vs_glibc_cpu" and "vs_mimalloc_cpu" the
// same in the threads' own processor time, which a machine busy with other
// work disturbs less. mimalloc is opened with dlopen, local to its calls:
// linked, its library would take over malloc for the whole program.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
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
// mi_malloc and mi_free, or nulls without the library.
struct MimallocCalls {
    void* (*alloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
};
const MimallocCalls& Mi() {
    static const MimallocCalls calls = [] {
        MimallocCalls c;
        void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return c;
        c.alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
        c.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        if (c.alloc == nullptr || c.free == nullptr) c = MimallocCalls{};
        return c;
    }();
    return calls;
}
struct Mimalloc {
    static void* Alloc(size_t n) { return Mi().alloc(n); }
    static void Free(void* p) { Mi().free(p); }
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

// A peer's nanoseconds per step of each thread in its latest run, by thread
// count. Written by its benchmark's threads, read by later benchmarks once
// those threads are joined.
constexpr int kMaxThreads = 8;
struct PeerSteps {
    double wall[kMaxThreads + 1][kMaxThreads] = {};
    double cpu[kMaxThreads + 1][kMaxThreads] = {};
};
PeerSteps gGlibcSteps;
PeerSteps gMimallocSteps;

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

void ReportAgainst(benchmark::State& state, const PeerSteps& peer, const char* name, const char* cpuName,
                   double stepNs, double stepCpuNs) {
    const int threads = state.threads();
    const double wall = MeanOf(peer.wall[threads], threads);
    const double cpu = MeanOf(peer.cpu[threads], threads);
    if (wall != 0) state.counters[name] = benchmark::Counter(wall / stepNs, benchmark::Counter::kAvgThreads);
    if (cpu != 0 && stepCpuNs != 0)
        state.counters[cpuName] = benchmark::Counter(cpu / stepCpuNs, benchmark::Counter::kAvgThreads);
}

template <typename Heap>
void BM_MixedSmallBlocks(benchmark::State& state) {
    if constexpr (std::is_same_v<Heap, Mimalloc>) {
        if (Mi().alloc == nullptr) {
            state.SkipWithError("no libmimalloc.so.2 (scripts/setup installs it)");
            return;
        }
    }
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
    if constexpr (std::is_same_v<Heap, Glibc> || std::is_same_v<Heap, Mimalloc>) {
        PeerSteps& steps = std::is_same_v<Heap, Glibc> ? gGlibcSteps : gMimallocSteps;
        steps.wall[threads][state.thread_index()] = stepNs;
        steps.cpu[threads][state.thread_index()] = stepCpuNs;
    } else {
        ReportAgainst(state, gGlibcSteps, "vs_glibc", "vs_glibc_cpu", stepNs, stepCpuNs);
        ReportAgainst(state, gMimallocSteps, "vs_mimalloc", "vs_mimalloc_cpu", stepNs, stepCpuNs);
    }
}

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Glibc)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Mimalloc)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Manager)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, NewDelete)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Pools)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace kel
