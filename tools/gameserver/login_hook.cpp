// The game server's login hook.
#include "gameserver/login_hook.h"

#include <atomic>

#include "gameserver/login_test_key.h"
#include "gameserver/region_change.h"

namespace kel::gameserver {

::gameserver::LoginHook MakeScriptedLoginHook(LoginChooser choose, std::function<void(const LoginAttempt&)> seen) {
    // The chooser and callback are captured by value, so the hook can outlive this call. `seen`
    // runs whenever RunLogin records, which is twice for a stalled script: before the wait and
    // after it.
    return [choose, seen](::gameserver::PeerSocket& peer, ::gameserver::LoginOutcome& outcome) {
        // The game server ends a link by closing its socket: the reads then fail.
        static const std::atomic<bool> kNeverStopped{false};
        LoginAttempt attempt;
        std::unique_ptr<LoginIsaac> out;
        const LoginEnd end = RunLogin(peer.Fd(), choose, kLoginTestModulus, kLoginTestPrivateExponent,
                                      kNeverStopped, attempt, [&] {
                                          if (seen) seen(attempt);
                                      },
                                      out);
        // The outcome is filled in just for a finished login. The seeds are passed on as the
        // client sent them, without the +50 that PlayScript adds for the server's direction.
        if (end != LoginEnd::kHandOver) return false;
        for (int i = 0; i < 4; ++i) outcome.seed[i] = attempt.seeds[i];
        outcome.lobby = attempt.opcode == 19 || attempt.opcode == 28;
        return true;
    };
}

LoginChooser RunLoginScripts(const std::string& password, const std::string& host, uint16_t port) {
    // RunLogin calls this twice on a normal login: once before a byte is read, for the hello
    // settings, and again with the block read, when the opcode picks the real script.
    return [password, host, port](const LoginAttempt& attempt) {
        LoginScript script;
        if (attempt.opcode == 28)
            script = LoginScript::LobbyLinkSuccess();
        else if (attempt.opcode == 19)
            script = LoginScript::LobbySuccess(LobbyFinalReply(1, host, port, port));
        else if (attempt.opcode == 16)
            script = LoginScript::GameSuccess({IntVarChunk(true, {})},
                                              GameFinalReply(attempt.userName.empty() ? "Player" : attempt.userName,
                                                             ::gameserver::kTestAccountPlayerIndex));
        // PlayScript does the comparison, after this choice, and an empty password turns it off.
        script.password = password;
        return script;
    };
}

}  // namespace kel::gameserver
