// The server connector's endpoints.
#include "web/server_connector.h"

#include <string>

#include "core/memory/shared_block.h"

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

namespace {

// Sets an endpoint in place, or makes a new one of `kind` with the flag at 1.
void PlaceEndpoint(SharedRef<ServerEndpoint>& slot, const EndpointConfig* owner, EndpointKind kind, int32_t nodeId,
                   const char* host, uint16_t port, uint16_t alternatePort) {
    if (!slot) {
        slot = MakeShared<ServerEndpoint>(owner, nodeId, host, kind, port, alternatePort);
        return;
    }
    ServerEndpoint& endpoint = *slot;
    endpoint.nodeId = nodeId;
    if (host != endpoint.host.CStr()) endpoint.host.AssignCString(host ? host : "");
    endpoint.port = port;
    endpoint.alternatePort = alternatePort;
}

const EndpointConfig* OwnerOf(const ServerConnector& connector) {
    if (connector.defaultWorld) return connector.defaultWorld->owner;
    return connector.worldEndpoint ? connector.worldEndpoint->owner : nullptr;
}

}  // namespace

int32_t ServerConnector::SetEndpoint(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort) {
    PlaceEndpoint(worldEndpoint, OwnerOf(*this), EndpointKind::kWorld, nodeId, host, port, alternatePort);
    return 1;
}

void ServerConnector::SetLobbyEndpoint(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort) {
    PlaceEndpoint(lobbyEndpoint, OwnerOf(*this), EndpointKind::kLobby, nodeId, host, port, alternatePort);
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

void ServerConnector::SwitchWorld(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort,
                                  uint8_t restoreFlag) {
    restorePreviousWorld = restoreFlag == 1 ? 1 : 0;
    if (worldEndpoint) previousWorld = CopyOf(*worldEndpoint);
    SetEndpoint(nodeId, host, port, alternatePort);
}

void ServerConnector::StopWorldPings() {
    pingsWanted = 0;
    if (pingService) {
        // The shared service is told to stop; its users see the flag.
        if (pingService.Get() == PingService::PeekShared()) PingService::DropShared();
        pingService = nullptr;
    }
}

}  // namespace kel
