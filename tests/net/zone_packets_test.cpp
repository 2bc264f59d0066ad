// The zone packets read from hand-typed bytes and from the loopback server's
// encoders into the ground item store, the scenery change list and the tile
// texts: the zone base forms, the sub-packet framing of the batch, the
// scenery change rules and the ground item counts; and the damaged and
// skipped packets that must leave the batch in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/captured_log.h"
#include "gameserver/zone_packets.h"
#include "net/zone_packets.h"
#include "ui/ui_test_support.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/object_stack.h"
#include "world/actors/zone_change_list.h"

namespace kel::test {
namespace {

namespace gs = ::gameserver;

// The scene's south-west corner in tiles. Both are multiples of 8, 400 and 388 zones, because a
// zone base is sent as a count of whole 8-tile zones from the scene base, so the expected
// positions below stay on zone edges.
constexpr int32_t kBaseX = 3200, kBaseZ = 3104;

// Wires the real packet handlers to a real store, change list and text list, with lambdas standing
// for the rest of the client. A test encodes a packet with the server's functions or types its
// bytes, passes it through Send or Batch, then reads the members directly. The zone base persists
// between packets, so a packet sent on its own lands in whichever zone was named last.
class ZonePacketsTest : public ::testing::Test {
protected:
    // The camera's scene base has to be set before the two UpdateArea calls, so that the area both
    // lists work with and the base that zone offsets are added to agree. The callbacks capture the
    // fixture and read its members when called, so a test may change them between packets. The
    // constant 7 is the local player's index, which the ground item test relies on.
    void SetUp() override {
        camera.sceneBaseX = kBaseX;
        camera.sceneBaseZ = kBaseZ;
        groundItems.camera = &camera;
        zoneChanges.camera = &camera;
        groundItems.UpdateArea(kBaseX, kBaseZ, camera.sceneSize);
        zoneChanges.UpdateArea(kBaseX, kBaseZ, camera.sceneSize);
        InstallZonePackets(handlers, {&base, &camera, &groundItems, &zoneChanges, &texts, nullptr,
                                      [this] { return tick; }, [] { return 7; },
                                      [](int32_t id) { return id != kUndefinedScenery; }, [this] { ++cycles; },
                                      [this](const ZoneHandOff& h) { handedOff.push_back(h); }});
    }
    // Returns the handler's result instead of asserting it, because several tests expect Invalid
    // or an exception. The payload's length is passed separately as the handler's size argument
    // and always matches the bytes given.
    PacketResult Send(int32_t opcode, const std::vector<uint8_t>& bytes) {
        ByteBuffer payload = Buffer(bytes);
        return (*handlers.Handler(opcode))(payload, static_cast<int32_t>(bytes.size()), nullptr);
    }
    // Takes absolute tiles and a level; the encoder gets the scene base alongside them so that it
    // can send offsets. The offset has to be a multiple of 8 tiles from -128 to 127 zones, which
    // is -1024 to +1016 tiles, to survive the single byte it travels in.
    gs::Zone Zone(int32_t level, int32_t x, int32_t z) const { return {kBaseX, kBaseZ, level, x, z}; }
    PacketResult Batch(const gs::Zone& zone, const std::vector<gs::ZoneSub>& subs) {
        return Send(kZoneBatchOpcode, gs::ZoneBatch(zone, subs));
    }
    // The pending changes as (kind, shape, rotation, x, z).
    std::vector<std::vector<int32_t>> Pending() const {
        // Plain nested vectors let one EXPECT_EQ check the number, order and content of the
        // changes together. In the kind column 1 is an animation, 2 a removal, 3 a clear and 4 an
        // add. Level and id are left out, so tests that care about them check them separately.
        std::vector<std::vector<int32_t>> out;
        for (const auto& c : zoneChanges.pending) out.push_back({c->kind, c->shape, c->rotation, c->x, c->z});
        return out;
    }

    // The one id for which the definition callback answers no; every other id counts as defined.
    static constexpr int32_t kUndefinedScenery = 99;
    ServerPacketTable handlers;
    ZoneBase base;
    CameraSystem camera;
    GroundItemStore groundItems;
    ZoneChangeList zoneChanges;
    std::list<TileTextRecord> texts;
    // Receives the sub-packets that the zone handlers pass on instead of applying, in order of
    // arrival.
    std::vector<ZoneHandOff> handedOff;
    // Animations are stamped with this value when they arrive, which is why a test below finds 100
    // in the change.
    int32_t tick = 100;
    int cycles = 0;
};

// The three forms of the zone base, from hand-typed bytes.
TEST_F(ZonePacketsTest, EachPacketReadsTheZoneBaseInItsOwnForm) {
    // In the batch form the first byte is the signed x offset in zones, the second is 128 minus
    // the level and the third is the z offset plus 128. So 02 7e 81 gives x +2 zones (16 tiles),
    // level 2 and z +1 zone (8 tiles). The clear form sends the level as it is, and the set form
    // sends it plus 128.
    struct Case {
        int32_t opcode;
        const char* bytes;
        int32_t level, x, z;
    } cases[] = {
        {kZoneBatchOpcode, "80 80 00", 0, kBaseX - 1024, kBaseZ - 1024},
        {kZoneBatchOpcode, "00 7f 80", 1, kBaseX, kBaseZ},
        {kZoneBatchOpcode, "02 7e 81", 2, kBaseX + 16, kBaseZ + 8},
        {kZoneClearOpcode, "00 02 80", 2, kBaseX, kBaseZ},
        {kZoneClearOpcode, "ff 01 81", 1, kBaseX + 8, kBaseZ - 8},
        {kSetZoneBaseOpcode, "80 81 80", 1, kBaseX, kBaseZ},
        {kSetZoneBaseOpcode, "81 80 7f", 0, kBaseX + 8, kBaseZ + 8},
    };
    // The base is overwritten by each packet, so every case also shows that nothing of the
    // previous one is left in it.
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.opcode, Hex(c.bytes)), PacketResult::Done) << c.bytes;
        EXPECT_EQ((std::vector<int32_t>{base.level, base.x, base.z}), (std::vector<int32_t>{c.level, c.x, c.z}))
            << c.opcode << " " << c.bytes;
    }
    // The server's encoders agree with the same bytes.
    EXPECT_EQ(gs::ZoneClear(Zone(2, kBaseX, kBaseZ)), Hex("00 02 80"));
    // Checking the encoders against typed bytes matters because the later tests build their
    // packets with them: an error shared by encoder and reader would otherwise cancel out unseen.
    EXPECT_EQ(gs::SetZoneBase(Zone(1, kBaseX, kBaseZ)), Hex("80 81 80"));
    EXPECT_EQ(gs::ZoneBatch(Zone(1, kBaseX, kBaseZ), {}), Hex("00 7f 80"));
}

TEST_F(ZonePacketsTest, SceneryAddBytesAsTheServerSendsThem) {
    // Flags 6 (models and first values), id bytes 01 02 03 04, shape 10
    // rotation 1 with a transform (0xA9, sent negated 0x57), tile (2, 5)
    // sent as 128 - 0x25; the block: rotation and uniform scale.
    gs::SceneryAdd add;
    // The id travels as bytes b2 b3 b0 b1, so 0x02010403 goes out as 01 02 03 04. Four different
    // bytes make any other order show up.
    add.id = 0x02010403;
    add.shape = 10;
    add.rotation = 1;
    add.dx = 2;
    add.dz = 5;
    gs::WireTransform t;
    // The rotation is sent as 16-bit fractions of 32768 and the scale in units of 1/128. The block
    // starts with a byte telling which parts follow: 0x11 here, bit 0 for the rotation and bit 4
    // for the uniform scale.
    t.rotation = std::array<int16_t, 4>{16384, 0, -16384, 32767};
    t.uniformScale = 256;
    add.transform = t;
    add.models = {7};
    add.firstValues = {0x1234};
    const std::vector<uint8_t> bytes =
        Hex("06 01020304 57 5b 11 4000 0000 c000 7fff 0100 01 00000007 01 1234");
    EXPECT_EQ(gs::SceneryAddFields(add), bytes);
    // The add names only a tile within a zone, so the zone must be set first. With the base at
    // +64, tile (2, 5) becomes +66 and +69 in the checks below.
    ASSERT_EQ(Send(kSetZoneBaseOpcode, gs::SetZoneBase(Zone(0, kBaseX + 64, kBaseZ + 64))), PacketResult::Done);
    ASSERT_EQ(Send(gs::kSceneryAddOpcode, bytes), PacketResult::Done);
    ASSERT_EQ(zoneChanges.pending.size(), 1u);
    const SceneryObjectChange& c = *zoneChanges.pending[0];
    EXPECT_EQ(c.id, 0x02010403);
    EXPECT_EQ((std::vector<int32_t>{c.kind, c.level, c.x, c.z, c.shape, c.rotation}),
              (std::vector<int32_t>{kSceneryChangeAdd, 0, kBaseX + 66, kBaseZ + 69, 10, 1}));
    EXPECT_TRUE(c.hasTransform);
    // The first and third rotation components change sign on reading: 16384 / 32768 is 0.5 and
    // arrives as -0.5, while -16384 arrives as 0.5. The fourth keeps its sign. The second is 0
    // here, so this test says nothing about its sign.
    EXPECT_FLOAT_EQ(c.transform.rotation[0], -0.5f);
    EXPECT_FLOAT_EQ(c.transform.rotation[2], 0.5f);
    EXPECT_FLOAT_EQ(c.transform.rotation[3], 32767.0f / 32768.0f);
    // 256 / 128 is 2, and the uniform scale reaches the y axis as well.
    EXPECT_FLOAT_EQ(c.transform.scale[1], 2.0f);
    ASSERT_TRUE(c.extra);
    EXPECT_EQ(c.extra->models, std::vector<int32_t>{7});
    EXPECT_EQ(c.extra->firstValues, std::vector<uint16_t>{0x1234});
    EXPECT_TRUE(c.extra->secondValues.empty());
}

TEST_F(ZonePacketsTest, CornerWallsAndDiagonalsQueueTheirSecondHalf) {
    const gs::Zone zone = Zone(0, kBaseX, kBaseZ);
    // One add of shape 2 or 8 queues two changes. For shape 2 the second is shape 23 turned one
    // step on, and 3 + 1 wraps to rotation 0; for shape 8 it is shape 24 turned two steps on, and
    // 3 + 2 wraps to 1. Rotation 3 is chosen so that both wrap.
    gs::SceneryAdd wall;
    wall.id = 5;
    wall.shape = 2;
    wall.rotation = 3;
    gs::SceneryAdd diagonal = wall;
    diagonal.shape = 8;
    diagonal.dx = 1;
    ASSERT_EQ(Batch(zone, {{gs::kSubSceneryAdd, gs::SceneryAddFields(wall)},
                           {gs::kSubSceneryAdd, gs::SceneryAddFields(diagonal)}}),
              PacketResult::Done);
    EXPECT_EQ(Pending(), (std::vector<std::vector<int32_t>>{{4, 2, 3, kBaseX, kBaseZ},
                                                            {4, 23, 0, kBaseX, kBaseZ},
                                                            {4, 8, 3, kBaseX + 1, kBaseZ},
                                                            {4, 24, 1, kBaseX + 1, kBaseZ}}));
    // The second half carries the same id as the first, on the same tile.
    EXPECT_EQ(zoneChanges.pending[1]->id, 5);
}

TEST_F(ZonePacketsTest, AnAddDropsThePendingRemovalAtItsPlaceOnly) {
    const gs::Zone zone = Zone(0, kBaseX, kBaseZ);
    // All five changes fall on tile (0, 0), so only shape and kind can decide what an add drops.
    // The add of shape 10 takes out the waiting removal of shape 10 but leaves the animation of
    // the same shape, and the add of shape 23 leaves the removal of shape 0 alone.
    gs::SceneryRemove removeWall{11, 0, 0, 0, 0, std::nullopt};  // shape 0 at (0, 0)
    gs::SceneryRemove removeGround{12, 10, 0, 0, 0, std::nullopt};
    gs::SceneryAnimation animate{40, 10, 0, 0, 0, 3};
    gs::SceneryAdd add;
    add.id = 13;
    add.shape = 10;
    gs::SceneryAdd secondHalf;  // shape 23: same layer as shape 0, but not the same place
    secondHalf.id = 14;
    secondHalf.shape = 23;
    ASSERT_EQ(Batch(zone, {{gs::kSubSceneryRemove, gs::SceneryRemoveFields(removeWall)},
                           {gs::kSubSceneryRemove, gs::SceneryRemoveFields(removeGround)},
                           {gs::kSubSceneryAnimation, gs::SceneryAnimationFields(animate)},
                           {gs::kSubSceneryAdd, gs::SceneryAddFields(add)},
                           {gs::kSubSceneryAdd, gs::SceneryAddFields(secondHalf)}}),
              PacketResult::Done);
    EXPECT_EQ(Pending(), (std::vector<std::vector<int32_t>>{{2, 0, 0, kBaseX, kBaseZ},
                                                            {1, 10, 0, kBaseX, kBaseZ},
                                                            {4, 10, 0, kBaseX, kBaseZ},
                                                            {4, 23, 0, kBaseX, kBaseZ}}));
    // A removal shows nothing and names the object it expects.
    EXPECT_EQ(zoneChanges.pending[0]->id, -1);
    // The id of the object to be removed is kept apart from id, which holds what will stand there
    // afterwards; -1 means nothing.
    EXPECT_EQ(zoneChanges.pending[0]->expectedId, 11);
    EXPECT_EQ(zoneChanges.pending[1]->animation[0], 40);
    EXPECT_EQ(zoneChanges.pending[1]->animation[1], 3);
    // The third value is the fixture's tick at the moment the packet was read.
    EXPECT_EQ(zoneChanges.pending[1]->animation[2], 100);
}

TEST_F(ZonePacketsTest, AClearTakesEveryPendingChangeAtItsPlace) {
    const gs::Zone zone = Zone(0, kBaseX, kBaseZ);
    // The clear names shape 10 with rotation 2, while the add and the animation on its tile have
    // rotation 0 and still go, so rotation plays no part in the match. The add one tile further
    // north stays, and the clear itself is queued last.
    gs::SceneryAdd add;
    add.id = 13;
    gs::SceneryAdd elsewhere = add;
    elsewhere.dz = 1;
    ASSERT_EQ(Batch(zone, {{gs::kSubSceneryAdd, gs::SceneryAddFields(add)},
                           {gs::kSubSceneryAnimation, gs::SceneryAnimationFields({40, 10, 0, 0, 0, 0})},
                           {gs::kSubSceneryAdd, gs::SceneryAddFields(elsewhere)},
                           {gs::kSubSceneryClear, gs::SceneryClearFields({10, 2, 0, 0})}}),
              PacketResult::Done);
    EXPECT_EQ(Pending(), (std::vector<std::vector<int32_t>>{{4, 10, 0, kBaseX, kBaseZ + 1},
                                                            {3, 10, 2, kBaseX, kBaseZ}}));
}

TEST_F(ZonePacketsTest, FlagBitZeroMeansNoListsFollowAndTheBatchReadsOn) {
    gs::SceneryAdd add;
    add.id = 3;
    // This sets bit 0 of the flags. Together with bit 1, which announces the models, the flag byte
    // is 3, and the fields end after the tile byte.
    add.noLists = true;
    add.models = {1, 2};  // announced by the flags, never sent
    std::vector<uint8_t> fields = gs::SceneryAddFields(add);
    EXPECT_EQ(fields, Hex("03 00000300 d8 80"));
    // The ground item after the add is the real check: a reader that trusted the models bit would
    // take the item's bytes for a list, and no item would appear at (1, 1).
    ASSERT_EQ(Batch(Zone(0, kBaseX, kBaseZ), {{gs::kSubSceneryAdd, fields},
                                              {gs::kSubGroundItemAdd, gs::GroundItemAddFields(1, 1, 995, 4)}}),
              PacketResult::Done);
    ASSERT_EQ(zoneChanges.pending.size(), 1u);
    EXPECT_FALSE(zoneChanges.pending[0]->extra);
    EXPECT_NE(groundItems.Find(0, kBaseX + 1, kBaseZ + 1), nullptr);
}

TEST_F(ZonePacketsTest, AnAnimationAtAPackedTileOfMinusOneHasNoPlace) {
    // The first byte holds shape and rotation as 10 * 4 + 1 = 0x29, and the animation id goes out
    // low byte first. The packet carries its own tile, so no zone base is set beforehand.
    const std::vector<uint8_t> bytes = gs::TileSceneryAnimationFields(10, 1, 9, -1, 0x01020304);
    EXPECT_EQ(bytes, Hex("29 09 ffffffff 04030201"));
    ASSERT_EQ(Send(gs::kTileSceneryAnimationOpcode, bytes), PacketResult::Done);
    EXPECT_EQ(Pending(), (std::vector<std::vector<int32_t>>{{1, 10, 1, 0, 0}}));
    // Level -1 tells this change from one that really lies at tile (0, 0) on level 0, since x and
    // z are 0 in both.
    EXPECT_EQ(zoneChanges.pending[0]->level, -1);
    EXPECT_EQ(zoneChanges.pending[0]->animation[0], 0x01020304);
    // Level 2, tile (100, 200), packed and sent out of byte order.
    const int32_t packed = 2 << 28 | 100 << 14 | 200;
    // The packed value holds the level from bit 28, x from bit 14 and z in the low bits. These are
    // absolute tiles, so the change ends up at (100, 200) and not at an offset from the scene
    // base.
    ASSERT_EQ(Send(gs::kTileSceneryAnimationOpcode, gs::TileSceneryAnimationFields(10, 1, 9, packed, 5)),
              PacketResult::Done);
    EXPECT_EQ(zoneChanges.pending[1]->level, 2);
    EXPECT_EQ(zoneChanges.pending[1]->x, 100);
    EXPECT_EQ(zoneChanges.pending[1]->z, 200);
}

TEST_F(ZonePacketsTest, AnUnknownKindEndsTheBatchAfterTheSubPacketsBeforeIt) {
    // A sub-packet carries no length of its own, only its kind, so after the unknown kind 15 the
    // reader cannot tell where the next one starts. The fourth item is well formed and still must
    // not be applied. Each item has its own tile, so each applied one makes its own pile.
    std::vector<uint8_t> batch = gs::ZoneBatch(Zone(0, kBaseX, kBaseZ),
                                               {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 0, 995, 1)},
                                                {gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 1, 995, 1)},
                                                {15, gs::GroundItemAddFields(0, 2, 995, 1)},
                                                {gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 3, 995, 1)}});
    EXPECT_EQ(Send(kZoneBatchOpcode, batch), PacketResult::Invalid);
    EXPECT_EQ(groundItems.Count(), 2u);
}

// Bounds: every cut of a batch ends it at the sub-packet that does not fit,
// with the ones before it applied and nothing read past the payload.
TEST_F(ZonePacketsTest, ABatchCutAnywhereAppliesOnlyTheWholeSubPacketsBeforeTheCut) {
    gs::SceneryAdd add;
    add.id = 21;
    // Only some parts of the transform are present: a translation and the x and z scales. Along
    // with the list of second values this gives the loop many different fields to cut through.
    add.transform = gs::WireTransform{std::nullopt, 10, 20, 30, std::nullopt, 256, std::nullopt, 64};
    add.secondValues = {1, 2, 3};
    const std::vector<gs::ZoneSub> subs = {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 0, 995, 1)},
                                           {gs::kSubSceneryAdd, gs::SceneryAddFields(add)},
                                           {gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 1, 995, 1)}};
    const std::vector<uint8_t> whole = gs::ZoneBatch(Zone(0, kBaseX, kBaseZ), subs);
    // Three bytes of zone base, then one byte of kind and five of ground item end the first
    // sub-packet at 9. The second ends after its own kind byte and fields.
    const size_t firstEnd = 3 + 1 + 5, secondEnd = firstEnd + 1 + gs::SceneryAddFields(add).size();
    // Cutting at 3 leaves the base alone, which is a valid empty batch. The whole length is left
    // out of the loop because it is checked on its own below, so the second ground item is
    // incomplete in every pass.
    for (size_t cut = 3; cut < whole.size(); ++cut) {
        // Handlers add to what is already there, so both lists are emptied before each cut;
        // otherwise the counts would carry over.
        groundItems.Clear();
        zoneChanges.pending.clear();
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const PacketResult result = Send(kZoneBatchOpcode, part);
        // Only a cut exactly between sub-packets is Done. Any other leaves a started sub-packet,
        // even if just its kind byte, and gives Invalid.
        const bool clean = cut == 3 || cut == firstEnd || cut == secondEnd;
        EXPECT_EQ(result, clean ? PacketResult::Done : PacketResult::Invalid) << cut;
        EXPECT_EQ(groundItems.Count(), cut >= firstEnd ? 1u : 0u) << cut;
        EXPECT_EQ(zoneChanges.pending.size(), cut >= secondEnd ? 1u : 0u) << cut;
    }
    groundItems.Clear();
    zoneChanges.pending.clear();
    ASSERT_EQ(Send(kZoneBatchOpcode, whole), PacketResult::Done);
    EXPECT_EQ(groundItems.Count(), 2u);
    ASSERT_EQ(zoneChanges.pending.size(), 1u);
    const SceneryObjectChange& c = *zoneChanges.pending[0];
    // The y translation changes sign, 20 becoming -20. Scales are divided by 128, so 256 gives 2
    // and 64 gives 0.5, and the y scale that was not sent stays 1.
    EXPECT_EQ((std::vector<float>{c.transform.translation[0], c.transform.translation[1],
                                  c.transform.translation[2], c.transform.scale[0], c.transform.scale[1],
                                  c.transform.scale[2]}),
              (std::vector<float>{10, -20, 30, 2, 1, 0.5f}));
}

// A zone outside the scene is used as sent: its scenery changes wait in the
// list (the entity step drops those outside the area), its ground items are
// kept by the store's area rule, and a zone clear there takes its changes
// back. A zone on no level is read whole (the batch stays in step) and
// nothing of it applies.
TEST_F(ZonePacketsTest, AZoneOutsideTheSceneIsUsedAsSentAndOneOnNoLevelIsSkipped) {
    // A transform and a list make the add long, so that skipping it on a bad level really tests
    // that all of its bytes are consumed.
    gs::SceneryAdd add;
    add.id = 21;
    add.transform = gs::WireTransform{std::array<int16_t, 4>{1, 2, 3, 4}, std::nullopt, std::nullopt,
                                      std::nullopt, 128, std::nullopt, std::nullopt, std::nullopt};
    add.models = {1, 2, 3};
    const std::vector<gs::ZoneSub> subs = {{gs::kSubSceneryAdd, gs::SceneryAddFields(add)},
                                           {gs::kSubSceneryRemove, gs::SceneryRemoveFields({5, 10, 0, 1, 1, {}})},
                                           {gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 1, 995, 1)},
                                           {1, std::vector<uint8_t>(10, 0x55)}};
    // Level byte 0x7b is level 5.
    std::vector<uint8_t> offLevels = Hex("00 7b 80 0b");
    const std::vector<uint8_t> addFields = gs::SceneryAddFields(add);
    offLevels.insert(offLevels.end(), addFields.begin(), addFields.end());
    EXPECT_EQ(Send(kZoneBatchOpcode, offLevels), PacketResult::Done);
    // The level is stored although it is out of range. That is why the ground item sent on its own
    // afterwards is also read, answered with Done and not added.
    EXPECT_EQ(base.level, 5);
    EXPECT_TRUE(zoneChanges.pending.empty());
    EXPECT_EQ(Send(gs::kGroundItemAddOpcode, gs::GroundItemAddFields(0, 0, 995, 1)), PacketResult::Done);
    EXPECT_EQ(groundItems.Count(), 0u);

    // The same four sub-packets one zone west of the scene: the two scenery changes wait, the
    // ground item is refused by the area rule, and kind 1 is handed off with its ten bytes
    // unchanged.
    EXPECT_EQ(Batch(Zone(0, kBaseX - 8, kBaseZ), subs), PacketResult::Done);
    EXPECT_TRUE(base.outsideScene);
    EXPECT_EQ(Pending(), (std::vector<std::vector<int32_t>>{{kSceneryChangeAdd, 10, 0, kBaseX - 8, kBaseZ},
                                                           {kSceneryChangeRemove, 10, 0, kBaseX - 7, kBaseZ + 1}}));
    EXPECT_EQ(groundItems.Count(), 0u) << "outside the store's area in region kind 3";
    ASSERT_EQ(handedOff.size(), 1u);
    EXPECT_EQ(handedOff[0].zoneKind, 1);
    EXPECT_EQ(handedOff[0].fields, std::vector<uint8_t>(10, 0x55));
    ASSERT_EQ(Send(kZoneClearOpcode, gs::ZoneClear(Zone(0, kBaseX - 8, kBaseZ))), PacketResult::Done);
    EXPECT_TRUE(zoneChanges.pending.empty()) << "the clear outside the scene takes them back";

    // Region kind 6 keeps ground items anywhere, outside the scene too.
    camera.regionKind = 6;
    // The camera and the store each have a region kind of their own, so the test changes both to
    // keep them in agreement.
    groundItems.regionKind = 6;
    EXPECT_EQ(Batch(Zone(0, kBaseX + 256, kBaseZ), subs), PacketResult::Done);
    EXPECT_NE(groundItems.Find(0, kBaseX + 256, kBaseZ + 1), nullptr);
    ASSERT_EQ(Send(kZoneClearOpcode, gs::ZoneClear(Zone(0, kBaseX + 256, kBaseZ))), PacketResult::Done);
    EXPECT_EQ(groundItems.Count(), 0u);
}

TEST_F(ZonePacketsTest, AScenerySubPacketWithoutADefinitionIsSkippedAndTheNextApplies) {
    // The skipped add announces a model list, which still has to be read in full; otherwise the
    // removal and the add behind it would be read from the wrong place. An undefined id is not an
    // error, and the batch ends with Done.
    gs::SceneryAdd missing;
    missing.id = kUndefinedScenery;
    missing.models = {1};
    gs::SceneryAdd known;
    known.id = 5;
    ASSERT_EQ(Batch(Zone(0, kBaseX, kBaseZ), {{gs::kSubSceneryAdd, gs::SceneryAddFields(missing)},
                                              {gs::kSubSceneryRemove, gs::SceneryRemoveFields({kUndefinedScenery, 10, 0, 0, 0, {}})},
                                              {gs::kSubSceneryAdd, gs::SceneryAddFields(known)}}),
              PacketResult::Done);
    ASSERT_EQ(zoneChanges.pending.size(), 1u);
    EXPECT_EQ(zoneChanges.pending[0]->id, 5);
}

TEST_F(ZonePacketsTest, GroundItemsAddCountAndRemoveByTile) {
    const gs::Zone zone = Zone(1, kBaseX + 8, kBaseZ + 16);
    // Hand-typed: tile (3, 4) sent 128 - 0x34; id 995 = 0x3e3, low byte +128.
    EXPECT_EQ(gs::GroundItemAddFields(3, 4, 995, 300), Hex("4c 63 03 2c 01"));
    EXPECT_EQ(gs::GroundItemAddForOthersFields(3, 4, 995, 2, 9), Hex("82 00 34 03 63 0009"));
    EXPECT_EQ(gs::GroundItemRemoveFields(3, 4, 995), Hex("03e3 4c"));
    EXPECT_EQ(gs::GroundItemCountFields(3, 4, 995, 2, 5), Hex("34 03e3 0002 0005"));
    // The count packet names the old amount 2 and the new amount 5, and every 995 holding 2 in the
    // pile changes. Of the two drops for others, the one belonging to player 7 is left out and the
    // one belonging to player 8 is added.
    ASSERT_EQ(Batch(zone, {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(3, 4, 995, 2)},
                           {gs::kSubGroundItemAdd, gs::GroundItemAddFields(3, 4, 995, 2)},
                           {gs::kSubGroundItemAdd, gs::GroundItemAddFields(3, 4, 996, 2)},
                           {gs::kSubGroundItemAddForOthers, gs::GroundItemAddForOthersFields(3, 4, 997, 1, 7)},
                           {gs::kSubGroundItemAddForOthers, gs::GroundItemAddForOthersFields(3, 4, 998, 1, 8)},
                           {gs::kSubGroundItemCount, gs::GroundItemCountFields(3, 4, 995, 2, 5)}}),
              PacketResult::Done);
    ObjectStack* stack = groundItems.Find(1, kBaseX + 11, kBaseZ + 20);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->Level(), 1);
    EXPECT_EQ(stack->Kind(), kEntityZoneObject);
    std::vector<std::vector<int32_t>> entries;
    for (const StackEntry& e : stack->entries) entries.push_back({e.id, e.amount});
    // Sorted so that the check does not depend on the order in which a pile keeps its entries.
    std::sort(entries.begin(), entries.end());
    // The local player's own drop (index 7) is not added; both 995s changed.
    EXPECT_EQ(entries, (std::vector<std::vector<int32_t>>{{995, 5}, {995, 5}, {996, 2}, {998, 1}}));
    // A removal takes one entry and not every entry with that id: of the two 995s one stays, and
    // the four entries become three. Id 990 is not in the pile, and removing it changes nothing.
    ASSERT_EQ(Batch(zone, {{gs::kSubGroundItemRemove, gs::GroundItemRemoveFields(3, 4, 995)},
                           {gs::kSubGroundItemRemove, gs::GroundItemRemoveFields(3, 4, 990)}}),
              PacketResult::Done);
    EXPECT_EQ(stack->entries.size(), 3u);
    // This empties the pile, which then leaves the store, so the check after it asks the store and
    // no longer uses the stack pointer.
    ASSERT_EQ(Batch(zone, {{gs::kSubGroundItemRemove, gs::GroundItemRemoveFields(3, 4, 995)},
                           {gs::kSubGroundItemRemove, gs::GroundItemRemoveFields(3, 4, 996)},
                           {gs::kSubGroundItemRemove, gs::GroundItemRemoveFields(3, 4, 998)}}),
              PacketResult::Done);
    EXPECT_EQ(groundItems.Count(), 0u) << "the emptied stack goes";
}

TEST_F(ZonePacketsTest, AGroundItemOutsideTheAreaIsNotKeptUnlessTheRegionKindSaysSo) {
    // The area now ends 16 tiles from the base. The item goes to tile 1 of the zone at +16, which
    // is +17 and so beyond the edge.
    groundItems.UpdateArea(kBaseX, kBaseZ, 16);
    ASSERT_EQ(Batch(Zone(0, kBaseX + 16, kBaseZ), {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(1, 0, 995, 1)}}),
              PacketResult::Done);
    EXPECT_EQ(groundItems.Count(), 0u);
    camera.regionKind = 6;
    groundItems.regionKind = 6;
    ASSERT_EQ(Batch(Zone(0, kBaseX + 16, kBaseZ), {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(1, 0, 995, 1)}}),
              PacketResult::Done);
    EXPECT_EQ(groundItems.Count(), 1u);
}

TEST_F(ZonePacketsTest, AZoneClearTakesItsTilesGroundItemsAndChangesOnly) {
    // A zone covers 8 by 8 tiles. The item at (7, 7) is on its last tile, the one at X + 8 on the
    // first tile of the next zone, and one scenery add lies on the same tiles but a level higher.
    // Together they test the clear's limits in each direction that matters.
    const int32_t X = kBaseX + 32, Z = kBaseZ + 32;
    ASSERT_EQ(Batch(Zone(0, X, Z), {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(7, 7, 995, 1)},
                                    {gs::kSubSceneryAdd, gs::SceneryAddFields({})}}),
              PacketResult::Done);
    ASSERT_EQ(Batch(Zone(0, X + 8, Z), {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 0, 995, 1)}}),
              PacketResult::Done);
    ASSERT_EQ(Batch(Zone(1, X, Z), {{gs::kSubSceneryAdd, gs::SceneryAddFields({})}}), PacketResult::Done);
    ASSERT_EQ(Send(kZoneClearOpcode, gs::ZoneClear(Zone(0, X, Z))), PacketResult::Done);
    EXPECT_EQ(groundItems.Find(0, X + 7, Z + 7), nullptr);
    EXPECT_NE(groundItems.Find(0, X + 8, Z), nullptr);
    ASSERT_EQ(zoneChanges.pending.size(), 1u);
    EXPECT_EQ(zoneChanges.pending[0]->level, 1);
    // The last batch left the base on level 1, so level 0 here shows that a clear also sets the
    // zone base for the packets after it.
    EXPECT_EQ((std::vector<int32_t>{base.level, base.x, base.z}), (std::vector<int32_t>{0, X, Z}));
}

TEST_F(ZonePacketsTest, TileTextsTakeTheirColourAndGoAfterTheirExpiry) {
    // After the first byte come the tile as 0x23, the expiry 150 as 0x0096, the height 40 as 0x28,
    // three colour bytes and the zero-terminated text.
    const std::vector<uint8_t> bytes = gs::TileTextFields(2, 3, 150, 40, 0x123456, "Hi");
    EXPECT_EQ(bytes, Hex("00 23 0096 28 12 34 56 48 69 00"));
    ASSERT_EQ(Send(kSetZoneBaseOpcode, gs::SetZoneBase(Zone(2, kBaseX, kBaseZ))), PacketResult::Done);
    ASSERT_EQ(Send(gs::kTileTextOpcode, bytes), PacketResult::Done);
    ASSERT_EQ(texts.size(), 1u);
    const TileTextRecord& t = texts.front();
    EXPECT_EQ(t.text, "Hi");
    // The three colour bytes move up by 8 bits and a full alpha byte is placed below them.
    EXPECT_EQ(t.colour, 0x123456FFu);
    EXPECT_EQ(t.level, 2);
    // World units are 512 to a tile, and the position is the tile's corner, with no half tile
    // added. The height is taken as sent, without that scale.
    EXPECT_FLOAT_EQ(t.x, (kBaseX + 2) * 512.0f);
    EXPECT_FLOAT_EQ(t.z, (kBaseZ + 3) * 512.0f);
    EXPECT_FLOAT_EQ(t.height, 40.0f);
    // The expiry is an absolute tick and not a time counted from the fixture's tick of 100. A text
    // still shows at the tick it names and goes on the one after, 151.
    ExpireTileTexts(texts, 150);
    EXPECT_EQ(texts.size(), 1u);
    ExpireTileTexts(texts, 151);
    EXPECT_TRUE(texts.empty());
    // A text without its terminator is dropped by the reader, not read on.
    EXPECT_THROW(Send(gs::kTileTextOpcode, Hex("00 23 0096 28 12 34 56 48 69")), KelException);
}

// A tile text is kept whatever zone it names: outside the loaded scene, or
// on a level no scene has.
TEST_F(ZonePacketsTest, ATileTextIsKeptOutsideTheSceneAndOnAnyLevel) {
    // The offsets -1024 and +1016 are the two ends of what a signed byte of zones can name. Levels
    // 128 and 255 show that the level is kept as an unsigned byte and does not turn negative.
    struct Case {
        const char* what;
        int32_t level, x, z;
    } cases[] = {
        {"inside the scene", 0, kBaseX + 8, kBaseZ + 8},
        {"a zone west of the scene", 0, kBaseX - 1024, kBaseZ},
        {"a zone past the scene's far corner", 3, kBaseX + 1016, kBaseZ + 1016},
        {"level 128", 128, kBaseX, kBaseZ},
        {"level 255", 255, kBaseX + 8, kBaseZ},
    };
    for (const Case& c : cases) {
        // Keeps one text at most in the list, so that front() is the one this case sent.
        texts.clear();
        ASSERT_EQ(Send(kSetZoneBaseOpcode, gs::SetZoneBase(Zone(c.level, c.x, c.z))), PacketResult::Done);
        ASSERT_EQ((std::vector<int32_t>{base.level, base.x, base.z}), (std::vector<int32_t>{c.level, c.x, c.z}))
            << c.what;
        ASSERT_EQ(Send(gs::kTileTextOpcode, gs::TileTextFields(1, 2, 500, 0, 0xFFFFFF, "here")), PacketResult::Done);
        ASSERT_EQ(texts.size(), 1u) << c.what;
        EXPECT_EQ(texts.front().level, c.level) << c.what;
        EXPECT_FLOAT_EQ(texts.front().x, (c.x + 1) * 512.0f) << c.what;
        EXPECT_FLOAT_EQ(texts.front().z, (c.z + 2) * 512.0f) << c.what;
    }
}

// What the store's and the change list's bounds refuse, a batch says once
// at its end and a packet of its own at once; the rest still applies.
TEST_F(ZonePacketsTest, WhatTheBoundsRefuseIsSaidOnceABatchAndOnceAPacket) {
    const gs::Zone zone = Zone(0, kBaseX + 40, kBaseZ + 40);
    std::vector<gs::ZoneSub> adds;
    // A pile holds 256 entries, so 300 adds to one tile leave 44 refused. The add after them goes
    // to the neighbouring tile, to show that a full pile does not end the batch.
    for (size_t i = 0; i < ObjectStack::kMaxEntries + 44; ++i)
        adds.push_back({gs::kSubGroundItemAdd, gs::GroundItemAddFields(1, 1, 995, 1)});
    adds.push_back({gs::kSubGroundItemAdd, gs::GroundItemAddFields(2, 1, 995, 1)});
    std::vector<gs::ZoneSub> animations;
    // All 70 animations go to one tile, and none replaces another, so 64 wait and 6 are refused.
    for (size_t i = 0; i < ZoneChangeList::kMaxPendingOnTile + 6; ++i) {
        gs::SceneryAnimation a;
        a.animation = 9;
        a.dx = 3;
        animations.push_back({gs::kSubSceneryAnimation, gs::SceneryAnimationFields(a)});
    }
    {
        CapturedLog log;
        ASSERT_EQ(Batch(zone, adds), PacketResult::Done);
        ASSERT_EQ(Batch(zone, animations), PacketResult::Done);
        EXPECT_EQ(groundItems.Find(0, kBaseX + 41, kBaseZ + 41)->entries.size(), ObjectStack::kMaxEntries);
        EXPECT_NE(groundItems.Find(0, kBaseX + 42, kBaseZ + 41), nullptr)
            << "the sub-packet after them applies";
        EXPECT_EQ(zoneChanges.pending.size(), ZoneChangeList::kMaxPendingOnTile);
        const std::vector<std::string> lines = log.Lines();
        // One line for each batch, although 50 sub-packets were refused in all, so a flood of them
        // cannot fill the log.
        ASSERT_EQ(lines.size(), 2u) << log.Text();
        EXPECT_NE(lines[0].find("Zone batch: 44 ground items refused: their piles hold 256 objects already"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("Zone batch: 6 scenery changes refused: at most 8192 may wait, 64 on a tile"),
                  std::string::npos)
            << lines[1];
    }
    // A fresh capture after the first has gone out of scope, so it holds only what the single
    // packets write. Sent outside a batch, the refused item is reported at once and by its
    // position.
    CapturedLog log;
    ASSERT_EQ(Send(kSetZoneBaseOpcode, gs::SetZoneBase(zone)), PacketResult::Done);
    ASSERT_EQ(Send(gs::kGroundItemAddOpcode, gs::GroundItemAddFields(1, 1, 995, 1)), PacketResult::Done);
    EXPECT_NE(log.Text().find("Ground item add: the pile at (0, " + std::to_string(kBaseX + 41) + ", " +
                              std::to_string(kBaseZ + 41) + ") holds 256 objects already; refused"),
              std::string::npos)
        << log.Text();
}

TEST_F(ZonePacketsTest, TileTextsPastTheirBoundAreRefused) {
    ASSERT_EQ(Send(kSetZoneBaseOpcode, gs::SetZoneBase(Zone(0, kBaseX, kBaseZ))), PacketResult::Done);
    // The expiry of 60000 lies far beyond the fixture's tick of 100, so none of these texts runs
    // out while the list fills.
    const std::vector<uint8_t> bytes = gs::TileTextFields(2, 3, 60000, 40, 0x123456, "Hi");
    for (size_t i = 0; i < kMaxTileTexts; ++i)
        ASSERT_EQ(Send(gs::kTileTextOpcode, bytes), PacketResult::Done);
    CapturedLog log;
    // A refused text is still answered with Done: the packet was read correctly and only its
    // effect is dropped.
    ASSERT_EQ(Send(gs::kTileTextOpcode, bytes), PacketResult::Done);
    EXPECT_EQ(texts.size(), kMaxTileTexts);
    EXPECT_NE(log.Text().find("Tile text: 1024 texts are shown already; the text is refused"),
              std::string::npos)
        << log.Text();
    // One tick past the shared expiry removes all 1024 at once, and the next text is then
    // accepted.
    ExpireTileTexts(texts, 60001);
    ASSERT_EQ(Send(gs::kTileTextOpcode, bytes), PacketResult::Done);
    EXPECT_EQ(texts.size(), 1u) << "expired texts make room";
}

TEST_F(ZonePacketsTest, TheCycleEndRaisesTheCycleAndTellsTheEntityStep) {
    // The packet has no payload; its arrival alone runs the cycle callback, exactly once.
    ASSERT_EQ(Send(gs::kServerCycleEndOpcode, {}), PacketResult::Done);
    EXPECT_EQ(cycles, 1);
}

}  // namespace
}  // namespace kel::test
