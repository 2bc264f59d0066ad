// The game link against the project's own loopback game server: the server
// started, the link connected, the fixed seed sent and the ciphers keyed from
// it, and the server's side of the session taken once it is up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "gameserver/game_server.h"
#include "net/protocol/server_connection.h"

namespace kel::test {

// Call under ASSERT_NO_FATAL_FAILURE; `peer` is set once the server holds
// the session.
inline void OpenGameLink(::gameserver::GameServer& server, ServerConnection& link,
                         std::shared_ptr<::gameserver::GameSession>& peer) {
    ASSERT_TRUE(server.Start());
    link.BeginConnect("127.0.0.1", server.Port(), 3000);
    ConnectProgress progress;
    while ((progress = link.PollConnect()) == ConnectProgress::Pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(progress, ConnectProgress::Connected);
    // The server keys its ciphers from the same four words.
    const uint8_t seedBytes[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
    ASSERT_TRUE(link.SendRaw(seedBytes, 16));
    const uint32_t seed[4] = {1, 2, 3, 4};
    link.InstallCiphers(seed);
    peer = server.WaitForSession(1, 3000);
    ASSERT_TRUE(peer);
}

}  // namespace kel::test
