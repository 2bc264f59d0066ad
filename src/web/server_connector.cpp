// The server connector's endpoints and the world pings.
#include "web/server_connector.h"

#include <algorithm>
#include <string>

#include "core/memory/shared_block.h"
#include "net/socket/host_resolver.h"

namespace kel {

namespace {

// Makes a separate object, so a later in-place change to either one does not show in the other.
// The host starts empty and is left to CopyFrom.
SharedRef<ServerEndpoint> CopyOf(const ServerEndpoint& endpoint) {
    SharedRef<ServerEndpoint> copy = MakeShared<ServerEndpoint>(
        endpoint.owner, endpoint.nodeId, "", endpoint.kind, endpoint.port, endpoint.alternatePort);
    copy->CopyFrom(endpoint);
    return copy;
}

}  // namespace

// Current and default endpoints need a copy each: SetEndpoint writes into the current one in
// place, and with a shared object the default would change along with it and WorldIsDefault could
// never answer false.
ServerConnector::ServerConnector(MyrApp* client_, const ServerEndpoint& world, const ServerEndpoint& lobby,
                                 const ServerEndpoint& update)
    : client(client_),
      worldEndpoint(CopyOf(world)),
      lobbyEndpoint(CopyOf(lobby)),
      updateServerEndpoint(CopyOf(update)),
      defaultWorld(CopyOf(world)),
      defaultLobby(CopyOf(lobby)),
      defaultUpdateServer(CopyOf(update)) {
    // Points into this object, which holds because the connector can't be copied.
    serverList.worlds = &worlds;
}

namespace {

// Sets an endpoint in place, or makes a new one of `kind` with the flag at 1.
void PlaceEndpoint(SharedRef<ServerEndpoint>& slot, const EndpointConfig* owner, EndpointKind kind,
                   int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort) {
    // An existing endpoint is edited rather than replaced, so whoever holds a reference to it sees
    // the new values. `owner` and `kind` matter only when a new one is made.
    if (!slot) {
        slot = MakeShared<ServerEndpoint>(owner, nodeId, host, kind, port, alternatePort);
        return;
    }
    ServerEndpoint& endpoint = *slot;
    endpoint.nodeId = nodeId;
    // Skipped when `host` is the endpoint's own text, which must not be assigned from itself. A
    // null host becomes an empty one.
    if (host != endpoint.host.CStr()) endpoint.host.AssignCString(host ? host : "");
    endpoint.port = port;
    endpoint.alternatePort = alternatePort;
}

const EndpointConfig* OwnerOf(const ServerConnector& connector) {
    // The default world is asked first, the current one only if there is no default; with neither,
    // a new endpoint gets a null owner.
    if (connector.defaultWorld) return connector.defaultWorld->owner;
    return connector.worldEndpoint ? connector.worldEndpoint->owner : nullptr;
}

}  // namespace

int32_t ServerConnector::SetEndpoint(int32_t nodeId, const char* host, uint16_t port,
                                     uint16_t alternatePort) {
    PlaceEndpoint(worldEndpoint, OwnerOf(*this), EndpointKind::kWorld, nodeId, host, port, alternatePort);
    return 1;
}

void ServerConnector::SetLobbyEndpoint(int32_t nodeId, const char* host, uint16_t port,
                                       uint16_t alternatePort) {
    PlaceEndpoint(lobbyEndpoint, OwnerOf(*this), EndpointKind::kLobby, nodeId, host, port, alternatePort);
}

void ServerConnector::SetChosenWorld(const ServerEndpoint& endpoint) {
    chosenWorld = CopyOf(endpoint);
}

void ServerConnector::ApplyChosenWorld() {
    // A chosen record with node -1 counts as no choice, and the current world stays.
    if (!chosenWorld || chosenWorld->nodeId == -1) return;
    // The chosen record may be the default copy itself: take its values first.
    const SharedRef<ServerEndpoint> chosen = chosenWorld;
    const std::string host(chosen->host.CStr(), chosen->host.Length());
    SetEndpoint(chosen->nodeId, host.c_str(), chosen->port, chosen->alternatePort);
}

// Compares values, not objects, so a client that switched away and came back to the same node,
// host and ports is on the default again. If either endpoint is missing the answer is false.
bool ServerConnector::WorldIsDefault() const {
    if (!worldEndpoint || !defaultWorld) return false;
    const ServerEndpoint& a = *worldEndpoint;
    const ServerEndpoint& b = *defaultWorld;
    return a.nodeId == b.nodeId && a.host.EqualsCString(b.host.CStr()) && a.port == b.port &&
           a.alternatePort == b.alternatePort;
}

void ServerConnector::SwitchWorld(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort,
                                  uint8_t restoreFlag) {
    // Only 1 asks for the restore; a 2 is stored as 0.
    restorePreviousWorld = restoreFlag == 1 ? 1 : 0;
    // Has to come before SetEndpoint, which overwrites the current endpoint in place. With no
    // current world, the earlier previousWorld is kept.
    if (worldEndpoint) previousWorld = CopyOf(*worldEndpoint);
    SetEndpoint(nodeId, host, port, alternatePort);
}

void ServerConnector::StopWorldPings() {
    // Also makes the next UpdateWorldPings drop the resolver, which this method leaves alone.
    pingsWanted = 0;
    // Only when this is the shared service is the shared one dropped too; a service made by
    // UpdateWorldPings itself is merely released.
    if (pingService) {
        // The shared service is told to stop; its users see the flag.
        if (pingService.Get() == PingService::PeekShared()) PingService::DropShared();
        pingService = nullptr;
    }
}

void ServerConnector::UpdateWorldPings() {
    if (!pingsWanted) {
        pingService = nullptr;
        resolverService.reset();
        return;
    }
    // Both services are made on first need, so pings that were stopped start again once
    // pingsWanted is set.
    if (!resolverService) resolverService = std::make_shared<HostResolver>();
    if (!pingService) pingService = MakeShared<PingService>(1000);
    for (WorldListEntry* world : worlds) {
        // Empty slots and entries without a host are passed over, their ping unchanged.
        if (!world || !world->host) continue;
        const HostAnswer answer = resolverService->Lookup(world->host);
        if (!answer.done) {
            // Filed once; a worker takes it later.
            resolverService->Request(world->host);
            continue;
        }
        // An unresolved host keeps the world's last figure.
        if (answer.failed) continue;
        // The first address with a result decides, even if that result is a failure; until one is
        // found the figure is -1. With no result for the first address and 1500 ms for the second,
        // the ping goes to -1 and then to 1000.
        for (const NetAddress& address : answer.addresses) {
            PingResult result;
            if (pingService->Query(result, address)) {
                world->ping = result.failed ? -1 : std::min(result.roundTrip, 1000);
                break;
            }
            world->ping = -1;
        }
    }
    // A new round once every known address has its answer.
    if (pingService->AllMeasured()) pingService->Remeasure();
}

}  // namespace kel
