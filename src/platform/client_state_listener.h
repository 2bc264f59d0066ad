// The interface through which the client tells its subsystem objects about
// every change of the client state, and the state values themselves.
#pragma once

#include <cstdint>

namespace kel {

namespace client_state {
constexpr int32_t kBoot = 0;
constexpr int32_t kDefinitionsReady = 1;
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kLoginSecondConnection = 23;
constexpr int32_t kInGame = 30;
constexpr int32_t kLinkLost = 35;
constexpr int32_t kReconnecting = 36;
constexpr int32_t kServerChange = 37;
constexpr int32_t kLoggingOut = 40;
}  // namespace client_state

// Main thread only: called by the client as the state changes.
class ClientStateListener {
public:
    virtual ~ClientStateListener() = default;
    virtual void OnStateChanged(int32_t oldState, int32_t newState) = 0;
};

}  // namespace kel
