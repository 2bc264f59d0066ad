// Thread pool and worker job costs: empty-task throughput, a parallel-for over
// SplitRange, and the round trip of one message to a named worker and back
// through the main-thread queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

unsigned Workers(const benchmark::State& state) {
    return state.range(1) == 0 ? std::thread::hardware_concurrency() : static_cast<unsigned>(state.range(1));
}

// range(0) empty tasks per iteration, on range(1) workers (0: one per hardware thread).
void BM_ThreadPoolEmptyTasks(benchmark::State& state) {
    ThreadPool pool(Workers(state));
    const int64_t tasks = state.range(0);
    std::vector<std::future<void>> futures;
    futures.reserve(static_cast<size_t>(tasks));
    for (auto _ : state) {
        for (int64_t i = 0; i < tasks; ++i) futures.push_back(pool.Submit([] {}));
        for (auto& f : futures) f.get();
        futures.clear();
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(BM_ThreadPoolEmptyTasks)->Args({1000, 1})->Args({1000, 2})->Args({1000, 0})->UseRealTime();

// Sums range(0) floats with one job per range of SplitRange.
void BM_ThreadPoolSplitRangeSum(benchmark::State& state) {
    ThreadPool pool(Workers(state));
    std::vector<float> values(static_cast<size_t>(state.range(0)), 1.0f);
    for (auto _ : state) {
        TaskRangeList ranges = pool.SplitRange(values.size(), 0);
        std::vector<std::future<double>> parts;
        parts.reserve(ranges.size());
        for (const TaskRange& r : ranges) {
            parts.push_back(pool.Submit([&values, r] {
                double sum = 0;
                for (uint64_t i = r.first; i < r.end; ++i) sum += values[i];
                return sum;
            }));
        }
        double total = 0;
        for (auto& p : parts) total += p.get();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ThreadPoolSplitRangeSum)->Args({1 << 20, 1})->Args({1 << 20, 0})->UseRealTime();

// Answers each message by posting it back to the main thread.
class EchoJob : public WorkerJob {
public:
    void HandleMessage(ByteBuffer& message) override {
        PostToMainThread(MakeSharedBytes(message.Data(), message.Length()));
    }
    void HandleMainThreadMessage(ByteBuffer&) override { replies.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int64_t> replies{0};
};

// One message to a sleeping worker and its reply drained by the main thread,
// which polls as the client tick would (without the 20 ms wait between ticks).
void BM_WorkerJobRoundTrip(benchmark::State& state) {
    ThreadRegistry registry;
    SharedRef<EchoJob> job = MakeShared<EchoJob>();
    StartNamedWorkerThread(registry, "EchoWorker", job);
    uint8_t byte = 1;
    SharedRef<ByteBuffer> message = MakeSharedBytes(&byte, 1);
    int64_t expected = 0;
    for (auto _ : state) {
        job->Enqueue(message);
        ++expected;
        while (job->replies.load(std::memory_order_relaxed) < expected) registry.ServiceMainThread();
    }
    registry.StopAllWorkers();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerJobRoundTrip)->UseRealTime();

}  // namespace
}  // namespace kel
