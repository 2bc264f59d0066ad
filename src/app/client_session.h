// The session object: the client tick and the values it keeps between ticks.
// The steps that belong to later subsystems are still empty.
#pragma once

#include <cstdint>
#include <optional>

#include "app/client_state_listener.h"

namespace kel {

class DefinitionRegistry;
class MyrApp;

// Main thread only.
class ClientSession final : public ClientStateListener {
public:
    explicit ClientSession(MyrApp& app) : app_(app) {}

    void ClientMainTick(uint32_t tick, uint32_t frame, bool lastTickOfFrame);
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    // The error page a cache link error opens; null for none.
    static const char* ErrorPageFor(int32_t errorCode, int32_t errorCount);
    // The loading percentage the tick reports; none once the registry is
    // ready with nothing left loading.
    static std::optional<float> LoadingPercent(const DefinitionRegistry& registry);

private:
    MyrApp& app_;
};

}  // namespace kel
