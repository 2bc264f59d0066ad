// The shut-down and the disk-usage reply as the project's own launcher sees
// them, with the application started the way main starts it against the
// loopback update server: the stage bytes 0 to 29, what still runs when each
// is sent, no "window shown" on the way out, and the disk cache counted in
// the cache folder's bytes.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/launcher_key_preferences.h"
#include "app/myr_app.h"
#include "cache/background_download.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore/store_folders.h"
#include "cache/kvstore/store_pump.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "launcher/loopback_launcher.h"
#include "platform/user_folder.h"
#include "web/server_connector.h"

namespace kel {
namespace {

using launcherpeer::Message;

// What the application holds when it names a shut-down stage.
struct AtStage {
    bool preloadList = false;
    size_t namedWorkers = 0;
    bool diskWorker = false;
    bool backgroundDownload = false;
    bool kx9Client = false;
    bool archiveTable = false;
    bool uploader = false;
    bool serverConnector = false;
    size_t mainMessages = 0;
    size_t startCallbacks = 0;
    size_t queuedCallables = 0;
    uint64_t keySubscribers = 0;
    uint32_t pointerCount = 0;
    int32_t firstPointerId = 0;
};

class LauncherShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        kx9peer::BuildOptions build;
        build.masterValue2 = 1;  // the background download fetches the archive
        build.sizes = true;
        kx9peer::SourceArchive archive{2, {}};
        kx9peer::SourceGroup group;
        group.id = 0;
        group.files[0] = std::vector<uint8_t>(5000, 7);
        archive.groups.push_back(group);
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(kx9peer::BuildData({archive}, build, key_.get()));
        server_->Start();
        launcherFolder_ = test::WriteLauncherKeyPreferences(temp_, key_.get());
    }
    void TearDown() override {
        app_.reset();
        std::remove((launcherFolder_ + "/preferences.cfg").c_str());
        if (server_) server_->Stop();
    }

    // Starts the application with the launcher answering on a thread of its
    // own, as the launcher process would; false when either side failed.
    bool StartLinked(bool window) {
        launcherpeer::HandshakeAnswer answer;
        // The folders the client has already: nothing moves.
        answer.cacheFolder = CacheFolder().CStr();
        answer.userFolder = UserFolder().CStr();
        bool linked = false;
        std::thread side([&] { linked = launcher_.Open(20000) && launcher_.Handshake(answer, 20000); });
        const std::string tcp = std::to_string(server_->TcpPort());
        const std::string httpNode = std::to_string(server_->HttpPort() - 7000);
        LaunchConfig config;
        config.args = launcher_.ClientArguments(
            "myrclient", {"50", "1", "38", "http://127.0.0.1/", "27", "4", "46", "0", "26", "0", "12", tcp,
                          "30", tcp, "45", httpNode});
        app_ = std::make_unique<MyrApp>(nullptr, &threads_);
        app_->openWindow = window;
        app_->trace = [this](const std::string& e) { OnTrace(e); };
        const bool started = app_->Start(config);
        side.join();
        EXPECT_TRUE(started) << app_->StartupError();
        EXPECT_TRUE(linked) << "the launcher's side of the handshake";
        return started && linked;
    }

    // Ticks (and runs what the launcher's thread queued) until `done`; false after 60 s.
    template <typename Done>
    bool TickUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (uint32_t tick = 1; !done(); ++tick) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (DiskCache* disk = app_->data.kx9Client ? app_->data.kx9Client->Disk() : nullptr)
                disk->SetClock(&test::FastClock);
            app_->Frames().Queue().RunAll([](const std::exception&) {});
            app_->TickClient(tick, tick, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Every message the client sent, until it closed its end.
    std::vector<Message> Drain() {
        std::vector<Message> out;
        Message m;
        while (launcher_.Receive(m, 20000)) out.push_back(m);
        EXPECT_TRUE(launcher_.ClientClosed()) << "the client never closed its end";
        return out;
    }

    void OnTrace(const std::string& e) {
        events_.push_back(e);
        if (e.rfind("at stage ", 0) != 0) return;
        AtStage a;
        a.preloadList = app_->data.preloadList != nullptr;
        a.namedWorkers = threads_.RunningWorkerCount();
        a.kx9Client = app_->data.kx9Client != nullptr;
        a.diskWorker = a.kx9Client && app_->data.kx9Client->Disk() && app_->data.kx9Client->Disk()->WorkerRunning();
        a.backgroundDownload = app_->data.backgroundDownload != nullptr;
        a.archiveTable = app_->data.archiveTable != nullptr;
        a.uploader = app_->Uploader() != nullptr;
        a.serverConnector = app_->connection.serverConnector != nullptr;
        a.mainMessages = threads_.QueuedMainThreadMessages();
        a.startCallbacks = threads_.StartCallbackCount("ShutdownProbe");
        a.queuedCallables = app_->Frames().Queue().Size();
        a.keySubscribers = app_->FallbackInput().keyDown.Count();
        a.pointerCount = app_->FallbackInput().pointerCount;
        a.firstPointerId = app_->FallbackInput().pointers[0].id;
        stages_[std::stoi(e.substr(9))] = a;
    }
    // Where `event` stands among the trace events; the end when absent.
    size_t At(const std::string& event) const {
        return static_cast<size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::string launcherFolder_;
    ThreadRegistry threads_;
    launcherpeer::LoopbackLauncher launcher_{
        (static_cast<uint64_t>(getpid()) << 20) | 0xB5D00u};
    std::unique_ptr<MyrApp> app_;
    std::vector<std::string> events_;
    std::map<int, AtStage> stages_;
};

TEST_F(LauncherShutdownTest, TheStagesArriveInOrderAndEachFindsWhatTheOrderLeaves) {
    ASSERT_TRUE(StartLinked(true));
    ASSERT_NE(app_->Window(), nullptr);
    ASSERT_TRUE(TickUntil([&] {
        return app_->data.kx9Client->Disk() != nullptr && app_->data.kx9Client->Disk()->WorkerRunning();
    })) << "the master index never came, so there is no disk cache";
    ASSERT_GT(threads_.RunningWorkerCount(), 0u) << "the update worker runs";
    // Left behind as a session leaves them: a reply and a callable not yet
    // run, a start callback, a key subscriber and a held touch.
    threads_.PostToMainThread(nullptr, MakeShared<ByteBuffer>(4));
    threads_.AddStartCallback("ShutdownProbe", [](WorkerJob&) {});
    bool ran = false;
    app_->Frames().Queue().Post([&ran] { ran = true; });
    std::function<bool(int32_t)> onKey = [](int32_t) { return false; };
    app_->FallbackInput().keyDown.Add(&onKey);
    app_->FallbackInput().pointerCount = 1;
    app_->FallbackInput().pointers[0].id = 7;
    events_.clear();
    app_->Shutdown();
    EXPECT_FALSE(ran) << "a callable queued before the shut-down ran during it";

    std::vector<int> stageBytes;
    std::vector<uint16_t> opcodes;
    for (const Message& m : Drain()) {
        opcodes.push_back(m.opcode);
        if (m.opcode != 22) continue;
        EXPECT_EQ(m.payload.size(), 1u);
        if (!m.payload.empty()) stageBytes.push_back(m.payload[0]);
    }
    std::vector<int> expected(30);
    for (int i = 0; i < 30; ++i) expected[i] = i;
    EXPECT_EQ(stageBytes, expected);
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.back(), 12) << "the goodbye comes last";
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), uint16_t{3}), 0)
        << "the shut-down's move to the login screen showed the window";

    ASSERT_EQ(stages_.size(), 30u);
    // Stage 0 goes out once the preload list is gone and before any worker stops.
    EXPECT_FALSE(stages_[0].preloadList);
    EXPECT_GT(stages_[0].namedWorkers, 0u);
    EXPECT_TRUE(stages_[0].diskWorker);
    EXPECT_TRUE(stages_[0].backgroundDownload);
    EXPECT_LT(At("delete PreloadList"), At("at stage 0"));
    // The workers still run at stage 0 and may post replies of their own beside the one left here.
    EXPECT_GE(stages_[0].mainMessages, 1u);
    EXPECT_EQ(stages_[0].startCallbacks, 1u);
    EXPECT_EQ(stages_[0].queuedCallables, 1u);
    // Stage 0 drops what the workers and other threads left for the main thread.
    EXPECT_EQ(stages_[1].mainMessages, 0u);
    EXPECT_EQ(stages_[1].startCallbacks, 0u);
    EXPECT_EQ(stages_[1].queuedCallables, 0u);
    // Stage 21 empties the embedded fallback handler.
    EXPECT_EQ(stages_[21].keySubscribers, 1u);
    EXPECT_EQ(stages_[21].pointerCount, 1u);
    EXPECT_EQ(stages_[22].keySubscribers, 0u);
    EXPECT_EQ(stages_[22].pointerCount, 0u);
    EXPECT_EQ(stages_[22].firstPointerId, -1);
    // By stage 1 the named workers, the download and the disk cache's thread
    // are gone; the update client itself lasts to stage 20.
    EXPECT_EQ(stages_[1].namedWorkers, 0u);
    EXPECT_FALSE(stages_[1].backgroundDownload);
    EXPECT_FALSE(stages_[1].diskWorker) << "the disk cache thread ran past stage 0";
    EXPECT_TRUE(stages_[20].kx9Client);
    EXPECT_FALSE(stages_[21].kx9Client);
    // The archive table outlives its users and goes in stage 25.
    EXPECT_TRUE(stages_[25].archiveTable);
    EXPECT_FALSE(stages_[26].archiveTable);
    // The error-report uploader and the connector go in stage 28.
    EXPECT_TRUE(stages_[28].uploader);
    EXPECT_TRUE(stages_[28].serverConnector);
    EXPECT_FALSE(stages_[29].uploader) << "the uploader outlived stage 28";
    EXPECT_FALSE(stages_[29].serverConnector);
    EXPECT_LT(At("at stage 28"), At("delete ErrorReportUploader"));
    EXPECT_LT(At("delete ErrorReportUploader"), At("at stage 29"));
}

TEST_F(LauncherShutdownTest, TheDiskUsageReplyCountsTheDiskCache) {
    ASSERT_TRUE(StartLinked(false));
    // At the login screen the idle client downloads into its disk cache.
    ASSERT_TRUE(TickUntil([&] { return app_->data.kx9Client->Master() != nullptr; }));
    app_->data.definitionRegistry->state = 4;
    app_->SetState(client_state::kLoginScreen);
    ASSERT_TRUE(TickUntil([&] {
        return app_->data.backgroundDownload->state == BackgroundDownload::kDone &&
               app_->data.kx9Client->Disk()->totalBytes.load() > 0;
    })) << "the group never reached the disk cache";
    ASSERT_TRUE(launcher_.SendQueryDiskUsage());
    // The reply is made on the main thread; the launcher's thread only queues it.
    const uint64_t disk = app_->data.kx9Client->Disk()->totalBytes.load();
    const uint64_t stores = StoreUsageTotals::CacheFolderBytes();
    const uint64_t user = StoreUsageTotals::UserFolderBytes();
    Message reply;
    bool got = false;
    for (int i = 0; i < 2000 && !got; ++i) {
        app_->Frames().Queue().RunAll([](const std::exception&) {});
        Message m;
        if (launcher_.Receive(m, 5) && m.opcode == 21) {
            reply = m;
            got = true;
        }
    }
    ASSERT_TRUE(got) << "no disk-usage reply";
    ASSERT_EQ(reply.payload.size(), 16u);
    uint64_t cacheBytes = 0, userBytes = 0;
    for (int i = 0; i < 8; ++i) {
        cacheBytes = cacheBytes << 8 | reply.payload[i];
        userBytes = userBytes << 8 | reply.payload[8 + i];
    }
    EXPECT_EQ(cacheBytes, stores + disk) << "stores " << stores << ", disk cache " << disk;
    EXPECT_EQ(userBytes, user);
    app_->Shutdown();
    Drain();
}

}  // namespace
}  // namespace kel
