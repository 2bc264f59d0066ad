// The session packets' services. A session end keeps the logout flag clear
// for reason 20; the forgetting end also drops the remembered account key,
// display name and refresh token, except in modes 7 and 8.
#include "app/session_wiring.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "app/myr_app.h"
#include "cache/kx9_client.h"
#include "defs/registry/definition_registry.h"
#include "net/packet_handler_owner.h"
#include "net/session_packets.h"
#include "platform/client_state_listener.h"
#include "platform/settings_group.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/server_connector.h"
#include "web/server_list.h"

namespace kel {

// Fills one set of callbacks for the session packets and installs it on the packet handlers, then
// adds the server list packet beside it. Most callbacks hold only the application pointer and
// fetch the login flow, connector or update client when they run, so a missing object drops just
// its own part of the work. The disconnect reason, connection and reply value go through the
// packet handler owner itself, which must exist before this call and stay at its address while the
// callbacks can run.
void InstallSessionWiring(MyrApp& app) {
    PacketHandlerOwner& owner = *app.connection.packetHandlers;
    MyrApp* a = &app;
    SessionPacketServices s;
    s.disconnectReason = &owner.disconnectReason;
    // For reason 20 the flow gets false whatever it holds; for another reason, say 5, it gets its
    // own current resetRelogin back, so a value set earlier carries through the reset.
    s.sessionEnd = [a](int32_t reason) {
        if (LoginFlow* flow = a->connection.loginFlow.get())
            flow->Reset(reason == 20 ? false : flow->resetRelogin);
    };
    s.sessionEndForget = [a](int32_t reason) {
        (void)reason;
        LoginFlow* flow = a->connection.loginFlow.get();
        if (!flow) return;
        if (flow->facts.modeValue != 7 && flow->facts.modeValue != 8) {
            if (flow->loginGroup.HasStore()) {
                flow->loginGroup.Set(LoginFlow::kAccountKeyName, "", 0);
                flow->loginGroup.Set(LoginFlow::kDisplayNameKey, "", 0);
            }
            // Stands outside the store test, so the token is revoked even when the login group has
            // no store behind it.
            if (flow->hooks.revokeRefreshToken) flow->hooks.revokeRefreshToken();
        }
        // Reached in modes 7 and 8 as well: only the forgetting is conditional, the session ends
        // either way.
        flow->Reset(false);
    };
    // The old link closes first and the reconnect is asked for last, so the flow is reset, the
    // client is back in kBoot and the old requests are gone before a new link can come up.
    s.sessionRestart = [a] {
        Kx9Client* updates = a->data.kx9Client.get();
        if (updates) updates->CloseLink();
        LoginFlow* flow = a->connection.loginFlow.get();
        if (flow) flow->Reset(false);
        if (a->GetState() != client_state::kBoot) a->SetState(client_state::kBoot);
        if (updates) updates->DropPendingRequests();
        // The definitions are read again from the cache the new session serves.
        if (DefinitionRegistry* registry = a->data.definitionRegistry.get()) registry->ClearCaches();
        if (flow) flow->Relogin(false, "", false);
        if (updates) updates->RequestReconnect();
    };
    s.moveToServer = [a](const ServerMove& move) {
        // The connector learns the target before the state changes, so whatever reacts to
        // kServerChange finds the new endpoint in place.
        if (ServerConnector* connector = a->connection.serverConnector.get())
            connector->SwitchWorld(move.nodeId, move.host.c_str(), move.port, move.alternatePort,
                                   move.keepReturn);
        // The client tick turns the move into a relogin on the new server.
        if (a->GetState() != client_state::kServerChange) a->SetState(client_state::kServerChange);
    };
    s.setLobbyEndpoint = [a](const LobbyEndpointValues& lobby) {
        if (ServerConnector* connector = a->connection.serverConnector.get())
            connector->SetLobbyEndpoint(lobby.nodeId, lobby.host.c_str(), lobby.port, lobby.alternatePort);
    };
    s.setClientUid = [a](const uint8_t(&uid)[24]) {
        PlayerGroup* player = a->data.playerGroup.get();
        if (!player) return;
        std::memcpy(player->deviceUid, uid, sizeof player->deviceUid);
        char text[49];
        // Each byte gives two digits plus a terminator that the next pass overwrites: byte 0x0A
        // gives "0A", and i = 23 fills text[46] and text[47] with the terminator at text[48], the
        // last of the 49.
        for (int i = 0; i < 24; ++i) std::snprintf(text + 2 * i, 3, "%02X", uid[i]);
        player->group.Set("uid", text, 48);
    };
    s.lobbyLinkMessage = [a](const std::string& message) {
        if (LoginConnection* second = a->connection.loginConnection.get()) {
            second->message = message;
            second->messageStatus = 2;
        }
    };
    PacketHandlerOwner* packets = &owner;
    s.connected = [packets] { return packets->GetConnected(); };
    s.replyValue = [packets] { return packets->queryReplyValue; };
    InstallSessionPackets(owner.Handlers(), std::move(s));

    InstallServerListPacket(
        owner.Handlers(),
        [a]() -> ServerListState* {
            ServerConnector* connector = a->connection.serverConnector.get();
            // Points into the connector, so it is fetched for each packet and not kept; null while
            // there is no connector.
            return connector ? &connector->serverList : nullptr;
        },
        [] { return static_cast<int64_t>(SDL_GetTicks64()); });
}

}  // namespace kel
