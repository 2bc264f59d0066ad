// The region change packets read from hand-typed bytes into the world state,
// the player table and the camera system: a table of good and damaged
// packets of each opcode, and the player block ahead of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameserver/region_change.h"
#include "net/region_packets.h"
#include "ui/ui_test_support.h"

namespace kel::test {
namespace {

using gameserver::BitWriter;

class RegionPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRegionPackets(
            handlers, {[this] { return &world; }, &actors, &localPlayer, &camera, &groundItems, &zoneChanges,
                       &regionInit, [] { return 1; }, [] { return 77; }, [] { return int64_t{1234}; },
                       [this] { ++released; }, [this] { ++deadlines; }, [this] { ++minimapRefreshes; },
                       [this] { ++controllerModes; }});
    }
    PacketResult Send(int32_t opcode, const std::vector<uint8_t>& bytes) {
        ByteBuffer payload = Buffer(bytes);
        return (*handlers.Handler(opcode))(payload, static_cast<int32_t>(bytes.size()), nullptr);
    }

    ServerPacketTable handlers;
    WorldState world;
    ActorList actors;
    PlayerRef localPlayer;
    CameraSystem camera;
    GroundItemStore groundItems;
    ZoneChangeList zoneChanges;
    bool regionInit = false;
    int released = 0, deadlines = 0, minimapRefreshes = 0, controllerModes = 0;
};

// Centre zones 400, 400; width 0x85 - 128 = 5; check 5; definition 7;
// corners at tiles (3072, 3072) and (3263, 3263), squares 48 and 50.
const char* kRegion = "00 0190 00 0190 85 05 0007 03000c00 032fccbf";

struct RegionCase {
    const char* name;
    std::string hex;
    PacketResult result;
    int32_t squareX1, squareZ1, squareX2, squareZ2;  // -1: no scene made
};

TEST_F(RegionPacketsTest, RegionChangeBuildsTheSceneItNamesOrChangesNothing) {
    const RegionCase cases[] = {
        {"good", kRegion, PacketResult::Done, 48, 48, 50, 50},
        {"corners none", "00 0190 00 0190 85 05 0007 ffffffff ffffffff", PacketResult::Done, 0, 0, 0, 0},
        {"check byte 4", "00 0190 00 0190 85 04 0007 03000c00 032fccbf", PacketResult::Invalid, -1, 0, 0, 0},
        {"check byte 133", "00 0190 00 0190 85 85 0007 03000c00 032fccbf", PacketResult::Invalid, -1, 0, 0,
         0},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.Reset();
        camera = CameraSystem();
        actors.npcs = NpcTable();
        EXPECT_EQ(Send(kRegionChangeOpcode, Hex(c.hex)), c.result);
        if (c.squareX1 < 0) {
            EXPECT_EQ(world.ActiveScene(), nullptr);
            EXPECT_EQ(camera.sceneBaseX, 0);
            EXPECT_FALSE(camera.baseChanged);
            EXPECT_EQ(actors.npcs.coordinateWidth, 5);
            EXPECT_FALSE(actors.npcs.immediateRemoval);
            continue;
        }
        const WorldScene* scene = world.ActiveScene();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->regionDefinitionId, 7);
        EXPECT_EQ((std::vector<int32_t>{scene->squareX1, scene->squareZ1, scene->squareX2, scene->squareZ2}),
                  (std::vector<int32_t>{c.squareX1, c.squareZ1, c.squareX2, c.squareZ2}));
        EXPECT_EQ(camera.sceneBaseX, (400 - 16) * 8);
        EXPECT_EQ(camera.sceneBaseZ, (400 - 16) * 8);
        EXPECT_EQ(camera.regionKind, 3);
        EXPECT_TRUE(camera.baseChanged);
        EXPECT_EQ(camera.baseTime, 1234);
        EXPECT_EQ(groundItems.regionKind, 3);
        EXPECT_EQ(zoneChanges.regionKind, 3);
        EXPECT_EQ(actors.npcs.coordinateWidth, 5);
        EXPECT_TRUE(actors.npcs.immediateRemoval);
    }
}

TEST_F(RegionPacketsTest, ShortRegionChangeThrowsBeforeAnythingChanges) {
    std::vector<uint8_t> bytes = Hex(kRegion);
    bytes.pop_back();
    EXPECT_THROW(Send(kRegionChangeOpcode, bytes), KelException);
    EXPECT_EQ(world.ActiveScene(), nullptr);
    EXPECT_FALSE(camera.baseChanged);
}

TEST_F(RegionPacketsTest, SameRegionKeepsItsSceneAndMovesTheBase) {
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0191 00 0192 85 05 0007 03000c00 032fccbf")),
              PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(deadlines, 1);
    EXPECT_EQ(camera.sceneBaseX, (401 - 16) * 8);
    EXPECT_EQ(camera.sceneBaseZ, (402 - 16) * 8);
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0191 00 0192 85 05 0008 03000c00 032fccbf")),
              PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 2u);
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 8);
    EXPECT_EQ(controllerModes, 3);
    camera.cameraMode = 6;
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    EXPECT_EQ(controllerModes, 3) << "the scripted camera keeps its controller";
}

// Local index 1 at level 0, tile (3200, 3200): 30 bits 0x03200c80, then
// index 2's 18 bits, level 1 in square (50, 51), whose top bits 01 end the
// fourth byte: 0c 80 32 01. The others are on level 0 in square (0, 0).
std::vector<uint8_t> PlayerBlock() {
    BitWriter bits;
    bits.Put(0x03200c80u, 30);
    for (int32_t index = 2; index < 2048; ++index)
        bits.Put(index == 2 ? (1u << 16 | 50u << 8 | 51u) : 0u, 18);
    return bits.bytes;
}

TEST_F(RegionPacketsTest, PlayerBlockPlacesTheLocalPlayerAndListsTheOthers) {
    std::vector<uint8_t> bytes = PlayerBlock();
    ASSERT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), Hex("0c 80 32 01"));
    const std::vector<uint8_t> region = Hex(kRegion);
    bytes.insert(bytes.end(), region.begin(), region.end());
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, bytes), PacketResult::Done);
    EXPECT_FALSE(regionInit);
    const PlayerTable& players = actors.players;
    EXPECT_EQ(players.localList, std::vector<int32_t>{1});
    ASSERT_EQ(players.outsideList.size(), 2046u);
    EXPECT_EQ(players.outsideList.front(), 2);
    ASSERT_EQ(localPlayer.GetSlot(), players.Slot(1));
    const PlayerSlot& local = *players.Slot(1);
    EXPECT_EQ((std::vector<int32_t>{local.level, local.squareX, local.squareZ}),
              (std::vector<int32_t>{0, 50, 50}));
    ASSERT_TRUE(local.entity);
    EXPECT_EQ(local.entity->fineX, 3200 * 512 + 256);
    EXPECT_EQ(local.entity->fineZ, 3200 * 512 + 256);
    EXPECT_EQ(local.entity->placedTick, 77);
    const PlayerSlot& other = *players.Slot(2);
    EXPECT_EQ((std::vector<int32_t>{other.level, other.squareX, other.squareZ}),
              (std::vector<int32_t>{1, 50, 51}));
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 7) << "the fields start at the next whole byte";

    // Later region changes carry no block.
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0190 00 0190 85 05 0009 03000c00 032fccbf")),
              PacketResult::Done);
    EXPECT_EQ(players.rebuilds, 1u);
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 9);
}

TEST_F(RegionPacketsTest, BadCheckByteAfterThePlayerBlockKeepsTheBlockAndNothingElse) {
    std::vector<uint8_t> bytes = PlayerBlock();
    const std::vector<uint8_t> region = Hex("00 0190 00 0190 85 06 0007 03000c00 032fccbf");
    bytes.insert(bytes.end(), region.begin(), region.end());
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, bytes), PacketResult::Invalid);
    EXPECT_EQ(actors.players.rebuilds, 1u);
    EXPECT_FALSE(regionInit) << "the next packet is not read as one with a block";
    EXPECT_EQ(world.ActiveScene(), nullptr);
    EXPECT_FALSE(camera.baseChanged);
}

TEST_F(RegionPacketsTest, ShortPlayerBlockThrowsAndKeepsTheTable) {
    std::vector<uint8_t> bytes = PlayerBlock();
    bytes.resize(bytes.size() - 1);
    regionInit = true;
    EXPECT_THROW(Send(kRegionChangeOpcode, bytes), KelException);
    EXPECT_EQ(actors.players.rebuilds, 0u);
    EXPECT_TRUE(regionInit);
}

// Kind 255, width 5, check 133, centre x 0x90 - 128 | 1 << 8 = 272, centre z
// 0x80, 0x00 = 0; base zones (400, 400), 8 x 8 zones. The grid: level 0's
// first cell holds the reference 0x640c82 (zone 400, 400, one quarter turn):
// the bits 1 and 0x640c82 make 8c 81 90 40; then 63 empty cells on level 0
// and 64 on each of levels 1 to 3: 35.25 bytes in all.
const std::string kGridHeader = "ff 05 85 90 01 80 00 0190 0190 08 08";
const std::string kGrid = kGridHeader + " 8c819040" + std::string(64, '0');

struct GridCase {
    const char* name;
    std::string hex;
    PacketResult result;
};

TEST_F(RegionPacketsTest, ZoneGridRegionChecksItsKindAndCheckByte) {
    const GridCase cases[] = {
        {"kind 251", "fb 05 85 90 01 80 00 0190 0190 08 08", PacketResult::Invalid},
        {"kind 0", "00 05 85", PacketResult::Invalid},
        {"check byte 5", "ff 05 05 90 01 80 00 0190 0190 08 08", PacketResult::Invalid},
        {"no grid", "ff 05 85 90 01 80 00 0190 0190 00 00", PacketResult::Done},
        {"good", kGrid, PacketResult::Done},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.Reset();
        camera = CameraSystem();
        actors.npcs = NpcTable();
        EXPECT_EQ(Send(kZoneGridRegionOpcode, Hex(c.hex)), c.result);
        if (c.result == PacketResult::Invalid) {
            EXPECT_EQ(world.ActiveScene(), nullptr);
            EXPECT_FALSE(camera.baseChanged);
            EXPECT_EQ(actors.npcs.coordinateWidth, 5);
            EXPECT_FALSE(actors.npcs.immediateRemoval);
        } else {
            ASSERT_NE(world.ActiveScene(), nullptr);
            EXPECT_EQ(camera.regionKind, 4);
            EXPECT_EQ(camera.sceneBaseX, (272 - 16) * 8);
            EXPECT_EQ(camera.sceneBaseZ, (0 - 16) * 8);
        }
    }
    const WorldScene& scene = *world.ActiveScene();
    EXPECT_EQ((std::vector<int32_t>{scene.squareX1, scene.squareZ1, scene.squareX2, scene.squareZ2}),
              (std::vector<int32_t>{50, 50, 51, 51}));
    EXPECT_EQ(scene.regionKind, 4);
    ASSERT_TRUE(scene.zoneGrid);
    EXPECT_EQ(scene.zoneGrid->Cell(0, 0, 0), 0x640c82);
    EXPECT_EQ(ZoneReference::ZoneX(0x640c82), 400);
    EXPECT_EQ(ZoneReference::ZoneZ(0x640c82), 400);
    EXPECT_EQ(ZoneReference::Rotation(0x640c82), 1);
    EXPECT_EQ(scene.zoneGrid->Cell(0, 0, 1), -1);
    EXPECT_EQ(scene.zoneGrid->Cell(3, 7, 7), -1);
}

TEST_F(RegionPacketsTest, ZoneGridCellOutsideTheMapIsLeftEmpty) {
    // Base zone x 2047, 2 x 1 zones: column 1 lands on zone 2048, past the map.
    // Bits: 0, then 1 and the reference (46 40 c8 20), then six empty cells.
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex("ff 05 85 90 01 80 00 07ff 0190 02 01 4640c82000")),
              PacketResult::Done);
    const WorldScene& scene = *world.ActiveScene();
    EXPECT_EQ(scene.zoneGrid->Cell(0, 0, 0), -1);
    EXPECT_EQ(scene.zoneGrid->Cell(0, 1, 0), -1);
}

TEST_F(RegionPacketsTest, ZoneGridKindsPatchTheActiveSceneOrMakeANewOne) {
    // 254 with no scene makes one with region kind 5.
    std::string patch = kGrid;
    patch.replace(0, 2, "fe");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(world.ActiveScene()->regionKind, 5);
    EXPECT_EQ(minimapRefreshes, 1);
    // The same grid again changes nothing: no minimap refresh.
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(minimapRefreshes, 1);
    // 252 patches it with region kind 7.
    patch.replace(0, 2, "fc");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(world.ActiveScene()->regionKind, 7);
    EXPECT_EQ(camera.regionKind, 7);
    EXPECT_EQ(minimapRefreshes, 2);
    // 253 always makes a new scene, region kind 6.
    patch.replace(0, 2, "fd");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 2u);
    EXPECT_EQ(world.entries.size(), 1u);
    EXPECT_EQ(world.ActiveScene()->regionKind, 6);
}

TEST_F(RegionPacketsTest, LoopbackServersRegionIsTheThreeByThreeAroundSquareFiftyOne) {
    // Centre zone 51 * 8 + 4 = 412; corners at tiles (3200, 3200) and (3391, 3391).
    EXPECT_EQ(::gameserver::RegionChangeFields({}), Hex("00 019c 00 019c 85 05 0000 03200c80 034fcd3f"));
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, ::gameserver::RegionChangeWithPlayer({}, 1)), PacketResult::Done);
    const PlayerSlot& local = *actors.players.Slot(1);
    EXPECT_EQ(local.entity->fineX, (51 * 64 + 32) * 512 + 256);
    EXPECT_EQ(world.ActiveScene()->squareX2, 52);
}

}  // namespace
}  // namespace kel::test
