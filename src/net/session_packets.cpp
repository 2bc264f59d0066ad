// The session packets' fields. The identifier counts only when its CRC-32
// matches; the query's reply goes out at once on the connected link, coded
// with that link's own cipher.
#include "net/session_packets.h"

#include <cstring>
#include <memory>
#include <utility>

#include "cache/worker/crc32.h"
#include "core/text/string.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"

namespace kel {

namespace {

using Services = std::shared_ptr<SessionPacketServices>;

// Decodes the session packets and passes their values to one services block that all the handlers
// share. A callback that is not set is skipped after the fields are read, and the packet still
// counts as done. Only the server query answers by itself: it builds nine bytes and queues them on
// the link the services name. The two session end packets also record their reason before their
// callback runs.
std::string ReadText(ByteBuffer& b) {
    String s;
    b.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

// The reason slot is optional; without one the reason reaches only the callback.
void SetReason(const Services& s, int32_t reason) {
    if (s->disconnectReason) *s->disconnectReason = reason;
}

}  // namespace

// The first byte is the reply value negated modulo 256, so 1 goes as 255 and 0 stays 0. With a =
// 0x11223344 and b = 0x55667788 the other bytes are 22 11 44 33 and 77 88 55 66.
void WriteServerQueryReply(uint8_t (&out)[9], int32_t replyValue, uint32_t a, uint32_t b) {
    out[0] = static_cast<uint8_t>(0 - replyValue);
    // a goes as b2 b3 b0 b1, b as b1 b0 b3 b2.
    out[1] = static_cast<uint8_t>(a >> 16);
    out[2] = static_cast<uint8_t>(a >> 24);
    out[3] = static_cast<uint8_t>(a);
    out[4] = static_cast<uint8_t>(a >> 8);
    out[5] = static_cast<uint8_t>(b >> 8);
    out[6] = static_cast<uint8_t>(b);
    out[7] = static_cast<uint8_t>(b >> 24);
    out[8] = static_cast<uint8_t>(b >> 16);
}

void InstallSessionPackets(ServerPacketTable& handlers, SessionPacketServices services) {
    const Services s = std::make_shared<SessionPacketServices>(std::move(services));

    handlers.Install(kServerQueryOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint32_t a = p.ReadU32();
        const uint32_t b = p.ReadU32();
        ServerConnection* link = s->connected ? s->connected() : nullptr;
        // Without a link the query is dropped, with both words already read.
        if (!link) return PacketResult::Done;
        uint8_t reply[9];
        WriteServerQueryReply(reply, s->replyValue ? s->replyValue() : 0, a, b);
        // The packet must be made with the cipher of the link it is queued on.
        SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::ServerQueryReply, link->OutCipher());
        packet->buffer.WriteBytes(reply, sizeof reply);
        link->QueuePacket(packet);
        return PacketResult::Done;
    });
    handlers.Install(kSetClientUidOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        uint8_t uid[24];
        p.ReadBytes(uid, sizeof uid);
        const uint32_t crc = p.ReadU32();
        // The checksum covers the 24 identifier bytes alone. On a mismatch the identifier is
        // dropped silently and the packet still counts as done.
        if (Crc32(uid, sizeof uid) == crc && s->setClientUid) s->setClientUid(uid);
        return PacketResult::Done;
    });
    handlers.Install(kMoveToServerOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        ServerMove move;
        // Here the node id comes before the host; the lobby endpoint packet sends the host first,
        // so the two readers cannot be merged as they stand.
        move.nodeId = p.ReadU16();
        move.host = ReadText(p);
        move.port = p.ReadU16();
        move.alternatePort = p.ReadU16();
        // Only the byte 1 keeps the way back; a 2 counts as 0.
        move.keepReturn = p.ReadU8() == 1 ? 1 : 0;
        if (s->moveToServer) s->moveToServer(move);
        return PacketResult::Done;
    });
    handlers.Install(kLobbyLinkMessageOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const std::string message = ReadText(p);
        if (s->lobbyLinkMessage) s->lobbyLinkMessage(message);
        return PacketResult::Done;
    });
    handlers.Install(kSessionEndOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t reason = p.ReadU8();
        // Set before the callback, so whatever that runs can already read the new reason.
        SetReason(s, reason);
        if (s->sessionEnd) s->sessionEnd(reason);
        return PacketResult::Done;
    });
    handlers.Install(kSessionEndForgetOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t reason = p.ReadU8();
        SetReason(s, reason);
        if (s->sessionEndForget) s->sessionEndForget(reason);
        return PacketResult::Done;
    });
    handlers.Install(kSessionRestartOpcode, [s](ByteBuffer&, int32_t, IsaacCipher*) {
        if (s->sessionRestart) s->sessionRestart();
        return PacketResult::Done;
    });
    handlers.Install(kSetLobbyEndpointOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        LobbyEndpointValues lobby;
        // Braces around the reads are no help to order here: each statement takes the next bytes,
        // so the fields must stay in wire order.
        lobby.host = ReadText(p);
        lobby.nodeId = p.ReadU16();
        lobby.port = p.ReadU16();
        lobby.alternatePort = p.ReadU16();
        if (s->setLobbyEndpoint) s->setLobbyEndpoint(lobby);
        return PacketResult::Done;
    });
}

}  // namespace kel
