// What the update client's tests against the loopback server share: the
// connect command the start-up would post, built the same way every time, and
// a fixture holding the server, the client with its disk cache in a scratch
// folder, its worker and the ticks that drive them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"

namespace kel::test {

// The handshake blob the tests send: opcode 15, its length, build 910 and 1,
// a token "key" and the language byte.
inline const std::vector<uint8_t> kTestHandshakeBlob = {15, 13, 0,   0,   3,   142, 0, 0,
                                                        0,  1,  'k', 'e', 'y', 0,   0};

// Command 2 with `host` as both TCP hosts, `http` as the HTTP base, game 1,
// the test blob and `answerWords` answer words.
inline SharedRef<ByteBuffer> Kx9ConnectCommand(const std::string& host, const std::string& http,
                                               uint16_t answerWords = 27) {
    std::vector<uint8_t> m{kKx9Connect};
    for (const std::string& s : {host, http, host}) {
        m.insert(m.end(), s.begin(), s.end());
        m.push_back(0);
    }
    m.push_back(1);
    m.push_back(0);
    m.push_back(static_cast<uint8_t>(kTestHandshakeBlob.size()));
    m.insert(m.end(), kTestHandshakeBlob.begin(), kTestHandshakeBlob.end());
    m.push_back(static_cast<uint8_t>(answerWords >> 8));
    m.push_back(static_cast<uint8_t>(answerWords));
    SharedRef<ByteBuffer> connect = MakeMessageBuffer(m.size());
    connect->WriteBytes(m.data(), m.size());
    return connect;
}

// Makes the archive table, a client that trusts `key` and keeps its disk cache
// in `cacheFolder` (none when empty), and its worker, and starts the worker's
// thread on `registry` with the connect command for `server`. False when the
// thread does not start.
inline bool StartLoopbackClient(ThreadRegistry& registry, EVP_PKEY* key,
                                const kx9peer::Kx9UpdateServer& server, const std::string& cacheFolder,
                                std::unique_ptr<ArchiveTable>& table, std::unique_ptr<Kx9Client>& client,
                                SharedRef<Kx9WorkerJob>& worker, uint16_t answerWords = 27) {
    table.reset(RegisterArchives(nullptr));
    const std::string modulus = kx9peer::RsaModulusHex(key);
    client = std::make_unique<Kx9Client>(*table, MasterIndexKey::FromHex("10001", modulus.c_str()));
    if (!cacheFolder.empty()) client->cacheFolder.AssignCString(cacheFolder.c_str());
    worker = MakeShared<Kx9WorkerJob>();
    const std::string host = "127.0.0.1:" + std::to_string(server.TcpPort());
    const std::string http = "http://127.0.0.1:" + std::to_string(server.HttpPort());
    client->SetWorker(worker, Kx9ConnectCommand(host, http, answerWords));
    return StartNamedWorkerThread(registry, "Kx9WorkerThread", worker);
}

// Archive 2 with `groupsIn2` small groups and archive 8 with 5; group g holds
// one file of `baseSize` + g % 50 bytes.
inline std::vector<kx9peer::SourceArchive> SmallGroupArchives(uint32_t groupsIn2, size_t baseSize) {
    std::vector<kx9peer::SourceArchive> archives;
    for (uint32_t id : {2u, 8u}) {
        kx9peer::SourceArchive a{id, {}};
        const uint32_t count = id == 2 ? groupsIn2 : 5;
        for (uint32_t g = 0; g < count; ++g) {
            kx9peer::SourceGroup group;
            group.id = g;
            group.files[0] = kx9peer::Bytes(baseSize + g % 50, static_cast<uint8_t>(id + g));
            a.groups.push_back(group);
        }
        archives.push_back(a);
    }
    return archives;
}

// The disk cache's deadlines (verification waits 5 s after the last request)
// run fifty times faster, so a test does not idle through them.
inline uint64_t FastClock() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) *
           50;
}

// The update client with its disk cache in a scratch folder, against the
// loopback server serving data signed with a key of the fixture's own.
class LoopbackClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kx9-loopback-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        key_.reset(kx9peer::GenerateRsaKey(2048));
    }
    void TearDown() override {
        StopClient();
        if (server_) server_->Stop();
        const std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Builds the data of `archives` and serves it, in place of any earlier server.
    void Serve(const std::vector<kx9peer::SourceArchive>& archives, const kx9peer::BuildOptions& build = {}) {
        if (server_) server_->Stop();
        data_ = kx9peer::BuildData(archives, build, key_.get());
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(data_, kx9peer::Kx9ServerOptions{});
        server_->Start();
    }
    virtual void StartClient() {
        ASSERT_TRUE(StartLoopbackClient(registry_, key_.get(), *server_, folder_, table_, client_, worker_));
        fastClockSet_ = false;
    }
    virtual void StopClient() {
        if (client_) client_->Shutdown();
        registry_.StopAllWorkers();
        client_.reset();
        worker_ = nullptr;
    }
    // The worker's replies, then the client's steps; with `fastClock_` the
    // disk cache runs on FastClock once it exists.
    virtual void Tick() {
        if (fastClock_ && !fastClockSet_ && client_->Disk()) {
            client_->Disk()->SetClock(&FastClock);
            fastClockSet_ = true;
        }
        registry_.ServiceMainThread();
        client_->Tick();
        std::this_thread::yield();
    }
    // Ticks until `done`; false after 60 s without it.
    template <typename Done>
    bool TickUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Tick();
        }
        return true;
    }

    std::string folder_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    kx9peer::ServedData data_;
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::unique_ptr<ArchiveTable> table_;
    std::unique_ptr<Kx9Client> client_;
    SharedRef<Kx9WorkerJob> worker_;
    ThreadRegistry registry_;
    bool fastClock_ = false;

private:
    bool fastClockSet_ = false;
};

}  // namespace kel::test
