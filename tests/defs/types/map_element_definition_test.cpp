// Map element records from hand-typed bytes: defaults, every opcode, cut
// records, the polygon and its triangles, visibility and variants.
#include "defs/types/map_element_definition.h"

#include "record_fixture.h"

namespace kel {
namespace {

using types_test::Bytes;
using types_test::DecodeAlone;
using types_test::FakeVariables;
using types_test::RecordFixture;

// The record is a lone end byte, so every value checked here comes from the definition itself and
// not from an opcode. These defaults also tell later tests which fields an opcode really changed.
TEST(MapElementDefinition, AnEmptyRecordHasItsDefaults) {
    auto m = DecodeAlone<MapElementDefinition>({0});
    EXPECT_EQ(m->spriteId, -1);
    EXPECT_EQ(m->secondSpriteId, -1);
    EXPECT_EQ(m->colourB, 0xFFFFFFFFu);
    EXPECT_EQ(m->flag7a, 1);
    EXPECT_EQ(m->flag7b, 0);
    EXPECT_EQ(m->flag8, 1);
    EXPECT_EQ(m->flag16, 1);
    EXPECT_EQ(m->condition1.varp, -1);
    EXPECT_EQ(m->condition1.varpbit, -1);
    EXPECT_EQ(m->condition2.min, -1);
    EXPECT_TRUE(m->variants.empty());
    EXPECT_TRUE(m->options.empty());
    EXPECT_FALSE(m->polygon);
    EXPECT_EQ(m->value19, -1);
    EXPECT_EQ(m->value28, -1);
    EXPECT_EQ(m->value29, 1);
    EXPECT_EQ(m->value30, 1);
    // Starts false, so the true below has to be written by the call. Neither condition names a
    // variable, which is why a null variable source still gives a ready answer here.
    bool visible = false;
    EXPECT_EQ(m->IsVisible(visible, nullptr), LoadStatus::kReady);
    EXPECT_TRUE(visible);
}

// Both the field test and the cut test read this record, one opcode after another with big-endian
// operands. Order matters in one place: opcode 27 comes after opcode 9 and rewrites the variables
// of condition 1. Opcodes 10 and 14 set the first and last of the five options.
const Bytes kEveryOpcode = {
    1, 0x00, 0x05, 2, 0x80, 0x01, 0x00, 0x00,
    3, 'I', 'n', 'n', 0,
    4, 0x11, 0x22, 0x33, 5, 0x44, 0x55, 0x66,
    6, 7, 7, 0x02, 8, 1,
    9, 0xFF, 0xFF, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05,
    10, 'a', 0, 14, 'e', 0,
    15, 4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
        0x80, 0x11, 0x22, 0x33, 1, 0x01, 0x02, 0x03, 0x04, 1, 2, 3, 0xFF,
    16, 17, 'b', 0, 18, 0x00, 0x08, 19, 0x00, 0x09,
    20, 0x00, 0x04, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04,
    21, 0xAA, 0x01, 0x02, 0x03, 22, 0xBB, 0x04, 0x05, 0x06,
    23, 1, 2, 3,
    24, 0xFF, 0xFF, 0x00, 0x02,
    25, 0x00, 0x0A,
    27, 0xFF, 0xFF, 0x00, 0x06, 0x00, 0x14, 2, 0x00, 0x0A, 0xFF, 0xFF, 0x00, 0x14,
    28, 3, 29, 4, 30, 5,
    249, 1, 0, 0, 0, 3, 0, 0, 0, 1,
    0};

TEST(MapElementDefinition, EveryOpcodeStoresItsField) {
    LoadStatus status;
    auto m = DecodeAlone<MapElementDefinition>(kEveryOpcode, &status);
    ASSERT_EQ(status, LoadStatus::kReady) << Definition::DecodeError();
    EXPECT_EQ(m->spriteId, 5);
    // The set top bit of 0x80 marks the four-byte form of the id; without that bit the bytes read
    // 0x00010000, which is 65536. Opcode 1 above uses the two-byte form.
    EXPECT_EQ(m->secondSpriteId, 65536);
    EXPECT_EQ(m->name, "Inn");
    // Three colour bytes take the upper places and 0xFF fills the lowest, so 11 22 33 becomes
    // 0x112233FF.
    EXPECT_EQ(m->colourA, 0x112233FFu);
    EXPECT_EQ(m->colourB, 0x445566FFu);
    EXPECT_EQ(m->value6, 7);
    EXPECT_EQ(m->flag7a, 0);
    EXPECT_EQ(m->flag7b, 1);
    EXPECT_EQ(m->flag8, 1);
    EXPECT_EQ(m->condition1.min, 1);
    EXPECT_EQ(m->condition1.max, 5);
    EXPECT_EQ(m->condition1.varpbit, -1) << "opcode 27 rewrites the variables";
    EXPECT_EQ(m->condition1.varp, 6);
    ASSERT_EQ(m->options.size(), 5u);
    EXPECT_EQ(m->options[0], "a");
    EXPECT_EQ(m->options[4], "e");
    ASSERT_TRUE(m->polygon);
    const MapPolygon& p = *m->polygon;
    ASSERT_EQ(p.points.size(), 4u);
    // Points are stored in tiles in the record and in world units here, 512 to a tile: the third
    // point (2, 2) becomes (1024, 1024), while maxY below stays in tiles.
    EXPECT_EQ(p.points[2].x, 1024);
    EXPECT_EQ(p.points[2].y, 1024);
    // Four-byte colours arrive with the lowest byte first: 80 11 22 33 is turned into 0x11223380.
    // Opcodes 21 and 22 follow the same rule.
    EXPECT_EQ(p.fillColour, 0x11223380u);
    EXPECT_EQ(p.colours, (std::vector<uint32_t>{0x02030401u}));
    // The values are signed bytes, one for each point, so 0xFF reads as -1.
    EXPECT_EQ(p.pointValues, (std::vector<int32_t>{1, 2, 3, -1}));
    // Three entries make a triangle and four points give two triangles, hence six.
    EXPECT_EQ(p.triangles.size(), 6u);
    EXPECT_EQ(p.minX, 0);
    EXPECT_EQ(p.maxY, 2);
    EXPECT_EQ((std::vector<int32_t>{p.bytes23[0], p.bytes23[1], p.bytes23[2]}), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(m->flag16, 0);
    EXPECT_EQ(m->textB, "b");
    EXPECT_EQ(m->id18, 8);
    EXPECT_EQ(m->value19, 9);
    EXPECT_EQ(m->condition2.varpbit, 4);
    EXPECT_EQ(m->condition2.varp, -1);
    EXPECT_EQ(m->condition2.max, 4);
    EXPECT_EQ(m->colourD, 0x010203AAu);
    EXPECT_EQ(m->colourC, 0x040506BBu);
    EXPECT_EQ(m->position[0], -512);
    EXPECT_EQ(m->position[1], 1024);
    EXPECT_EQ(m->id25, 10);
    // The count byte 2 announces three entries, 10, -1 and 20. The default, read before them, is
    // put at the end of the list, which makes four.
    EXPECT_EQ(m->variants, (std::vector<int32_t>{10, -1, 20, 20}));
    EXPECT_EQ(m->value28, 3);
    EXPECT_EQ(m->value29, 4);
    EXPECT_EQ(m->value30, 5);
    ASSERT_TRUE(m->Params());
    EXPECT_EQ(m->Params()->Find(3)->AsInt(), 1);
}

// Shares the record above, so an opcode added there is put through the cut check too, with no
// second list to keep in step.
TEST(MapElementDefinition, ACutRecordFailsAtEveryOperand) {
    types_test::ExpectEveryCutFails<MapElementDefinition>(kEveryOpcode);
}

TEST(MapElementDefinition, PolygonsTriangulate) {
    // A closed square keeps four points and gives two triangles.
    auto square = DecodeAlone<MapElementDefinition>({15, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(square->polygon);
    EXPECT_EQ(square->polygon->points.size(), 4u);
    EXPECT_EQ(square->polygon->triangles.size(), 6u);
    // Three points on one line enclose no area, so there is no triangle to give.
    std::vector<MapPolygon::Point> line = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_TRUE(TriangulateMapPolygon(line).empty());
    std::vector<MapPolygon::Point> pentagon = {{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 3}};
    EXPECT_EQ(TriangulateMapPolygon(pentagon).size(), 9u);
    // A point count past the bytes fails before the points are sized.
    LoadStatus status;
    // 200 points need 800 bytes and only five follow.
    DecodeAlone<MapElementDefinition>({15, 200, 0, 0, 0, 0, 0}, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
}

// A condition holds when its variable lies in the range, both ends included, and both conditions
// must hold. In the cases 5 is above the first range, 1 is below it, and the last case breaks only
// the second condition.
TEST(MapElementDefinition, VisibilityFollowsBothConditions) {
    // Condition 1 on varp 1 in [2, 4]; condition 2 on varp 2 in [0, 0].
    const Bytes both = {9, 0xFF, 0xFF, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4, 20, 0xFF, 0xFF, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto m = DecodeAlone<MapElementDefinition>(both);
    bool visible = true;
    // Unlike the empty record, this one names variables, so a null source is a failure, and the
    // result is set to false and not left at its old value.
    EXPECT_EQ(m->IsVisible(visible, nullptr), LoadStatus::kFailed);
    EXPECT_FALSE(visible);
    FakeVariables vars;
    struct Case {
        int32_t one, two;
        bool visible;
    };
    for (const Case& c : {Case{3, 0, true}, Case{5, 0, false}, Case{1, 0, false}, Case{3, 1, false}}) {
        vars.varps[1] = c.one;
        vars.varps[2] = c.two;
        EXPECT_EQ(m->IsVisible(visible, &vars), LoadStatus::kReady);
        EXPECT_EQ(visible, c.visible) << c.one << ", " << c.two;
    }
    // Without condition 1 variables condition 2 is not asked.
    auto second = DecodeAlone<MapElementDefinition>({20, 0xFF, 0xFF, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // 7 lies outside [0, 0], so condition 2 would hide the element if it were asked.
    vars.varps[2] = 7;
    EXPECT_EQ(second->IsVisible(visible, &vars), LoadStatus::kReady);
    EXPECT_TRUE(visible);
}

TEST(MapElementDefinition, VariantsDecideVisibilityAndTheRecordDrawn) {
    // Variants [10, -1, 20] with default 20 on varp 0.
    RecordFixture f(36, {{1, {27, 0xFF, 0xFF, 0, 0, 0, 20, 2, 0, 10, 0xFF, 0xFF, 0, 20, 0}}, {10, {0}}, {20, {0}}});
    MapElementDefinition* m = f.Get<MapElementDefinition>(1);
    ASSERT_NE(m, nullptr);
    FakeVariables vars;
    bool visible = false;
    // 5 is past the three listed entries, so the default 20 at the end of the list decides. Value
    // 1 picks the -1 entry instead, which hides the element and resolves to no record.
    vars.varps[0] = 5;
    m->IsVisible(visible, &vars);
    EXPECT_TRUE(visible) << "judged by the default entry";
    vars.varps[0] = 1;
    m->IsVisible(visible, &vars);
    EXPECT_FALSE(visible);
    SharedRef<Definition> out;
    m->ResolveVariant(out, &vars);
    EXPECT_FALSE(out);
    vars.varps[0] = 0;
    m->ResolveVariant(out, &vars);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Id(), 10);
    // The reference still holds record 10 from the call before, so 20 shows that a null source
    // picks the default and replaces the old result.
    m->ResolveVariant(out, nullptr);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Id(), 20);
    EXPECT_TRUE(m->ResolveVariantChain(out, &vars));
}

TEST(MapElementDefinition, AVariantChainThatLoopsIsCut) {
    // Opcode 26 has no default id. Its count byte 0 means one entry, so with varp 0 at 0 record 1
    // leads to record 2 and record 2 leads back to record 1.
    RecordFixture f(36, {{1, {26, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0}}, {2, {26, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0}}});
    FakeVariables vars;
    vars.varps[0] = 0;
    SharedRef<Definition> out;
    EXPECT_FALSE(f.Get<MapElementDefinition>(1)->ResolveVariantChain(out, &vars));
    EXPECT_FALSE(out);
}

// The bounds are world units divided by 512. In the first case x runs over 512, 2048 and -1536,
// which are tiles 1, 4 and -3. The all-negative case makes sure that the maximum does not start
// from 0, since it must end at -4.
TEST(MapElementDefinition, FinishingWidensTheTileBoundsWithEveryPoint) {
    struct Case {
        std::vector<MapPolygon::Point> points;  // world units
        int32_t minX, minZ, maxX, maxZ;         // tiles
    };
    const std::vector<Case> cases = {
        {{{512, 1024}, {2048, -512}, {-1536, 0}}, -3, -1, 4, 2},
        // Tiles are cut toward zero: -700 is tile -1, 700 tile 1.
        {{{-700, 700}, {511, -511}}, -1, 0, 0, 1},
        {{{-2048, -2048}}, -4, -4, -4, -4},
    };
    for (const Case& c : cases) {
        MapElementDefinition m(nullptr, 1);
        // Polygon() makes the polygon that the bare definition below lacks. The points are put in
        // by hand and FinishDecode is called directly, so no record bytes are involved.
        m.Polygon().points = c.points;
        m.FinishDecode();
        const MapPolygon& p = *m.polygon;
        EXPECT_EQ((std::vector<int32_t>{p.minX, p.minY, p.maxX, p.maxY}),
                  (std::vector<int32_t>{c.minX, c.minZ, c.maxX, c.maxZ}))
            << "first point " << c.points[0].x << "," << c.points[0].y;
    }
    // Without a polygon record there are no bounds to widen.
    MapElementDefinition bare(nullptr, 2);
    bare.FinishDecode();
    EXPECT_FALSE(bare.polygon);
}

TEST(MapElementDefinition, AReusedPolygonSlotStartsFromTheDefaults) {
    // Releasing one polygon and decoding another at once lets the second take over the first one's
    // storage. The 9s must not show through, and several rounds make such reuse more likely.
    for (int round = 0; round < 3; ++round) {
        auto set = DecodeAlone<MapElementDefinition>({23, 9, 9, 9, 0});
        EXPECT_EQ(set->polygon->bytes23[0], 9);
        set.reset();
        // No points, four colour bytes and an empty colour list. With no point to widen the
        // bounds, minX keeps its starting value.
        auto fresh = DecodeAlone<MapElementDefinition>({15, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(fresh->polygon->bytes23[0], -1);
        EXPECT_EQ(fresh->polygon->minX, INT32_MAX);
    }
}

}  // namespace
}  // namespace kel
