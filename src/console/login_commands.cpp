// The login set: lobby choice, token and password logins, token revocation
// and two switches of the login flow. It exists only in a named environment,
// never against the live one.
#include <cstdlib>

#include "console/client_console.h"

namespace kel {

void RegisterLoginCommands(Console& console, ConsoleClient& client) {
    if (!client.NamedEnvironment()) return;
    Console* c = &console;
    ConsoleClient* owner = &client;
    auto onLoginScreen = [owner] { return owner->ClientState() == 10; };
    console.RegisterCommand("setlobby", [c, owner, onLoginScreen](const ConsoleArgs& args) {
        if (!onLoginScreen()) return;
        const long node = args.size() >= 2 ? std::strtol(args[0].c_str(), nullptr, 10) : -1;
        if (args.size() < 2 || node == -1 || args[1].empty()) {
            c->AddLine("Usage: setlobby <id> <server> (eg: setlobby 1 lobby1)", console_kind::kUsage);
            return;
        }
        owner->SetLobby(static_cast<int32_t>(node), args[1]);
        c->Printf(console_kind::kHelp, "Lobby server now node %d on %s", static_cast<int32_t>(node), args[1].c_str());
    });
    console.RegisterCommand("ssologin", [owner, onLoginScreen](const ConsoleArgs&) {
        if (onLoginScreen()) owner->LoginWithToken();
    });
    console.RegisterCommand("ssorevoke", [owner](const ConsoleArgs&) {
        const int32_t state = owner->ClientState();
        if (state == 10 || state == 20) owner->RevokeRefreshToken();
    });
    console.RegisterCommand("review", [](const ConsoleArgs&) {});
    console.RegisterCommand("openshop", [c](const ConsoleArgs& args) {
        if (args.empty()) c->AddLine("Usage: openshop <id> (eg: openshop 1)", console_kind::kUsage);
    });
    console.RegisterCommand("disableautoworldselect", [c, owner, onLoginScreen](const ConsoleArgs&) {
        if (!onLoginScreen()) return;
        owner->DisableAutoWorldSelect();
        c->AddLine("Auto world select disabled", console_kind::kHelp);
    });
    console.RegisterCommand("enabledesktopsso", [c, owner, onLoginScreen](const ConsoleArgs&) {
        if (!onLoginScreen()) return;
        owner->EnableDesktopOneTimeLogin();
        c->AddLine("Enabled OTL on Desktop", console_kind::kHelp);
    });
    // The password is never printed: it goes to the credential store only.
    auto directLogin = [c, owner](const ConsoleArgs& args) {
        if (args.size() < 2) return;
        owner->DirectLogin(args[0], args[1], args.size() >= 3 ? args[2] : std::string());
        c->Printf(console_kind::kHelp, "Attempting direct login as: %s", args[0].c_str());
    };
    console.RegisterMaskedCommand("directlogin", directLogin, 1);
    console.RegisterMaskedCommand("dl", directLogin, 1);
}

}  // namespace kel
