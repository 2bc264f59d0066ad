// The application's host services as the foundation sees them. The shell
// implements the client-field readers; the base URL of the server the client
// talks to is built here from them.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

struct ServerEndpoint;  // The web services' record of one server.

// Built by the program entry and read on the main thread, like the client
// fields it answers from.
class HostServices {
public:
    virtual ~HostServices() = default;

    // The base URL of the server the client talks to: the game connection's
    // endpoint when there is a connection, else "http[s]://host:port" from the
    // client's configuration.
    virtual void CurrentServerBaseUrl(String& destination) const;

    // Whether the client has a game connection.
    virtual bool HasGameConnection() const = 0;
    // The connection's current endpoint; null while it has none yet.
    virtual const ServerEndpoint* GameConnectionEndpoint() const = 0;
    // The endpoint's own base URL text.
    virtual String EndpointBaseUrl(const ServerEndpoint& endpoint) const = 0;
    // The configuration asks for TLS.
    virtual bool ConfiguredTls() const = 0;
    virtual String ConfiguredHostName() const = 0;
    // The client runs in the default server environment.
    virtual bool InDefaultEnvironment() const = 0;
    virtual uint32_t ConfiguredWorld() const = 0;
};

// The first host-services operation, for callers that hold the interface.
inline void CurrentServerBaseUrl(String& destination, const HostServices& host) {
    host.CurrentServerBaseUrl(destination);
}

}  // namespace kel
