// Framing and queuing the script commands' packets.
#include "net/script_packet_sink.h"

#include "core/diag/logger.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"

namespace kel {

namespace {

// Frames a payload by the size class of its opcode's kind and queues it on one link. The two
// senders only choose the link and pass null when it is not connected, which is answered with
// false here. All checks come before the packet is made, so a refused payload never involves the
// link's cipher.
bool QueueOn(ServerConnection* connection, uint16_t opcode, const uint8_t* payload, size_t length) {
    if (connection == nullptr) return false;
    if (opcode >= kClientPacketKindCount) return false;
    const ClientPacketKind& kind = kClientPacketKinds[opcode];
    // Room after the opcode and the length field.
    const size_t room = ClientPacketCapacity(kind.size) - 3;
    // Kind -1 has a one-byte length, hence 255; kind -2 is bounded by its buffer; a fixed kind of
    // 4 refuses 3 bytes as well as 5.
    const bool fits = kind.size == -1   ? length <= 255
                      : kind.size == -2 ? length <= room
                                        : length == static_cast<size_t>(kind.size);
    if (!fits) {
        Logger::Instance().Log("Script packet %u of %zu bytes does not fit its kind; not sent", opcode, length);
        return false;
    }
    SharedRef<ClientPacket> packet = MakeClientPacket(kind, kind.size, connection->OutCipher());
    if (kind.size == -1) packet->buffer.WriteU8(static_cast<uint8_t>(length));
    if (kind.size == -2) packet->buffer.WriteU16(static_cast<uint16_t>(length));
    if (length) packet->buffer.WriteBytes(payload, length);
    connection->QueuePacket(packet);
    return true;
}

}  // namespace

bool ConnectionScriptPacketSink::Send(uint16_t opcode, const uint8_t* payload, size_t length) {
    return QueueOn(owner_ ? owner_->GetConnected() : nullptr, opcode, payload, length);
}

bool ConnectionScriptPacketSink::SendOnGameLink(uint16_t opcode, const uint8_t* payload, size_t length) {
    // Unlike Send, a game link that is down is not replaced by another link.
    ServerConnection* game = owner_ && owner_->gameConnection ? owner_->gameConnection.Get() : nullptr;
    return QueueOn(game && game->IsConnected() ? game : nullptr, opcode, payload, length);
}

}  // namespace kel
