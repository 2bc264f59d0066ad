// The address record of a server (world, lobby or update server) and the
// rule that turns one into an HTTP base address.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

// What every endpoint's base address depends on: the environment entry the
// launcher chose (entry 0 holds 0 and is the live one) and whether the
// server address asked for TLS. Fixed after the start-up.
struct EndpointConfig {
    const int32_t* environment = nullptr;  // null: the live environment
    bool secure = false;
};

enum class EndpointKind : uint32_t { kWorld = 0, kLobby = 1, kUpdate = 2 };

// Main thread only.
struct ServerEndpoint {
    ServerEndpoint(const EndpointConfig* owner, int32_t nodeId, const char* host, EndpointKind kind,
                   uint16_t port, uint16_t alternatePort);
    // Copies all but the flag, which starts at 1 as in every new endpoint.
    void CopyFrom(const ServerEndpoint& other);
    // "http://host:port" (the port from the environment and node) or, with
    // TLS, "https://host:alternatePort". Never empty.
    String BaseUrl() const;
    // The port a TCP connection uses now.
    uint16_t ActivePort() const { return useAlternatePort ? alternatePort : port; }

    const EndpointConfig* owner = nullptr;
    int32_t nodeId = 0;
    EndpointKind kind = EndpointKind::kWorld;
    String host;
    uint16_t port = 0;
    uint16_t alternatePort = 0;
    uint8_t useAlternatePort = 1;
};

}  // namespace kel
