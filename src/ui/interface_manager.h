// Not built yet: the interface manager.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "platform/client_state_listener.h"
#include "platform/touch_handlers.h"

namespace kel {

// Main thread only.
class InterfaceManager final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t) override {}
    // Pinches go to the interfaces, which do not exist yet.
    void EndPinch() {}
    void HandlePinch(const PinchEvent&) {}

    // The root interface's id, -1 for none. With no interfaces to load, the
    // stand-in counts its empty root as there, so the login screen shows.
    int32_t rootId = 0;
};

}  // namespace kel
