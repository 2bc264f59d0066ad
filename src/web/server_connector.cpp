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

}  // namespace kel
