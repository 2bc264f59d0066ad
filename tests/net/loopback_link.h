// A client link to the loopback game server for the tests: a stand-in client
// that only holds its state, a started server, and a connected link whose
// ciphers are installed after the plain seed hand-over.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gameserver/game_server.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/server_connection.h"
#include "platform/client.h"

namespace kel::test {

class StateOnlyClient : public Client {
public:
    void SetState(int32_t state) override { state_ = state; }
    int32_t GetState() const override { return state_; }

private:
    int32_t state_ = 0;
};

inline const uint32_t kTestSeed[4] = {0x01020304u, 0x11223344u, 0xCAFEBABEu, 0x0BADF00Du};

// Connects without blocking and hands the seed words over; true once linked.
inline bool LinkTo(ServerConnection& connection, uint16_t port, const uint32_t seed[4] = kTestSeed) {
    connection.BeginConnect("127.0.0.1", port, 3000);
    ConnectProgress progress;
    while ((progress = connection.PollConnect()) == ConnectProgress::Pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (progress != ConnectProgress::Connected) return false;
    uint8_t words[16];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) words[4 * i + b] = static_cast<uint8_t>(seed[i] >> (24 - 8 * b));
    if (!connection.SendRaw(words, 16)) return false;
    connection.InstallCiphers(seed);
    return true;
}

// Runs step until done() or the time-out.
template <typename Step, typename Done>
bool RunUntil(Step step, Done done, int timeoutMs = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kel::test
