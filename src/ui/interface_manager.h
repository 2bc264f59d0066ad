// Not built yet: the interface manager.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "app/client_state_listener.h"

namespace kel {

// Main thread only.
class InterfaceManager final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t) override {}
};

}  // namespace kel
