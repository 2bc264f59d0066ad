// The component op payload the interface and the script commands send when a
// player uses one of a component's ten ops, and the in-place XTEA decipher of
// a received buffer under a key the caller holds.
#pragma once

#include <cstdint>

namespace kel {

class ByteBuffer;
class ScriptPacketSink;

// Queues packet `kind` with the 8 bytes: value's low byte + 128, its high
// byte, the slot as big-endian u16, the component id as big-endian u32.
// Nothing is made without a connected link (or a null sink).
bool SendComponentOpPacket(ScriptPacketSink* link, uint16_t kind, int32_t componentId, int32_t slot, int32_t value);

// Deciphers the whole 8-byte blocks of the first `length` bytes of the
// buffer's data in place; the read position stays where it was.
void XteaDecipherBuffer(ByteBuffer& buffer, const uint32_t key[4], uint64_t length);

}  // namespace kel
