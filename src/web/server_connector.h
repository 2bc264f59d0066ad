// The client's current and start-up endpoints of the world, lobby and update
// servers. The connection steps that use them come with the game connection;
// until then the connector only holds what the start-up gives it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/containers/hash_table.h"
#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "platform/client_state_listener.h"
#include "platform/socket/ping_service.h"
#include "web/server_endpoint.h"
#include "web/server_list.h"

namespace kel {

class HostResolver;
class MyrApp;

// One entry of the world list: a host and its last ping, -1 when unknown.
struct WorldListEntry {
    const char* host = nullptr;
    int32_t ping = -1;
};

// Main thread only.
class ServerConnector final : public ClientStateListener {
public:
    // The world, lobby and update endpoints as the start-up built them; the
    // connector keeps two copies of each, the current and the default ones.
    ServerConnector(MyrApp* client, const ServerEndpoint& world, const ServerEndpoint& lobby,
                    const ServerEndpoint& update);
    // Members go in reverse order: the default copies before the current
    // endpoints, the records last.
    ~ServerConnector() override = default;
    ServerConnector(const ServerConnector&) = delete;
    ServerConnector& operator=(const ServerConnector&) = delete;

    void OnStateChanged(int32_t, int32_t) override {}
    void ConnectionStep() {}

    // The world endpoint takes these values in place (its kind and flag
    // stay), or a new one is made. Answers 1.
    int32_t SetEndpoint(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort);
    // The same for the lobby endpoint ("setlobby", the lobby packet).
    void SetLobbyEndpoint(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort);
    // Keeps a copy of the world the lobby chose.
    void SetChosenWorld(const ServerEndpoint& endpoint);
    // Makes the chosen world the world endpoint; nothing while none is chosen.
    void ApplyChosenWorld();
    // A world switch: remembers the current world, then takes the new one.
    // The caller moves the client to its world-switch state.
    void SwitchWorld(int32_t nodeId, const char* host, uint16_t port, uint16_t alternatePort, uint8_t restoreFlag);
    // The world pings stop; the ping service is told to stop and dropped.
    void StopWorldPings();
    // The client tick's step on the login screen and in the lobby: hands the
    // worlds' hosts to the resolver and their addresses to the ping service,
    // and copies the latest round trips (at most 1000 ms) into the worlds.
    // Never waits for a look-up or an echo. With pings unwanted both
    // services are dropped.
    void UpdateWorldPings();
    // Whether the world endpoint is still the one the start-up gave.
    bool WorldIsDefault() const;

    // Records of the connection code, by number; each with four buffers.
    struct Record {
        ByteBuffer buffers[4];
    };

    MyrApp* client;
    HashTable<int32_t, Record> records;
    SharedRef<ServerEndpoint> worldEndpoint;
    SharedRef<ServerEndpoint> lobbyEndpoint;
    SharedRef<ServerEndpoint> updateServerEndpoint;
    SharedRef<ServerEndpoint> previousWorld;
    uint8_t restorePreviousWorld = 0;
    SharedRef<ServerEndpoint> defaultWorld;
    SharedRef<ServerEndpoint> defaultLobby;
    SharedRef<ServerEndpoint> defaultUpdateServer;
    SharedRef<ServerEndpoint> chosenWorld;
    uint8_t pingsWanted = 0;
    // Read by the connection thread when it starts; scripts set it.
    // Not built yet: the connection thread itself, so nothing reads it.
    uint8_t threadFlag = 0;
    SharedRef<PingService> pingService;
    // Hosts stay resolved for the resolver's life.
    std::shared_ptr<HostResolver> resolverService;
    Vector<WorldListEntry*> worlds;
    uint32_t worldLimit = 999999;
    // The server list of the last messages (server packet 167).
    ServerListState serverList;
};

}  // namespace kel
