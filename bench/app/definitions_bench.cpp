// The definition registry inside the whole client against the project's own
// update server serving the default game data: how many client ticks a cold
// start takes to Ready (and to every type loaded) beside the ticks the
// master index alone takes, and what one Update costs once everything has
// loaded beside a sweep of a hash map holding as many entries as the
// registry's type lists hold definitions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/myr_app.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore/store_folders.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"

namespace kel {
namespace {

uint64_t FastClock() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) *
           50;
}

// One served data set, a scratch home and a started client.
class LoopbackClient {
public:
    LoopbackClient() {
        char pattern[] = "/tmp/defs-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        StoreBaseFolders::Set((folder_ + "/cache").c_str(), (folder_ + "/user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        kx9peer::BuildOptions build;
        build.sizes = true;
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(
            kx9peer::BuildData(gamedata::ReadGameDataSource(MYR_GAMEDATA_DIR), build, key_.get()));
        server_->Start();
        InitUserFolders();
        const std::string launcher = std::string(BaseFolder().CStr()) + "/launcher";
        CreateDirectories(launcher.c_str(), 0700);
        std::ofstream(folder_ + "/key.hex") << kx9peer::RsaModulusHex(key_.get());
        std::ofstream(launcher + "/preferences.cfg") << "master_index_key=" << folder_ << "/key.hex\n";
    }
    ~LoopbackClient() {
        if (app_) app_->Shutdown();
        app_.reset();
        server_->Stop();
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    bool Start() {
        app_ = std::make_unique<MyrApp>(nullptr, &threads_);
        app_->openWindow = false;
        const std::string tcp = std::to_string(server_->TcpPort());
        const std::string node = std::to_string(server_->HttpPort() - 7000);
        LaunchConfig config;
        config.args = {"myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "4", "46", "0", "26", "0",
                       "12", tcp, "30", tcp, "45", node};
        return app_->Start(config);
    }
    // Ticks until `done`, at most 60 s; the ticks it took, or 0.
    template <typename Done>
    uint32_t TickUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint32_t ticks = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return 0;
            if (DiskCache* disk = app_->kx9Client->Disk()) disk->SetClock(&FastClock);
            ++tick_;
            ++ticks;
            app_->TickClient(tick_, tick_, true);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return ticks;
    }
    MyrApp& App() { return *app_; }

private:
    std::string folder_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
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
        const uint32_t toMaster = client.TickUntil([&] { return app.kx9Client->Master() != nullptr; });
        const uint32_t toReady = client.TickUntil([&] { return app.definitionRegistry->IsReady(); });
        const uint32_t toLoaded = client.TickUntil([&] { return app.definitionRegistry->IsFullyLoaded(); });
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

// One client loaded to the end, shared by the per-tick rows.
LoopbackClient& LoadedClient() {
    static LoopbackClient* client = [] {
        auto* c = new LoopbackClient();
        if (c->Start()) c->TickUntil([&] { return c->App().definitionRegistry->IsFullyLoaded(); });
        return c;
    }();
    return *client;
}

int64_t DefinitionSlots(DefinitionRegistry& registry) {
    int64_t n = 0;
    for (int32_t t = 0; t < DefinitionRegistry::kTypeSlots; ++t)
        if (DefinitionTypeList* list = registry.TypeList(t)) n += list->fileCount;
    return n;
}

void BM_UpdateOnceLoaded(benchmark::State& state) {
    DefinitionRegistry* registry = LoadedClient().App().definitionRegistry;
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
    DefinitionRegistry* registry = LoadedClient().App().definitionRegistry;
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
}  // namespace kel

BENCHMARK_MAIN();
