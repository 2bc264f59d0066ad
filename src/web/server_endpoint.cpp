// Server endpoints and their base addresses.
#include "web/server_endpoint.h"

namespace kel {

ServerEndpoint::ServerEndpoint(const EndpointConfig* owner_, int32_t nodeId_, const char* host_,
                               EndpointKind kind_, uint16_t port_, uint16_t alternatePort_)
    : owner(owner_), nodeId(nodeId_), kind(kind_), port(port_), alternatePort(alternatePort_) {
    host.AssignCString(host_ ? host_ : "");
}

void ServerEndpoint::CopyFrom(const ServerEndpoint& other) {
    owner = other.owner;
    nodeId = other.nodeId;
    kind = other.kind;
    if (&other != this) host.AssignRange(other.host.Begin(), other.host.End());
    port = other.port;
    alternatePort = other.alternatePort;
    useAlternatePort = 1;
}

String ServerEndpoint::BaseUrl() const {
    String url;
    url.Reserve(200);
    if (owner && owner->secure) {
        url.Format("%s%s:%u", "https://", host.CStr(), static_cast<unsigned>(alternatePort));
        return url;
    }
    const bool live = !owner || !owner->environment || *owner->environment == 0;
    uint16_t httpPort = 80;
    if (!live) {
        const uint32_t base = kind == EndpointKind::kLobby ? 12000u : 7000u;
        httpPort = static_cast<uint16_t>(base + static_cast<uint32_t>(nodeId));
    }
    url.Format("%s%s:%u", "http://", host.CStr(), static_cast<unsigned>(httpPort));
    return url;
}

}  // namespace kel
