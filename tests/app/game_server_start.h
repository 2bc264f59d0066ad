// Starting the project's own loopback game server for a whole-client test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"

namespace kel::test {

// The game server on a port of the kernel's choosing, started again on that
// port: the login scripts the lobby runs must name it. Call under
// ASSERT_NO_FATAL_FAILURE.
inline void StartGameServerOnFreePort(std::unique_ptr<::gameserver::GameServer>& server,
                                      const std::function<void(::gameserver::GameSession&)>& afterGameLogin) {
    uint16_t port = 0;
    for (int pass = 0; pass < 2; ++pass) {
        ::gameserver::GameServerOptions options;
        options.port = port;
        options.login =
            gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("letmein", "127.0.0.1", port));
        options.afterGameLogin = afterGameLogin;
        if (server) server->Stop();
        server = std::make_unique<::gameserver::GameServer>(options);
        ASSERT_TRUE(server->Start());
        port = server->Port();
    }
}

}  // namespace kel::test
