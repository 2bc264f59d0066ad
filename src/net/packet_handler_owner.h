// The owner of the server packet handlers and of the game and lobby links. Its
// Tick runs once per client tick: the server packet step on the link of the
// client state, the keep-alive on every 51st call, the flush, and the
// link-lost rules when a link is gone.
#pragma once

#include <cstdint>
#include <functional>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_connection.h"
#include "net/protocol/server_packet_table.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "ui/change_tracker.h"

namespace kel {

// Main thread only.
class PacketHandlerOwner final : public ClientStateListener {
public:
    static constexpr int32_t kPacketsPerStep = 100;
    static constexpr uint32_t kKeepAliveInterval = 50;  // the keep-alive goes on the call after the 50th
    // A packet answered Retry is handed over again on every call, and nothing
    // after it is read meanwhile, so the server's later packets wait in the
    // kernel's buffer and no queue of ours grows. It waits as long as what it
    // needs is on its way (awaitedDataComing: asked for, the update link up),
    // however slow that link is. Once nothing is, it has 250 more calls (5 s
    // of ticks) that also span 5 s of the client clock: what arrived last
    // reaches the handlers within a few ticks, so a packet still waiting then
    // waits for something nobody asked for (a player index the server never
    // sent, a tile off the map) and is dropped. Both bounds must pass, so
    // neither fast ticks nor a stalled clock drop a packet early.
    static constexpr int32_t kRetryLimit = 250;
    static constexpr int64_t kRetryLimitMs = 5000;

    // Makes both links and installs the handlers of this part of the client.
    explicit PacketHandlerOwner(Client& client);
    ~PacketHandlerOwner() override;

    // Once per client tick; processPackets false holds the server packets back.
    void Tick(bool processPackets);
    // Reads and dispatches the server packets waiting on one link. A fatal
    // signal in a handler drops that packet and ends the step.
    void ServerPacketStep(ServerConnection& connection);

    // A link is gone: the game link in state 30 (to 35, reason 100), the lobby
    // link in 20 or in 23 while the second connection is in its step 30 (to
    // 10, reason 101).
    void LinkLost();
    void OnLinkLost() { LinkLost(); }
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    // The game link when connected, else the lobby link when connected, else null.
    ServerConnection* GetConnected() const;

    ServerPacketTable& Handlers() { return handlers_; }
    Client& GetClient() { return client_; }

    SharedRef<ServerConnection> gameConnection;
    SharedRef<ServerConnection> lobbyConnection;
    uint32_t keepAliveGame = 0;
    bool packetWaiting = false;
    bool enteredGame = false;  // the next region change starts with the player block; it clears this
    uint32_t keepAliveLobby = 0;
    int32_t disconnectReason = 0;
    // The first byte of the reply to a server query, as a script set it.
    int32_t queryReplyValue = 0;

    // Services of the layers above, wired at start-up; empty ones read as "no".
    std::function<bool()> scriptEventsPending;  // any script event queue not empty
    std::function<bool()> loginStepInProgress;  // the login flow is running a step
    std::function<int32_t()> secondConnectionStep;  // the second login connection's step
    // Data the client asked for is still to come on a live update link.
    std::function<bool()> awaitedDataComing;
    // The state the packets keep (the chat history) follows the client state with the owner.
    std::function<void(int32_t oldState, int32_t newState)> stateChanged;

    // The client's change tracker, which the handlers write and the
    // interface walk reads; it starts afresh with the owner's state changes.
    ChangeTracker* changes = nullptr;

    // In the game, every 30 s: a new round of the shared ping service, and
    // once it is over the game link's round trip goes to the server
    // (client packet 74 with the frame rate). Called by Tick in state 30.
    static constexpr int64_t kPingReportIntervalMs = 30000;
    void ReportPing(int64_t nowMs, int32_t framesPerSecond);
    int64_t nextPingReportMs = 0;
    bool pingReportPending = false;
    std::function<int64_t()> clockMs;           // the client's clock; none: no report
    std::function<int32_t()> framesPerSecond;   // the average frame rate

    // Packets dispatched and dropped since start-up (the status overlay and the tests).
    uint64_t packetsHandled = 0;
    uint64_t packetsDropped = 0;

private:
    // The second login connection holds the lobby link (its step 30).
    bool SecondConnectionLinked() const { return secondConnectionStep && secondConnectionStep() == 30; }
    // Ends the link after a framing error; the next Tick sees it lost.
    void DropLink(ServerConnection& connection, const char* why, int32_t opcode);
    // The step's turns, inside its crash guard.
    void ReadPackets(ServerConnection& connection);
    // The packet in hand is done with: the next byte starts the next packet.
    static void DropPacketState(ServerConnection& connection);
    void InstallHandlers();

    Client& client_;
    ServerPacketTable handlers_;
};

}  // namespace kel
