// The server connector's endpoints.
#include "web/server_connector.h"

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

ServerConnector::~ServerConnector() {
    // The default copies go first, then the current ones, then the records.
    chosenWorld = nullptr;
    defaultUpdateServer = nullptr;
    defaultLobby = nullptr;
    defaultWorld = nullptr;
    previousWorld = nullptr;
    updateServerEndpoint = nullptr;
    lobbyEndpoint = nullptr;
    worldEndpoint = nullptr;
    records.ClearAndFree();
    pingService = nullptr;
}

}  // namespace kel
