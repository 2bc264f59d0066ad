// What the update client's tests against the loopback server share: the
// connect command the start-up would post, built the same way every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include <memory>

#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/threads/thread_registry.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"

namespace kel::test {

// The handshake blob the tests send: opcode 15, its length, build 910 and 1,
// a token "key" and the language byte.
inline const std::vector<uint8_t> kTestHandshakeBlob = {15, 13, 0,   0,   3,   142, 0, 0,
                                                        0,  1,  'k', 'e', 'y', 0,   0};

// Command 2 with `host` as both TCP hosts, `http` as the HTTP base, game 1,
// the test blob and 27 answer words.
inline SharedRef<ByteBuffer> Kx9ConnectCommand(const std::string& host, const std::string& http) {
    std::vector<uint8_t> m{kKx9Connect};
    for (const std::string& s : {host, http, host}) {
        m.insert(m.end(), s.begin(), s.end());
        m.push_back(0);
    }
    m.push_back(1);
    m.push_back(0);
    m.push_back(static_cast<uint8_t>(kTestHandshakeBlob.size()));
    m.insert(m.end(), kTestHandshakeBlob.begin(), kTestHandshakeBlob.end());
    m.push_back(0);
    m.push_back(27);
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
                                SharedRef<Kx9WorkerJob>& worker) {
    table.reset(RegisterArchives(nullptr));
    const std::string modulus = kx9peer::RsaModulusHex(key);
    client = std::make_unique<Kx9Client>(*table, MasterIndexKey::FromHex("10001", modulus.c_str()));
    if (!cacheFolder.empty()) client->cacheFolder.AssignCString(cacheFolder.c_str());
    worker = MakeShared<Kx9WorkerJob>();
    const std::string host = "127.0.0.1:" + std::to_string(server.TcpPort());
    const std::string http = "http://127.0.0.1:" + std::to_string(server.HttpPort());
    client->SetWorker(worker, Kx9ConnectCommand(host, http));
    return StartNamedWorkerThread(registry, "Kx9WorkerThread", worker);
}

}  // namespace kel::test
