// The server connector's endpoints.
#include "web/server_connector.h"

#include <string>

namespace kel {

namespace {

SharedRef<ServerEndpoint> CopyOf(const ServerEndpoint& endpoint) {
    SharedRef<ServerEndpoint> copy = MakeShared<ServerEndpoint>(
        endpoint.owner, endpoint.nodeId, "", endpoint.kind, endpoint.port, endpoint.alternatePort);
    copy->CopyFrom(endpoint);
    return copy;
}

}  // namespace

ServerConnector::ServerConnector(MyrApp* client_, const ServerEndpoint& world, const ServerEndpoint& lobby,
                                 const ServerEndpoint& update)
    : client(client_),
      worldEndpoint(CopyOf(world)),
      lobbyEndpoint(CopyOf(lobby)),
      updateServerEndpoint(CopyOf(update)),
      defaultWorld(CopyOf(world)),
      defaultLobby(CopyOf(lobby)),
      defaultUpdateServer(CopyOf(update)) {}

int32_t ServerConnector::SetEndpoint(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort) {
    if (worldEndpoint) {
        ServerEndpoint& e = *worldEndpoint;
        e.nodeId = nodeId;
        if (e.host.CStr() != host) e.host.AssignCString(host);
        e.port = port;
        e.alternatePort = alternatePort;
    } else {
        const EndpointConfig* owner = defaultWorld ? defaultWorld->owner : nullptr;
        worldEndpoint = MakeShared<ServerEndpoint>(owner, nodeId, host, EndpointKind::kWorld, port, alternatePort);
    }
    return 1;
}

void ServerConnector::SetChosenWorld(const ServerEndpoint& endpoint) { chosenWorld = CopyOf(endpoint); }

void ServerConnector::ApplyChosenWorld() {
    if (!chosenWorld || chosenWorld->nodeId == -1) return;
    // The chosen record may be the default copy itself: take its values first.
    const SharedRef<ServerEndpoint> chosen = chosenWorld;
    const std::string host(chosen->host.CStr(), chosen->host.Length());
    SetEndpoint(chosen->nodeId, host.c_str(), chosen->port, chosen->alternatePort);
}

bool ServerConnector::WorldIsDefault() const {
    if (!worldEndpoint || !defaultWorld) return false;
    const ServerEndpoint& a = *worldEndpoint;
    const ServerEndpoint& b = *defaultWorld;
    return a.nodeId == b.nodeId && a.host.EqualsCString(b.host.CStr()) && a.port == b.port && a.alternatePort == b.alternatePort;
}

}  // namespace kel
