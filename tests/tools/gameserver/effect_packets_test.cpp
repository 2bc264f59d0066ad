// The actor, effect, ground item and tile path payloads against bytes typed
// from their field tables.
#include "gameserver/effect_packets.h"

#include <gtest/gtest.h>

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

// Each builder turns a request or plain values into one packet body, which is compared whole or by
// slices with typed bytes. Inputs whose bytes differ, such as 0x0102, make a swapped order or a
// missed 128 offset show. Values that a packet cannot carry must throw std::logic_error. The last
// test covers WalkTiles, which expands corner points into single steps.
TEST(EffectPackets, SpotEffectTargets) {
    SpotEffectRequest r;
    r.target = {EffectTarget::kNpc, 5};
    r.slot = 1;
    r.effectId = 0x0102;
    r.angle = 2;
    r.flag = true;
    r.height = 0x0304;
    r.delay = 0x0506;
    // Slot 1 goes out as 128 - 1 = 0x7F, and the flag shares the angle's byte: 0x80 | 2 = 0x82.
    // The NPC target is bit 29 plus the index, 0x20000005, in the order b1 b0 b3 b2.
    EXPECT_EQ(SpotEffectPayload(r),
              (Bytes{0x7F, 0x02, 0x01, 0x82, 0x03, 0x84, 0x00, 0x05, 0x20, 0x00, 0x86, 0x05}));
    r.target = {EffectTarget::kPlayer, 5};
    r.effectId = -1;
    const Bytes player = SpotEffectPayload(r);
    EXPECT_EQ((Bytes(player.begin() + 1, player.begin() + 3)), (Bytes{0xFF, 0xFF}));
    // A player target sets no kind bit, so the word is the bare index.
    EXPECT_EQ((Bytes(player.begin() + 6, player.begin() + 10)), (Bytes{0x00, 0x05, 0x00, 0x00}));
    // A tile: bit 30, level 1 in bits 28-29, x 3232, z 3233.
    r.target = {EffectTarget::kTile, 0, 1, 3232, 3233};
    const Bytes tile = SpotEffectPayload(r);
    // 0x5328 0CA1: arrival b1 b0 b3 b2.
    EXPECT_EQ((Bytes(tile.begin() + 6, tile.begin() + 10)), (Bytes{0x0C, 0xA1, 0x53, 0x28}));
}

TEST(EffectPackets, MovingEffect) {
    MovingEffectRequest r;
    r.effectId = 0x0102;
    r.level = 1;
    r.startX = 0x0304;
    r.startZ = 0x0506;
    r.endDx = 2;
    r.endDz = -3;
    r.valueA = 0x0708;
    r.valueB = 0x090A;
    r.valueC = 0x0B0C;
    r.valueD = 0x0D0E;
    r.flag = true;
    r.valueE = 32;
    r.valueF = 48;
    r.valueG = 20;
    r.angleCode = 10;
    EXPECT_EQ(MovingEffectPayload(r), (Bytes{0xFE, 0x8E, 0x0D, 0x07, 0x88, 0xFF, 0x82, 0x01, 0x81, 0xFE, 0xF6, 0xFD,
                                             0x00, 0x05, 0x7D, 0x8C, 0x0B, 0x05, 0x86, 0x09, 0x8A, 0x84, 0x03}));
    r.valueE = 33;
    EXPECT_THROW(MovingEffectPayload(r), std::logic_error);
}

TEST(EffectPackets, NpcAnimation) {
    const int32_t ids[4] = {3, -1, 0x01020304, 4};
    EXPECT_EQ(NpcAnimationPayload(0x0105, ids, 1),
              (Bytes{0x05, 0x01, 0x7F, 0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x04, 0, 0, 0}));
}

TEST(EffectPackets, ZoneBaseAndGroundItems) {
    // The zone of the scene base itself: 0x80 0x81 0x80 on level 1.
    EXPECT_EQ(SetZoneBasePayload(3104, 3104, 1, 3104, 3104), (Bytes{0x80, 0x81, 0x80}));
    // (3232 - 3104) / 8 = 16 zones, sent as 16 + 128 = 0x90 and as 128 - 16 = 0x70. An offset of
    // 129 tiles is no whole zone and throws.
    EXPECT_EQ(SetZoneBasePayload(3104, 3104, 0, 3232, 3232), (Bytes{0x90, 0x80, 0x70}));
    EXPECT_THROW(SetZoneBasePayload(3104, 3104, 0, 3233, 3232), std::logic_error);
    // The offsets within the zone share a byte, 3 << 4 | 5 = 0x35, sent here as 128 - 0x35 = 0x4B
    // but unchanged in the packet for others.
    EXPECT_EQ(GroundItemAddPayload(3, 5, 0x0102, 0x0304), (Bytes{0x4B, 0x82, 0x01, 0x04, 0x03}));
    EXPECT_EQ(GroundItemAddForOthersPayload(3, 5, 0x0102, 0x0304, 7), (Bytes{0x84, 0x03, 0x35, 0x01, 0x82, 0x00, 0x07}));
    EXPECT_EQ(GroundItemRemovePayload(3, 5, 0x0102), (Bytes{0x01, 0x02, 0x4B}));
    EXPECT_THROW(GroundItemAddPayload(8, 0, 1, 1), std::logic_error);
}

TEST(EffectPackets, TilePath) {
    // The count byte is 0x40 | 3. The first tile is sent in full, then each tile as its offset
    // from that first one.
    EXPECT_EQ(TilePathPayload(0, 8, {{3232, 3232}, {3233, 3233}, {3234, 3233}}),
              (Bytes{0x00, 0x00, 0x08, 0x43, 0x0C, 0xA0, 0x0C, 0xA0, 0x00, 0x00, 0x01, 0x01, 0x02, 0x01}));
    // A model past the two-byte form, and the slot cleared.
    const Bytes wide = TilePathPayload(7, 40000, {{0, 0}});
    EXPECT_EQ((Bytes(wide.begin(), wide.begin() + 6)), (Bytes{0x07, 0x80, 0x00, 0x9C, 0x40, 0x41}));
    EXPECT_EQ(TilePathClearPayload(3), (Bytes{0x03, 0x7F, 0xFF}));
    // 32767 is 0x7FFF, which the clear packet sends in place of a model.
    EXPECT_THROW(TilePathPayload(0, 32767, {{0, 0}}), std::logic_error);
}

TEST(EffectPackets, WalkTilesGoDiagonalFirst) {
    // The start tile is left out, and each later corner is walked to from the one before it.
    EXPECT_EQ(WalkTiles({0, 0}, {{3, 1}}), (std::vector<PathTile>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(WalkTiles({0, 0}, {{0, -2}, {-1, -2}}), (std::vector<PathTile>{{0, -1}, {0, -2}, {-1, -2}}));
    EXPECT_TRUE(WalkTiles({4, 4}, {{4, 4}}).empty());
}

}  // namespace
}  // namespace gameserver
