// Component change and interface payloads, written from the wire layout, not
// from the client's readers.
#include "gameserver/component_packets.h"

#include "gameserver/chat_packets.h"
#include "gameserver/wire_bytes.h"

namespace gameserver {

using namespace wire;

// The string goes before the id and is closed by its 0, so the id starts wherever the text ends.
Payload ComponentText(uint32_t id, std::string_view text) {
    Payload p;
    PutStr(p, text);
    U32(p, id);
    return p;
}
Payload ComponentModel1(uint32_t id, uint32_t value) {
    Payload p;
    U32(p, id);
    U32(p, value);
    return p;
}
Payload ComponentModel2(uint32_t id, uint32_t value) {
    Payload p;
    U32Le(p, id);
    U32Inverse(p, value);
    return p;
}
// Wire order differs from parameter order here and in many kinds below: extra goes before value.
// Both the order and the helper used for each field belong to the layout of the kind, so neither
// can be copied from a neighbour.
Payload ComponentModel3(uint32_t id, uint16_t value, uint32_t extra) {
    Payload p;
    U32(p, id);
    U32Inverse(p, extra);
    U16LowAdd(p, value);
    return p;
}
Payload ComponentModel3Self(uint32_t id) {
    Payload p;
    U32(p, id);
    return p;
}
// Takes the same arguments as ComponentModel3 but sends the id last and uses other byte forms, so
// the two payloads are not interchangeable.
Payload ComponentModel5(uint32_t id, uint16_t value, uint32_t extra) {
    Payload p;
    U32Le(p, extra);
    U16LeLowAdd(p, value);
    U32(p, id);
    return p;
}
Payload ComponentModel5Self(uint32_t id) {
    Payload p;
    U32Middle(p, id);
    return p;
}
Payload ComponentModel5Ref(uint32_t id, uint8_t n) {
    Payload p;
    U8Add(p, n);
    U32Inverse(p, id);
    return p;
}
// The 32-bit value travels as two 16-bit halves, high half first and each in its own form:
// 0x00012345 is split into 1 and 0x2345. The id comes last.
Payload ComponentModel7(uint32_t id, uint32_t value, uint16_t extra) {
    Payload p;
    U16Le(p, extra);
    U16LeLowAdd(p, value >> 16);
    U16LowAdd(p, value & 0xFFFF);
    U32Inverse(p, id);
    return p;
}
Payload ComponentAnimation(uint32_t id, uint32_t animation) {
    Payload p;
    U32Inverse(p, id);
    U32Inverse(p, animation);
    return p;
}
Payload ComponentColour(uint32_t id, uint16_t colour15) {
    Payload p;
    U32Middle(p, id);
    U16LeLowAdd(p, colour15);
    return p;
}
Payload ComponentHidden(uint32_t id, uint8_t flag) {
    Payload p;
    U8(p, flag);
    U32Inverse(p, id);
    return p;
}
// The three values go out in reverse, c, b, a, and c has a different byte form from the other two.
Payload ComponentModelView(uint32_t id, uint16_t a, uint16_t b, uint16_t c) {
    Payload p;
    U32Le(p, id);
    U16Le(p, c);
    U16LowAdd(p, b);
    U16LowAdd(p, a);
    return p;
}
Payload ComponentItem(uint32_t id, uint16_t item, uint32_t count) {
    Payload p;
    U32Middle(p, id);
    U32(p, count);
    U16LeLowAdd(p, item);
    return p;
}
// The casts keep the bit pattern of negative coordinates: -5 is passed on as 0xFFFB.
Payload ComponentPosition(uint32_t id, int16_t x, int16_t y) {
    Payload p;
    U16(p, static_cast<uint16_t>(x));
    U16LowAdd(p, static_cast<uint16_t>(y));
    U32Inverse(p, id);
    return p;
}
Payload ComponentScroll(uint32_t id, uint16_t scroll) {
    Payload p;
    U16(p, scroll);
    U32Inverse(p, id);
    return p;
}
Payload ComponentSprite(uint32_t id, uint32_t sprite) {
    Payload p;
    U32Le(p, sprite);
    U32Middle(p, id);
    return p;
}
Payload ComponentTextValue(uint32_t id, uint32_t value) {
    Payload p;
    U32Inverse(p, id);
    U32Inverse(p, value);
    return p;
}
// Sends second before first, with the index ahead of both and the id at the end.
Payload ComponentModelTableA(uint32_t id, uint8_t index, uint16_t first, uint16_t second) {
    Payload p;
    U8Neg(p, index);
    U16LowAdd(p, second);
    U16(p, first);
    U32Inverse(p, id);
    return p;
}
// Same arguments as ComponentModelTableA in another order: the index and the id stand between
// second and first.
Payload ComponentModelTableB(uint32_t id, uint8_t index, uint16_t first, uint16_t second) {
    Payload p;
    U16Le(p, second);
    U8(p, index);
    U32Le(p, id);
    U16LowAdd(p, first);
    return p;
}
Payload ComponentSpriteFlag(uint32_t id, uint8_t flag) {
    Payload p;
    U32Middle(p, id);
    U8(p, flag);
    return p;
}
// The flag leads here and has its own byte form, while ComponentSpriteFlag sends a plain flag
// after the id.
Payload ComponentTextFlag(uint32_t id, uint8_t flag) {
    Payload p;
    U8Sub(p, flag);
    U32Le(p, id);
    return p;
}
// The one payload here made of a tile position alone, with no component or interface id.
Payload TileMarker(uint8_t x, uint8_t z) {
    Payload p;
    U8Sub(p, x);
    U8Sub(p, z);
    return p;
}
Payload ComponentModelViewC(uint32_t id, uint32_t value) {
    Payload p;
    U32Inverse(p, id);
    U32(p, value);
    return p;
}

// The Zeros runs keep places in the layout that no argument fills. In each of the five openers
// they add up to 16, but they are split differently, and a changed run would shift every field
// after it.
Payload OpenInterface(uint16_t interfaceId, uint32_t parent, uint8_t type) {
    Payload p;
    U16(p, interfaceId);
    Zeros(p, 8);
    U8Sub(p, type);
    U32Le(p, parent);
    Zeros(p, 8);
    return p;
}
Payload CloseInterface(uint32_t parent) {
    Payload p;
    U32Inverse(p, parent);
    return p;
}
Payload OpenPlayerInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint16_t player) {
    Payload p;
    Zeros(p, 4);
    U8Sub(p, type);
    U16Le(p, interfaceId);
    Zeros(p, 4);
    U16(p, player);
    U32Inverse(p, parent);
    Zeros(p, 8);
    return p;
}
// The longest filler run, 12, sits between the interface id and the type; the bound npc closes the
// payload.
Payload OpenNpcInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint16_t npc) {
    Payload p;
    Zeros(p, 4);
    U16(p, interfaceId);
    Zeros(p, 12);
    U8Sub(p, type);
    U32Le(p, parent);
    U16(p, npc);
    return p;
}
// Carries three things about its target, locId, tile and shapeByte, spread around the filler. The
// caller packs shapeByte: shape 10 with rotation 3 is 10 << 2 | 3 = 43.
Payload OpenSceneryInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint32_t locId,
                             uint32_t tile, uint8_t shapeByte) {
    Payload p;
    U8Sub(p, type);
    Zeros(p, 4);
    U32Le(p, locId);
    U32Le(p, parent);
    Zeros(p, 8);
    U32Inverse(p, tile);
    U16LeLowAdd(p, interfaceId);
    U8Add(p, shapeByte);
    Zeros(p, 4);
    return p;
}
Payload OpenGroundItemInterface(uint16_t interfaceId, uint32_t parent, uint8_t type, uint16_t item,
                                uint32_t tile) {
    Payload p;
    Zeros(p, 4);
    U16(p, item);
    // The type uses the U8Add form in this kind, where the other four openers use U8Sub.
    U8Add(p, type);
    U32Middle(p, parent);
    Zeros(p, 8);
    U32Middle(p, tile);
    Zeros(p, 4);
    // The interface id comes last here, after the target and all filler.
    U16(p, interfaceId);
    return p;
}
// Names no parent, unlike the openers; the id is followed only by filler.
Payload SetRootInterface(uint16_t interfaceId) {
    Payload p;
    U16LeLowAdd(p, interfaceId);
    Zeros(p, 17);
    return p;
}
// The end of the slot range goes out before its start, with the parameter between them.
Payload ComponentEventParam(uint32_t id, uint16_t first, uint16_t last, uint16_t parameter) {
    Payload p;
    U16(p, last);
    U16(p, parameter);
    U16Le(p, first);
    U32Inverse(p, id);
    return p;
}
// Here the start of the range comes first and the mask separates it from the end, the reverse of
// ComponentEventParam.
Payload ComponentEventMask(uint32_t id, uint16_t first, uint16_t last, uint32_t mask) {
    Payload p;
    U32Middle(p, id);
    U16Le(p, first);
    U32Inverse(p, mask);
    U16LowAdd(p, last);
    return p;
}

}  // namespace gameserver
