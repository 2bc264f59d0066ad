// A fixture for the application against the project's own update server on
// 127.0.0.1: the client's folders in a temporary place, the served data signed
// with a fresh key that the launcher preferences name, the start-up arguments
// that point every link at the server, and ticking until a condition holds.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/launcher_key_preferences.h"
#include "app/myr_app.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/client_state_listener.h"
#include "platform/user_folder.h"
#include "ui/interface_manager.h"

namespace kel::test {

// Ticks the client until `done`, at most 60 s; the ticks it took counting the
// last check, or 0 on time-out. The disk cache's clock runs fast so its
// batched writes land without waiting.
template <typename Done>
uint32_t TickClientUntil(MyrApp& app, uint32_t& tick, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const uint32_t first = tick;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return 0;
        if (DiskCache* disk = app.data.kx9Client->Disk()) disk->SetClock(&test::FastClock);
        ++tick;
        app.TickClient(tick, tick, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return tick - first + 1;
}

// Launcher parameters of a local set-up: every server on 127.0.0.1, the HTTP
// side at 7000 + its node number, which is the server's shared port; `extra`
// follows them.
inline std::vector<std::string> LoopbackArgs(const kx9peer::Kx9UpdateServer& server,
                                             const std::vector<std::string>& extra = {}) {
    const std::string tcp = std::to_string(server.TcpPort());
    const std::string httpNode = std::to_string(server.HttpPort() - 7000);
    std::vector<std::string> args = {"myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "4", "46", "0", "26", "0",
                                     "6",         "tok", "12", tcp, "30", tcp, "45", httpNode};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

inline kx9peer::BuildOptions SizedBuild() {
    kx9peer::BuildOptions build;
    build.sizes = true;
    return build;
}

// Every archive marked for the background download.
inline kx9peer::BuildOptions BackgroundBuild() {
    kx9peer::BuildOptions build = SizedBuild();
    build.masterValue2 = 1;
    return build;
}

class LoopbackAppTest : public ::testing::Test {
protected:
    // The default game data; a fixture that serves other data calls Serve itself.
    void SetUp() override { Serve(gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir)); }
    void TearDown() override {
        std::remove((launcherFolder_ + "/preferences.cfg").c_str());
        if (server_) server_->Stop();
    }
    void Serve(const std::vector<kx9peer::SourceArchive>& archives, const kx9peer::BuildOptions& build = SizedBuild()) {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        StartServer(archives, build);
        // The key setting lives in the preferences of the program's own base folder.
        launcherFolder_ = WriteLauncherKeyPreferences(temp_, key_.get());
    }
    // A new server on the same key, as after a restart.
    void StartServer(const std::vector<kx9peer::SourceArchive>& archives,
                     const kx9peer::BuildOptions& build = SizedBuild()) {
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(kx9peer::BuildData(archives, build, key_.get()));
        server_->Start();
    }
    std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const {
        return LoopbackArgs(*server_, extra);
    }
    // The archive/group pairs the server was asked for, past the master index.
    std::string AskedBesidesTheMasterIndex() const {
        std::string asked;
        for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests)
            if (r.archive != 255 || r.group != 255)
                asked += " " + std::to_string(r.archive) + "/" + std::to_string(r.group);
        return asked;
    }
    // The client started without a window and ticked until its definitions are ready.
    void StartReady(std::unique_ptr<MyrApp>& started, uint32_t& tick) {
        started = StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        MyrApp& app = *started;
        TickUntil(app, tick, [&] { return app.GetState() >= client_state::kDefinitionsReady; });
        ASSERT_GE(app.GetState(), client_state::kDefinitionsReady)
            << "registry state " << app.data.definitionRegistry->state;
    }
    // Without a window the application does not step the manager: attach the
    // login root (interface 10) by hand.
    static void AttachLoginRoot(InterfaceManager& interfaces, int32_t rootId = 10) {
        interfaces.rootId = rootId;
        interfaces.Update(true);
        ASSERT_TRUE(interfaces.rootGroup);
    }
    template <typename Done>
    static uint32_t TickUntil(MyrApp& app, uint32_t& tick, Done done) {
        return TickClientUntil(app, tick, done);
    }
    template <typename Done>
    static uint32_t TickUntil(MyrApp& app, Done done) {
        uint32_t tick = 0;
        return TickClientUntil(app, tick, done);
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::string launcherFolder_;
    ThreadRegistry threads_;
};

}  // namespace kel::test
