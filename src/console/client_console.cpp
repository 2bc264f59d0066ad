// The client console's welcome, its command sets by client state, the
// teleport line and the Control+Shift wheel that teleports a level.
#include "console/client_console.h"

#include <SDL.h>

#include <cstdio>

namespace kel {

ClientConsole::ClientConsole(InputHandlerSet* dispatcher, ConsoleView consoleView, ConsoleClient& owner)
    : Console(dispatcher, std::move(consoleView)), client(owner) {
    languageIndex = view.languageIndex;
}

void ClientConsole::Toggle() {
    Console::Toggle();
    if (welcomeShown) return;
    welcomeShown = true;
    Print(ConsoleWelcomeText(languageIndex));
}

bool ClientConsole::OnMouseWheel(float x, float y, float delta) {
    const int32_t steps = static_cast<int32_t>(delta);
    // Left Control and left Shift only; the wheel is left to the game.
    int32_t level = 0, tileX = 0, tileZ = 0;
    if (LookupKeyFlag(SDLK_LCTRL) && LookupKeyFlag(SDLK_LSHIFT) && steps != 0 &&
        client.PlayerTile(level, tileX, tileZ)) {
        Teleport(level + steps, tileX, tileZ);
        return false;
    }
    return Console::OnMouseWheel(x, y, delta);
}

void ClientConsole::Teleport(int32_t plane, int32_t x, int32_t z) {
    char text[96];
    std::snprintf(text, sizeof text, "tele %d,%d,%d,%d,%d", plane, x >> 6, z >> 6, x & 63, z & 63);
    Execute(text, true, nullptr, -1);
}

void ClientConsole::RegisterCommandSets(uint32_t state) {
    if (state != commandSetState || commands.empty()) {
        ClearCommands();
        if (state == 20 || state == 30 || state == 37) RegisterClientCommands(*this, client);
        RegisterLoginCommands(*this, client);
        RegisterBuiltinCommands(*this, client);
        commandSetState = state;
    }
    CloseCompletion();
}

}  // namespace kel
