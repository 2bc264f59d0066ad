// The login side as the game server's login hook: each link runs the login
// with a script chosen from its block, and a finished login hands the seed
// words to the session.
#pragma once

#include <string>

#include "gameserver/game_server.h"
#include "gameserver/login_server.h"

namespace kel::gameserver {

// The hook over a chooser; the key pair is the program's test key. `seen`,
// when given, is told what the server read from each link (on its thread).
::gameserver::LoginHook MakeScriptedLoginHook(LoginChooser choose,
                                              std::function<void(const LoginAttempt&)> seen = nullptr);

// The scripts of a run: any lobby login with `password` names this server's
// world (host, port) and succeeds, a game login succeeds with one empty
// variable chunk; the second connection's block is answered with 2; a wrong
// password is refused with code 3.
LoginChooser RunLoginScripts(const std::string& password, const std::string& host, uint16_t port);

}  // namespace kel::gameserver
