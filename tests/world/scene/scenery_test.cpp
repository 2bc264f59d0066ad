// A square's scenery: the scenery object files read from bytes typed from
// their layout, the list builder's definitions, wall offsets, zones and
// missing definitions, the shape rules, and a chunk's objects under server
// changes (hidden, turned, added, a zone cleared, a rebuilt box restored).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "core/diag/kel_exception.h"
#include "core/pools_passed_through.h"
#include "core/text/byte_buffer.h"
#include "defs/types/scenery_definition.h"
#include "model/model.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_placement.h"
#include "world/scene/terrain/ground_world.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

ByteBuffer Bytes(std::initializer_list<uint8_t> bytes) {
    ByteBuffer b(bytes.size());
    for (uint8_t v : bytes) b.WriteU8(v);
    b.SetPosition(0);
    return b;
}

SceneryPlacementList Decode(std::initializer_list<uint8_t> bytes, bool underwater = false) {
    ByteBuffer b = Bytes(bytes);
    SceneryPlacementList out;
    DecodeSceneryObjectFileBytes(b, underwater, out, "test file");
    return out;
}

TEST(SceneryFileTest, PlacementsAreReadAsTheLayoutSays) {
    // The large id: smarts 32767 then 5 added to -1.
    SceneryPlacementList p = Decode({0xFF, 0xFF, 0x05, 0x01, 0x28, 0x00, 0x00});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->id, 32771);
    EXPECT_EQ(p[0]->shape, 10);
    EXPECT_EQ(p[0]->onWaterSurface, 1);
    EXPECT_TRUE(p[0]->transform.IsIdentity());

    // Position deltas 1 then 65: tiles (0, 0) and (1, 0); then level 1, tile (3, 5), rotation 3.
    p = Decode({0x02, 0x01, 0x28, 0x41, 0x28, 0x00, 0x03, 0x90, 0xC6, 0x03, 0x00, 0x00});
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]->id, 1);
    EXPECT_EQ(std::make_pair(p[0]->x, p[0]->z), std::make_pair(int8_t{0}, int8_t{0}));
    EXPECT_EQ(std::make_pair(p[1]->x, p[1]->z), std::make_pair(int8_t{1}, int8_t{0}));
    EXPECT_EQ(p[2]->id, 4);
    EXPECT_EQ(p[2]->level, 1);
    EXPECT_EQ(std::make_pair(p[2]->x, p[2]->z), std::make_pair(int8_t{3}, int8_t{5}));
    EXPECT_EQ(p[2]->shape, 0);
    EXPECT_EQ(p[2]->rotation, 3);

    // A corner (0x88) with flags 0x10 and 256: scale 2, and its second half.
    p = Decode({0x02, 0x01, 0x88, 0x10, 0x01, 0x00, 0x00, 0x00}, true);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->shape, 2);
    EXPECT_EQ(p[0]->corner, 1);
    EXPECT_EQ(p[0]->onWaterSurface, 0) << "the under-water file";
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(p[0]->transform.scale[a], 2.0f);
    EXPECT_EQ(p[1]->shape, 23);
    EXPECT_EQ(p[1]->rotation, 1);
    EXPECT_EQ(p[1]->corner, 0);
    EXPECT_EQ(p[1]->transform, p[0]->transform);

    // Flags 0xA5: the quaternion's words, y negated, x and z scale.
    p = Decode({0x02, 0x01, 0xA8, 0xA5, 0x00, 0x01, 0xFF, 0xFE, 0x00, 0x03,
                0x00, 0x04, 0xFF, 0xD8, 0x00, 0x40, 0xFF, 0x80, 0x00, 0x00});
    ASSERT_EQ(p.size(), 1u);
    const SceneryObjectTransform& t = p[0]->transform;
    EXPECT_FLOAT_EQ(t.rotation[0], -1.0f / 32768);
    EXPECT_FLOAT_EQ(t.rotation[1], -2.0f / 32768);
    EXPECT_FLOAT_EQ(t.rotation[2], -3.0f / 32768);
    EXPECT_FLOAT_EQ(t.rotation[3], 4.0f / 32768);
    EXPECT_FLOAT_EQ(t.translation[1], 40.0f);
    EXPECT_FLOAT_EQ(t.scale[0], 0.5f);
    EXPECT_FLOAT_EQ(t.scale[1], 1.0f);
    EXPECT_FLOAT_EQ(t.scale[2], -1.0f);

    // Transform blocks on the first and third records only: each keeps its own.
    p = Decode({0x02, 0x01, 0xA8, 0x10, 0x01, 0x00, 0x02, 0x28, 0x02, 0xA8, 0x10, 0x00, 0xC0, 0x00, 0x00});
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FLOAT_EQ(p[0]->transform.scale[1], 2.0f);
    EXPECT_TRUE(p[1]->transform.IsIdentity());
    EXPECT_FLOAT_EQ(p[2]->transform.scale[1], 1.5f);

    // A two-faced decoration gets its back as shape 24, turned by a half.
    p = Decode({0x02, 0x01, 0x21, 0x00, 0x00});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->backFace, 1);
    EXPECT_EQ(p[1]->shape, 24);
    EXPECT_EQ(p[1]->rotation, 3);
}

TEST(SceneryFileTest, ADamagedFileFailsNamingWhereAndAddsNothing) {
    const std::initializer_list<uint8_t> cases[] = {
        {},                                    // not even the end of the ids
        {0x02, 0x01},                          // an attribute byte missing
        {0x02, 0x01, 0xA8, 0x01, 0x00, 0x01},  // a quaternion cut short
        {0x02, 0x01, 0x28},                    // no end of the id's placements
        {0x02, 0x81},                          // a two-byte position delta cut short
    };
    for (const auto& bytes : cases) {
        ByteBuffer b = Bytes(bytes);
        SceneryPlacementList out;
        try {
            DecodeSceneryObjectFileBytes(b, false, out, "square 50,50 file 0");
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find("square 50,50 file 0"), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(out.empty());
    }
}

SharedRef<Definition> Def(int32_t id, int32_t sizeX = 1, int32_t sizeZ = 1, int16_t decorationOffset = 64) {
    SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, id);
    d->value14 = sizeX;
    d->value15 = sizeZ;
    d->value28 = decorationOffset;
    return SharedRef<Definition>(d);
}

SharedRef<SceneryObjectPlacement> Place(int32_t id, int level, int x, int z, uint8_t shape,
                                        uint8_t rotation = 0) {
    return SceneryObjectPlacement::Make(level, x, z, id, shape, rotation, SceneryObjectTransform{},
                                        shape == 2, 1, shape == 8);
}

TEST(SceneryListBuilderTest, ADecorationTakesTheOffsetOfTheWallOnItsTile) {
    SceneryObjectListBuilder b(50, 50, {});
    std::map<int32_t, SharedRef<Definition>> defs{{1, Def(1, 1, 1, 16)}, {2, Def(2)}, {3, Def(3, 1, 1, 24)}};
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        if (id == 9) return LoadStatus::kFailed;
        out = defs[id];
        return LoadStatus::kReady;
    };
    // The files read: a wall (shape 0) and a decoration (shape 5) on one
    // tile, a decoration with no wall beside it, and a tile whose first wall
    // never gets a definition: its decoration takes nothing from the second.
    b.sourceLists = {{Place(1, 0, 4, 4, 0), Place(2, 0, 4, 4, 5), Place(2, 0, 5, 4, 5), Place(9, 0, 6, 4, 0),
                      Place(3, 0, 6, 4, 9), Place(2, 0, 6, 4, 5)}};
    b.sourceRequested = {1};
    SceneryPlacementList out;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 5u) << "the wall without a definition is left out";
    EXPECT_EQ(out[1]->decorationOffset, 16);
    EXPECT_EQ(out[2]->decorationOffset, 0);
    EXPECT_EQ(out[3]->id, 3);
    EXPECT_EQ(out[4]->decorationOffset, 0);
    EXPECT_TRUE(b.Done());
}

using test::kPoolsPassedThrough;

// Records of the pool in use, those waiting in this thread's stock aside.
int32_t LivePlacements() {
    return SceneryObjectPlacementPool::Instance().Count() - SlotStock<SceneryObjectPlacementPool>::Stocked();
}

TEST(SceneryListBuilderTest, ReadingItsFilesTakesEachIdsDefinitionOnceAndItsWallsAcrossBothFiles) {
    SceneryObjectListBuilder b(50, 50, {});
    std::map<int32_t, SharedRef<Definition>> defs{{2, Def(2)}, {3, Def(3, 1, 1, 20)}};
    std::map<int32_t, int> asked;
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        ++asked[id];
        out = defs[id];
        return LoadStatus::kReady;
    };
    b.sourceLists.resize(1);
    b.sourceRequested = {1};
    // File 0: a wall of id 3 on tile (0, 0).
    ByteBuffer file0 = Bytes({0x04, 0x01, 0x00, 0x00, 0x00});
    b.ReadFile(b.sourceLists[0], file0, false, "file 0");
    // A damaged file with a decoration on the same tile adds nothing.
    ByteBuffer damaged = Bytes({0x02, 0x01, 0x14, 0x01});
    EXPECT_THROW(b.ReadFile(b.sourceLists[0], damaged, true, "file 1"), KelException);
    ASSERT_EQ(b.sourceLists[0].size(), 1u);
    // File 1: three decorations of id 2 on tiles (0, 0), (0, 1) and (0, 1).
    ByteBuffer file1 = Bytes({0x03, 0x01, 0x14, 0x02, 0x14, 0x01, 0x14, 0x00, 0x00});
    b.ReadFile(b.sourceLists[0], file1, true, "file 1");
    EXPECT_EQ(b.sourceLists[0][1]->definition, defs[2]) << "the definition comes with the read";

    SceneryPlacementList out;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1]->onWaterSurface, 0);
    EXPECT_EQ(out[1]->decorationOffset, 20) << "file 1's decoration takes file 0's wall";
    EXPECT_EQ(out[2]->decorationOffset, 0) << "no wall on its tile";
    EXPECT_EQ(out[3]->decorationOffset, 0);
    EXPECT_EQ(asked, (std::map<int32_t, int>{{2, 1}, {3, 1}})) << "once an id, not once a record";
    EXPECT_EQ(defs[2].UseCount(), 4);

    // The next square on this thread has its decoration on that tile and its
    // wall on (1, 0): the first square's wall is not taken.
    SceneryObjectListBuilder next(51, 50, {});
    next.lookup = b.lookup;
    next.sourceLists.resize(1);
    next.sourceRequested = {1};
    ByteBuffer apart = Bytes({0x03, 0x01, 0x14, 0x00, 0x01, 0x41, 0x00, 0x00, 0x00});
    next.ReadFile(next.sourceLists[0], apart, false, "file 0");
    out.clear();
    ASSERT_TRUE(next.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->decorationOffset, 0);
}

TEST(SceneryListBuilderTest, ARecordReadBeforeItsDefinitionArrivesGetsItWhenBuilt) {
    SceneryObjectListBuilder b(50, 50, {});
    bool ready = false;
    SharedRef<Definition> wall = Def(3, 1, 1, 12);
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        if (!ready) return LoadStatus::kNotYet;
        out = id == 3 ? wall : Def(id);
        return LoadStatus::kReady;
    };
    b.sourceLists.resize(1);
    b.sourceRequested = {1};
    // A wall of id 3 and a decoration of id 4 on tile (0, 0).
    ByteBuffer file = Bytes({0x04, 0x01, 0x00, 0x00, 0x01, 0x01, 0x14, 0x00, 0x00});
    b.ReadFile(b.sourceLists[0], file, false, "file 0");
    SceneryPlacementList out;
    EXPECT_FALSE(b.Build(out, nullptr, nullptr, nullptr));
    ready = true;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->definition, wall);
    EXPECT_EQ(out[1]->decorationOffset, 12);
}

TEST(SceneryPlacementListTest, DroppingAListEndsItsRecordsAndTheirDefinitionHandlesOnce) {
    const int32_t liveBefore = LivePlacements();
    std::map<int32_t, SharedRef<Definition>> defs{{1, Def(1)}, {3, Def(3, 1, 1, 24)}};
    SceneryObjectListBuilder b(50, 50, {});
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        out = defs[id];
        return LoadStatus::kReady;
    };
    // Id 1 three times on tiles (0, 0), (0, 1), (0, 2); id 3 as a wall and
    // its decoration on tile (0, 0).
    b.sourceLists.resize(1);
    b.sourceRequested = {1};
    ByteBuffer file =
        Bytes({0x02, 0x01, 0x28, 0x02, 0x28, 0x02, 0x28, 0x00, 0x02, 0x01, 0x00, 0x01, 0x14, 0x00, 0x00});
    DecodeSceneryObjectFileBytes(file, false, b.sourceLists[0], "test file");
    SceneryPlacementList out;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(defs[1].UseCount(), 4) << "the table's handle and one per record";
    EXPECT_EQ(defs[3].UseCount(), 3);
    EXPECT_EQ(out[2]->definition, defs[1]);
    EXPECT_EQ(out[4]->decorationOffset, 24);
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(LivePlacements(), liveBefore + 5);
    }

    // A record held elsewhere outlives its list whole.
    SharedRef<SceneryObjectPlacement> kept = out[1];
    out.clear();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(defs[1].UseCount(), 2);
    EXPECT_EQ(defs[3].UseCount(), 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, 1);
    EXPECT_EQ(kept->z, 1);
    EXPECT_EQ(kept->definition, defs[1]);
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(LivePlacements(), liveBefore + 1);
    }

    // A list assigned over lets go of what it held.
    SceneryPlacementList a{kept, kept};
    SceneryPlacementList other{
        SceneryObjectPlacement::Make(0, 1, 1, 3, 10, 0, SceneryObjectTransform{}, 0, 1, 0)};
    other[0]->definition = defs[3];
    a = std::move(other);
    EXPECT_EQ(kept.UseCount(), 1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->id, 3);
    kept.Reset();
    a.clear();
    EXPECT_EQ(defs[1].UseCount(), 1);
    EXPECT_EQ(defs[3].UseCount(), 1);
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(LivePlacements(), liveBefore);
    }
}

// A file read into the records in one walk: a damage past whole ids takes
// back every record it made, their definition handles with them, and leaves
// the list and its gathered tiles as the earlier file left them.
TEST(SceneryListBuilderTest, AFileDamagedPastWholeIdsTakesBackItsRecordsAndTheirDefinitions) {
    const int32_t liveBefore = LivePlacements();
    std::map<int32_t, SharedRef<Definition>> defs{{1, Def(1, 1, 1, 8)}, {2, Def(2)}, {3, Def(3)}};
    SceneryObjectListBuilder b(50, 50, {});
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        out = defs[id];
        return LoadStatus::kReady;
    };
    b.sourceLists.resize(1);
    b.sourceRequested = {1};
    // File 0: an object of id 3 on tile (0, 5).
    ByteBuffer file0 = Bytes({0x04, 0x06, 0x28, 0x00, 0x00});
    b.ReadFile(b.sourceLists[0], file0, false, "file 0");
    // Id 1 whole (a corner on (0, 0) and a wall on (0, 1)), then id 2's
    // decoration on (0, 0) and a placement cut off before its attribute byte.
    ByteBuffer damaged = Bytes({0x02, 0x01, 0x08, 0x02, 0x00, 0x00, 0x01, 0x01, 0x14, 0x01});
    try {
        b.ReadFile(b.sourceLists[0], damaged, true, "file 1");
        ADD_FAILURE() << "no error for the damaged file";
    } catch (const KelException& e) {
        const std::string message = e.Message();
        EXPECT_NE(message.find("file 1: damaged at byte 10 of 10 (object 2)"), std::string::npos) << message;
    }
    ASSERT_EQ(b.sourceLists[0].size(), 1u);
    EXPECT_EQ(b.sourceLists[0][0]->id, 3);
    for (int32_t id : {1, 2}) EXPECT_EQ(defs[id].UseCount(), 1) << "id " << id << ": only the table's handle";
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(LivePlacements(), liveBefore + 1) << "the damaged file's records went back";
    }

    // The same id 1 as a whole file: the corner, its second half and the wall
    // share one definition, counted once for each.
    ByteBuffer whole = Bytes({0x02, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00});
    b.ReadFile(b.sourceLists[0], whole, true, "file 1");
    ASSERT_EQ(b.sourceLists[0].size(), 4u);
    EXPECT_EQ(b.sourceLists[0][2]->shape, 23);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(b.sourceLists[0][i]->definition, defs[1]) << i;
    EXPECT_EQ(defs[1].UseCount(), 4);
    SceneryPlacementList out;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 4u);
    for (const auto& p : out)
        EXPECT_EQ(p->decorationOffset, 0) << "no decoration was kept from the damaged file";
    out.clear();
    EXPECT_EQ(defs[1].UseCount(), 1);
    EXPECT_EQ(defs[3].UseCount(), 1);
    if (!kPoolsPassedThrough) {
        EXPECT_EQ(LivePlacements(), liveBefore);
    }
}

TEST(SceneryListBuilderTest, ADefinitionThatNeverArrivesLeavesItsObjectOutOnce) {
    SceneryObjectListBuilder b(50, 50, {});
    int asked = 0;
    bool registryAnswered = false;
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        ++asked;
        if (id == 9) return registryAnswered ? LoadStatus::kFailed : LoadStatus::kNotYet;
        out = Def(id);
        return LoadStatus::kReady;
    };
    b.sourceLists = {
        {Place(1, 0, 1, 1, 10), Place(9, 0, 2, 2, 10), Place(9, 0, 3, 3, 10), Place(1, 0, 4, 4, 10)}};
    b.sourceRequested = {1};
    b.loaded = 1;
    SceneryPlacementList out;
    EXPECT_FALSE(b.Build(out, nullptr, nullptr, nullptr)) << "waits while the registry may still answer";
    registryAnswered = true;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr)) << "the square completes without the object";
    ASSERT_EQ(out.size(), 2u);
    for (const auto& p : out) EXPECT_EQ(p->id, 1);
    EXPECT_EQ(b.missingIds, std::unordered_set<int32_t>{9}) << "one id, logged once";
}

TEST(SceneryListBuilderTest, ARecordOnABridgeTileGoesDownOneLevel) {
    // The default world's bridge crosses the lake at tile (10, 32) of square 50,50.
    test::GroundWorld world;
    world.LoadAll();
    ASSERT_TRUE(world.Grid().IsBridgeTile(50 * 64 + 10, 50 * 64 + 32));
    SceneryObjectListBuilder b(50, 50, {});
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        out = Def(id);
        return LoadStatus::kReady;
    };
    b.sourceLists = {{Place(1, 1, 10, 32, 10), Place(2, 0, 10, 32, 10), Place(3, 1, 10, 34, 10)}};
    b.sourceRequested = {1};
    b.loaded = 1;
    SceneryPlacementList out;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, &world.Grid()));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->level, 0) << "level 1 on the bridge";
    EXPECT_EQ(out[1]->level, -1) << "level 0 on the bridge";
    EXPECT_EQ(out[2]->level, 1) << "off the bridge";
}

TEST(SceneryListBuilderTest, AZoneTurnedOnceMovesAnObjectByItsFootprint) {
    // Square 50,50's zone (0, 0) of level 0 copies zone (1, 2) of square 60,60, turned once.
    SharedRef<SquareZoneMap> map = MakeShared<SquareZoneMap>();
    SquareZoneMap::Level& level = map->AppendLevel();
    for (int r = 0; r < kZoneMapSide; ++r) {
        SquareZoneMap::Row& row = level.EmplaceBack();
        for (int c = 0; c < kZoneMapSide; ++c) row.EmplaceBack();
    }
    ZoneMapEntry& e = level[1][1];
    e.level = 0;
    e.zoneX = 60 * 8 + 1;
    e.zoneZ = 60 * 8 + 2;
    e.rotation = 1;
    e.sourceIndex = 0;
    map->sourceSquares = {{60, 60}};
    SceneryObjectListBuilder b(50, 50, map);
    b.lookup = [&](int32_t id, SharedRef<Definition>& out) {
        out = Def(id, 2, 1);
        return LoadStatus::kReady;
    };
    // A 2 x 1 object at the source zone's first tile, one in another zone,
    // and one of shape 0 that the turn moves out of the zone.
    b.sourceLists = {{Place(1, 0, 8, 16, 10), Place(2, 0, 0, 0, 10), Place(3, 0, 15, 16, 0)}};
    b.sourceRequested = {1};
    b.loaded = 1;
    SceneryPlacementList out;
    ASSERT_TRUE(b.Build(out, nullptr, nullptr, nullptr));
    ASSERT_EQ(out.size(), 1u) << "the other zone's object stays out, the turned-out wall is dropped";
    EXPECT_EQ(out[0]->id, 1);
    EXPECT_EQ(out[0]->x, 0);
    EXPECT_EQ(out[0]->z, 6);
    EXPECT_EQ(out[0]->rotation, 1);
}

TEST(SceneryShapeTest, WallDecorationsStandOffTheirWall) {
    const float unit[3] = {1.0f, 1.0f, 1.0f};
    struct Case {
        uint8_t shape, rotation;
        int32_t offset;
        uint8_t half;
        float angle;
        int32_t dx, dz;
    };
    const Case cases[] = {
        {5, 1, 0, 0, 1.5707964f, 0, -65},    {5, 0, 16, 0, 0.0f, 17, 0},
        {6, 0, 0, 0, 0.7853982f, 213, -213}, {11, 2, 0, 0, 3.1415927f + 0.7853982f, 0, 0},
        {10, 3, 0, 0, 3 * 1.5707964f, 0, 0}, {4, 0, 0, 0, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        float angle = -1.0f;
        int32_t dx = -1, dz = -1;
        SceneryObjectShapePlacementOffset(angle, dx, dz, c.shape, c.rotation, c.offset, c.half, unit);
        EXPECT_NEAR(angle, c.angle, 1e-5) << int(c.shape);
        EXPECT_EQ(dx, c.dx) << int(c.shape);
        EXPECT_EQ(dz, c.dz) << int(c.shape);
    }
}

TEST(SceneryShapeTest, LayersAndSplitShapesDecideWhatAReferenceNames) {
    struct Case {
        uint8_t reference, entry;
        bool matches;
    };
    const Case cases[] = {{0, 3, true},    {22, 3, false}, {0, 23, false}, {23, 23, true},
                          {23, 24, false}, {24, 8, false}, {10, 21, true}, {22, 30, true}};
    SceneryObjectPlacement p;
    p.definition = Def(1);
    for (const Case& c : cases) {
        p.shape = c.entry;
        SceneryObjectEntity entity(nullptr, {}, p, 0, 0, 0, 0);
        SceneryObjectChange r;
        r.level = 0;
        r.shape = c.reference;
        EXPECT_EQ(SceneryObjectReference::Matches(r, entity, false), c.matches)
            << int(c.reference) << " against " << int(c.entry);
    }
}

// A chunk of tiles 0..15 of square 50,50 with placements of definitions
// that have no model: each settles without one.
class SceneryChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        for (int32_t id : {1, 2, 3}) defs[id] = Def(id);
        SceneryPlacementList all;
        for (auto& p : {Place(1, 0, 2, 2, 10), Place(2, 0, 3, 3, 0, 1), Place(1, 0, 20, 3, 10),
                        Place(3, 0, 9, 9, 22)}) {
            p->definition = defs[p->id];
            all.push_back(p);
        }
        chunkNode = SceneNode::Create(*SceneNode::nodePool, 8);
        chunk = std::make_unique<SceneryChunk>(nullptr, chunkNode, SharedRef<WorldScene>(), 50, 50, 0, 0, 15,
                                               15, all);
        chunk->ownsNode = true;
        chunk->lookup = [&](int32_t id, SharedRef<Definition>& out) {
            if (!defs.count(id)) return LoadStatus::kFailed;
            out = defs[id];
            return LoadStatus::kReady;
        };
        chunk->targetBand = 0;
        ASSERT_TRUE(chunk->Update(nullptr, &grid));
    }
    SceneryObjectChange At(int x, int z, uint8_t shape, int32_t id = -1, uint8_t rotation = 0) {
        SceneryObjectChange c;
        c.kind = id < 0 ? 4 : 2;
        c.level = 0;
        c.id = id;
        c.x = 50 * 64 + x;
        c.z = 50 * 64 + z;
        c.shape = shape;
        c.rotation = rotation;
        return c;
    }
    int Shown() const {
        int n = 0;
        for (const auto& e : chunk->sceneryObjects) n += !e->hidden;
        return n + static_cast<int>(chunk->addedSceneryObjects.size());
    }
    std::map<int32_t, SharedRef<Definition>> defs;
    MapSquareGrid grid;
    SceneNode* chunkNode = nullptr;
    std::unique_ptr<SceneryChunk> chunk;
};

TEST_F(SceneryChunkTest, OnlyThePlacementsOfItsBlockBecomeItsObjects) {
    ASSERT_EQ(chunk->sceneryObjects.size(), 3u);
    for (const auto& e : chunk->sceneryObjects) {
        EXPECT_TRUE(e->settled) << "a definition without models settles without one";
        EXPECT_EQ(e->node->parent, chunkNode);
        EXPECT_EQ(e->standHeight, 0) << "ground outside every loaded square counts as 0";
    }
    EXPECT_FLOAT_EQ(chunk->GetLoadProgress(), 1.0f);
}

TEST_F(SceneryChunkTest, AChangeHidesByReferenceTurnsAndAddsAndAZoneClearUndoesIt) {
    EXPECT_FALSE(chunk->HideSceneryObject(At(2, 2, 0))) << "another layer is not the object";
    EXPECT_TRUE(chunk->HideSceneryObject(At(2, 2, 11)));
    EXPECT_EQ(Shown(), 2);
    // The wall on (3, 3) turned: a turned one added; the old one stands
    // until the new one is placed, and goes then.
    ASSERT_TRUE(chunk->ApplyChange(At(3, 3, 0, 2, 3)));
    ASSERT_EQ(chunk->addedSceneryObjects.size(), 1u);
    EXPECT_EQ(chunk->addedSceneryObjects[0]->rotation, 3);
    EXPECT_FALSE(chunk->sceneryObjects[1]->hidden) << "gone before the turned wall stands";
    EXPECT_FALSE(chunk->addedSceneryObjects[0]->IsReadyToDraw());
    ASSERT_TRUE(chunk->Update(nullptr, &grid));
    EXPECT_TRUE(chunk->sceneryObjects[1]->hidden);
    EXPECT_FALSE(chunk->addedSceneryObjects[0]->pendingChange) << "it has taken its place";
    // A fence added where nothing stood, and one of an id with no definition.
    ASSERT_NE(chunk->AddSceneryObject(At(5, 5, 0, 1)), nullptr);
    EXPECT_EQ(chunk->AddSceneryObject(At(6, 6, 0, 77)), nullptr);
    EXPECT_TRUE(chunk->ApplyChange(At(6, 6, 0, 77))) << "a change that can never apply is done with";
    EXPECT_EQ(Shown(), 3);
    ASSERT_TRUE(chunk->Update(nullptr, &grid));
    // Zone (0, 0) of the square holds all of it but the ground decoration on
    // (9, 9); a clear of the zone on another level leaves it all standing.
    chunk->ClearZone(1, 50 * 64, 50 * 64);
    EXPECT_EQ(chunk->addedSceneryObjects.size(), 2u);
    EXPECT_TRUE(chunk->sceneryObjects[0]->hidden);
    chunk->ClearZone(0, 50 * 64, 50 * 64);
    EXPECT_TRUE(chunk->addedSceneryObjects.empty());
    for (const auto& e : chunk->sceneryObjects) EXPECT_FALSE(e->hidden);
    EXPECT_EQ(Shown(), 3);
}

// Changes at one place, one after the other: a second before the first
// stands overtakes it; the map's own object named again comes back at once
// and what the server put over it goes.
TEST_F(SceneryChunkTest, ALaterChangeOvertakesAnEarlierAndTheMapsOwnObjectComesBack) {
    ASSERT_TRUE(chunk->ApplyChange(At(3, 3, 0, 2, 3)));
    ASSERT_TRUE(chunk->ApplyChange(At(3, 3, 0, 3, 2)));
    ASSERT_EQ(chunk->addedSceneryObjects.size(), 1u) << "the first, still waiting, is dropped";
    EXPECT_EQ(chunk->addedSceneryObjects[0]->sceneryObjectId, 3);
    EXPECT_FALSE(chunk->sceneryObjects[1]->hidden);
    ASSERT_TRUE(chunk->Update(nullptr, &grid));
    EXPECT_TRUE(chunk->sceneryObjects[1]->hidden);
    // The wall as the map has it: id 2, a quarter turn.
    ASSERT_TRUE(chunk->ApplyChange(At(3, 3, 0, 2, 1)));
    EXPECT_FALSE(chunk->sceneryObjects[1]->hidden) << "shown again at once";
    EXPECT_TRUE(chunk->addedSceneryObjects.empty());
    // Named with another turn it is a new object, not the map's.
    chunk->HideSceneryObject(At(3, 3, 0));
    ASSERT_TRUE(chunk->ApplyChange(At(3, 3, 0, 2, 0)));
    EXPECT_TRUE(chunk->sceneryObjects[1]->hidden);
    EXPECT_EQ(chunk->addedSceneryObjects.size(), 1u);
}

// A server's wall decoration in place of the map's keeps the offset the
// wall gave the old one; any other shape takes the default.
TEST_F(SceneryChunkTest, AReplacedWallDecorationKeepsItsWallsOffset) {
    SceneryObjectEntity& old = *chunk->sceneryObjects[1];
    old.shape = 4;
    old.decorationOffset = 16;
    ASSERT_TRUE(chunk->ApplyChange(At(3, 3, 4, 3)));
    ASSERT_EQ(chunk->addedSceneryObjects.size(), 1u);
    EXPECT_EQ(chunk->addedSceneryObjects[0]->GetDecorationOffset(), 16);
    chunk->sceneryObjects[0]->decorationOffset = 24;
    ASSERT_TRUE(chunk->ApplyChange(At(2, 2, 10, 3)));
    ASSERT_EQ(chunk->addedSceneryObjects.size(), 2u);
    EXPECT_EQ(chunk->addedSceneryObjects[1]->GetDecorationOffset(), -1);
}

TEST_F(SceneryChunkTest, ARebuiltBoxShowsItsHiddenObjectsAgainEdgesIncluded) {
    for (const auto& e : chunk->sceneryObjects) e->Hide();
    chunk->sceneryObjects[2]->level = 1;
    // The first object stands at (2 * 512 + 256, 2 * 512 + 256) in the chunk's frame.
    const float* p = chunk->sceneryObjects[0]->node->GetWorldPosition();
    SceneryBoxCorner lower{0, p[0], 0.0f, p[2]}, upper{0, p[0] + 4000.0f, 0.0f, p[2] + 4000.0f};
    SceneryObjectEntityList::RestoreInBox(chunk->sceneryObjects, upper, lower);
    EXPECT_FALSE(chunk->sceneryObjects[0]->hidden) << "on the box's edge";
    EXPECT_FALSE(chunk->sceneryObjects[1]->hidden);
    EXPECT_TRUE(chunk->sceneryObjects[2]->hidden) << "inside the box but on another level";
    SceneryObjectEntityList::RestoreInBox({}, upper, lower);
}

// A placed object's model takes the point lights of its own level and of
// the tiles it covers: a 2 x 3 object turned once covers 3 x 2 tiles from
// its corner tile on.
TEST_F(SceneryChunkTest, AModelIsLitByTheLevelAndTilesItsObjectCovers) {
    defs[4] = Def(4, 2, 3);
    struct Case {
        int x, z;
        uint8_t rotation;
        int32_t level;
        float footprint[4];  // min x, min z, max x, max z
    };
    const Case cases[] = {{5, 5, 1, 0, {2560.0f, 2560.0f, 4095.0f, 3583.0f}},
                          {10, 2, 0, 2, {5120.0f, 1024.0f, 6143.0f, 2559.0f}}};
    for (const Case& c : cases) {
        SceneryObjectEntity* object = chunk->AddSceneryObject(At(c.x, c.z, 10, 4, c.rotation));
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(chunk->Update(nullptr, &grid));
        object->level = c.level;
        Model model;
        object->SetModelFootprint(model, &grid);
        EXPECT_EQ(model.lightLimit, c.level);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(model.tileFootprint[i], c.footprint[i])
                << "tile " << c.x << ", " << c.z << " side " << i;
    }
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(SceneryModelTest, APlacementShapeTakesItsSlotsModelsAndTheTurnMovesTheOffset) {
    for (auto [shape, slot] : std::initializer_list<std::pair<int, int>>{
             {11, 10}, {4, 4}, {6, 4}, {8, 4}, {24, 4}, {23, 2}, {10, 10}, {0, 0}, {22, 22}})
        EXPECT_EQ(SceneryDefinition::ModelSlotOfShape(static_cast<uint8_t>(shape)), slot) << shape;
    SceneryDefinition d(nullptr, 1);
    d.offset[0] = 1, d.offset[1] = 2, d.offset[2] = 3;
    d.scale[0] = 0.5f, d.scale[1] = 1.0f, d.scale[2] = 2.0f;
    struct Case {
        uint8_t rotation;
        float t[3], s[3];
    };
    const Case cases[] = {{1, {-3, 2, 1}, {2, 1, 0.5f}},
                          {2, {-1, 2, -3}, {0.5f, 1, 2}},
                          {3, {3, 2, -1}, {2, 1, 0.5f}},
                          {4, {1, 2, 3}, {0.5f, 1, 2}},
                          {255, {1, 2, 3}, {0.5f, 1, 2}}};
    for (const Case& c : cases) {
        float t[3], s[3];
        d.RotatedOffsetAndScale(c.rotation, t, s);
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(t[a], c.t[a]) << int(c.rotation);
            EXPECT_FLOAT_EQ(s[a], c.s[a]) << int(c.rotation);
        }
    }
    AssetHandle<Model> handle;
    EXPECT_EQ(d.GetModel(nullptr, handle, 10, 0, 0, nullptr), LoadStatus::kFailed) << "no shape entries";
    d.shapes = {10, 4};
    d.modelLists = {{-1}, {7}};
    EXPECT_EQ(d.GetModel(nullptr, handle, 22, 0, 0, nullptr), LoadStatus::kNotYet)
        << "models cannot be built yet";
}

}  // namespace
}  // namespace kel
