// The region change packets read from hand-typed bytes into the world state,
// the player table and the camera system: a table of good and damaged
// packets of each opcode, and the player block ahead of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/shared_block.h"
#include "defs/types/records/world_area_definition.h"
#include "defs/types/scenery_definition.h"
#include "gameserver/region_change.h"
#include "gl/device/gl_device.h"
#include "scene_draw/scene_node.h"
#include "loopback_link.h"
#include "net/region_packets.h"
#include "ui/ui_test_support.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/world_scene.h"

namespace kel::test {
namespace {

using gameserver::BitWriter;

// Feeds hand-typed region packets to the two region handlers and reads the results from the
// members below. The handlers keep pointers to these members, so tests may assign a fresh value to
// camera or actors.npcs but must not expect the handlers to use another object. Services that only
// notify are counted, and the clock always gives 1234, so each call can be checked.
class RegionPacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last service keeps where the scene base stood each time the
        // client heard the area moved.
        InstallRegionPackets(
            handlers, {[this] { return &world; }, &actors, &localPlayer, &camera, &groundItems, &zoneChanges,
                       &regionInit, [] { return 1; }, [] { return 77; }, [] { return int64_t{1234}; },
                       [this] { ++released; }, [this] { ++deadlines; }, [this] { ++minimapRefreshes; },
                       [this] { ++controllerModes; }, nullptr, nullptr,
                       [this] { movedBases.push_back({camera.sceneBaseX, camera.sceneBaseZ}); }});
    }
    // Hands the bytes straight to the handler. A refused packet comes back as Invalid, while one
    // that ends too early throws KelException.
    PacketResult Send(int32_t opcode, const std::vector<uint8_t>& bytes) {
        ByteBuffer payload = Buffer(bytes);
        return (*handlers.Handler(opcode))(payload, static_cast<int32_t>(bytes.size()), nullptr);
    }

    ServerPacketTable handlers;
    // The world state is a GL resource: a device without a context holds it.
    GlDevice device;
    // Declared after the device, so that it is destroyed before it.
    WorldState world{nullptr, nullptr, nullptr, nullptr, nullptr};
    ActorList actors;
    PlayerRef localPlayer;
    CameraSystem camera{nullptr, &actors, &localPlayer};
    GroundItemStore groundItems;
    ZoneChangeList zoneChanges;
    // Tells the region handler that the next packet starts with a player block. The handler clears
    // it once the block has been read, even if the fields after it are refused; a test must set it
    // again for another block.
    bool regionInit = false;
    int released = 0, deadlines = 0, minimapRefreshes = 0, controllerModes = 0;
    std::vector<std::pair<int32_t, int32_t>> movedBases;
};

// Centre zones 400, 400; width 0x85 - 128 = 5; check 5; definition 7;
// corners at tiles (3072, 3072) and (3263, 3263), squares 48 and 50.
const char* kRegion = "00 0190 00 0190 85 05 0007 03000c00 032fccbf";

// One region change and the scene bounds it must give, in map squares of 64 tiles. squareX1
// doubles as the mark of a refused packet.
struct RegionCase {
    const char* name;
    std::string hex;
    PacketResult result;
    int32_t squareX1, squareZ1, squareX2, squareZ2;  // -1: no scene made
};

TEST_F(RegionPacketsTest, RegionChangeBuildsTheSceneItNamesOrChangesNothing) {
    // A corner packs x above 14 bits of z: 0x03000c00 is 3072 and 3072, and 3072 / 64 is square
    // 48. The far corner 3263 / 64 gives 50. The check byte must be 5 itself here; 133, which the
    // other opcode wants, is refused.
    const RegionCase cases[] = {
        {"good", kRegion, PacketResult::Done, 48, 48, 50, 50},
        {"corners none", "00 0190 00 0190 85 05 0007 ffffffff ffffffff", PacketResult::Done, 0, 0, 0, 0},
        {"check byte 4", "00 0190 00 0190 85 04 0007 03000c00 032fccbf", PacketResult::Invalid, -1, 0, 0, 0},
        {"check byte 133", "00 0190 00 0190 85 85 0007 03000c00 032fccbf", PacketResult::Invalid, -1, 0, 0,
         0},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The world, camera and NPC table start anew for each row, so a refused packet cannot
        // appear to have the scene or base of an accepted row before it.
        world.Reset();
        camera = CameraSystem();
        actors.npcs = NpcTable();
        EXPECT_EQ(Send(kRegionChangeOpcode, Hex(c.hex)), c.result);
        if (c.squareX1 < 0) {
            EXPECT_EQ(world.ActiveScene(), nullptr);
            EXPECT_EQ(camera.sceneBaseX, 0);
            EXPECT_FALSE(camera.baseChanged);
            // The width is 5 in refused and accepted rows alike, so it does not tell them apart.
            // immediateRemoval does: it is false here and true after an accepted packet.
            EXPECT_EQ(actors.npcs.coordinateWidth, 5);
            EXPECT_FALSE(actors.npcs.immediateRemoval);
            // There is no scene for the checks below to read.
            continue;
        }
        const WorldScene* scene = world.ActiveScene();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->regionDefinitionId, 7);
        EXPECT_EQ((std::vector<int32_t>{scene->minX, scene->minZ, scene->maxX, scene->maxZ}),
                  (std::vector<int32_t>{c.squareX1, c.squareZ1, c.squareX2, c.squareZ2}));
        // Kind 3 is the mark of this opcode. The scene, camera, ground items and zone changes must
        // all agree on it.
        EXPECT_EQ(scene->zoneMode, 3);
        EXPECT_FALSE(scene->zoneRecord);
        // The base lies 16 zones before the centre zone, at 8 tiles a zone: (400 - 16) * 8 = 3072.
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
    // Only the last byte of the far corner is missing, so all fields must be read before the first
    // one is acted on.
    bytes.pop_back();
    EXPECT_THROW(Send(kRegionChangeOpcode, bytes), KelException);
    EXPECT_EQ(world.ActiveScene(), nullptr);
    EXPECT_FALSE(camera.baseChanged);
}

TEST_F(RegionPacketsTest, SameRegionKeepsItsSceneAndMovesTheBase) {
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    // Definition and corners are the same as before and only the centre moves, so the scene is
    // kept and the base goes to tiles 3080 and 3088.
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0191 00 0192 85 05 0007 03000c00 032fccbf")),
              PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(deadlines, 1);
    EXPECT_EQ(camera.sceneBaseX, (401 - 16) * 8);
    EXPECT_EQ(camera.sceneBaseZ, (402 - 16) * 8);
    // One definition number higher with the same corners is enough to call for a new scene.
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0191 00 0192 85 05 0008 03000c00 032fccbf")),
              PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 2u);
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 8);
    // Three accepted packets so far and three calls, whether the scene was kept or made anew.
    EXPECT_EQ(controllerModes, 3);
    // In mode 6 the next region change must not make that call, so the count stays at 3.
    camera.gameCamera.SetMode(6);
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    EXPECT_EQ(controllerModes, 3) << "the scripted camera keeps its controller";
}

// Local index 1 at level 0, tile (3200, 3200): 30 bits 0x03200c80, then
// index 2's 18 bits, level 1 in square (50, 51), whose top bits 01 end the
// fourth byte: 0c 80 32 01. The others are on level 0 in square (0, 0).
std::vector<uint8_t> PlayerBlock() {
    BitWriter bits;
    bits.Put(0x03200c80u, 30);
    // Each of the 2046 other indices takes 18 bits, with the level above 8 bits of square x and 8
    // of square z. With the first 30 bits this makes 36858 bits, or 4607.25 bytes, so the block
    // fills 4608 bytes and the region fields begin after the padding.
    for (int32_t index = 2; index < 2048; ++index)
        bits.Put(index == 2 ? (1u << 16 | 50u << 8 | 51u) : 0u, 18);
    return bits.bytes;
}

TEST_F(RegionPacketsTest, PlayerBlockPlacesTheLocalPlayerAndListsTheOthers) {
    std::vector<uint8_t> bytes = PlayerBlock();
    // Checks the builder against bytes worked out by hand before the handler gets to read them.
    ASSERT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), Hex("0c 80 32 01"));
    const std::vector<uint8_t> region = Hex(kRegion);
    bytes.insert(bytes.end(), region.begin(), region.end());
    // Without this the handler would take the start of the block for region fields.
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, bytes), PacketResult::Done);
    EXPECT_FALSE(regionInit);
    const PlayerTable& players = actors.players;
    EXPECT_EQ(players.localList, std::vector<int32_t>{1});
    // Indices 2 to 2047; index 1 is in the local list instead.
    ASSERT_EQ(players.outsideList.size(), 2046u);
    EXPECT_EQ(players.outsideList.front(), 2);
    // The reference given to the handlers must now point to the slot of the new local player, not
    // just hold the same index.
    ASSERT_EQ(localPlayer.GetSlot(), players.Slot(1));
    const PlayerSlot& local = *players.Slot(1);
    // Tile 3200 / 64 gives square 50 on both axes.
    EXPECT_EQ((std::vector<int32_t>{local.regionLevel, local.regionX, local.regionZ}),
              (std::vector<int32_t>{0, 50, 50}));
    ASSERT_TRUE(local.player);
    // A tile is 512 units wide and the player stands at its middle: 3200 * 512 + 256 = 1638656.
    EXPECT_EQ(static_cast<int32_t>(local.player->position[0]), 3200 * 512 + 256);
    EXPECT_EQ(static_cast<int32_t>(local.player->position[2]), 3200 * 512 + 256);
    EXPECT_TRUE(local.player->placed);
    const PlayerSlot& other = *players.Slot(2);
    EXPECT_EQ((std::vector<int32_t>{other.regionLevel, other.regionX, other.regionZ}),
              (std::vector<int32_t>{1, 50, 51}));
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 7) << "the fields start at the next whole byte";

    // Later region changes carry no block.
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0190 00 0190 85 05 0009 03000c00 032fccbf")),
              PacketResult::Done);
    // regionInit was cleared by the first packet, so this one is read from its first byte as
    // region fields and the player table is not made again.
    EXPECT_EQ(players.rebuilds, 1u);
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 9);
}

// The block makes the players anew: both cameras' follow controllers look
// their player up again, so they follow the new entity, not the old one.
TEST_F(RegionPacketsTest, ThePlayerBlockRebindsTheCamerasToTheNewPlayers) {
    PlayerTable::Block before;
    before.localIndex = 1;
    actors.players.CreateFromUpdate(before, 0);
    // Holding the old player keeps its memory in use, so the new one cannot get the same address
    // and the comparison below means something.
    const std::shared_ptr<PlayerEntity> old = actors.players.Player(1);
    ASSERT_TRUE(old);
    for (Camera* c : {static_cast<Camera*>(&camera.camera), static_cast<Camera*>(&camera.gameCamera)}) {
        // Controller type 1 must be set first: the static_cast on the next line is valid only for
        // the controller that this call makes.
        c->SetPositionController(1, true);
        static_cast<EntityFollowPositionController&>(*c->position).SetEntity(old, {}, false);
        c->SetLookAtController(1, true);
        static_cast<EntityLookAtController&>(*c->lookAt).SetEntity(old, {}, Quatd{}, 0);
    }
    std::vector<uint8_t> bytes = PlayerBlock();
    const std::vector<uint8_t> region = Hex(kRegion);
    bytes.insert(bytes.end(), region.begin(), region.end());
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, bytes), PacketResult::Done);
    const std::shared_ptr<PlayerEntity> made = actors.players.Player(1);
    ASSERT_TRUE(made);
    ASSERT_NE(made, old);
    for (Camera* c : {static_cast<Camera*>(&camera.camera), static_cast<Camera*>(&camera.gameCamera)}) {
        // The old player is still alive in this test, so a controller that simply kept its entity
        // would return old and fail here.
        EXPECT_EQ(c->position->GetEntity(), made);
        EXPECT_EQ(c->lookAt->GetEntity(), made);
    }
}

TEST_F(RegionPacketsTest, BadCheckByteAfterThePlayerBlockKeepsTheBlockAndNothingElse) {
    std::vector<uint8_t> bytes = PlayerBlock();
    const std::vector<uint8_t> region = Hex("00 0190 00 0190 85 06 0007 03000c00 032fccbf");
    bytes.insert(bytes.end(), region.begin(), region.end());
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, bytes), PacketResult::Invalid);
    // The block is applied before the region fields are checked, so the players are already new
    // when the packet is refused.
    EXPECT_EQ(actors.players.rebuilds, 1u);
    EXPECT_FALSE(regionInit) << "the next packet is not read as one with a block";
    EXPECT_EQ(world.ActiveScene(), nullptr);
    EXPECT_FALSE(camera.baseChanged);
}

TEST_F(RegionPacketsTest, ShortPlayerBlockThrowsAndKeepsTheTable) {
    std::vector<uint8_t> bytes = PlayerBlock();
    // The last byte holds the final two bits of player 2047, so the read fails at the very end of
    // the block. The whole block has to be read before the table is touched.
    bytes.resize(bytes.size() - 1);
    regionInit = true;
    EXPECT_THROW(Send(kRegionChangeOpcode, bytes), KelException);
    EXPECT_EQ(actors.players.rebuilds, 0u);
    // The flag stays set after a failed read, so the next region packet is still read as one with
    // a block.
    EXPECT_TRUE(regionInit);
}

// Kind 255, width 5, check 133, centre x 0x90 - 128 | 1 << 8 = 272, centre z
// 0x80, 0x00 = 0; base zones (400, 400), 8 x 8 zones. The grid: level 0's
// first cell holds the reference 0x640c82 (zone 400, 400, one quarter turn):
// the bits 1 and 0x640c82 make 8c 81 90 40; then 63 empty cells on level 0
// and 64 on each of levels 1 to 3: 35.25 bytes in all.
const std::string kGridHeader = "ff 05 85 90 01 80 00 0190 0190 08 08";
// The 64 zeros are hex digits, so 32 bytes. With the 4 before them the grid has 36 bytes, which is
// 35.25 rounded up. It is built from kGridHeader, which has to be defined above it to be
// initialised first.
const std::string kGrid = kGridHeader + " 8c819040" + std::string(64, '0');

// One zone grid packet and its result. The bounds are checked once, after the loop.
struct GridCase {
    const char* name;
    std::string hex;
    PacketResult result;
};

TEST_F(RegionPacketsTest, ZoneGridRegionChecksItsKindAndCheckByte) {
    // Here the check byte must be 133, and 5 is refused, the reverse of the other region packet.
    // Kind 0 stops after three bytes and must come back as Invalid, not as a failed read, so the
    // kind is checked first. The good row has to stay last, because its scene is examined after
    // the loop.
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
            // The base comes from the centre zone, not from the grid's own base zone: (272 - 16) *
            // 8 = 2048. Centre zone 0 gives -128, so a base may be negative.
            EXPECT_EQ(camera.sceneBaseX, (272 - 16) * 8);
            EXPECT_EQ(camera.sceneBaseZ, (0 - 16) * 8);
        }
    }
    const WorldScene& scene = *world.ActiveScene();
    // The grid's zones 400 to 407 all lie in square 50, yet the bounds also take in square 51.
    // Code that walks the scene's squares can therefore meet one without any grid zones.
    EXPECT_EQ((std::vector<int32_t>{scene.minX, scene.minZ, scene.maxX, scene.maxZ}),
              (std::vector<int32_t>{50, 50, 51, 51}));
    EXPECT_EQ(scene.zoneMode, 4);
    EXPECT_FALSE(scene.areaDefinition);
    ASSERT_TRUE(scene.zoneRecord);
    const ZoneRecord& record = *scene.zoneRecord;
    EXPECT_EQ(record.baseZoneX, 400);
    ASSERT_EQ(record.levels[0].size(), 8u);
    ASSERT_EQ(record.levels[0][0].size(), 8u);
    // A reference is zone x above 14 bits, zone z above 3 bits and the rotation above the lowest
    // bit: 400 * 16384 + 400 * 8 + 1 * 2 = 0x640c82.
    EXPECT_EQ(record.At(0, 0, 0), 0x640c82);
    EXPECT_EQ(ZoneRef::ZoneX(0x640c82), 400);
    EXPECT_EQ(ZoneRef::ZoneZ(0x640c82), 400);
    EXPECT_EQ(ZoneRef::Rotation(0x640c82), 1);
    EXPECT_EQ(record.At(0, 0, 1), -1);
    // The last cell of the last level: reading past the end of the grid or stopping early would
    // show here. An empty cell is -1, not 0.
    EXPECT_EQ(record.At(3, 7, 7), -1);
}

// Each packet that moves the scene base says so once, after the base has
// moved; a refused one moves nothing and says nothing.
TEST_F(RegionPacketsTest, BothRegionPacketsTellTheClientTheAreaMovedOnce) {
    using Bases = std::vector<std::pair<int32_t, int32_t>>;
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0190 00 0190 85 04 0007 03000c00 032fccbf")),
              PacketResult::Invalid);
    EXPECT_EQ(movedBases, Bases{});
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    // The callback copied the base when it was called, so 3072 here shows that the camera was
    // moved first.
    EXPECT_EQ(movedBases, (Bases{{(400 - 16) * 8, (400 - 16) * 8}}));
    // This packet keeps the scene, but the base moves all the same, so the client has to be told
    // again.
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0191 00 0192 85 05 0007 03000c00 032fccbf")),
              PacketResult::Done);
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex("fb 05 85 90 01 80 00 0190 0190 08 08")),
              PacketResult::Invalid);
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(kGrid)), PacketResult::Done);
    EXPECT_EQ(movedBases, (Bases{{(400 - 16) * 8, (400 - 16) * 8},
                                 {(401 - 16) * 8, (402 - 16) * 8},
                                 {(272 - 16) * 8, (0 - 16) * 8}}));
}

TEST_F(RegionPacketsTest, ZoneGridCellOutsideTheMapIsLeftEmpty) {
    // Base zone x 2047, 2 x 1 zones: column 1 lands on zone 2048, past the map.
    // Bits: 0, then 1 and the reference (46 40 c8 20), then six empty cells.
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex("ff 05 85 90 01 80 00 07ff 0190 02 01 4640c82000")),
              PacketResult::Done);
    const WorldScene& scene = *world.ActiveScene();
    // Column 0 is empty because its bit is 0; column 1 has a reference, which is read and then
    // dropped for its position.
    EXPECT_EQ(scene.zoneRecord->At(0, 0, 0), -1);
    EXPECT_EQ(scene.zoneRecord->At(0, 1, 0), -1);
}

TEST_F(RegionPacketsTest, ZoneGridCellPastTheLastZoneXIsSkipped) {
    // Base zone x 1023, 2 x 1 zones: column 0 is the map's last zone x, column 1 lies past it.
    // Bits: 1 and the reference (8c 81 90 5), 1 and it again (1 90 32 08), six empty cells.
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex("ff 05 85 90 01 80 00 03ff 0190 02 01 8c819051903208 00")),
              PacketResult::Done);
    const ZoneRecord& record = *world.ActiveScene()->zoneRecord;
    // Both columns carry the same reference, so only their place on the map decides that one is
    // kept and the other is not.
    EXPECT_EQ(record.At(0, 0, 0), 0x640c82);
    // Its 26 reference bits still have to be consumed, or the six cells after it would be read
    // from the wrong bit.
    EXPECT_EQ(record.At(0, 1, 0), -1);
}

TEST_F(RegionPacketsTest, ZoneGridKindsPatchTheActiveSceneOrMakeANewOne) {
    // 254 with no scene makes one with zone mode 5.
    std::string patch = kGrid;
    // The first two hex digits are the kind, and 0xfe is 254. The zone mode goes the other way
    // from the kind: 255 gives 4, 254 gives 5, 253 gives 6 and 252 gives 7.
    patch.replace(0, 2, "fe");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(world.ActiveScene()->zoneMode, 5);
    EXPECT_EQ(minimapRefreshes, 1);
    // A built square in the window: a patch that changes its zones marks it.
    WorldScene& scene = *world.ActiveScene();
    // The pools are static and outlive a test, so they are made only when no earlier test has done
    // so.
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
    auto square =
        MakeShared<MapSquare>(node, world.worlds[0].scene, 50, 50, scene.MakeZoneMapFromRecord(50, 50));
    square->ownsNode = true;
    // Band 0 stands for a square already built. A patch that wants it built again sets
    // kNoDetailBand, and the two must differ at the start for that to show.
    square->currentBand = square->targetBand = 0;
    // A patch reaches the squares through the scene's cells, so the square has to be in its cell
    // before the packet is sent.
    scene.GetSquareCell(50, 50).square = square;
    // The same grid again changes nothing: no minimap refresh.
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(minimapRefreshes, 1);
    EXPECT_EQ(square->currentBand, 0);
    // 252 turns the first zone back: the square is marked, mode 7.
    patch.replace(0, 2, "fc");
    // The 1 skips the space after the header. Changing the fourth byte from 40 to 00 clears the
    // rotation bit and leaves zone 400, 400 as it was, so a turn alone must count as a change.
    patch.replace(kGridHeader.size() + 1, 8, "8c819000");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(world.ActiveScene()->zoneMode, 7);
    EXPECT_EQ(camera.regionKind, 7);
    EXPECT_EQ(minimapRefreshes, 2);
    EXPECT_EQ(square->currentBand, kNoDetailBand);
    // 253 always makes a new scene, zone mode 6.
    patch.replace(0, 2, "fd");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_EQ(world.scenesMade, 2u);
    // The new scene takes the place of the old one in the list. From here on the scene must be
    // fetched from the world, as the reference above names the old one.
    EXPECT_EQ(world.worlds.size(), 1u);
    EXPECT_EQ(world.ActiveScene()->zoneMode, 6);
}

// The camera system's world rebuild: a scene of the server's zone record,
// or of neither record nor area, keeps its scene and applies its own record
// again with every square built again, the load not watched anew; a scene
// of a world area is made again over the same squares with the same area,
// and the load is watched from its start.
TEST_F(RegionPacketsTest, TheWorldRebuildRemakesAnAreaSceneAndRebuildsARecordSceneInPlace) {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    // Puts a square that counts as built into the scene's first cell. Its return to kNoDetailBand
    // is how the test sees that a rebuild reached it.
    auto addSquare = [&](WorldScene& scene) {
        auto square = MakeShared<MapSquare>(SceneNode::Create(*SceneNode::nodePool, 8), scene.selfRef.Lock(),
                                            scene.minX, scene.minZ, SharedRef<SquareZoneMap>());
        square->ownsNode = true;
        square->currentBand = square->targetBand = 0;
        scene.GetSquareCell(scene.minX, scene.minZ).square = square;
        return square;
    };
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    ASSERT_EQ(world.scenesMade, 1u);
    WorldScene* plain = world.ActiveScene();
    SharedRef<MapSquare> square = addSquare(*plain);
    camera.RebuildWorldScene(nullptr, &world);
    EXPECT_EQ(world.scenesMade, 1u);
    EXPECT_EQ(world.ActiveScene(), plain) << "the same scene";
    // The region packet left mode 3. A rebuild in place goes the way of a patch of kind 254, which
    // has mode 5.
    EXPECT_EQ(plain->zoneMode, 5);
    EXPECT_EQ(square->currentBand, kNoDetailBand) << "built again though nothing changed";
    EXPECT_FALSE(camera.loadMonitor.flag);

    std::string grid = kGrid;
    // Kind 253 makes a new scene with mode 6, so the 5 checked after the rebuild can only come
    // from the rebuild.
    grid.replace(0, 2, "fd");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(grid)), PacketResult::Done);
    ASSERT_EQ(world.scenesMade, 2u);
    WorldScene* zoned = world.ActiveScene();
    // The reference is kept to compare objects: the scene must hold this same record afterwards,
    // not a copy with equal cells.
    const SharedRef<ZoneRecord> record = zoned->zoneRecord;
    ASSERT_TRUE(record);
    square = addSquare(*zoned);
    camera.RebuildWorldScene(nullptr, &world);
    EXPECT_EQ(world.scenesMade, 2u);
    EXPECT_EQ(world.ActiveScene(), zoned) << "the record applied again in place";
    EXPECT_EQ(zoned->zoneRecord.Get(), record.Get());
    EXPECT_EQ(zoned->zoneMode, 5);
    EXPECT_EQ(square->currentBand, kNoDetailBand);
    EXPECT_FALSE(camera.loadMonitor.flag);

    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    ASSERT_EQ(world.scenesMade, 3u);
    WorldScene& areaScene = *world.ActiveScene();
    const auto area = MakeShared<WorldAreaDefinition>(nullptr, 7);
    // The fixture installs the handlers without a definition lookup, so the region packet leaves
    // the area empty and the test sets it by hand. Having an area is what sends the rebuild down
    // the path that makes a new scene.
    areaScene.areaDefinition = area;
    // Bounds and region number are copied now, because the rebuild replaces the scene they are
    // read from.
    const int32_t bounds[4] = {areaScene.minX, areaScene.minZ, areaScene.maxX, areaScene.maxZ};
    const int32_t region = areaScene.regionDefinitionId;
    camera.RebuildWorldScene(nullptr, &world);
    EXPECT_EQ(world.scenesMade, 4u);
    EXPECT_EQ(world.worlds.size(), 1u);
    const WorldScene& made = *world.ActiveScene();
    EXPECT_EQ(made.areaDefinition.Get(), area.Get());
    EXPECT_EQ(made.regionDefinitionId, region);
    const int32_t madeBounds[4] = {made.minX, made.minZ, made.maxX, made.maxZ};
    EXPECT_TRUE(std::equal(bounds, bounds + 4, madeBounds));
    // Only this path starts the load watch; the two rebuilds in place left the flag false.
    EXPECT_TRUE(camera.loadMonitor.flag);
}

TEST_F(RegionPacketsTest, ARebuiltRegionShowsTheSceneryChangesHadHidden) {
    std::string patch = kGrid;
    patch.replace(0, 2, "fe");
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    WorldScene& scene = *world.ActiveScene();
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    SharedRef<SceneryDefinition> tree = MakeShared<SceneryDefinition>(nullptr, 1);
    tree->value14 = tree->value15 = 1;
    MapSquareGrid grid;
    std::vector<SharedRef<MapSquare>> squares;
    // Square 50 is the grid's 8 x 8 zones from (400, 400); 51 lies past it.
    for (int32_t sx : {50, 51}) {
        SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
        // A square is 64 tiles of 512 units, which is 0x8000, so its node stands at the square's
        // corner in the world.
        node->localPosition[0] = static_cast<float>(sx * 0x8000);
        node->localPosition[2] = static_cast<float>(50 * 0x8000);
        auto square =
            MakeShared<MapSquare>(node, world.worlds[0].scene, sx, 50, scene.MakeZoneMapFromRecord(sx, 50));
        square->ownsNode = true;
        square->currentBand = square->targetBand = 0;
        SceneNode* chunkNode = SceneNode::Create(*SceneNode::nodePool, 8);
        node->AddChild(chunkNode);
        SceneryPlacementList placements;
        // On the square's last tile, so the box's far edge is what keeps it in.
        placements.push_back(
            SceneryObjectPlacement::Make(0, 63, 63, 1, 10, 0, SceneryObjectTransform{}, false, 1, false));
        placements.back()->definition = SharedRef<Definition>(tree);
        auto* chunk =
            new SceneryChunk(nullptr, chunkNode, SharedRef<WorldScene>(), sx, 50, 48, 48, 63, 63, placements);
        chunk->ownsNode = true;
        // Answers ready at once, so that a single Update makes the object and the test need not
        // wait for a load.
        chunk->lookup = [tree](int32_t, SharedRef<Definition>& out) {
            out = SharedRef<Definition>(tree);
            return LoadStatus::kReady;
        };
        chunk->targetBand = 0;
        // Update makes the scenery object from its placement, so it has to run before the object
        // can be hidden.
        ASSERT_TRUE(chunk->Update(nullptr, &grid));
        ASSERT_EQ(chunk->sceneryObjects.size(), 1u);
        // Puts the object in the state that the removal recorded below stands for: hidden, with a
        // change on the same tile, 50 * 64 + 63 = 3263 for the first square.
        chunk->sceneryObjects[0]->Hide();
        square->sceneryChunks = {{chunk}};
        scene.GetSquareCell(sx, 50).square = square;
        squares.push_back(square);
        scene.sceneryChanges.push_back(
            SceneryObjectChange::Create(kSceneryChangeRemove, -1, -1, 0, sx * 64 + 63, 50 * 64 + 63, 10, 0));
    }
    // The same grid again: nothing of the squares changes, but the region
    // was still rebuilt.
    ASSERT_EQ(Send(kZoneGridRegionOpcode, Hex(patch)), PacketResult::Done);
    EXPECT_FALSE(squares[0]->sceneryChunks[0][0]->sceneryObjects[0]->hidden) << "inside the rebuilt region";
    // Square 51 is within the scene's bounds but has none of the grid's zones, so the rebuilt area
    // is measured by the zones and not by the bounds.
    EXPECT_TRUE(squares[1]->sceneryChunks[0][0]->sceneryObjects[0]->hidden) << "past its last zone";
    ASSERT_EQ(scene.sceneryChanges.size(), 1u);
    EXPECT_EQ(scene.sceneryChanges[0]->x, 51 * 64 + 63) << "only the change outside it is kept";
}

TEST_F(RegionPacketsTest, RegionChangeBuildsWithItsDefinitionWhenThereIsOne) {
    auto definition = MakeShared<WorldAreaDefinition>(nullptr, 7);
    int lookups = 0;
    // A table of its own with a definition lookup in place of the fixture's. The notify services
    // are left null, so the handler has to do without them.
    ServerPacketTable handlers;
    InstallRegionPackets(handlers, {[this] { return &world; }, &actors, &localPlayer, &camera, &groundItems,
                                    &zoneChanges, &regionInit, [] { return 1; }, [] { return 77; },
                                    [] { return int64_t{1234}; }, nullptr, nullptr, nullptr, nullptr,
                                    [&](int32_t id) {
                                        ++lookups;
                                        return id == 7 ? definition : SharedRef<WorldAreaDefinition>();
                                    }});
    // Hides the fixture's Send, which would use the fixture's table and never reach this lookup.
    auto Send = [&](int32_t opcode, const std::vector<uint8_t>& bytes) {
        ByteBuffer payload = Buffer(bytes);
        return (*handlers.Handler(opcode))(payload, static_cast<int32_t>(bytes.size()), nullptr);
    };
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex(kRegion)), PacketResult::Done);
    EXPECT_EQ(world.ActiveScene()->areaDefinition.Get(), definition.Get());
    // Definition 8 cannot be had: the scene is built without one.
    ASSERT_EQ(Send(kRegionChangeOpcode, Hex("00 0190 00 0190 85 05 0008 03000c00 032fccbf")),
              PacketResult::Done);
    EXPECT_FALSE(world.ActiveScene()->areaDefinition);
    // The number from the packet is kept although no definition was found for it, so a scene may
    // have a region number and no area.
    EXPECT_EQ(world.ActiveScene()->regionDefinitionId, 8);
    // One lookup for each of the two scenes; the failed one is not tried again within its packet.
    EXPECT_EQ(lookups, 2);
}

TEST_F(RegionPacketsTest, LoopbackServersRegionIsTheDefaultWorldAroundSquareFifty) {
    // Centre zone 50 * 8 + 4 = 404; definition 3; corners at tiles (3136,
    // 3136) and (3327, 3327).
    EXPECT_EQ(::gameserver::RegionChangeFields({}), Hex("00 0194 00 0194 85 05 0003 03100c40 033fccff"));
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, ::gameserver::RegionChangeWithPlayer({}, 1)), PacketResult::Done);
    const PlayerSlot& local = *actors.players.Slot(1);
    // The server puts the player on tile 32 of square 50, which is tile 3232 on the map; times 512
    // plus 256 gives the middle of that tile.
    EXPECT_EQ(static_cast<int32_t>(local.player->position[0]), (50 * 64 + 32) * 512 + 256);
    const WorldScene& scene = *world.ActiveScene();
    EXPECT_EQ((std::vector<int32_t>{scene.minX, scene.minZ, scene.maxX, scene.maxZ}),
              (std::vector<int32_t>{49, 49, 51, 51}));
}

// The server's region options, parsed as the command line gives them.
::gameserver::RegionOptions Options(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("myr-gameserver")};
    // The pointers lead into the strings of args, which was taken by value and so lives until the
    // function returns.
    for (std::string& a : args) argv.push_back(a.data());
    ::gameserver::RegionOptions options;
    // ParseRegionOption takes i and moves it past the values it uses, so the loop lands on the
    // next option name. A value met as an option would fail the check.
    for (int i = 1; i < static_cast<int>(argv.size()); ++i)
        EXPECT_TRUE(::gameserver::ParseRegionOption(static_cast<int>(argv.size()), argv.data(), i, options))
            << argv[i];
    return options;
}

TEST_F(RegionPacketsTest, ServerRegionOptionsMakeTheirPackets) {
    // A bad check byte: the packet changes nothing past its player block.
    ::gameserver::RegionOptions bad = Options({"--region-check-byte", "6"});
    EXPECT_EQ(::gameserver::RegionChangeFields(bad.region),
              Hex("00 0194 00 0194 85 06 0003 03100c40 033fccff"));
    regionInit = true;
    // The player block is still applied, so only the scene and the camera can show that the region
    // was refused.
    EXPECT_EQ(Send(kRegionChangeOpcode, ::gameserver::RegionChangeWithPlayer(bad.region, 1)),
              PacketResult::Invalid);
    EXPECT_EQ(world.ActiveScene(), nullptr);
    EXPECT_FALSE(camera.baseChanged);

    // A region far from the default world's squares: tile (1000, 2000) in
    // square (15, 31), the region 14..16 x 30..32.
    ::gameserver::RegionOptions at = Options({"--region-at", "1000", "2000"});
    // The centre is the middle zone of the square, not the zone of the tile: 15 * 8 + 4 = 124 is
    // 0x7c and 31 * 8 + 4 = 252 is 0xfc. Tile 1000 itself lies in zone 125.
    EXPECT_EQ(::gameserver::RegionChangeFields(at.region),
              Hex("00 007c 00 00fc 85 05 0003 00e00780 010fc83f"));
    // The refused packet before this one used up the flag, though it built no scene.
    regionInit = true;
    ASSERT_EQ(Send(kRegionChangeOpcode, ::gameserver::RegionChangeWithPlayer(at.region, 1)),
              PacketResult::Done);
    EXPECT_EQ(static_cast<int32_t>(actors.players.Slot(1)->player->position[0]), 1000 * 512 + 256);
    EXPECT_EQ(static_cast<int32_t>(actors.players.Slot(1)->player->position[2]), 2000 * 512 + 256);
    EXPECT_EQ(world.ActiveScene()->minX, 14);
    EXPECT_EQ(world.ActiveScene()->maxZ, 32);

    // The second region change: one square east, the next definition.
    ::gameserver::RegionOptions again = Options({"--region-again-ms", "150"});
    EXPECT_EQ(again.againMs, 150);
    // One square east adds 8 zones to the centre, 404 to 412 or 0x19c, and 64 tiles to the x of
    // both corners. The z values stay.
    EXPECT_EQ(::gameserver::RegionChangeFields(::gameserver::NextRegion(again.region)),
              Hex("00 019c 00 0194 85 05 0004 03200c40 034fccff"));
}

TEST(RegionOptionsTest, BadValuesAreRefused) {
    // 256 does not fit a byte, and -1 is no wait. Tile 10 lies in square 0, with no square before
    // it for a region that reaches one square each way. The other rows lack a value or give one
    // that is no number.
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--region-check-byte", "256"},
                                               {"--region-check-byte"},
                                               {"--region-again-ms", "-1"},
                                               {"--region-at", "10", "3200"},
                                               {"--region-at", "3200"},
                                               {"--region-at", "x", "3200"}}) {
        std::vector<char*> argv{const_cast<char*>("myr-gameserver")};
        for (std::string& a : args) argv.push_back(a.data());
        ::gameserver::RegionOptions options;
        int i = 1;
        EXPECT_THROW(::gameserver::ParseRegionOption(static_cast<int>(argv.size()), argv.data(), i, options),
                     std::invalid_argument)
            << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
    std::vector<std::string> other{"--silent"};
    std::vector<char*> argv{const_cast<char*>("myr-gameserver"), other[0].data()};
    ::gameserver::RegionOptions options;
    int i = 1;
    // An option of some other kind gives false and no exception, so the caller can go on and try
    // it elsewhere.
    EXPECT_FALSE(::gameserver::ParseRegionOption(2, argv.data(), i, options));
}

// The options through a real link: the server sends what they ask for after
// the game login, and the client's handlers take it.
class RegionServerTest : public ::testing::Test {
protected:
    // Starts the server, installs the handlers and only then links, so that the first region
    // packet finds a handler and regionInit already set. A failed ASSERT leaves only this
    // function.
    void Start(const ::gameserver::RegionOptions& region) {
        ::gameserver::GameServerOptions options;
        // The options are captured by value, because the callback runs after the login, when the
        // argument of Start may be gone.
        options.afterGameLogin = [region](::gameserver::GameSession& session) {
            ::gameserver::SendRegionChanges(session, region);
        };
        server = std::make_unique<::gameserver::GameServer>(options);
        ASSERT_TRUE(server->Start());
        client.SetState(30);
        InstallRegionPackets(
            owner.Handlers(),
            {[this] { return &world; }, &actors, &localPlayer, &camera, &groundItems, &zoneChanges,
             &regionInit, [] { return 1; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        regionInit = true;
        ASSERT_TRUE(LinkTo(*owner.gameConnection, server->Port()));
    }
    // Ticks the client until the condition holds or RunUntil gives up. Callers assert the result,
    // since the checks after it read a scene that may not exist otherwise.
    bool TickUntil(const std::function<bool()>& done) {
        return RunUntil([&] { owner.Tick(true); }, done, 5000);
    }

    // Declared first, so the server is destroyed last, after the client's side of the link.
    std::unique_ptr<::gameserver::GameServer> server;
    StateOnlyClient client;
    PacketHandlerOwner owner{client};
    GlDevice device;
    WorldState world{nullptr, nullptr, nullptr, nullptr, nullptr};
    ActorList actors;
    PlayerRef localPlayer;
    CameraSystem camera;
    GroundItemStore groundItems;
    ZoneChangeList zoneChanges;
    bool regionInit = false;
};

TEST_F(RegionServerTest, SecondRegionChangeFollowsAfterItsWait) {
    ::gameserver::RegionOptions options;
    options.againMs = 300;
    Start(options);
    // A steady clock, so a change of the system time cannot shorten or stretch the measured wait.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TickUntil([&] { return world.scenesMade >= 1; }));
    EXPECT_EQ(world.ActiveScene()->minX, 49);
    // The first packet carried the block, so the second must be read without one.
    EXPECT_FALSE(regionInit);
    ASSERT_TRUE(TickUntil([&] { return world.scenesMade >= 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    const WorldScene& scene = *world.ActiveScene();
    EXPECT_EQ((std::vector<int32_t>{scene.minX, scene.minZ, scene.maxX, scene.maxZ}),
              (std::vector<int32_t>{50, 49, 52, 51}));
    EXPECT_EQ(scene.regionDefinitionId, 4);
    EXPECT_EQ(actors.players.rebuilds, 1u) << "only the first carries the player block";
}

TEST_F(RegionServerTest, BadCheckByteReachesTheClientAsAnInvalidPacket) {
    ::gameserver::RegionOptions options;
    options.region.checkByte = 6;
    Start(options);
    // No scene will come to wait for. The player block is applied before the check byte is
    // refused, so its rebuild is the sign that the packet arrived.
    ASSERT_TRUE(TickUntil([&] { return actors.players.rebuilds >= 1; }));
    // Further ticks give a scene or a dropped link, if either were to follow, time to show before
    // the checks.
    for (int i = 0; i < 20; ++i) owner.Tick(true);
    EXPECT_EQ(world.ActiveScene(), nullptr);
    EXPECT_TRUE(owner.gameConnection->IsConnected()) << "an invalid packet is dropped, the link stays";
}

}  // namespace
}  // namespace kel::test
