// The definition registry inside the whole client against the project's own
// update server serving the default game data: how many client ticks a cold
// start takes to Ready (and to every type loaded) beside the ticks the
// master index alone takes, and what one Update costs once everything has
// loaded beside a sweep of a hash map holding as many entries as the
// registry's type lists hold definitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../loopback_bench_home.h"
#include "app/myr_app.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"

namespace kel {
namespace {

// One served data set, a scratch home and a started client.
class LoopbackClient {
public:
    LoopbackClient() : home_("/tmp/defs-bench-XXXXXX") {}
    ~LoopbackClient() {
        if (app_) app_->Shutdown();
        app_.reset();
    }
    bool Start() {
        app_ = std::make_unique<MyrApp>(nullptr, &threads_);
        app_->openWindow = false;
        return app_->Start(home_.Config());
    }
    // Ticks until `done`, at most 60 s; the ticks it took, or 0.
    template <typename Done>
    uint32_t TickUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint32_t ticks = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return 0;
            if (DiskCache* disk = app_->data.kx9Client->Disk()) disk->SetClock(&FastBenchClock);
            ++tick_;
            ++ticks;
            app_->TickClient(tick_, tick_, true);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return ticks;
    }
    MyrApp& App() { return *app_; }

private:
    LoopbackBenchHome home_;
    ThreadRegistry threads_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

void BM_TicksFromStartToReady(benchmark::State& state) {
    double master = 0, ready = 0, loaded = 0;
    for (auto _ : state) {
        LoopbackClient client;
        if (!client.Start()) {
            state.SkipWithError("the client did not start");
            return;
        }
        MyrApp& app = client.App();
        const uint32_t toMaster = client.TickUntil([&] { return app.data.kx9Client->Master() != nullptr; });
        const uint32_t toReady = client.TickUntil([&] { return app.data.definitionRegistry->IsReady(); });
        const uint32_t toLoaded = client.TickUntil([&] { return app.data.definitionRegistry->IsFullyLoaded(); });
        if (!toMaster || !toReady || !toLoaded) {
            state.SkipWithError("the registry did not load");
            return;
        }
        master += toMaster;
        ready += toMaster + toReady;
        loaded += toMaster + toReady + toLoaded;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ticks_to_master_index"] = master / n;
    state.counters["ticks_to_ready"] = ready / n;
    state.counters["ticks_to_all_loaded"] = loaded / n;
    state.counters["ready_vs_master_index"] = ready / master;
}
BENCHMARK(BM_TicksFromStartToReady)->Iterations(3)->Unit(benchmark::kMillisecond);

// One client loaded to the end, shared by the per-tick rows. main ends it
// before the process exits: its audio mixer and workers must not run on into
// the static destructors, and its scratch home goes with it.
std::unique_ptr<LoopbackClient>& SharedClient() {
    static std::unique_ptr<LoopbackClient> client;
    return client;
}

LoopbackClient& LoadedClient() {
    std::unique_ptr<LoopbackClient>& client = SharedClient();
    if (!client) {
        client = std::make_unique<LoopbackClient>();
        if (client->Start())
            client->TickUntil([&] { return client->App().data.definitionRegistry->IsFullyLoaded(); });
    }
    return *client;
}

int64_t DefinitionSlots(DefinitionRegistry& registry) {
    int64_t n = 0;
    for (int32_t t = 0; t < DefinitionRegistry::kTypeSlots; ++t)
        if (DefinitionTypeList* list = registry.TypeList(t)) n += list->fileCount;
    return n;
}

void BM_UpdateOnceLoaded(benchmark::State& state) {
    DefinitionRegistry* registry = LoadedClient().App().data.definitionRegistry.get();
    if (!registry || !registry->IsFullyLoaded()) {
        state.SkipWithError("the registry did not load");
        return;
    }
    // Every definition decoded, so the trim has entries to look at.
    for (int32_t t = 0; t < DefinitionRegistry::kTypeSlots; ++t)
        if (DefinitionTypeList* list = registry->TypeList(t))
            for (int32_t id = 0; id < list->fileCount; ++id) registry->Get(t, id, nullptr);
    for (auto _ : state) registry->Update();
    state.counters["definitions"] = static_cast<double>(DefinitionSlots(*registry));
}
BENCHMARK(BM_UpdateOnceLoaded);

// The peer: one pass over a hash map of as many entries, touching each.
void BM_HashMapSweepPeer(benchmark::State& state) {
    DefinitionRegistry* registry = LoadedClient().App().data.definitionRegistry.get();
    const int64_t n = registry ? std::max<int64_t>(DefinitionSlots(*registry), 1) : 1;
    std::unordered_map<int64_t, int64_t> map;
    for (int64_t i = 0; i < n; ++i) map[i] = i;
    for (auto _ : state) {
        int64_t sum = 0;
        for (auto& [k, v] : map) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_HashMapSweepPeer);

}  // namespace

// The shared client's end: its shut-down, then its home's removal.
void EndSharedClient() {
    SharedClient().reset();
}

}  // namespace kel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kel::EndSharedClient();
    return 0;
}
