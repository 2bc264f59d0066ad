// The zone packets' field forms: bytes sent plus 128, 128 minus the value,
// negated, and the ids whose bytes travel out of order.
#include "gameserver/zone_packets.h"

namespace gameserver {

namespace {

using Bytes = std::vector<uint8_t>;

// Builds zone packet payloads by appending to one byte vector, high byte first unless a helper
// sets another order. U8 keeps the low eight bits of its argument, and the wider writers rely on
// that to pick out single bytes. The packet functions squeeze shape, rotation and tile into single
// bytes, and the same value takes a different form or place from packet to packet, so the sequence
// of calls is the wire format. The results hold no opcode; ZoneBatch puts a kind byte before each
// set of fields it joins.
void U8(Bytes& b, int32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void U16(Bytes& b, int32_t v) {
    U8(b, v >> 8);
    U8(b, v);
}
void U32(Bytes& b, int32_t v) {
    U16(b, static_cast<int32_t>(static_cast<uint32_t>(v) >> 16));
    U16(b, v);
}
void U32Le(Bytes& b, int32_t v) {
    // 0x01020304 goes out as 04 03 02 01.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) U8(b, static_cast<int32_t>(u >> shift));
}
// Bytes 2, 3, 0, 1 of the value, counted from the lowest.
void U32Middle(Bytes& b, int32_t v) {
    // 0x01020304 goes out as 02 01 04 03.
    const uint32_t u = static_cast<uint32_t>(v);
    U8(b, static_cast<int32_t>(u >> 16));
    U8(b, static_cast<int32_t>(u >> 24));
    U8(b, static_cast<int32_t>(u));
    U8(b, static_cast<int32_t>(u >> 8));
}
// Bytes 1, 0, 3, 2.
void U32InverseMiddle(Bytes& b, int32_t v) {
    // 0x01020304 goes out as 03 04 01 02.
    const uint32_t u = static_cast<uint32_t>(v);
    U8(b, static_cast<int32_t>(u >> 8));
    U8(b, static_cast<int32_t>(u));
    U8(b, static_cast<int32_t>(u >> 24));
    U8(b, static_cast<int32_t>(u >> 16));
}
// The byte forms wrap modulo 256: for 200, Add128 gives 72, Sub128 gives 184 and Neg gives 56.
uint8_t Add128(int32_t v) { return static_cast<uint8_t>(v + 128); }
uint8_t Sub128(int32_t v) { return static_cast<uint8_t>(128 - v); }
uint8_t Neg(int32_t v) { return static_cast<uint8_t>(-v); }
// dx sits in bits 4 to 6 and dz in bits 0 to 2, so (3, 5) becomes 0x35. The masks wrap an offset
// of 8 to 0 instead of letting it spill into the other field.
uint8_t Tile(uint8_t dx, uint8_t dz) { return static_cast<uint8_t>((dx & 7) << 4 | (dz & 7)); }
// Rotation takes bits 0 and 1, shape bits 2 to 6, and the transform mark bit 7. Shape 10 with
// rotation 1 gives 41, or 169 with a transform.
uint8_t Attribute(uint8_t shape, uint8_t rotation, bool transform) {
    return static_cast<uint8_t>((transform ? 0x80 : 0) | (shape & 31) << 2 | (rotation & 3));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace

Bytes EncodeTransform(const WireTransform& t) {
    Bytes out;
    // The flags announce which values follow, in rising bit order, so the tests here and the
    // writes below must stay in step. An offsetY of 100 with a uniformScale of 64 encodes as 14 00
    // 64 00 40 in hex; an empty transform is a single zero byte.
    uint8_t flags = 0;
    if (t.rotation) flags |= 0x01;
    if (t.offsetX) flags |= 0x02;
    if (t.offsetY) flags |= 0x04;
    if (t.offsetZ) flags |= 0x08;
    // A uniform scale wins over the per-axis scales: when it is set, they are neither flagged nor
    // written.
    if (t.uniformScale) {
        flags |= 0x10;
    } else {
        if (t.scaleX) flags |= 0x20;
        if (t.scaleY) flags |= 0x40;
        if (t.scaleZ) flags |= 0x80;
    }
    U8(out, flags);
    if (t.rotation)
        for (int16_t v : *t.rotation) U16(out, v);
    if (t.offsetX) U16(out, *t.offsetX);
    if (t.offsetY) U16(out, *t.offsetY);
    if (t.offsetZ) U16(out, *t.offsetZ);
    if (t.uniformScale) {
        U16(out, *t.uniformScale);
    } else {
        if (t.scaleX) U16(out, *t.scaleX);
        if (t.scaleY) U16(out, *t.scaleY);
        if (t.scaleZ) U16(out, *t.scaleZ);
    }
    return out;
}

Bytes SceneryAddFields(const SceneryAdd& a) {
    Bytes out;
    // Bit 0 suppresses the lists, yet bits 1 to 3 are still set for lists that hold entries, so a
    // packet can announce lists it does not carry.
    uint8_t flags = a.noLists ? 1 : 0;
    if (!a.models.empty()) flags |= 2;
    if (!a.firstValues.empty()) flags |= 4;
    if (!a.secondValues.empty()) flags |= 8;
    U8(out, flags);
    U32Middle(out, a.id);
    U8(out, Neg(Attribute(a.shape, a.rotation, a.transform.has_value())));
    U8(out, Sub128(Tile(a.dx, a.dz)));
    // The transform is announced by the top bit of the attribute byte, not by the flags byte, so
    // noLists does not affect it.
    if (a.transform) Append(out, EncodeTransform(*a.transform));
    if (!a.noLists) {
        if (!a.models.empty()) {
            // The count goes out as one byte, so 255 is the largest length it can express.
            U8(out, static_cast<int32_t>(a.models.size()));
            for (int32_t m : a.models) U32(out, m);
        }
        if (!a.firstValues.empty()) {
            U8(out, static_cast<int32_t>(a.firstValues.size()));
            for (uint16_t v : a.firstValues) U16(out, v);
        }
        if (!a.secondValues.empty()) {
            U8(out, static_cast<int32_t>(a.secondValues.size()));
            for (uint16_t v : a.secondValues) U16(out, v);
        }
    }
    return out;
}

Bytes SceneryRemoveFields(const SceneryRemove& r) {
    Bytes out;
    U8(out, Attribute(r.shape, r.rotation, r.transform.has_value()));
    U32Middle(out, r.id);
    U8(out, Neg(Tile(r.dx, r.dz)));
    if (r.transform) Append(out, EncodeTransform(*r.transform));
    return out;
}

Bytes SceneryClearFields(const SceneryClear& c) {
    Bytes out;
    U8(out, Attribute(c.shape, c.rotation, false));
    U8(out, Sub128(Tile(c.dx, c.dz)));
    return out;
}

Bytes SceneryAnimationFields(const SceneryAnimation& a) {
    Bytes out;
    U32Le(out, a.animation);
    // Without a transform the attribute is at most 127, so adding 128 just sets the top bit: 41
    // becomes 169.
    U8(out, Add128(Attribute(a.shape, a.rotation, false)));
    U8(out, Sub128(Tile(a.dx, a.dz)));
    U8(out, Sub128(a.value));
    return out;
}

Bytes TileSceneryAnimationFields(uint8_t shape, uint8_t rotation, uint8_t value, int32_t packedTile,
                                 int32_t animation) {
    Bytes out;
    U8(out, Attribute(shape, rotation, false));
    U8(out, value);
    // Level 1, x 3200, z 3200 packs to 0x13200C80 and goes out as 0C 80 13 20.
    U32InverseMiddle(out, packedTile);
    U32Le(out, animation);
    return out;
}

Bytes GroundItemAddFields(uint8_t dx, uint8_t dz, int32_t id, int32_t count) {
    Bytes out;
    U8(out, Sub128(Tile(dx, dz)));
    // Id 1000 (0x03E8) goes out as 68 03, with 128 added to the low byte alone. Only the low 16
    // bits of id and count travel.
    U8(out, Add128(id & 0xFF));
    U8(out, id >> 8);
    U8(out, count);
    U8(out, count >> 8);
    return out;
}

Bytes GroundItemAddForOthersFields(uint8_t dx, uint8_t dz, int32_t id, int32_t count, int32_t playerIndex) {
    Bytes out;
    // Here the count has the shifted low byte first, while the id below sends its high byte first:
    // count 300 gives AC 01 and id 1000 gives 03 68.
    U8(out, Add128(count & 0xFF));
    U8(out, count >> 8);
    U8(out, Tile(dx, dz));
    U8(out, id >> 8);
    U8(out, Add128(id & 0xFF));
    U16(out, playerIndex);
    return out;
}

Bytes GroundItemRemoveFields(uint8_t dx, uint8_t dz, int32_t id) {
    Bytes out;
    U16(out, id);
    U8(out, Sub128(Tile(dx, dz)));
    return out;
}

Bytes GroundItemCountFields(uint8_t dx, uint8_t dz, int32_t id, int32_t oldCount, int32_t newCount) {
    Bytes out;
    U8(out, Tile(dx, dz));
    U16(out, id);
    U16(out, oldCount);
    U16(out, newCount);
    return out;
}

Bytes TileTextFields(uint8_t dx, uint8_t dz, int32_t expiry, uint8_t height, uint32_t rgb, const std::string& text) {
    Bytes out;
    U8(out, 0);
    U8(out, Tile(dx, dz));
    U16(out, expiry);
    U8(out, height);
    U8(out, static_cast<int32_t>(rgb >> 16));
    U8(out, static_cast<int32_t>(rgb >> 8));
    U8(out, static_cast<int32_t>(rgb));
    out.insert(out.end(), text.begin(), text.end());
    // The text has no length before it; this zero is its only end mark.
    U8(out, 0);
    return out;
}

Bytes ZoneBatch(const Zone& zone, const std::vector<ZoneSub>& subs) {
    Bytes out;
    U8(out, (zone.x - zone.sceneBaseX) / 8);
    U8(out, Sub128(zone.level));
    // Adding 1024 before dividing by 8 adds 128 to the zone offset and keeps the dividend positive
    // for zones slightly below the scene base: 40 tiles gives 133, -8 gives 127.
    U8(out, (zone.z - zone.sceneBaseZ + 1024) / 8);
    for (const ZoneSub& sub : subs) {
        // Neither a count nor a length is written, so the kind alone tells how the fields are laid
        // out and where the next sub-packet starts.
        U8(out, sub.kind);
        Append(out, sub.fields);
    }
    return out;
}

Bytes ZoneClear(const Zone& zone) {
    Bytes out;
    // The order is z, level, x, the reverse of the other two zone headers. Offsets x 24 and z 40
    // on level 1 give 5, 1, 131.
    U8(out, (zone.z - zone.sceneBaseZ) / 8);
    U8(out, zone.level);
    U8(out, (zone.x - zone.sceneBaseX + 1024) / 8);
    return out;
}

Bytes SetZoneBase(const Zone& zone) {
    Bytes out;
    // The same zone as x 24, z 40, level 1 gives 131, 129, 123 here.
    U8(out, (zone.x - zone.sceneBaseX + 1024) / 8);
    U8(out, Add128(zone.level));
    U8(out, Sub128((zone.z - zone.sceneBaseZ) / 8));
    return out;
}

}  // namespace gameserver
