// The asset manager's main-thread pass with 256 resources pending, beside a
// plain loop measured in the same run that reads 256 atomic states: the least
// a pass over 256 resources can do, so a lower bound, not a peer. Two forms:
// resources waiting for their data (each pass asks their poll step) and
// resources whose jobs the workers hold (each pass only tests their state).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "asset/asset_manager.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

constexpr int kPending = 256;

// Threads: Open on the main thread, Wait on the workers.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
};

class HeldJob final : public AssetJob {
public:
    explicit HeldJob(Gate* gate) : gate_(gate) {}
    int32_t TypeCode() const override { return 99; }
    LoadStatus Run(void*) override {
        gate_->Wait();
        return LoadStatus::kReady;
    }

private:
    Gate* gate_;
};

// A resource whose poll step answers not yet, or ready when `gate` is given.
class BenchResource final : public AssetResource {
public:
    explicit BenchResource(Gate* gate) : AssetResource(99, 1), gate_(gate) {}
    LoadStatus Poll(Kx9Client*, DefinitionRegistry*) override {
        if (gate_ == nullptr) return LoadStatus::kNotYet;
        SetInput(MakeShared<int>(0));
        return LoadStatus::kReady;
    }
    SharedRef<AssetJob> CreateJob() override { return MakeShared<HeldJob>(gate_); }
    SharedRef<void> Finish(const SharedRef<void>& result) override { return result; }
    const void* Data() const override { return nullptr; }

private:
    Gate* gate_;
};

void AssetPassWaitingForData(benchmark::State& state) {
    AssetManager manager(nullptr, nullptr);
    for (int i = 0; i < kPending; ++i) manager.Submit(MakeShared<BenchResource>(nullptr));
    for (auto _ : state) manager.Update();
    state.SetItemsProcessed(state.iterations() * kPending);
}
BENCHMARK(AssetPassWaitingForData);

void AssetPassWithJobsOnTheWorkers(benchmark::State& state) {
    Gate gate;
    {
        AssetManager manager(nullptr, nullptr);
        for (int i = 0; i < kPending; ++i) manager.Submit(MakeShared<BenchResource>(&gate));
        // The first pass dispatches them all; six are then held by the
        // workers and the rest wait on the work list.
        manager.Update();
        for (auto _ : state) manager.Update();
        state.SetItemsProcessed(state.iterations() * kPending);
        gate.Open();
    }
}
BENCHMARK(AssetPassWithJobsOnTheWorkers);

void PeerLoopOver256Atomics(benchmark::State& state) {
    auto states = std::make_unique<std::atomic<int32_t>[]>(kPending);
    for (int i = 0; i < kPending; ++i) states[i].store(i % 7 == 0 ? 4 : 3);
    for (auto _ : state) {
        int32_t owned = 0;
        for (int i = 0; i < kPending; ++i) {
            int32_t s = states[i].load(std::memory_order_acquire);
            owned += (s == 3 || s == 4) ? 1 : 0;
        }
        benchmark::DoNotOptimize(owned);
    }
    state.SetItemsProcessed(state.iterations() * kPending);
}
BENCHMARK(PeerLoopOver256Atomics);

}  // namespace
}  // namespace kel
