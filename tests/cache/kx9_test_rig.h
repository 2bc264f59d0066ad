// What the update client's tests against the loopback server share: the
// connect command the start-up would post, built the same way every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_ref.h"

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

}  // namespace kel::test
