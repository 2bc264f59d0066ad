// Not built yet: the connector to the game servers' endpoints.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "app/client_state_listener.h"

namespace kel {

// Main thread only.
class ServerConnector final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t) override {}
    void ConnectionStep() {}
};

}  // namespace kel
