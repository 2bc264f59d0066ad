// Not built yet: the console.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "platform/client_state_listener.h"

namespace kel {

// Main thread only.
class Console final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t) override {}
    // Opening and closing only flip the flag until the console is drawn.
    void Toggle() { open = !open; }
    // The greeting text comes with the console's language tables.
    void PrintGreeting() { ++greetingsPrinted; }

    bool open = false;
    int32_t greetingsPrinted = 0;
};

}  // namespace kel
