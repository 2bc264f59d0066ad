// Component op packets and the buffer decipher.
#include "script/component_op_packet.h"

#include <algorithm>

#include "core/crypto/xtea.h"
#include "core/text/byte_buffer.h"
#include "script/instructions/script_command_host.h"

namespace kel {

bool SendComponentOpPacket(ScriptPacketSink* link, uint16_t kind, int32_t componentId, int32_t slot, int32_t value) {
    if (link == nullptr) return false;
    const uint32_t id = static_cast<uint32_t>(componentId);
    const uint8_t payload[8] = {static_cast<uint8_t>((value + 128) & 255),
                                static_cast<uint8_t>(value >> 8 & 255),
                                static_cast<uint8_t>(slot >> 8 & 255),
                                static_cast<uint8_t>(slot & 255),
                                static_cast<uint8_t>(id >> 24),
                                static_cast<uint8_t>(id >> 16),
                                static_cast<uint8_t>(id >> 8),
                                static_cast<uint8_t>(id)};
    return link->Send(kind, payload, sizeof payload);
}

void XteaDecipherBuffer(ByteBuffer& buffer, const uint32_t key[4], uint64_t length) {
    // Never past the data the buffer holds.
    const uint64_t n = std::min<uint64_t>(length, buffer.Length());
    XteaDecrypt(buffer.Data(), static_cast<size_t>(n), key);
}

}  // namespace kel
