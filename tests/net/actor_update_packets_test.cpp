// The actor packets' handlers: a damaged player or NPC update is dropped and
// changes no table, a whole one moves the players and NPCs, and the tile
// path walks its tiles one step at a time.
#include <gtest/gtest.h>

#include "core/captured_log.h"
#include "core/text/byte_buffer.h"
#include "gameserver/update_packets.h"
#include "net/actor_update_packets.h"

namespace kel {
namespace {

ByteBuffer Payload(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    if (!bytes.empty()) b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

class ActorPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerTable::Block block;
        block.localIndex = 1;
        block.tileX = block.tileZ = 3200;
        for (int32_t i = 2; i < PlayerTable::kSlotCount; ++i) block.outside.push_back({i, 0, 50, 50});
        actors.players.CreateFromUpdate(block, 1);
        // The ground is there east of x 2000 (fine 1,024,000), at 100 units
        // a level; west of it no square is loaded yet.
        actors.services.groundHeight = [](int32_t level, float x, float, int32_t& height) {
            height = 100 * level;
            return x < 1024000;
        };
        actors.services.bridgeAt = [this](float x, float z) { return bridge.first == x && bridge.second == z; };
        local.table = &actors.players;
        local.slotIndex = 1;
        ActorPacketServices s;
        s.actors = &actors;
        s.localPlayer = &local;
        s.clientTick = [] { return 5; };
        s.sceneReady = [] { return true; };
        s.sceneIdentity = [this]() -> const void* { return scene; };
        s.refreshCameraTargets = [this] { ++cameraRefreshes; };
        InstallActorPackets(handlers, s);
    }
    PacketResult Send(int32_t opcode, const std::vector<uint8_t>& bytes) {
        ByteBuffer b = Payload(bytes);
        return (*handlers.Handler(opcode))(b, static_cast<int32_t>(bytes.size()), nullptr);
    }

    ActorList actors;
    PlayerRef local;
    ServerPacketTable handlers;
    std::pair<float, float> bridge{-1, -1};  // the one tile centre with a bridge
    int sceneA = 0, sceneB = 0;
    int cameraRefreshes = 0;
    const void* scene = &sceneA;
};

TEST_F(ActorPacketsTest, APlayerUpdateWithABlockCutShortChangesNothing) {
    // The local player walks (d = 7 with a corner) and asks for a block, the
    // 2046 others are skipped; the block's facing field lacks its second byte.
    const std::vector<uint8_t> walk = {0xDF, 0x00, 0x7F, 0xF4};
    std::vector<uint8_t> cut = walk;
    cut.insert(cut.end(), {0x00, 0x00, 0x10, 0x81});
    EXPECT_EQ(Send(kPlayerUpdateOpcode, cut), PacketResult::Invalid);
    const PlayerEntity& p = *actors.players.Player(1);
    EXPECT_LE(p.pathQueue.Count(), 1u) << "no step was queued";
    EXPECT_FALSE(actors.players.IdleBefore(2)) << "the lists were not rebuilt";

    std::vector<uint8_t> whole = cut;
    whole.push_back(0x20);
    EXPECT_EQ(Send(kPlayerUpdateOpcode, whole), PacketResult::Done);
    EXPECT_GE(p.pathQueue.Count(), 2u);
    EXPECT_TRUE(actors.players.IdleBefore(2));
    EXPECT_NEAR(p.faceAnglePending, -8191 * kAngleUnit, 1e-5);
}

TEST_F(ActorPacketsTest, AnNpcUpdateCutShortAddsNobody) {
    // k = 0, then an addition of NPC 4 whose fields run past the payload.
    EXPECT_EQ(Send(kNpcUpdateOpcode, {0x00, 0x00, 0x08, 0x00}), PacketResult::Invalid);
    EXPECT_TRUE(actors.npcs.map.empty());
    // A whole addition of NPC 4 (type 7) and the end mark; it asks for a
    // block the packet lacks.
    const std::vector<uint8_t> noBlock = {0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x83, 0xFF, 0xFC};
    EXPECT_EQ(Send(kNpcUpdateOpcode, noBlock), PacketResult::Invalid);
    EXPECT_TRUE(actors.npcs.map.empty());
    std::vector<uint8_t> whole = noBlock;
    whole.insert(whole.end(), {0x00, 0x00, 0x00});
    EXPECT_EQ(Send(kNpcUpdateOpcode, whole), PacketResult::Done);
    ASSERT_TRUE(actors.npcs.Find(4));
    EXPECT_EQ(actors.npcs.Find(4)->typeId, 7);
    EXPECT_EQ(actors.npcs.localList, std::vector<int32_t>{4});
}

// The camera looks again for the actors it follows once NPCs went, when the
// packet was read to its last byte.
TEST_F(ActorPacketsTest, TheCameraLooksForItsActorsAgainOnlyAfterAWholePacketDroppedNpcs) {
    // k = 0; additions of NPC 4 and NPC 5 (type 7, no block), the end mark.
    const std::vector<uint8_t> addTwo = {0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x80, 0x00,
                                         0x14, 0x00, 0x00, 0x07, 0x03, 0xFF, 0xF8};
    struct Case {
        const char* what;
        std::vector<uint8_t> drop;
        size_t left;
        int refreshes;
    } cases[] = {
        // k = 1: NPC 4 kept unchanged, NPC 5 dropped; the end mark.
        {"a whole packet that drops one", {0x01, 0x7F, 0xFF}, 1, 1},
        {"a byte past the blocks", {0x01, 0x7F, 0xFF, 0x00}, 1, 0},
        // k = 2, both kept; fewer than 15 bits are left, so no end mark.
        {"nobody dropped", {0x02, 0x00}, 2, 0},
    };
    for (const Case& c : cases) {
        cameraRefreshes = 0;
        actors.npcs.RemoveAll();
        ASSERT_EQ(Send(kNpcUpdateOpcode, addTwo), PacketResult::Done) << c.what;
        ASSERT_EQ(actors.npcs.localList, (std::vector<int32_t>{4, 5})) << c.what;
        ASSERT_EQ(cameraRefreshes, 0);
        EXPECT_EQ(Send(kNpcUpdateOpcode, c.drop), PacketResult::Done) << c.what;
        EXPECT_EQ(actors.npcs.localList.size(), c.left) << c.what;
        EXPECT_EQ(cameraRefreshes, c.refreshes) << c.what;
    }
}

TEST(TilePath, TheWalkStepsDiagonallyFirst) {
    using Tiles = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(WalkTilePath({{10, 10}, {13, 11}}), (Tiles{{11, 11}, {12, 11}, {13, 11}}));
    EXPECT_EQ(WalkTilePath({{10, 10}, {10, 10}, {10, 11}}), (Tiles{{10, 11}}));
    EXPECT_TRUE(WalkTilePath({{4, 4}}).empty());
}

// Listed tiles up to 255 apart make a walk of millions of steps from one
// packet: the walk stops at its bound.
TEST(TilePath, TheWalkStopsAtItsBound) {
    using Tiles = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* what;
        Tiles listed;
        size_t steps;
        bool cut;
    };
    Tiles farApart, exact;
    for (int i = 0; i < 40; ++i) farApart.emplace_back(i % 2 ? 127 : -128, 0);
    for (size_t i = 0; i <= kMaxTilePathSteps; ++i) exact.emplace_back(static_cast<int32_t>(i), 7);
    const Case cases[] = {
        {"listed tiles 255 apart", farApart, kMaxTilePathSteps, true},
        {"a walk of exactly the bound", exact, kMaxTilePathSteps, false},
        {"one tile past it",
         [&] {
             Tiles t = exact;
             t.emplace_back(static_cast<int32_t>(kMaxTilePathSteps) + 1, 7);
             return t;
         }(),
         kMaxTilePathSteps, true},
    };
    for (const Case& c : cases) {
        bool cut = !c.cut;
        const Tiles walk = WalkTilePath(c.listed, &cut);
        EXPECT_EQ(walk.size(), c.steps) << c.what;
        EXPECT_EQ(cut, c.cut) << c.what;
    }
}

TEST_F(ActorPacketsTest, ATilePathPastItsBoundKeepsTheFirstTilesAndSaysSo) {
    // Slot 0, model 5 (two bytes), 300 tiles from base (1000, 1000), each
    // 255 tiles from the one before along x.
    std::vector<uint8_t> bytes = {0, 0x00, 0x05, 0xC1, 0x2C, 0x03, 0xE8, 0x03, 0xE8};
    for (int i = 0; i < 300; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(i % 2 ? 0x7F : 0x80), 0});
    test::CapturedLog log;
    EXPECT_EQ(Send(kTilePathOpcode, bytes), PacketResult::Done);
    ASSERT_TRUE(actors.tilePaths[0]);
    EXPECT_EQ(actors.tilePaths[0]->points.size(), kMaxTilePathSteps);
    EXPECT_NE(
        log.Text().find("Server packet 119 (TilePath): the path passes 4096 tiles; the tiles after those "
                        "are dropped"),
        std::string::npos)
        << log.Text();
}

// Each point is measured as it is laid, on the level above where a bridge
// stands; a point whose ground is not there yet clears the ready flag and
// ends its leg: the walk heads for the next listed tile from where it stands.
TEST_F(ActorPacketsTest, ATilePathPointWithoutGroundEndsItsLeg) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> listed;  // offsets from the base
        int32_t baseX;
        std::vector<std::vector<float>> points;  // tile x, tile z, height
        bool ready;
    };
    const Case cases[] = {
        {"all on the ground", {{0, 0}, {3, 1}}, 100, {{101, 201, 0}, {102, 201, 100}, {103, 201, 0}}, true},
        // Tiles from x 1999: 2000 has no ground, so the leg to 2002 ends there
        // and the walk goes from 2000 to the last listed tile, (2000, 205).
        {"no ground past x 2000",
         {{0, 0}, {3, 1}, {1, 5}},
         1999,
         {{2000, 201, -1}, {2000, 202, -1}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge = {102 * 512 + 256, 201 * 512 + 256};
        std::vector<uint8_t> bytes = {3, 0x00, 0x05, static_cast<uint8_t>(0x40 + c.listed.size()),
                                      static_cast<uint8_t>(c.baseX >> 8), static_cast<uint8_t>(c.baseX), 0x00,
                                      200};
        for (const auto& [dx, dz] : c.listed) bytes.insert(bytes.end(), {static_cast<uint8_t>(dx), static_cast<uint8_t>(dz)});
        ASSERT_EQ(Send(kTilePathOpcode, bytes), PacketResult::Done);
        ASSERT_TRUE(actors.tilePaths[3]);
        std::vector<std::vector<float>> points;
        for (const TilePath::Point& p : actors.tilePaths[3]->points)
            points.push_back({(p.x - 256) / 512, (p.z - 256) / 512, p.height});
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(actors.tilePaths[3]->ready, c.ready);
    }
}

// A slot's path keeps the level it was made on while its scene stands; in a
// new scene the next path for the slot is made on the local player's level.
TEST_F(ActorPacketsTest, ATilePathIsMadeAgainOnThePlayersLevelInANewScene) {
    const std::vector<uint8_t> bytes = {4, 0x00, 0x05, 0x42, 0x00, 100, 0x00, 200, 0, 0, 2, 1};
    ASSERT_EQ(Send(kTilePathOpcode, bytes), PacketResult::Done);
    ASSERT_TRUE(actors.tilePaths[4]);
    EXPECT_EQ(actors.tilePaths[4]->level, 0);
    local.GetPlayer()->level = 2;
    ASSERT_EQ(Send(kTilePathOpcode, bytes), PacketResult::Done);
    EXPECT_EQ(actors.tilePaths[4]->level, 0) << "the same scene keeps the path";
    scene = &sceneB;
    ASSERT_EQ(Send(kTilePathOpcode, bytes), PacketResult::Done);
    EXPECT_EQ(actors.tilePaths[4]->level, 2);
    EXPECT_EQ(actors.tilePaths[4]->points.size(), 2u);
}

TEST_F(ActorPacketsTest, ATilePathFillsItsSlotAndTheClearValueEmptiesIt) {
    // Slot 2, model 5 (four bytes), two tiles from base (100, 200).
    EXPECT_EQ(Send(kTilePathOpcode, {2, 0x80, 0x00, 0x00, 0x05, 0x42, 0x00, 100, 0x00, 200, 0, 0, 2, 1}),
              PacketResult::Done);
    ASSERT_TRUE(actors.tilePaths[2]);
    EXPECT_EQ(actors.tilePaths[2]->modelId, 5);
    ASSERT_EQ(actors.tilePaths[2]->points.size(), 2u);
    EXPECT_EQ(actors.tilePaths[2]->points[1].x, 102 * 512 + 256);
    EXPECT_EQ(Send(kTilePathOpcode, {2, 0x7F, 0xFF}), PacketResult::Done);
    EXPECT_FALSE(actors.tilePaths[2]);
    EXPECT_THROW(Send(kTilePathOpcode, {8, 0x00, 0x05}), KelException) << "there are eight slots";
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The loopback game server's encoders against the client's readers.
TEST_F(ActorPacketsTest, WhatTheGameServerWritesIsWhatTheClientReads) {
    ::gameserver::PlayerListMirror players(1);
    ::gameserver::PlayerMove walk;
    walk.kind = ::gameserver::PlayerMove::kWalk;
    walk.code = 4;  // east
    ::gameserver::PlayerBlock block;
    block.facing = 0x2001;
    ::gameserver::SpotEffectField spot;
    spot.effectId = 3;
    spot.delay = 10;
    spot.rotation = 2;
    block.spotEffects[1] = spot;
    block.appearance = ::gameserver::DefaultFigure("Tester", 0);
    const PlayerKitConfig kit{::gameserver::kDefaultBodySlotKinds, std::vector<int32_t>(10, 32), {}};
    actors.services.kitConfig = &kit;
    const float x = actors.players.Player(1)->position[0];
    const std::vector<uint8_t> packet = players.Encode({{1, walk}}, {{1, block}});
    ASSERT_EQ(Send(kPlayerUpdateOpcode, packet), PacketResult::Done);
    const PlayerEntity& p = *actors.players.Player(1);
    EXPECT_EQ(p.pathQueue.Last().x, x + 512);
    EXPECT_NEAR(p.faceAnglePending, -8191 * kAngleUnit, 1e-5);
    EXPECT_EQ(p.spotEffects[1].effectId, 3);
    EXPECT_EQ(p.spotEffects[1].delay, 10);
    EXPECT_EQ(p.playerName, "Tester");
    EXPECT_FALSE(actors.players.Slot(1)->cachedAppearance.empty());

    ::gameserver::NpcListMirror npcs(5);
    ::gameserver::NpcAddition add;
    add.index = 4;
    add.type = 7;
    add.dx = 2;
    add.dz = -3;
    add.facing = 4;
    ::gameserver::NpcBlock npcBlock;
    npcBlock.facePoint = std::make_pair(3210, 3190);
    const std::vector<uint8_t> npcPacket = npcs.Encode({}, {add}, {{4, npcBlock}});
    ASSERT_EQ(Send(kNpcUpdateOpcode, npcPacket), PacketResult::Done);
    const auto npc = actors.npcs.Find(4);
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc->typeId, 7);
    EXPECT_EQ(npc->facePoint[0], 3210);
    EXPECT_EQ(npc->facePoint[2], 3190);
}

}  // namespace
}  // namespace kel
