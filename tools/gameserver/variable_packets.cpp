// Variable payloads, written from the wire layout, not from the client's readers.
#include "gameserver/variable_packets.h"

#include "gameserver/chat_packets.h"

namespace gameserver {

namespace {

void U8(Payload& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v));
}
void U16(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
void U32(Payload& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}
// High byte first, the low byte +128.
void U16LowAdd(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v + 128);
}
// Low byte first, +128.
void U16LeLowAdd(Payload& p, uint32_t v) {
    U8(p, v + 128);
    U8(p, v >> 8);
}
// Bits 16-23, 24-31, 0-7, 8-15 in that order.
void U32Middle(Payload& p, uint32_t v) {
    U8(p, v >> 16);
    U8(p, v >> 24);
    U8(p, v);
    U8(p, v >> 8);
}

}  // namespace

Payload SetVarInt(uint16_t id, int32_t value) {
    Payload p;
    U16LeLowAdd(p, id);
    U32(p, static_cast<uint32_t>(value));
    return p;
}

Payload SetVarSmall(uint16_t id, int8_t value) {
    Payload p;
    U8(p, static_cast<uint8_t>(value));
    U16LowAdd(p, id);
    return p;
}

Payload SetVarStringLarge(uint16_t id, std::string_view text) {
    Payload p;
    PutStr(p, text);
    U16LeLowAdd(p, id);
    return p;
}

Payload SetVarString(uint16_t id, std::string_view text) {
    Payload p;
    U16LowAdd(p, id);
    PutStr(p, text);
    return p;
}

Payload SetVarBitInt(uint16_t id, int32_t value) {
    Payload p;
    U32(p, static_cast<uint32_t>(value));
    U16LeLowAdd(p, id);
    return p;
}

Payload SetVarBitSmall(uint16_t id, int8_t value) {
    Payload p;
    U16LeLowAdd(p, id);
    U8(p, static_cast<uint8_t>(value));
    return p;
}

Payload SetClientVarInt(uint16_t id, int32_t value) {
    Payload p;
    U16LeLowAdd(p, id);
    U32Middle(p, static_cast<uint32_t>(value));
    return p;
}

Payload SetClientVarSmall(uint16_t id, int8_t value) {
    Payload p;
    U8(p, static_cast<uint8_t>(-value));
    U16(p, id);
    return p;
}

Payload SetClientVarBitInt(uint16_t id, int32_t value) {
    Payload p;
    U16(p, id);
    U32Middle(p, static_cast<uint32_t>(value));
    return p;
}

Payload SetClientVarBitSmall(uint16_t id, uint8_t value) {
    Payload p;
    U8(p, value);
    U8(p, id);
    U8(p, id >> 8);
    return p;
}

Payload PlayerStateVarInt(uint16_t id, int32_t value) {
    Payload p;
    U16(p, id);
    U32(p, static_cast<uint32_t>(value));
    return p;
}

Payload PlayerStateVarText(uint16_t id, std::string_view text) {
    Payload p;
    U16(p, id);
    PutStr(p, text);
    return p;
}

}  // namespace gameserver
