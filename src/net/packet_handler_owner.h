// The owner of the server packet handlers and of the game and lobby links.
// Packet handling itself comes later; the link-lost rules are here.
#pragma once

#include <cstdint>

#include "platform/client.h"
#include "platform/client_state_listener.h"

namespace kel {

// Main thread only.
class PacketHandlerOwner final : public ClientStateListener {
public:
    explicit PacketHandlerOwner(Client& client) : client_(client) {}

    // A link reported that it is no longer connected or cannot flush.
    void OnLinkLost() {
        int32_t state = client_.GetState();
        if (state == client_state::kInGame) {
            gameConnectionOpen = false;
            disconnectReason = 100;
            client_.SetState(client_state::kLinkLost);
        } else if (state == client_state::kLobby ||
                   (state == client_state::kLoginSecondConnection && loginConnectionStep == 30)) {
            lobbyConnectionOpen = false;
            disconnectReason = 101;
            client_.SetState(client_state::kLoginScreen);
        }
    }

    void OnStateChanged(int32_t oldState, int32_t newState) override {
        if (newState == client_state::kLoginScreen) {
            lobbyConnectionOpen = false;
        } else if (newState == client_state::kLobby) {
            gameConnectionOpen = false;
        } else if (newState == client_state::kInGame) {
            lobbyConnectionOpen = false;
            if (oldState == client_state::kLinkLost)
                secondSocketHeld = false;
            else
                enteredGame = true;
        }
    }

    bool gameConnectionOpen = false;
    bool lobbyConnectionOpen = false;
    bool secondSocketHeld = false;
    bool enteredGame = false;
    int32_t disconnectReason = 0;
    int32_t loginConnectionStep = 0;  // the login connection's step

private:
    Client& client_;
};

}  // namespace kel
