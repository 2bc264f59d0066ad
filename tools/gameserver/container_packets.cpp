// Item container payloads, written from the wire layout, not from the client's readers.
#include "gameserver/container_packets.h"

namespace gameserver {

namespace {

void U8(Payload& p, uint32_t v) { p.push_back(static_cast<uint8_t>(v)); }
void U16(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
void U32(Payload& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}
// Counts below 255 take one byte. From 255 up, a 255 marker comes first and the full count
// follows, so 300 goes out as FF 00 00 01 2C.
void Count(Payload& p, int32_t count) {
    if (count < 255) {
        U8(p, static_cast<uint32_t>(count));
    } else {
        U8(p, 255);
        U32(p, static_cast<uint32_t>(count));
    }
}
void Params(Payload& p, const ContainerSlot& s) {
    U8(p, static_cast<uint32_t>(s.params.size()));
    for (const auto& [id, value] : s.params) {
        U16(p, static_cast<uint32_t>(id));
        U32(p, static_cast<uint32_t>(value));
    }
}
// Bit 0 holds the variant and bit 1 says whether parameters follow, so variant 1 with parameters
// gives 3.
void Header(Payload& p, int32_t id, int32_t variant, bool withParams) {
    U16(p, static_cast<uint32_t>(id));
    U8(p, static_cast<uint32_t>((variant & 1) | (withParams ? 2 : 0)));
}

}  // namespace

Payload ItemContainerFull(int32_t id, int32_t variant, bool withParams, const std::vector<ContainerSlot>& slots) {
    Payload p;
    Header(p, id, variant, withParams);
    U16(p, static_cast<uint32_t>(slots.size()));
    for (const ContainerSlot& s : slots) {
        // Adding 1 turns the empty id -1 into 0. An empty entry still carries its count here, and
        // the slot field is not sent, so the vector's order gives the positions.
        U16(p, static_cast<uint32_t>(s.itemId + 1));
        Count(p, s.count);
        if (withParams) Params(p, s);
    }
    return p;
}

Payload ItemContainerUpdate(int32_t id, int32_t variant, bool withParams, const std::vector<ContainerSlot>& slots) {
    Payload p;
    Header(p, id, variant, withParams);
    for (const ContainerSlot& s : slots) {
        // The top bit tells the two forms apart: slot 5 is the byte 05, slot 200 is 80 C8.
        if (s.slot < 128)
            U8(p, static_cast<uint32_t>(s.slot));
        else
            U16(p, static_cast<uint32_t>(s.slot) | 0x8000);
        U16(p, static_cast<uint32_t>(s.itemId + 1));
        // An empty slot ends after its zero id, unlike in the full container, where the count
        // always follows.
        if (s.itemId == -1) continue;
        Count(p, s.count);
        if (withParams) Params(p, s);
    }
    return p;
}

Payload ItemContainerRemove(int32_t id, int32_t variant) {
    Payload p;
    U8(p, static_cast<uint32_t>(id) >> 8);
    U8(p, (static_cast<uint32_t>(id) + 128) & 0xFF);
    U8(p, static_cast<uint32_t>(variant & 1));
    return p;
}

}  // namespace gameserver
