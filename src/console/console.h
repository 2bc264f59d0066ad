// Not built yet: the console.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "app/client_state_listener.h"

namespace kel {

// Main thread only.
class Console final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t) override {}
};

}  // namespace kel
