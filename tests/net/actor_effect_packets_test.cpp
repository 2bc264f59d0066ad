// The actor, effect and camera packets from bytes typed by hand and from the
// loopback server's encoders: moving effects become projectiles with the
// values they carry, spot effects reach the actor their target names and
// only a slot and index inside the tables, a stat takes its experience, and
// the camera waits for the ground under a tile it is sent to.
#include <gtest/gtest.h>
#include "build_paths.h"

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../world/scene/world_scene_test_support.h"
#include "core/text/byte_buffer.h"
#include "gameserver/effect_packets.h"
#include "gameserver/update_blocks.h"
#include "net/actor_effect_packets.h"
#include "net/protocol/var_entries.h"
#include "net/world_settings_packet.h"
#include "net/zone_packets.h"
#include "ui/change_tracker.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"
#include "world/actors/projectile.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Turns hand-typed or encoded packet bytes into a rewound buffer, runs them through the packet
// readers or the installed handlers, and checks what came out. Stateless reads call the reader
// directly. The rest go through the fixture's Send, which looks up the handler by opcode; the
// handler then acts on the actors, camera, stats and zone that the fixture owns. Done means that
// the packet was consumed, even if it changed nothing, while Retry means that it has to be offered
// again. The last test writes or compares the fuzz seed files.
ByteBuffer Payload(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    if (!bytes.empty()) b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

// Effect 0x123 on level 1 from half tile (6401, 6403) four half tiles east
// and two north, delays 16 and 48, from player slot 0 at NPC 4, following
// the ground at 40 (fine steps) to 48, 64 units out, slope code 16.
const std::vector<uint8_t> kMovingEffect = {0xFC, 0x85, 0x00, 0x00, 0x90, 0xFD, 0xA3, 0x01,
                                            0x81, 0xF6, 0xF0, 0xFE, 0x00, 0x10, 0x7D, 0x7F,
                                            0xFF, 0x19, 0x83, 0x00, 0xB0, 0x81, 0x19};

// Multi-byte fields differ in byte order and in which byte has 128 added. The effect id is sent as
// A3 01, low byte first and raised by 128, giving 0x0123; the start x is sent as 81 19 in the same
// form, giving 0x1901 = 6401.
TEST(MovingEffectPacket, ReadsEveryFieldWithItsByteAlteration) {
    ByteBuffer b = Payload(kMovingEffect);
    const ProjectileRequest r = ReadMovingEffect(b);
    EXPECT_EQ(r.effectId, 0x123);
    EXPECT_EQ(r.level, 1);
    EXPECT_EQ(r.startDelay, 16);
    EXPECT_EQ(r.endDelay, 48);
    // References are signed and one away from the index: -1 is player slot 0 and 5 is NPC 4, which
    // leaves 0 free of both.
    EXPECT_EQ(r.sourceRef, -1);
    EXPECT_EQ(r.targetRef, 5);
    EXPECT_TRUE(r.followGround);
    EXPECT_EQ(r.startHeight, 40);
    EXPECT_EQ(r.endHeight, 48);
    EXPECT_EQ(r.sourceX, 6401 * 256);
    EXPECT_EQ(r.sourceZ, 6403 * 256);
    // The packet carries the target as an offset from the start in half tiles of 256 units: 6401 +
    // 4 = 6405 and 6403 - 2 = 6401.
    EXPECT_EQ(r.targetX, 6405 * 256);
    EXPECT_EQ(r.targetZ, 6401 * 256);
    EXPECT_EQ(r.startOffset, 64);
    EXPECT_EQ(r.slopeCode, 16);
    // All 23 bytes must be consumed; a field read with the wrong width would show up here.
    EXPECT_EQ(b.Position(), 23u);

    // The same effect goes through the server's encoder, so a change to one side of the format
    // alone breaks the test.
    gs::MovingEffectRequest w;
    w.effectId = 0x123;
    w.level = 1;
    w.startX = 6401;
    w.startZ = 6403;
    w.endDx = 4;
    w.endDz = -2;
    w.valueA = 16;
    w.valueB = 48;
    w.valueC = -1;
    w.valueD = 5;
    w.flag = true;
    w.valueE = 40;
    w.fineE = true;
    w.valueF = 48;
    w.valueG = 64;
    w.angleCode = 16;
    EXPECT_EQ(gs::MovingEffectPayload(w), kMovingEffect) << "the server's encoder disagrees";
}

TEST(MovingEffectPacket, ZoneFormsCountFromTheZoneBase) {
    ZoneBase base{2, 3200, 3208, false};
    // Opcode 71: half tile (1, 2) of the zone, 3 and -1 half tiles on.
    std::vector<uint8_t> z71(21, 0);
    // The high nibble is x and the low nibble is z, both in half tiles from the zone's corner. The
    // zone base is in whole tiles, so it is doubled first: 3200 * 2 + 1 = 6401.
    z71[0] = 0x12;
    z71[2] = 3;
    // Offsets are signed bytes, so 0xFF is -1 and the target z is 3208 * 2 + 2 - 1 half tiles.
    z71[3] = 0xFF;
    z71[9] = 9;
    // A slope code byte of 255 comes out as -1.
    z71[16] = 255;
    ByteBuffer b71 = Payload(z71);
    const ProjectileRequest a = ReadZoneMovingEffect(b71, base);
    EXPECT_EQ(a.sourceX, (3200 * 2 + 1) * 256);
    EXPECT_EQ(a.sourceZ, (3208 * 2 + 2) * 256);
    EXPECT_EQ(a.targetX, (3200 * 2 + 4) * 256);
    EXPECT_EQ(a.targetZ, (3208 * 2 + 1) * 256);
    EXPECT_EQ(a.effectId, 9);
    EXPECT_EQ(a.slopeCode, -1);
    EXPECT_EQ(a.level, 2);
    // Opcode 13: tile (5, 6) of the zone, flag in bit 7; tile centres.
    std::vector<uint8_t> z13(18, 0);
    // Shifts bind tighter than |, so the byte is 0x80 + 0x28 + 6 = 0xAE: the flag, x 5 in bits 3
    // to 5 and z 6 in bits 0 to 2.
    z13[0] = 0x80 | 5 << 3 | 6;
    z13[1] = 2;
    // 0xFE is -2, here in whole tiles: z goes from 3214 to 3212.
    z13[2] = 0xFE;
    ByteBuffer b13 = Payload(z13);
    const ProjectileRequest t = ReadZoneTileMovingEffect(b13, base);
    EXPECT_TRUE(t.followGround);
    EXPECT_EQ(t.sourceX, 3205 * 512 + 256);
    EXPECT_EQ(t.sourceZ, 3214 * 512 + 256);
    EXPECT_EQ(t.targetX, 3207 * 512 + 256);
    EXPECT_EQ(t.targetZ, 3212 * 512 + 256);
}

TEST(WorldSettingsPacket, NoFlagsReadsTenBytesAndClearsEveryValue) {
    // Eight bytes of flags, all clear, are followed directly by the 16-bit final value, high byte
    // first.
    ByteBuffer b = Payload({0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34});
    const EnvironmentOverride r = ReadWorldSettings(b);
    EXPECT_EQ(b.Position(), 10u);
    EXPECT_FALSE(r.anyValue);
    EXPECT_EQ(r.finalValue, 0x1234);
    for (uint8_t p : r.present) EXPECT_EQ(p, 0);
}

TEST(WorldSettingsPacket, EachBitReadsItsFormInBitOrder) {
    // Bits 0 (colour), 4 (negated vector), 16 (uint16 and 8 dropped bytes),
    // 20 (flag) and 44 (colour as floats).
    const uint64_t flags = 1ull | 1ull << 4 | 1ull << 16 | 1ull << 20 | 1ull << 44;
    std::vector<uint8_t> bytes;
    // The 64 flags are sent high byte first, so bit 0 ends up in the eighth byte.
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(flags >> (8 * i)));
    // The fields carry no tags: their place in the payload follows from the bits set, lowest bit
    // first. A field read with the wrong size would shift all fields after it.
    const std::vector<uint8_t> fields = {0xAA, 0x11, 0x22, 0x33,  // bit 0
                                         0x3F, 0x80, 0,    0,    0xC0, 0, 0, 0, 0, 0,
                                         0,    0,                                      // bit 4: 1, -2, 0
                                         0x00, 0x07, 1,    2,    3,    4, 5, 6, 7, 8,  // bit 16
                                         0,    0,    0,    1,                          // bit 20
                                         0x00, 0xFF, 0x00, 0x33,                       // bit 44
                                         0x00, 0x05};
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    ByteBuffer b = Payload(bytes);
    const EnvironmentOverride r = ReadWorldSettings(b);
    EXPECT_EQ(b.Position(), bytes.size());
    EXPECT_TRUE(r.anyValue);
    // 0xAA112233 loses its 0xAA, moves up by one byte and gets 0xFF at the bottom.
    EXPECT_EQ(static_cast<uint32_t>(r.ints[0]), 0x112233FFu) << "the top byte is dropped, alpha 255";
    // The vector sent is (1, -2, 0). Since -0.0f equals 0.0f, this comparison does not tell the
    // sign of the last component.
    EXPECT_EQ(r.floats[4], (std::array<float, 3>{-1.0f, 2.0f, -0.0f}));
    EXPECT_EQ(r.ints[16], 7);
    EXPECT_EQ(r.ints[20], 1);
    EXPECT_FLOAT_EQ(r.floats[44][0], 1.0f);
    EXPECT_FLOAT_EQ(r.floats[44][2], 0x33 / 255.0f);
    EXPECT_EQ(r.finalValue, 5);
    EXPECT_EQ(r.groupPresent, (std::array<uint8_t, 8>{1, 0, 0, 1, 0, 1, 0, 1}));
    // Cut short: the reader throws rather than read past the payload.
    bytes.resize(bytes.size() - 3);
    ByteBuffer cut = Payload(bytes);
    EXPECT_THROW(ReadWorldSettings(cut), KelException);
}

// Bit 21 is a uint32 with no limit: any value is kept as sent, and its group
// and the any-value flag are set.
TEST(WorldSettingsPacket, Bit21KeepsAnyValueAsSent) {
    for (const uint32_t value : {0u, 4u, 5u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
        const uint64_t flags = 1ull << 21;
        std::vector<uint8_t> bytes;
        for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(flags >> (8 * i)));
        for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        // The final value follows even when a single bit is set; without these two bytes the
        // payload would be cut short.
        bytes.insert(bytes.end(), {0, 0});
        ByteBuffer b = Payload(bytes);
        const EnvironmentOverride r = ReadWorldSettings(b);
        EXPECT_EQ(b.Position(), bytes.size()) << value;
        EXPECT_TRUE(r.present[21]) << value;
        EXPECT_EQ(static_cast<uint32_t>(r.ints[21]), value);
        EXPECT_TRUE(r.groupPresent[5]) << value;
        EXPECT_TRUE(r.anyValue) << value;
    }
}

// The services given to the handlers are addresses of members here and lambdas that read them. A
// test can therefore set zone, local, ground or groundLoaded after SetUp, and the next packet sees
// the new value.
class ActorEffectPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        actors.services.kitConfig = &kit;
        // Player 5 has the same index as the NPC added below, so a spot effect that picks the
        // wrong table is noticed. Index 2047 does not fit in one byte, so it needs both index
        // bytes to be read correctly.
        for (int32_t slot : {5, 2047}) {
            actors.players.slots[static_cast<size_t>(slot)] = std::make_unique<PlayerSlot>();
            actors.players.slots[static_cast<size_t>(slot)]->player =
                std::make_shared<PlayerEntity>(nullptr, slot, 0);
        }
        actors.npcs.map[5] = std::make_shared<NpcEntity>(nullptr, 5);
        stats.resize(3);
        ActorEffectPacketServices s;
        s.actors = &actors;
        s.localPlayer = &local;
        s.camera = &camera;
        s.zoneBase = &zone;
        s.changes = &changes;
        s.clientTick = [] { return 77; };
        // A null answer is how the handler learns that a stat does not exist. With three entries,
        // indices 0 to 2 are valid.
        s.stat = [this](int32_t i) {
            return i >= 0 && i < static_cast<int32_t>(stats.size()) ? &stats[static_cast<size_t>(i)]
                                                                    : nullptr;
        };
        // The height is filled in even when the answer is false, so the handler has to go by the
        // result and not by h.
        s.groundOnPlayerLevel = [this](int32_t, int32_t, int32_t& h) {
            h = ground;
            return groundLoaded;
        };
        s.noteServerChange = [this] { ++notes; };
        InstallActorEffectPackets(handlers, s);
        // Tiles' spot effects stand in a scene of their own; the ground is
        // 100 units up everywhere, 300 on the bridge's level.
        scene = &world.Create(50, 50, 50, 50);
        actors.worldSpotEffects.activeScene = [this] { return scene; };
        // Each question is recorded, so a test can check at which level and point the ground was
        // read. Level 2 answers another height, which tells a read one level up from a plain one.
        actors.services.groundHeight = [this](int32_t level, float x, float z, int32_t& h) {
            groundAsked.emplace_back(level, static_cast<int32_t>(x), static_cast<int32_t>(z));
            h = level == 2 ? -300 : -100;
            return true;
        };
        // World x is divided by 512 to get the tile. The starting value of -1 matches no tile at a
        // positive x, so there is no bridge until a test names one.
        actors.services.bridgeAt = [this](float x, float) { return static_cast<int32_t>(x) / 512 == bridgeTileX; };
    }
    // The effects' nodes hang under the scene's root. world is declared after actors and is
    // therefore destroyed before it, so the effects are taken off while the scene still exists.
    void TearDown() override { actors.worldSpotEffects.Clear(); }
    PacketResult Send(int32_t opcode, const std::vector<uint8_t>& bytes) {
        ByteBuffer b = Payload(bytes);
        const ServerPacketHandler* h = handlers.Handler(opcode);
        // An ASSERT cannot be used in a function that returns a value, so a missing handler is
        // reported here and then answered with Invalid.
        EXPECT_NE(h, nullptr) << opcode;
        return h ? (*h)(b, static_cast<int32_t>(bytes.size()), nullptr) : PacketResult::Invalid;
    }
    // The index is not checked, so callers must pass a slot inside the actor's table.
    const SpotEffectSlot& Slot(const Actor& a, int32_t slot) {
        return a.spotEffects[static_cast<size_t>(slot)];
    }

    // The body slots the server's figures fill.
    const PlayerKitConfig kit{gs::kDefaultBodySlotKinds, std::vector<int32_t>(10, 32), {}};
    ActorList actors;
    PlayerRef local;
    CameraSystem camera{nullptr, &actors, nullptr};
    ZoneBase zone;
    ChangeTracker changes;
    std::vector<StatEntry> stats;
    int32_t ground = 0;
    bool groundLoaded = true;
    int32_t notes = 0;
    ServerPacketTable handlers;
    test::BareWorld world;
    WorldScene* scene = nullptr;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> groundAsked;
    int32_t bridgeTileX = -1;
};

TEST_F(ActorEffectPacketsTest, AMovingEffectAddsAProjectileUnlessItHasNoEffect) {
    EXPECT_EQ(Send(4, kMovingEffect), PacketResult::Done);
    ASSERT_EQ(actors.projectiles.Size(), 1u);
    EXPECT_EQ(actors.projectiles.Items().front()->request.effectId, 0x123);
    // Bytes 6 and 7 hold the effect id, low byte first. As 7F FF they read 0xFFFF, which means no
    // effect: the packet is consumed and no projectile is added.
    std::vector<uint8_t> none = kMovingEffect;
    none[6] = 0x7F;  // 0xFF sent +128
    none[7] = 0xFF;
    EXPECT_EQ(Send(4, none), PacketResult::Done);
    EXPECT_EQ(actors.projectiles.Size(), 1u);
    zone.outsideScene = true;
    EXPECT_EQ(Send(71, std::vector<uint8_t>(21, 0)), PacketResult::Done);
    EXPECT_EQ(actors.projectiles.Size(), 1u) << "a zone outside the scene took a projectile";
}

// Tile (3, 5) of the zone at (3200, 3208) on level 1: effect 0x0102 raised
// by 64, delay 0x0009, three eighths of a turn, last bytes 0x0000.
const std::vector<uint8_t> kTileSpotEffect = {0x35, 0x01, 0x02, 0x00, 0x40, 0x00, 0x09, 0x03, 0x00, 0x00};

TEST_F(ActorEffectPacketsTest, ATilesSpotEffectStandsOnItsCentreUntilEffect0xFFFFTakesItOff) {
    // The packet's first byte, 0x35, counts from this base: x 3200 + 3 = 3203 and z 3208 + 5 =
    // 3213. The level comes from the zone too, as the packet has none.
    zone = ZoneBase{1, 3200, 3208, false};
    EXPECT_EQ(Send(193, kTileSpotEffect), PacketResult::Done);
    ASSERT_EQ(actors.worldSpotEffects.Effects().size(), 1u);
    const SpotEffectEntity& e = *actors.worldSpotEffects.Effects().front();
    EXPECT_EQ(e.effectId, 0x0102);
    EXPECT_EQ(e.delay, 9);
    EXPECT_EQ(e.level, 1);
    EXPECT_FLOAT_EQ(e.rotation, 3 * 0.7853982f);
    EXPECT_EQ(e.node->localPosition[0], 3203 * 512 + 256);
    EXPECT_EQ(e.node->localPosition[1], -100 + 64) << "not raised over the ground";
    EXPECT_EQ(e.node->localPosition[2], 3213 * 512 + 256);
    EXPECT_EQ(e.node->parent, scene->rootNode);
    EXPECT_FALSE(e.attached);
    // The ground is read at the tile's corner on the zone's level.
    ASSERT_EQ(groundAsked.size(), 1u);
    EXPECT_EQ(groundAsked[0], std::make_tuple(1, 3203 * 512, 3213 * 512));
    // The server's encoder writes the same bytes.
    gs::TileSpotEffectRequest r;
    r.x = 3;
    r.z = 5;
    r.effectId = 0x0102;
    r.height = 64;
    r.delay = 9;
    r.rotation = 3;
    EXPECT_EQ(gs::TileSpotEffectPayload(r), kTileSpotEffect);
    // Effect 0xFFFF is a removal and is matched by tile. It is sent first for the neighbour at x
    // 2, which must leave the effect at x 3 alone.
    r.effectId = 0xFFFF;
    r.x = 2;
    EXPECT_EQ(Send(193, gs::TileSpotEffectPayload(r)), PacketResult::Done);
    EXPECT_EQ(actors.worldSpotEffects.Effects().size(), 1u) << "another tile's removal took it";
    r.x = 3;
    EXPECT_EQ(Send(193, gs::TileSpotEffectPayload(r)), PacketResult::Done);
    EXPECT_TRUE(actors.worldSpotEffects.Effects().empty());
    zone.outsideScene = true;
    EXPECT_EQ(Send(193, kTileSpotEffect), PacketResult::Done);
    EXPECT_TRUE(actors.worldSpotEffects.Effects().empty()) << "a zone outside the scene took a spot effect";
}

// The actor spot-effect packet aimed at a packed tile: level 1, tile (3203,
// 3213), a bridge tile, so its ground is the next level's; angle 2 with the
// flag.
TEST_F(ActorEffectPacketsTest, ASpotEffectAimedAtATileStandsOnItsGroundOneLevelUpOnABridge) {
    // With the bridge on tile 3203, the ground is asked for on level 2 and answers -300, while the
    // effect itself stays on level 1.
    bridgeTileX = 3203;
    gs::SpotEffectRequest r;
    r.target.kind = gs::EffectTarget::kTile;
    r.target.level = 1;
    r.target.tileX = 3203;
    r.target.tileZ = 3213;
    r.effectId = 7;
    r.angle = 2;
    r.flag = true;
    r.height = 20;
    r.delay = 4;
    EXPECT_EQ(Send(178, gs::SpotEffectPayload(r)), PacketResult::Done);
    ASSERT_EQ(actors.worldSpotEffects.Effects().size(), 1u);
    const SpotEffectEntity& e = *actors.worldSpotEffects.Effects().front();
    EXPECT_EQ(e.effectId, 7);
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.animationMode, 1) << "the flag sets the animation's mode";
    EXPECT_FLOAT_EQ(e.rotation, 2 * 3.14159265f / 4);
    EXPECT_EQ(e.node->localPosition[1], -300 + 20);
    EXPECT_EQ(e.node->localPosition[0], 3203 * 512 + 256);
    EXPECT_EQ(e.node->localPosition[2], 3213 * 512 + 256);
    // Unlike the zone packet's, its ground is read at the tile's centre.
    ASSERT_EQ(groundAsked.size(), 1u);
    EXPECT_EQ(groundAsked[0], std::make_tuple(2, 3203 * 512 + 256, 3213 * 512 + 256));
    // The request still names the same tile, so effect -1 takes off the effect placed above.
    r.effectId = -1;
    EXPECT_EQ(Send(178, gs::SpotEffectPayload(r)), PacketResult::Done);
    EXPECT_TRUE(actors.worldSpotEffects.Effects().empty());
}

TEST_F(ActorEffectPacketsTest, ASpotEffectReachesTheActorItsTargetNames) {
    // Slot 2 (128 - 126), effect 0x0102, angle 2 with the flag, height 0x0010, delay 3.
    auto packet = [](uint8_t slot, std::array<uint8_t, 4> target) {
        // The slot byte is sent as 128 minus the slot. Angle and flag share 0x82: the top bit is
        // the flag and the rest is 2. In the target, the first two bytes are the index, high byte
        // first, and the third is 0x20 for an NPC or 0 for a player.
        return std::vector<uint8_t>{slot,      0x02,      0x01,      0x82,      0x00, 0x90,
                                    target[0], target[1], target[2], target[3], 0x83, 0x00};
    };
    EXPECT_EQ(Send(178, packet(126, {0x00, 0x05, 0x20, 0x00})), PacketResult::Done);
    const SpotEffectSlot& n = Slot(*actors.npcs.Find(5), 2);
    EXPECT_EQ(n.effectId, 0x0102);
    EXPECT_EQ(n.heightOffset, 0x10);
    EXPECT_NEAR(n.rotation, 3.14159265f / 2, 1e-5f);
    EXPECT_EQ(n.flag, 1);
    EXPECT_EQ(n.delay, 3);
    EXPECT_EQ(n.tick, 77);
    // Same index as before with the player kind: the effect has to land on player 5 this time, not
    // on NPC 5.
    EXPECT_EQ(Send(178, packet(126, {0x00, 0x05, 0x00, 0x00})), PacketResult::Done);
    EXPECT_EQ(Slot(*actors.players.Player(5), 2).effectId, 0x0102);
    EXPECT_EQ(Send(178, packet(126, {0x07, 0xFF, 0x00, 0x00})), PacketResult::Done);
    EXPECT_EQ(Slot(*actors.players.Player(2047), 2).effectId, 0x0102);
    // Slot 7 (128 - 121) and player 0xFFFF are past the tables: refused, never indexed.
    EXPECT_EQ(Send(178, packet(121, {0x00, 0x05, 0x20, 0x00})), PacketResult::Done);
    EXPECT_EQ(Send(178, packet(127, {0xFF, 0xFF, 0x00, 0x00})), PacketResult::Done);
    // The refused packet named slot 1 (128 - 127) of player 0xFFFF. Cut to eleven bits that index
    // is 2047, so an index masked instead of refused would have changed this slot.
    EXPECT_EQ(Slot(*actors.players.Player(2047), 1).effectId, -1);
}

TEST_F(ActorEffectPacketsTest, TheServerEncodersSpotEffectLandsToo) {
    gs::SpotEffectRequest r;
    r.target.kind = gs::EffectTarget::kNpc;
    r.target.index = 5;
    r.slot = 4;
    r.effectId = 31;
    r.angle = 3;
    // 300 does not fit in one byte, so both bytes of the height are exercised.
    r.height = 300;
    r.delay = 9;
    EXPECT_EQ(Send(178, gs::SpotEffectPayload(r)), PacketResult::Done);
    const SpotEffectSlot& n = Slot(*actors.npcs.Find(5), 4);
    EXPECT_EQ(n.effectId, 31);
    EXPECT_EQ(n.heightOffset, 300);
    EXPECT_EQ(n.delay, 9);
}

TEST_F(ActorEffectPacketsTest, AnNpcTakesItsFourAnimations) {
    // The -1 in the middle must be stored in its place; dropping it would shift the animations
    // after it.
    const int32_t ids[4] = {808, -1, 810, 811};
    EXPECT_EQ(Send(11, gs::NpcAnimationPayload(5, ids, 2)), PacketResult::Done);
    EXPECT_EQ(actors.npcs.Find(5)->speedAnimations, (std::vector<int32_t>{808, -1, 810, 811}));
    EXPECT_EQ(actors.npcs.Find(5)->actionRequest.delay, 2);
    // Waiting would not be right for an NPC that is not there, so the packet counts as Done and
    // not as Retry.
    EXPECT_EQ(Send(11, gs::NpcAnimationPayload(6, ids, 2)), PacketResult::Done) << "a missing NPC";
}

TEST_F(ActorEffectPacketsTest, ExtraPlayersTakeTheirLookAndGo) {
    // The first byte is the extra player's key; key 4 is found under index -6.
    std::vector<uint8_t> packet = {4, 0};
    const std::vector<uint8_t> look = gs::EncodeAppearance(gs::DefaultFigure("Visitor", 1));
    packet.insert(packet.end(), look.begin(), look.end());
    EXPECT_EQ(Send(67, packet), PacketResult::Done);
    // With false a missing player comes back null, as the last check of this test shows, so the
    // lookup cannot create the player it is looking for.
    const std::shared_ptr<PlayerEntity> p = actors.players.GetExtraPlayer(-6, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->displayName, "Visitor");
    // A record cut short is dropped; the player keeps the look it had.
    std::vector<uint8_t> cut(packet.begin(), packet.begin() + 6);
    // The key is intact and just the look behind it is cut, so the packet does reach the existing
    // player.
    cut[0] = 4;
    EXPECT_EQ(Send(67, cut), PacketResult::Done);
    EXPECT_EQ(p->displayName, "Visitor");
    EXPECT_EQ(Send(27, {9}), PacketResult::Done) << "a missing key";
    EXPECT_EQ(Send(27, {4}), PacketResult::Done);
    EXPECT_FALSE(actors.players.GetExtraPlayer(-6, false));
}

TEST_F(ActorEffectPacketsTest, TheLocalLookWaitsForTheLocalPlayer) {
    std::vector<uint8_t> packet = {0};
    const std::vector<uint8_t> look = gs::EncodeAppearance(gs::DefaultFigure("Me", 0));
    packet.insert(packet.end(), look.begin(), look.end());
    // No table is set in local yet, so there is no player to dress. The same bytes succeed once
    // slot 5 is named, which shows that the first try did no harm.
    EXPECT_EQ(Send(105, packet), PacketResult::Retry);
    local.table = &actors.players;
    local.slotIndex = 5;
    EXPECT_EQ(Send(105, packet), PacketResult::Done);
    EXPECT_EQ(actors.players.Player(5)->displayName, "Me");
}

TEST_F(ActorEffectPacketsTest, APartOverrideSetsOneEntryOnly) {
    const NpcEntity& npc = *actors.npcs.Find(5);
    // A copy of the number, taken before the packet, because npc is a reference and its stamp
    // changes with it.
    const uint32_t stamp = npc.displayStamp;
    // Model 0x00012345 (bytes b1 b0 b3 b2), value -2, entry 3 (+128), NPC 5.
    EXPECT_EQ(Send(125, {0x23, 0x45, 0x00, 0x01, 0xFF, 0x7E, 0x83, 0x00, 0x05}), PacketResult::Done);
    ASSERT_TRUE(npc.partOverride);
    EXPECT_TRUE(npc.partOverride->withoutType);
    EXPECT_EQ(npc.partOverride->modelIds[3], 0x00012345);
    EXPECT_EQ(npc.partOverride->values[3], -2);
    // Entries that were not named hold -1.
    EXPECT_EQ(npc.partOverride->modelIds[2], -1);
    EXPECT_NE(npc.displayStamp, stamp) << "the NPC's look was not rebuilt";
    // Entry 8 is past the record: refused, never indexed.
    EXPECT_EQ(Send(125, {0x23, 0x45, 0x00, 0x01, 0xFF, 0x7E, 0x88, 0x00, 0x05}), PacketResult::Done);
    // The serial stays at the 1 it had after the first packet, so the refused one did not count as
    // a change.
    EXPECT_EQ(npc.partOverride->serial, 1u);
}

// The four bytes of the float's bit pattern, high byte first, as the camera packets carry them.
std::vector<uint8_t> Float(float v) {
    const uint32_t u = std::bit_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u)};
}

TEST_F(ActorEffectPacketsTest, ACameraSetupWritesWhatItsWordSelects) {
    Camera& plain = camera.camera;
    // Enabled, look-at kind 0, the distance pair and two modifiers: an
    // oscillator on key 4 and a roll on key 2.
    std::vector<uint8_t> p = {0x01 | 0x10 | 0x80, 0, 0x02, 0x10};
    for (float f : {300.0f, 1000.0f}) {
        const auto b = Float(f);
        p.insert(p.end(), b.begin(), b.end());
    }
    // The number of modifier records. Each starts with 1 to add or 0 to remove, then the key; an
    // added one goes on with its kind and that kind's own data.
    p.push_back(2);
    p.insert(p.end(), {1, 4, 0, 3});
    for (float f : {5.0f, 6.0f}) {
        const auto b = Float(f);
        p.insert(p.end(), b.begin(), b.end());
    }
    p.insert(p.end(), {1, 2, 1});
    const auto roll = Float(0.5f);
    p.insert(p.end(), roll.begin(), roll.end());
    EXPECT_EQ(Send(152, p), PacketResult::Done);
    EXPECT_TRUE(plain.enabled);
    EXPECT_EQ(plain.lookAtKind, 0);
    // 300 was sent, which is under the lower limit of 460.
    EXPECT_EQ(plain.distanceSetting, 460.0) << "a distance below 460 is raised";
    EXPECT_EQ(plain.farDistance, 1000.0) << "the second distance is not limited";
    ASSERT_EQ(plain.effects.entries.size(), 2u);
    // Key 4 was sent before key 2, so the list is sorted by key and not kept in the order of
    // arrival.
    EXPECT_EQ(plain.effects.entries[0].key, 2) << "not in key order";
    EXPECT_FLOAT_EQ(static_cast<CameraRoll&>(*plain.effects.entries[0].effect).angle, 0.5f);
    EXPECT_EQ(static_cast<CameraOscillator&>(*plain.effects.entries[1].effect).type, 3);
    // Remove key 2 and a key that is not there: two bytes each; disable.
    EXPECT_EQ(Send(152, {0x80, 0x02, 0x00, 2, 0, 2, 0, 9}), PacketResult::Done);
    EXPECT_FALSE(plain.enabled);
    ASSERT_EQ(plain.effects.entries.size(), 1u);
    EXPECT_EQ(plain.effects.entries[0].key, 4);
    EXPECT_THROW(Send(152, {0x08, 7}), KelException) << "position kind 7 was taken";
}

// The look-at data of kind 1 is actor kind, actor index, three f32 of
// offset, a flag and a uint16 value: 18 bytes, read to the packet's end.
TEST_F(ActorEffectPacketsTest, ACameraSetupsActorLookAtRecordIsEighteenBytes) {
    Camera& plain = camera.camera;
    EXPECT_EQ(Send(152, {0x11, 0}), PacketResult::Done) << "look-at kind 0 first: the start kind is 1";
    // Enabled, look-at kind 1 and its data: NPC 5, offset (0, 400, -4500),
    // flag 1, value 300.
    std::vector<uint8_t> p = {0x51, 1, 1, 0x00, 0x05};
    for (float f : {0.0f, 400.0f, -4500.0f}) {
        const auto b = Float(f);
        p.insert(p.end(), b.begin(), b.end());
    }
    p.insert(p.end(), {1, 0x01, 0x2C});
    ASSERT_EQ(p.size(), 2u + 18u);
    ByteBuffer b = Payload(p);
    // The handler is called directly because Send keeps its buffer to itself, and the read
    // position is needed afterwards.
    EXPECT_EQ((*handlers.Handler(152))(b, static_cast<int32_t>(p.size()), nullptr), PacketResult::Done);
    EXPECT_EQ(b.Position(), p.size());
    ASSERT_EQ(plain.lookAtKind, 1);
    const auto& look = static_cast<const EntityLookAtController&>(*plain.LookAtHandle());
    EXPECT_TRUE(look.IsActive());
    EXPECT_EQ(look.GetEntity(), actors.npcs.Find(5));
    EXPECT_EQ(look.offset.end, (Vec3d{0, 400, -4500}));
    EXPECT_TRUE(look.rotateWithEntity);
    EXPECT_EQ(look.holdValue, 300);
    // One byte short of the record: malformed, not read past.
    p.pop_back();
    EXPECT_THROW(Send(152, p), KelException);
}

// CameraTurnTo: yaw, then pitch with its second byte +128. The look-at of an
// actor with its pitch limit set clamps: pitch at most 128 gives 128, above
// 383 gives 384, yaw mod 2048; without the limit the angles are used as
// sent. The controller holds the pitch and 1024 - yaw.
TEST_F(ActorEffectPacketsTest, ATurnIsClampedOnlyWhileTheLookAtClamps) {
    GameCamera& game = camera.gameCamera;
    game.SetPositionController(0, true);
    // A turn needs both controllers ready, so the position controller is switched on by hand and
    // the look-at gets an actor.
    static_cast<FixedPointPositionController&>(*game.position).active = true;
    game.SetLookAtController(1, true);
    auto& look = static_cast<EntityLookAtController&>(*game.lookAt);
    look.SetEntity(actors.npcs.Find(5), {0, 400, -4500}, Quatd{}, 0);
    ASSERT_TRUE(game.ControllersReady());
    struct Case {
        bool clamps;
        int32_t pitch, yaw;
        int32_t heldPitch, heldYaw;
    } cases[] = {
        {true, 50, 2050, 128, 1024 - 2},   {true, 400, 0, 384, 1024},    {true, 383, 10, 383, 1014},
        {true, 128, 2047, 128, 1024 - 2047}, {false, 50, 2050, 50, 1024 - 2050}, {false, 400, 0, 400, 1024},
    };
    for (const Case& c : cases) {
        look.pitchLimit = c.clamps;
        // The turn before left this set, so without the reset a turn that did nothing would pass
        // the check below.
        look.held = false;
        // For pitch 50 and yaw 2050 the bytes are 08 02 00 B2. With the clamp, yaw 2050 becomes 2
        // and is held as 1022, and pitch becomes 128; without it they are held as -1026 and 50.
        const std::vector<uint8_t> turn = {static_cast<uint8_t>(c.yaw >> 8), static_cast<uint8_t>(c.yaw),
                                           static_cast<uint8_t>(c.pitch >> 8),
                                           static_cast<uint8_t>((c.pitch & 0xFF) + 128)};
        EXPECT_EQ(Send(164, turn), PacketResult::Done);
        EXPECT_TRUE(look.held) << c.pitch << " " << c.yaw;
        EXPECT_EQ(look.heldPitch, c.heldPitch) << c.pitch << " " << c.yaw << " clamps " << c.clamps;
        EXPECT_EQ(look.heldYaw, c.heldYaw) << c.pitch << " " << c.yaw << " clamps " << c.clamps;
        // The orientation has to be built from the angles after the clamp, not from those in the
        // packet.
        EXPECT_EQ(look.orientation.end, OrientationFromPitchYaw(c.heldPitch * 8, c.heldYaw * 8));
    }
}

TEST_F(ActorEffectPacketsTest, AStatTakesItsExperienceAndLevel) {
    // 1,000 experience, level 7, stat 2 (negated).
    EXPECT_EQ(Send(33, {0x00, 0x00, 0x03, 0xE8, 7, 0xFE}), PacketResult::Done);
    EXPECT_EQ(stats[2].experience, 1000u);
    EXPECT_EQ(stats[2].currentLevel, 7u);
    stats[1].tenths = true;
    // 2,000,000,001 is capped for a tenths stat.
    EXPECT_EQ(Send(33, {0x77, 0x35, 0x94, 0x01, 1, 0xFF}), PacketResult::Done);
    EXPECT_EQ(stats[1].experience, 2000000000u);
    // 0x80 is far outside the three entries, so the lookup answers null and the packet is consumed
    // without a change.
    EXPECT_EQ(Send(33, {0, 0, 0, 1, 1, 0x80}), PacketResult::Done) << "stat 128 is past the table";
}

TEST_F(ActorEffectPacketsTest, TheCameraWaitsForTheGroundUnderItsTile) {
    camera.sceneBaseX = 3136;
    camera.sceneBaseZ = 3136;
    groundLoaded = false;
    // Height 1 (00 81), tile z 1 (0x7F), motions, tile x 1 (0xFF).
    const std::vector<uint8_t> moveTo = {0x00, 0x81, 0x7F, 0x7F, 5, 0xFF};
    EXPECT_EQ(Send(5, moveTo), PacketResult::Retry);
    // The target is written although the handler answers Retry: the centre of tile 3136 + 1 on
    // both axes. Once the move is done it is back at its start value.
    EXPECT_EQ(camera.defaultVector[0], (3136 + 1) * 512 + 256);
    EXPECT_EQ(camera.defaultVector[2], (3136 + 1) * 512 + 256);
    // The change is noted when the packet has acted, so a packet offered many times is noted once.
    EXPECT_EQ(notes, 0);
    groundLoaded = true;
    EXPECT_EQ(Send(5, moveTo), PacketResult::Done);
    EXPECT_EQ(camera.defaultVector, CameraSystem::kDefaultVectorStart);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(Send(98, {5, 0x7F, 1, 0x00, 0x01, 1}), PacketResult::Done);
    EXPECT_EQ(notes, 2);
    // Cleared first, so that the flag found afterwards can only come from the turn.
    camera.cameraReportDue = false;
    EXPECT_EQ(Send(164, {0x08, 0x02, 0x00, 0xB2}), PacketResult::Done);
    EXPECT_TRUE(camera.cameraReportDue);
}

// The reset waits, packet kept, until the camera can take it; the
// interfaces hear of it once it acted.
TEST_F(ActorEffectPacketsTest, ACameraResetIsOfferedAgainUntilItActs) {
    EXPECT_EQ(Send(87, {}), PacketResult::Retry);
    EXPECT_EQ(Send(87, {}), PacketResult::Retry);
    EXPECT_EQ(notes, 0);
    // These two calls bring the camera into the mode in which it can take the reset; before them
    // the packet is answered with Retry.
    camera.cameraViewPreference = true;
    camera.ApplyControllerMode(true);
    EXPECT_EQ(Send(87, {}), PacketResult::Done);
    EXPECT_EQ(notes, 1);
    // After the reset the plain camera is the active one.
    EXPECT_EQ(&camera.ActiveCamera(), &camera.camera);
}

// The fuzz target's seeds, [kind index][length, little-endian][payload], made
// by the server's encoders: the committed files must be what they write
// today (MYR_UPDATE_SEEDS=1 writes them again).
void Seed(std::vector<uint8_t>& out, uint8_t kindIndex, const std::vector<uint8_t>& payload) {
    // The kind index is a single byte and the length is two, so a payload has to stay below 65536
    // bytes.
    out.push_back(kindIndex);
    out.push_back(static_cast<uint8_t>(payload.size()));
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Each file holds several records in one run of bytes, so their order, and each field left at its
// default, is part of what is compared.
TEST(ActorEffectFuzzSeeds, CommittedSeedsAreWhatTheServerEncodersWrite) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    {
        std::vector<uint8_t> b;
        Seed(b, 0, kMovingEffect);
        gs::MovingEffectRequest m;
        m.effectId = 4;
        m.startX = m.startZ = 6401;
        m.endDx = -6;
        m.angleCode = 16;
        m.valueB = 30;
        Seed(b, 0, gs::MovingEffectPayload(m));
        Seed(b, 1, std::vector<uint8_t>(21, 0x11));
        Seed(b, 2, std::vector<uint8_t>(18, 0x22));
        seeds.emplace_back("moving_effects", b);
    }
    {
        std::vector<uint8_t> b;
        const int32_t ids[4] = {1, -1, 2, 3};
        Seed(b, 3, gs::NpcAnimationPayload(5, ids, 4));
        gs::SpotEffectRequest r;
        r.target.kind = gs::EffectTarget::kNpc;
        r.target.index = 5;
        r.effectId = 9;
        Seed(b, 4, gs::SpotEffectPayload(r));
        r.target.kind = gs::EffectTarget::kPlayer;
        r.target.index = 2047;
        r.slot = 4;
        Seed(b, 4, gs::SpotEffectPayload(r));
        Seed(b, 5, {});
        Seed(b, 6, {0, 0, 3, 0xE8, 7, 0xFE});
        // Key 2, as in the removal further down, so the records first create this extra player and
        // then take it away.
        std::vector<uint8_t> look = {2, 0};
        const std::vector<uint8_t> figure = gs::EncodeAppearance(gs::DefaultFigure("Visitor", 0));
        look.insert(look.end(), figure.begin(), figure.end());
        Seed(b, 7, look);
        // Without its leading key an extra player's look packet has the form of the local
        // player's, so the same bytes serve for both.
        Seed(b, 8, std::vector<uint8_t>(look.begin() + 1, look.end()));
        Seed(b, 9, {2});
        Seed(b, 10, {0x23, 0x45, 0x00, 0x01, 0xFF, 0x7E, 0x83, 0x00, 0x05});
        seeds.emplace_back("actors", b);
    }
    {
        std::vector<uint8_t> b;
        // The flags end in 0x81, which selects bits 0 and 7: four bytes of colour, two bytes for
        // bit 7, then the final value 9.
        Seed(b, 11, {0, 0, 0, 0, 0, 0, 0, 0x81, 0xAA, 0x11, 0x22, 0x33, 0x01, 0x02, 0x00, 0x09});
        Seed(b, 12, {1});
        Seed(b, 13, {});
        Seed(b, 14, {0x00, 0x81, 0x7F, 0x7F, 5, 0xFF});
        Seed(b, 15, {5, 0x7F, 1, 0x00, 0x01, 1});
        Seed(b, 16, {0x08, 0x02, 0x00, 0xB2});
        // The same layout as in the camera setup test: distances 200 and 2000, the first under the
        // limit of 460, then one modifier record that adds a roll of 0.5 on key 2.
        Seed(b, 17, {0x91, 0, 0x02, 0x10, 0x43, 0x48, 0, 0, 0x44, 0xFA, 0, 0, 1, 1, 2, 1, 0x3F, 0, 0, 0});
        seeds.emplace_back("world_and_camera", b);
    }
    {
        std::vector<uint8_t> b;
        Seed(b, 19, kTileSpotEffect);
        gs::TileSpotEffectRequest r;
        r.x = 3;
        r.z = 5;
        Seed(b, 19, gs::TileSpotEffectPayload(r));
        seeds.emplace_back("tile_spot_effects", b);
    }
    // getenv answers null for an unset variable, and a std::string must not be built from null, so
    // the pointer is tested first. Values other than 1 leave the files alone.
    const bool update =
        std::getenv("MYR_UPDATE_SEEDS") && std::string(std::getenv("MYR_UPDATE_SEEDS")) == "1";
    for (const auto& [name, bytes] : seeds) {
        const std::filesystem::path path =
            std::filesystem::path(kel::test_paths::kFuzzCorpusDir) / "actor_effect_packets" / name;
        if (update) {
            std::filesystem::create_directories(path.parent_path());
            // The stream is a temporary, so the file is closed at the end of this statement. In
            // this mode nothing is compared.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            continue;
        }
        // Binary mode keeps line-end translation from changing the bytes on platforms that do it.
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing; run with MYR_UPDATE_SEEDS=1";
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes) << path;
    }
}

}  // namespace
}  // namespace kel
