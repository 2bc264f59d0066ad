// The per-tick packet step. The step never reads more than the packet being
// read needs, so the next packet's bytes wait in the socket; every length and
// opcode from the server is checked before it is used, and a stream that
// breaks its framing is closed with a log line, never read on.
#include "net/packet_handler_owner.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "core/diag/error_reporter.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "net/protocol/client_packet.h"
#include "platform/crash_guard.h"
#include "platform/socket/ping_service.h"

namespace kel {

PacketHandlerOwner::PacketHandlerOwner(Client& client)
    : gameConnection(MakeServerConnection()), lobbyConnection(MakeServerConnection()), client_(client) {
    InstallHandlers();
}

PacketHandlerOwner::~PacketHandlerOwner() = default;

void PacketHandlerOwner::InstallHandlers() {
    // Kinds whose packets carry nothing this client uses: read whole, done.
    for (int32_t opcode : {10, 129, 136, 170})
        handlers_.Install(opcode, [](ByteBuffer&, int32_t, IsaacCipher*) { return PacketResult::Done; });
    // Server opcode 111 never gets a handler; the other kinds get theirs from
    // the parts of the client that apply them.
    handlers_.ShareZoneHandlers();
}

ServerConnection* PacketHandlerOwner::GetConnected() const {
    if (gameConnection && gameConnection->IsConnected()) return gameConnection.Get();
    if (lobbyConnection && lobbyConnection->IsConnected()) return lobbyConnection.Get();
    return nullptr;
}

void PacketHandlerOwner::LinkLost() {
    int32_t state = client_.GetState();
    if (state == client_state::kInGame) {
        gameConnection->Close();
        disconnectReason = 100;
        Logger::Instance().Log("game link: the connection to the game server was lost; reconnecting");
        client_.SetState(client_state::kLinkLost);
    } else if (state == client_state::kLobby ||
               (state == client_state::kLoginSecondConnection && SecondConnectionLinked())) {
        lobbyConnection->Close();
        disconnectReason = 101;
        Logger::Instance().Log("lobby link: the connection to the lobby was lost; back to the login screen");
        client_.SetState(client_state::kLoginScreen);
    }
}

void PacketHandlerOwner::OnStateChanged(int32_t oldState, int32_t newState) {
    if (changes) changes->OnStateChanged(oldState, newState);
    if (stateChanged) stateChanged(oldState, newState);
    if (newState == client_state::kLoginScreen) {
        lobbyConnection->Close();
    } else if (newState == client_state::kLobby) {
        gameConnection->Close();
    } else if (newState == client_state::kInGame) {
        lobbyConnection->Close();
        if (oldState == client_state::kLinkLost)
            gameConnection->ReleasePreviousSocket();
        else
            enteredGame = true;
    }
}

void PacketHandlerOwner::Tick(bool processPackets) {
    int32_t state = client_.GetState();
    ServerConnection* connection = nullptr;
    uint32_t* keepAlive = nullptr;
    if (state == client_state::kInGame) {
        connection = gameConnection.Get();
        keepAlive = &keepAliveGame;
        if (!connection->IsConnected()) {
            LinkLost();
            return;
        }
        if (processPackets) {
            ServerPacketStep(*connection);
            if (!connection->IsConnected()) return;
        }
    } else if (state == client_state::kLobby ||
               (state == client_state::kLoginSecondConnection && SecondConnectionLinked())) {
        connection = lobbyConnection.Get();
        keepAlive = &keepAliveLobby;
        if (!connection->IsConnected()) {
            if (!(loginStepInProgress && loginStepInProgress())) LinkLost();
            return;
        }
        if (processPackets) {
            ServerPacketStep(*connection);
            if (state == client_state::kLobby && !connection->IsConnected()) return;
            if (state == client_state::kLoginSecondConnection && !SecondConnectionLinked()) return;
        }
    } else {
        return;
    }
    if (++*keepAlive > kKeepAliveInterval) {
        connection->QueuePacket(MakeClientPacket(ClientOpcode::KeepAlive, connection->OutCipher()));
        *keepAlive = 0;
    }
    if (!connection->Flush()) {
        LinkLost();
        return;
    }
    // The report is queued after the flush: it leaves with the next one.
    if (state == client_state::kInGame && clockMs)
        ReportPing(clockMs(), framesPerSecond ? framesPerSecond() : 0);
}

void PacketHandlerOwner::ReportPing(int64_t nowMs, int32_t fps) {
    if (nowMs > nextPingReportMs) {
        nextPingReportMs = nowMs + kPingReportIntervalMs;
        pingReportPending = true;
        std::lock_guard<std::mutex> lock(PingService::SharedMutex());
        if (PingService* ping = PingService::PeekShared(); ping && ping->AllMeasured()) ping->Remeasure();
        return;
    }
    if (!pingReportPending) return;
    {
        std::lock_guard<std::mutex> lock(PingService::SharedMutex());
        PingService* ping = PingService::PeekShared();
        if (!ping || !ping->AllMeasured()) return;
    }
    SocketStream* socket = gameConnection->Socket();
    if (!socket) return;
    // GetPing takes the shared ping mutex itself.
    const int32_t roundTrip = socket->GetPing();
    if (roundTrip == -1) return;
    pingReportPending = false;
    SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::TickValue74, gameConnection->OutCipher());
    ByteBuffer& b = packet->buffer;
    b.WriteU8(0);
    b.WriteU8(static_cast<uint8_t>(std::clamp(fps, 0, 255)));
    // The round trip's low byte first, plus 128, then its high byte.
    b.WriteU8(static_cast<uint8_t>(roundTrip + 128));
    b.WriteU8(static_cast<uint8_t>(roundTrip >> 8));
    gameConnection->QueuePacket(packet);
}

void PacketHandlerOwner::DropLink(ServerConnection& connection, const char* why, int32_t opcode) {
    Logger::Instance().Log("Server packet %d: %s; the link is closed", opcode, why);
    connection.opcode = -1;
    connection.payloadReady = false;
    connection.needOpcodeByte = true;
    connection.Close();
}

namespace {

struct PacketStepSite {};

// Bytes already in the stream's ring need no question to the kernel; a
// batch of small packets costs one kernel read, not one per packet.
bool Has(SocketStream& socket, uint64_t n) {
    return socket.RingCount() >= n || socket.Available() >= n;
}

void Take(SocketStream& socket, uint8_t* destination, uint64_t n) {
    if (socket.RingCount() >= n)
        socket.ReceiveHeld(destination, n);
    else
        socket.Receive(destination, n);
}

}  // namespace

void PacketHandlerOwner::DropPacketState(ServerConnection& c) {
    c.opcode = -1;
    c.payloadReady = false;
    c.retries = 0;
    c.idleRetries = 0;
}

void PacketHandlerOwner::ServerPacketStep(ServerConnection& c) {
    if (scriptEventsPending && scriptEventsPending()) return;
    // No packet in hand and not a byte waiting: no handler can run.
    SocketStream* socket = c.Socket();
    if (!socket || socket->state != SocketStream::kConnected) return;
    if (!c.payloadReady && !Has(*socket, 1)) return;
    GuardSite& site = GuardSiteOf<PacketStepSite>::site;
    CrashGuard guard;
    guard.Install(&OnCrashSignal<PacketStepSite>, site);
    if (guard.Installed() && _setjmp(site.jump) != 0) {
        // A handler faulted: offered again it would fault on every tick, so
        // the packet goes. Nothing it had begun is unwound.
        const int signal = site.signal;
        site.signal = 0;
        site.trace.count = 0;
        guard.Restore();
        const int32_t opcode = c.opcode;
        Refusals().LogOf(
            opcode, "Server packet %d (%s): the handler faulted (%s); the packet is dropped", opcode,
            opcode >= 0 && opcode < kServerPacketKindCount ? kServerPacketKinds[opcode].name : "none",
            CrashSignalText(signal));
        DropPacketState(c);
        ++packetsDropped;
        return;
    }
    ReadPackets(c);
    guard.Restore();
}

void PacketHandlerOwner::ReadPackets(ServerConnection& c) {
    ByteBuffer& buffer = c.readBuffer;
    uint8_t* bytes = buffer.Data();
    for (int32_t turn = 0; turn < kPacketsPerStep; ++turn) {
        SocketStream* socket = c.Socket();
        if (!socket || socket->state != SocketStream::kConnected) return;
        if (!c.payloadReady) {
            if (c.opcode == -1) {
                IsaacCipher* cipher = c.InCipher();
                if (c.needOpcodeByte) {
                    if (!Has(*socket, 1)) return;
                    Take(*socket, bytes, 1);
                    c.receivedBytes += 1;
                    c.needOpcodeByte = false;
                }
                bool twoBytes =
                    cipher ? static_cast<uint8_t>(bytes[0] - cipher->Peek()) > 127 : (bytes[0] & 0x80);
                if (twoBytes) {
                    // The first byte is kept and its cipher value not yet taken.
                    if (!Has(*socket, 1)) return;
                    Take(*socket, bytes + 1, 1);
                    c.receivedBytes += 1;
                }
                c.needOpcodeByte = true;
                int32_t opcode;
                if (cipher) {
                    uint8_t d0 = static_cast<uint8_t>(bytes[0] - cipher->Next());
                    opcode = d0;
                    if (twoBytes) opcode = (d0 - 128) * 256 + static_cast<uint8_t>(bytes[1] - cipher->Next());
                } else {
                    opcode = twoBytes ? (bytes[0] - 128) * 256 + bytes[1] : bytes[0];
                }
                const ServerPacketKind* kind = FindServerPacketKind(opcode);
                if (!kind) {
                    // The bytes after an unknown opcode cannot be framed.
                    DropLink(c, "no packet kind has this opcode", opcode);
                    return;
                }
                c.opcode = opcode;
                c.size = kind->size;
            }
            if (c.size == -1) {
                if (!Has(*socket, 1)) return;
                Take(*socket, bytes, 1);
                c.size = bytes[0];
                c.receivedBytes += 1;
            } else if (c.size == -2) {
                if (!Has(*socket, 2)) return;
                Take(*socket, bytes, 2);
                c.size = bytes[0] << 8 | bytes[1];
                c.receivedBytes += 2;
            }
            if (c.size > static_cast<int32_t>(ServerConnection::kReadBufferSize)) {
                DropLink(c, "its length passes the 50000-byte read buffer", c.opcode);
                return;
            }
            if (c.size > 0) {
                if (!Has(*socket, static_cast<uint64_t>(c.size))) return;
                Take(*socket, bytes, static_cast<uint64_t>(c.size));
                c.receivedBytes += c.size;
            }
            c.payloadReady = true;
        }

        const int32_t opcode = c.opcode;
        const ServerPacketHandler* handler = handlers_.Handler(opcode);
        if (!handler) {
            DropPacketState(c);
            ++packetsDropped;
            continue;
        }
        // The handler sees exactly its payload: a read past it throws rather
        // than reading what the buffer held before.
        ByteBuffer payload = ByteBuffer::CreatePooled(static_cast<uint64_t>(c.size));
        if (c.size > 0) std::memcpy(payload.Data(), bytes, static_cast<size_t>(c.size));
        payload.SetPosition(0);
        PacketResult result;
        try {
            result = (*handler)(payload, c.size, c.InCipher());
        } catch (const KelException& e) {
            // Fields that do not fit the payload spoil that packet alone: its
            // length was known, so the stream keeps its framing.
            Refusals().LogOf(opcode, "Server packet %d (%s) is malformed: %s; the packet is dropped", opcode,
                             kServerPacketKinds[opcode].name, e.Message());
            DropPacketState(c);
            ++packetsDropped;
            continue;
        } catch (const std::exception& e) {
            // Reported once; offering the packet again would fail the same way for ever.
            if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportStdException(e);
            Refusals().LogOf(opcode, "Server packet %d (%s): handler failed: %s; the packet is dropped",
                             opcode, kServerPacketKinds[opcode].name, e.what());
            DropPacketState(c);
            ++packetsDropped;
            continue;
        }
        if (result == PacketResult::Retry) {
            const int64_t now = clockMs ? clockMs() : 0;
            ++c.retries;
            // The bound counts only the calls with nothing on its way: a
            // slow update link keeps the packet as long as it needs.
            const bool coming = awaitedDataComing && awaitedDataComing();
            if (c.retries == 1 || coming) {
                c.idleRetries = 0;
                c.retryingSinceMs = now;
            }
            if (!coming) ++c.idleRetries;
            // Without a clock the count of calls alone decides.
            if (c.idleRetries <= kRetryLimit || (clockMs && now - c.retryingSinceMs < kRetryLimitMs)) {
                packetWaiting = true;
                return;
            }
            Logger::Instance().Log(
                "Server packet %d (%s) still waits for what it needs after %d ticks, the last %d with "
                "nothing on its way; the packet is dropped",
                opcode, kServerPacketKinds[opcode].name, c.retries, c.idleRetries);
            packetWaiting = false;
            DropPacketState(c);
            ++packetsDropped;
            continue;
        }
        if (result == PacketResult::Done) {
            packetWaiting = false;
            ++packetsHandled;
        } else {
            ++packetsDropped;
        }
        DropPacketState(c);
    }
}

}  // namespace kel
