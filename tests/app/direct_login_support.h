// A whole-client test's direct login against the project's own loopback
// game server: the launcher's login key, the test account, and the server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "cache/kvstore_test_support.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"

namespace kel::test {

// Names the server's login key in the launcher's preferences and sets the
// test account's direct login; the answer is the password file.
inline std::string PrepareDirectLogin(kvtest::TempFolder& temp, const std::string& launcherFolder) {
    const std::string loginKey = temp.Sub("login-key.hex");
    std::ofstream(loginKey) << gameserver::kLoginTestModulus;
    std::ofstream(launcherFolder + "/preferences.cfg", std::ios::app) << "login_key=" << loginKey << "\n";
    const std::string passwordFile = temp.Sub("password");
    std::ofstream(passwordFile) << "letmein\n";
    setenv("MYR_DIRECT_LOGIN_USER", "tester", 1);
    setenv("MYR_DIRECT_LOGIN_PASSWORD_FILE", passwordFile.c_str(), 1);
    return passwordFile;
}

inline void ForgetDirectLogin() {
    unsetenv("MYR_DIRECT_LOGIN_USER");
    unsetenv("MYR_DIRECT_LOGIN_PASSWORD_FILE");
}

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
        options.rootInterface = ::gameserver::kDefaultGameRoot;
        options.afterGameLogin = afterGameLogin;
        if (server) server->Stop();
        server = std::make_unique<::gameserver::GameServer>(options);
        ASSERT_TRUE(server->Start());
        port = server->Port();
    }
}

}  // namespace kel::test
