// The project's own update server serving the default game data, a scratch
// home and the launcher preferences naming the server's key, for the
// benchmarks that start the whole client. The preferences file lies in the
// user's own launcher folder, so it goes again with the home.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/myr_app.h"
#include "cache/kvstore/store_folders.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"

namespace kel {

// The disk cache's clock run fast, so its timed steps come due within a run.
inline uint64_t FastBenchClock() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) *
           50;
}

class LoopbackBenchHome {
public:
    // `pattern` is the scratch folder's mkdtemp pattern.
    explicit LoopbackBenchHome(std::string pattern) {
        folder_ = mkdtemp(pattern.data());
        StoreBaseFolders::Set((folder_ + "/cache").c_str(), (folder_ + "/user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        kx9peer::BuildOptions build;
        build.sizes = true;
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(kx9peer::BuildData(
            gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir), build, key_.get()));
        server_->Start();
        InitUserFolders();
        const std::string launcher = std::string(BaseFolder().CStr()) + "/launcher";
        CreateDirectories(launcher.c_str(), 0700);
        std::ofstream(folder_ + "/key.hex") << kx9peer::RsaModulusHex(key_.get());
        preferences_ = launcher + "/preferences.cfg";
        std::ofstream(preferences_) << "master_index_key=" << folder_ << "/key.hex\n";
    }
    ~LoopbackBenchHome() {
        server_->Stop();
        std::remove(preferences_.c_str());
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    LoopbackBenchHome(const LoopbackBenchHome&) = delete;
    LoopbackBenchHome& operator=(const LoopbackBenchHome&) = delete;

    // The program's arguments for a client of this server.
    LaunchConfig Config() const {
        const std::string tcp = std::to_string(server_->TcpPort());
        const std::string node = std::to_string(server_->HttpPort() - 7000);
        LaunchConfig config;
        config.args = {"myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "4", "46", "0", "26", "0",
                       "12", tcp, "30", tcp, "45", node};
        return config;
    }

private:
    std::string folder_;
    std::string preferences_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
};

}  // namespace kel
