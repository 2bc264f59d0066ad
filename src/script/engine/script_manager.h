// Not built yet: the script manager.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "platform/client_state_listener.h"

namespace kel {

// Main thread only.
class ScriptManager final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t) override {}
};

}  // namespace kel
