// The render queue's frame work on 10,000 draws: pushing the entries, the
// grouped key preparation and the sort, against std::sort of the very same
// keys as plain integers, timed in the same run (`vs_std_sort`, the
// std::sort time over the queue's; above 1 the queue is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "render/render_queue.h"

namespace kel {
namespace {

constexpr int kEntries = 10000;

class BenchItem final : public PooledDrawItem<BenchItem, kEntries> {
public:
    void Draw(Renderer&, const RenderList&, int32_t, RenderFeatureSet&) override {}
    void* GetDrawContext(Renderer&) override { return nullptr; }
};

// A frame's draws: models (layer 2) of 60 programs spread over the view.
struct Draw {
    float depth;
    uint16_t program;
    uint8_t order;
};

std::vector<Draw> MakeDraws() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> depth(1.0f, 20000.0f);
    std::vector<Draw> draws;
    for (int i = 0; i < kEntries; ++i)
        draws.push_back(
            Draw{depth(random), static_cast<uint16_t>(random() % 60), static_cast<uint8_t>(random() % 4)});
    return draws;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_QueuePushPrepareSortVsStdSort(benchmark::State& state) {
    const std::vector<Draw> draws = MakeDraws();
    RenderQueue queue;
    DrawSubmitter submitter;
    std::vector<DrawItemRef> items(kEntries);
    std::vector<uint64_t> keys(kEntries);
    std::vector<uint64_t> sorted;
    double queueSeconds = 0.0;
    double sortSeconds = 0.0;
    for (auto _ : state) {
        // The items and keys are made outside the timing: both sides get them ready.
        for (int i = 0; i < kEntries; ++i) {
            items[size_t(i)] = BenchItem::Make();
            items[size_t(i)]->viewDepth = draws[size_t(i)].depth;
            keys[size_t(i)] =
                MakeSortKey(2, 2, draws[size_t(i)].depth, draws[size_t(i)].order, draws[size_t(i)].program);
        }
        sorted = keys;

        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kEntries; ++i) queue.Push(keys[size_t(i)], items[size_t(i)], &submitter, 0, 3);
        queue.PrepareSortKeys(3, 0);
        queue.Sort(3, 0);
        queueSeconds += Seconds(start);
        benchmark::DoNotOptimize(queue.Get(3, 0).entries.data());

        start = std::chrono::steady_clock::now();
        std::sort(sorted.begin(), sorted.end());
        sortSeconds += Seconds(start);
        benchmark::DoNotOptimize(sorted.data());

        queue.Clear();
    }
    state.counters["entries"] = kEntries;
    state.counters["queue_us"] = 1e6 * queueSeconds / static_cast<double>(state.iterations());
    state.counters["std_sort_us"] = 1e6 * sortSeconds / static_cast<double>(state.iterations());
    state.counters["vs_std_sort"] = queueSeconds > 0.0 ? sortSeconds / queueSeconds : 0.0;
}

BENCHMARK(BM_QueuePushPrepareSortVsStdSort)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace kel
