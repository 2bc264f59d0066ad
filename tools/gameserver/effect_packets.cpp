// Every altered byte is written as the client undoes it: "+128" adds 128,
// "neg" negates, "128-" subtracts from 128, all modulo 256.
#include "gameserver/effect_packets.h"

#include <stdexcept>
#include <string>

namespace gameserver {

namespace {

uint8_t Byte(int32_t v) {
    return static_cast<uint8_t>(v);
}
uint8_t Plus128(int32_t v) {
    return static_cast<uint8_t>(v + 128);
}
uint8_t Neg(int32_t v) {
    return static_cast<uint8_t>(-v);
}
uint8_t From128(int32_t v) {
    return static_cast<uint8_t>(128 - v);
}

// Throws before any payload is returned, so a value the packet can't carry stops the caller
// instead of being cut to its low bits.
void Require(bool ok, const std::string& what) {
    if (!ok) throw std::logic_error(what);
}

// Packs x into the high four bits and z into the low four, so (3, 5) becomes 0x35. Some packets
// alter this byte further: From128 turns that 0x35 (53) into 75.
uint8_t ZoneTile(int32_t x, int32_t z) {
    Require(x >= 0 && x < 8 && z >= 0 && z < 8, "zone tile out of the zone");
    return static_cast<uint8_t>(x << 4 | z);
}

}  // namespace

// Packs the target into one 32-bit word whose upper bits tell its kind, then sends the word's
// bytes in the order 1, 0, 3, 2 (0 being the lowest). A tile at level 1, x 3200, z 3200 gives
// 0x53200C80, sent as 0C 80 53 20.
std::vector<uint8_t> SpotEffectPayload(const SpotEffectRequest& r) {
    uint32_t target = 0;
    switch (r.target.kind) {
        case EffectTarget::kPlayer:
            target = static_cast<uint32_t>(r.target.index) & 0xFFFF;
            break;
        case EffectTarget::kNpc:
            // Bit 29 marks an NPC, while a player has no mark. A tile on level 2 or 3 sets bit 29
            // as well, so the kind can only be told by testing bit 30 first.
            target = 1u << 29 | (static_cast<uint32_t>(r.target.index) & 0xFFFF);
            break;
        case EffectTarget::kTile:
            // Bit 30 marks a tile; the level sits in bits 28-29 below it.
            target = 1u << 30 | (static_cast<uint32_t>(r.target.level) & 3) << 28 |
                     (static_cast<uint32_t>(r.target.tileX) & 0x3FFF) << 14 |
                     (static_cast<uint32_t>(r.target.tileZ) & 0x3FFF);
            break;
    }
    // Any negative id becomes 0xFFFF, the 16-bit form of "remove".
    const int32_t id = r.effectId < 0 ? 0xFFFF : r.effectId;
    return {From128(r.slot),
            Byte(id),
            Byte(id >> 8),
            static_cast<uint8_t>((r.angle & 7) | (r.flag ? 0x80 : 0)),
            Byte(r.height >> 8),
            Plus128(r.height),
            Byte(static_cast<int32_t>(target >> 8)),
            Byte(static_cast<int32_t>(target)),
            Byte(static_cast<int32_t>(target >> 24)),
            Byte(static_cast<int32_t>(target >> 16)),
            Plus128(r.delay),
            Byte(r.delay >> 8)};
}

std::vector<uint8_t> MovingEffectPayload(const MovingEffectRequest& r) {
    Require(r.endDx >= -128 && r.endDx < 128 && r.endDz >= -128 && r.endDz < 128,
            "moving effect end out of reach");
    // With fineE the value travels in steps of 4 instead of 16, and bit 1 of p[5] tells which step
    // applies. A valueE of 64 is sent as 4 in coarse steps and as 16 in fine ones, before the
    // negation.
    const int32_t eScale = r.fineE ? 4 : 16;
    // The divisions further down would drop a remainder silently, so values off their step are
    // refused here.
    Require(r.valueE % eScale == 0 && r.valueF % 16 == 0 && r.valueG % 4 == 0,
            "moving effect value off its step");
    std::vector<uint8_t> p(23, 0);
    p[0] = Neg(r.endDx);
    p[1] = Plus128(r.valueD);
    p[2] = Byte(r.valueD >> 8);
    p[3] = Byte(r.valueA >> 8);
    p[4] = Plus128(r.valueA);
    p[5] = Neg((r.flag ? 1 : 0) | (r.fineE ? 2 : 0));
    p[6] = Plus128(r.effectId);
    p[7] = Byte(r.effectId >> 8);
    p[8] = Plus128(r.level);
    p[9] = Neg(r.valueE / eScale);
    // A negative angle code stands for none and is carried as 255, which leaves as 1 once negated.
    // That is why real codes stop at 254.
    p[10] = Neg(r.angleCode < 0 ? 255 : r.angleCode);
    p[11] = Byte(r.endDz);
    p[12] = Byte(r.valueG / 4 >> 8);
    p[13] = Byte(r.valueG / 4);
    p[14] = From128(r.valueF / 16);
    p[15] = Plus128(r.valueC);
    p[16] = Byte(r.valueC >> 8);
    p[17] = Byte(r.startZ >> 8);
    p[18] = Plus128(r.startZ);
    p[19] = Byte(r.valueB >> 8);
    p[20] = Plus128(r.valueB);
    p[21] = Plus128(r.startX);
    p[22] = Byte(r.startX >> 8);
    return p;
}

std::vector<uint8_t> NpcAnimationPayload(int32_t npcIndex, const int32_t (&ids)[4], int32_t start) {
    std::vector<uint8_t> p{Byte(npcIndex), Byte(npcIndex >> 8), From128(start)};
    // Each id is written whole, lowest byte first, so a negative id keeps its full 32-bit pattern.
    for (int32_t id : ids) {
        const uint32_t v = static_cast<uint32_t>(id);
        p.insert(p.end(), {Byte(static_cast<int32_t>(v)), Byte(static_cast<int32_t>(v >> 8)),
                           Byte(static_cast<int32_t>(v >> 16)), Byte(static_cast<int32_t>(v >> 24))});
    }
    return p;
}

std::vector<uint8_t> SetZoneBasePayload(int32_t sceneBaseX, int32_t sceneBaseZ, int32_t level,
                                        int32_t zoneTileX, int32_t zoneTileZ) {
    // Adding 1024 tiles adds 128 once x is divided by 8, so the x byte gets its +128 here rather
    // than through Plus128. A zone 16 tiles east of the base gives 1040 / 8 = 130, and one 24
    // tiles along z gives 128 - 3 = 125.
    const int32_t x = zoneTileX - sceneBaseX + 1024, z = zoneTileZ - sceneBaseZ;
    // Checked before the range because only whole zones divide exactly. A negative offset such as
    // -12 would otherwise round towards zero and name the wrong zone.
    Require(x % 8 == 0 && z % 8 == 0, "a zone starts on a multiple of 8 tiles from the scene base");
    Require(x >= 0 && x / 8 < 256 && z / 8 >= -128 && z / 8 < 128, "zone out of the scene base's reach");
    return {Byte(x / 8), Plus128(level), From128(z / 8)};
}

std::vector<uint8_t> GroundItemAddPayload(int32_t x, int32_t z, int32_t itemId, int32_t count) {
    return {From128(ZoneTile(x, z)), Plus128(itemId), Byte(itemId >> 8), Byte(count), Byte(count >> 8)};
}

std::vector<uint8_t> GroundItemAddForOthersPayload(int32_t x, int32_t z, int32_t itemId, int32_t count,
                                                   int32_t ownerIndex) {
    return {Plus128(count),  Byte(count >> 8),      ZoneTile(x, z),  Byte(itemId >> 8),
            Plus128(itemId), Byte(ownerIndex >> 8), Byte(ownerIndex)};
}

std::vector<uint8_t> TileSpotEffectPayload(const TileSpotEffectRequest& r) {
    Require(r.effectId >= 0 && r.effectId <= 0xFFFF && r.height >= 0 && r.height <= 0xFFFF && r.delay >= 0 &&
                r.delay <= 0xFFFF,
            "a tile spot effect field past 16 bits");
    Require(r.rotation >= 0 && r.rotation < 8, "a turn past seven eighths");
    // The last two bytes carry nothing the client reads.
    return {ZoneTile(r.x, r.z), Byte(r.effectId >> 8), Byte(r.effectId), Byte(r.height >> 8), Byte(r.height),
            Byte(r.delay >> 8), Byte(r.delay),         Byte(r.rotation), 0,                   0};
}

std::vector<uint8_t> GroundItemRemovePayload(int32_t x, int32_t z, int32_t itemId) {
    return {Byte(itemId >> 8), Byte(itemId), From128(ZoneTile(x, z))};
}

// The payload is 14 bytes long for every kind, and bytes a kind does not use stay 0. Slot 2 with
// kind 1 starts with 0x41: the slot in the top three bits, the kind in the low five.
std::vector<uint8_t> MarkerPayload(const MarkerRequest& r) {
    Require(r.slot >= 0 && r.slot < 8 && r.kind >= 0 && r.kind < 32, "marker slot or kind out of range");
    std::vector<uint8_t> p(14, 0);
    p[0] = static_cast<uint8_t>(r.slot << 5 | r.kind);
    if (r.kind == 0) return p;
    p[1] = Byte(r.frame);
    // The value's place depends on the kind: bytes 10 to 13 after entity or tile fields, bytes 2
    // to 5 for kinds that have neither.
    size_t valueAt = 10;
    if (r.kind == 1 || r.kind == 10) {
        p[2] = Byte(r.entityIndex >> 8);
        p[3] = Byte(r.entityIndex);
        p[4] = Byte(r.entityExtra >> 8);
        p[5] = Byte(r.entityExtra);
    } else if (r.kind >= 2 && r.kind <= 6) {
        p[2] = Byte(r.level);
        p[3] = Byte(r.tileX >> 8);
        p[4] = Byte(r.tileX);
        p[5] = Byte(r.tileZ >> 8);
        p[6] = Byte(r.tileZ);
        p[7] = Byte(r.height);
        p[8] = Byte(r.tileExtra >> 8);
        p[9] = Byte(r.tileExtra);
    } else {
        valueAt = 2;
    }
    for (int i = 0; i < 4; ++i)
        p[valueAt + static_cast<size_t>(i)] = Byte(static_cast<int32_t>(r.value >> (24 - 8 * i)));
    return p;
}

std::vector<uint8_t> TilePathPayload(int32_t slot, int32_t modelId, const std::vector<PathTile>& tiles) {
    Require(slot >= 0 && slot < 8, "path slot " + std::to_string(slot));
    // 32767 is refused because its two bytes, 7F FF, are what TilePathClearPayload sends to empty
    // the slot.
    Require(modelId >= 0 && modelId != 32767, "path model id " + std::to_string(modelId));
    Require(!tiles.empty() && tiles.size() <= 16383, "a path names 1..16383 tiles");
    std::vector<uint8_t> p{Byte(slot)};
    if (modelId < 32768) {
        p.insert(p.end(), {Byte(modelId >> 8), Byte(modelId)});
    } else {
        // The top bit of the first byte marks the four-byte form, which two-byte ids below 32768
        // never set. Model 40000 goes out as 80 00 9C 40.
        const uint32_t v = static_cast<uint32_t>(modelId) | 0x80000000u;
        p.insert(p.end(), {Byte(static_cast<int32_t>(v >> 24)), Byte(static_cast<int32_t>(v >> 16)),
                           Byte(static_cast<int32_t>(v >> 8)), Byte(static_cast<int32_t>(v))});
    }
    const int32_t n = static_cast<int32_t>(tiles.size());
    // Short counts give one byte from 65 to 127, longer ones two bytes with the top two bits set:
    // 5 tiles is 45 in hex, 100 tiles is C0 64. The limit of 16383 fills those two bytes exactly,
    // as FF FF.
    if (n < 64)
        p.push_back(Byte(n + 64));
    else
        p.insert(p.end(), {Byte((n + 0xC000) >> 8), Byte(n + 0xC000)});
    const PathTile base = tiles.front();
    p.insert(p.end(), {Byte(base.x >> 8), Byte(base.x), Byte(base.z >> 8), Byte(base.z)});
    // The first tile is repeated here as the offset 0, 0, so the number of pairs matches the count
    // sent. Every offset is taken from the first tile, not from the previous one.
    for (const PathTile& t : tiles) {
        const int32_t dx = t.x - base.x, dz = t.z - base.z;
        Require(dx >= -128 && dx < 128 && dz >= -128 && dz < 128, "path tile out of reach of its first tile");
        p.insert(p.end(), {Byte(dx), Byte(dz)});
    }
    return p;
}

std::vector<uint8_t> TilePathClearPayload(int32_t slot) {
    return {Byte(slot), 0x7F, 0xFF};
}

std::vector<PathTile> WalkTiles(PathTile from, const std::vector<PathTile>& points) {
    std::vector<PathTile> out;
    PathTile at = from;
    for (const PathTile& to : points) {
        // Both axes move in the same step until one lines up, then the other goes on alone: (0, 0)
        // to (3, 1) gives (1, 1), (2, 1), (3, 1). A point equal to the current tile adds nothing.
        while (!(at == to)) {
            if (at.x != to.x) at.x += to.x > at.x ? 1 : -1;
            if (at.z != to.z) at.z += to.z > at.z ? 1 : -1;
            out.push_back(at);
        }
    }
    return out;
}

}  // namespace gameserver
