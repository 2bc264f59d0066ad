// The session packets: the server ends, restarts or moves the session, sets
// the lobby endpoint or the client's identifier, sends the second
// connection's message and queries the client. Each reads its fields whole
// and then hands them to the service the application wired; none fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/protocol/server_packet_table.h"

namespace kel {

class ServerConnection;

// Where a server move goes, and whether the way back is kept.
struct ServerMove {
    int32_t nodeId = 0;
    std::string host;
    uint16_t port = 0;
    uint16_t alternatePort = 0;
    uint8_t keepReturn = 0;  // the byte was 1
};

// The lobby endpoint the server names.
struct LobbyEndpointValues {
    std::string host;
    int32_t nodeId = 0;
    uint16_t port = 0;
    uint16_t alternatePort = 0;
};

struct SessionPacketServices {
    int32_t* disconnectReason = nullptr;
    // Reason 20 of a session end keeps the logout flag clear.
    std::function<void(int32_t reason)> sessionEnd;
    // The remembered login is forgotten first.
    std::function<void(int32_t reason)> sessionEndForget;
    std::function<void()> sessionRestart;
    std::function<void(const ServerMove&)> moveToServer;
    std::function<void(const LobbyEndpointValues&)> setLobbyEndpoint;
    // Only an identifier whose CRC matched reaches this.
    std::function<void(const uint8_t (&uid)[24])> setClientUid;
    std::function<void(const std::string& message)> lobbyLinkMessage;
    // The query's reply: the link it goes on and the scripts' reply value.
    std::function<ServerConnection*()> connected;
    std::function<int32_t()> replyValue;
};

inline constexpr int32_t kServerQueryOpcode = 48, kSetClientUidOpcode = 53, kMoveToServerOpcode = 57,
                         kLobbyLinkMessageOpcode = 66, kSessionEndOpcode = 86, kSessionRestartOpcode = 153,
                         kSetLobbyEndpointOpcode = 154, kSessionEndForgetOpcode = 168;

// The reply to a server query of words a and b, after its opcode byte.
void WriteServerQueryReply(uint8_t (&out)[9], int32_t replyValue, uint32_t a, uint32_t b);

// Main thread only, like the packet step.
void InstallSessionPackets(ServerPacketTable& handlers, SessionPacketServices services);

}  // namespace kel
