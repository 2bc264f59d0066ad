// Small client-state listeners whose only work is dropping or resetting
// per-state data when the client changes state.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "app/client_state_listener.h"

namespace kel {

class MyrApp;

// Eight values the scripts read; their meaning is theirs. Main thread only.
class StateValueDefaults final : public ClientStateListener {
public:
    explicit StateValueDefaults(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::array<int32_t, 8> values{-2, -2, -2, -2, -2, -2, -2, -2};

private:
    [[maybe_unused]] MyrApp& app_;
};

// Names of sounds announced in the current state; any change empties it.
// Main thread only.
class AudioNameList final : public ClientStateListener {
public:
    explicit AudioNameList(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::list<std::string> names;

private:
    [[maybe_unused]] MyrApp& app_;
};

}  // namespace kel
