// The login flow. Its login steps come later; Reset, which the tick and the
// shut-down call, is here.
#pragma once

#include <cstdint>

#include "platform/client.h"
#include "platform/client_state_listener.h"

namespace kel {

// Main thread only.
class LoginFlow final : public ClientStateListener {
public:
    explicit LoginFlow(Client& client) : client_(client) {}

    void Reset(bool logout) {
        lobbyResult = -2;
        gameResult = -2;
        step = 0;
        client_.SetState(logout ? client_state::kLoggingOut : client_state::kLoginScreen);
    }
    void OnStateChanged(int32_t, int32_t) override {}
    // The direct login comes with the login steps; until then it is only asked for.
    void StartDirectLogin() { directLoginAsked = true; }
    bool directLoginAsked = false;

    int32_t step = 0;
    int32_t lobbyResult = -2;
    int32_t gameResult = -2;

private:
    Client& client_;
};

}  // namespace kel
