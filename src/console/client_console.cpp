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
    if (LookupKeyFlag(SDLK_LCTRL) && LookupKeyFlag(SDLK_LSHIFT) && steps != 0) {
        int32_t position[4], lookAt[4];
        // The camera's tile stands in for the player's until actors exist.
        if (client.Rights() >= 0 && client.CameraPosition(position, lookAt) && position[0] >= 0) {
            Teleport(position[0] + steps, position[1] >> 9, position[3] >> 9);
            return false;
        }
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
