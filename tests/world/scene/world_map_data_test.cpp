// World map areas read from hand-typed files: the fields, the bounds (a zone
// entry adds its one zone), the tile look-up and a file cut short.
#include "world/scene/world_map_data.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diag/kel_exception.h"
#include "world/scene/tile_file_bytes.h"

namespace kel {
namespace {

using test::Bytes;
using test::Join;

// "Vale", "", origin level 1 (3200, 3264), colour 0x102030, shown, value 9,
// two sections.
const Bytes kAreaFile = Join({
    {'V', 'a', 'l', 'e', 0, 0},
    {0x13, 0x20, 0x0C, 0xC0},  // 1 << 28 | 3200 << 14 | 3264
    {0x00, 0x10, 0x20, 0x30},
    {0x01, 0x09, 0x02},
    // level 0, world (3136, 3136)-(3199, 3327), map (10, 20)-(30, 40)
    {0x00, 0x0C, 0x40, 0x0C, 0x40, 0x0C, 0x7F, 0x0C, 0xFF, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28},
    // level 1, world (3200, 3136)-(3327, 3199), map (0, 0)-(5, 5)
    {0x01, 0x0C, 0x80, 0x0C, 0x40, 0x0C, 0xFF, 0x0C, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x05},
});

// One square entry (square 49, 50) and one zone entry (square 51, 52, zone
// 6, 5 in it), then the values 3 and 4.
const Bytes kListFile = Join({
    {0x00, 0x01},
    {1, 2, 0x00, 0x03, 0x00, 0x04, 5, 0x00, 49, 0x00, 50},
    {0x00, 0x01},
    {1, 2, 0x00, 0x03, 0x00, 0x04, 5, 6, 7, 0x00, 51, 0x00, 52, 6, 5},
    {3, 4},
});

// A parse failure leaves here as the exception Read throws, before any area is returned; the
// cut-short test relies on that.
WorldMapArea Read(const Bytes& area, const Bytes& list) {
    WorldMapArea out;
    ByteBuffer a = test::Buffer(area), l = test::Buffer(list);
    out.Read(a, l);
    return out;
}

TEST(WorldMapAreaTest, ReadsEveryField) {
    const WorldMapArea area = Read(kAreaFile, kListFile);
    EXPECT_STREQ(area.firstName.CStr(), "Vale");
    EXPECT_STREQ(area.secondName.CStr(), "");
    EXPECT_EQ(area.origin, (CoordGrid{1, 3200, 3264}));
    // The file's 0x00102030 moves up one byte and the low byte becomes 0xFF, giving 0x102030FF.
    EXPECT_EQ(area.colour, 0x102030FFu);
    EXPECT_EQ(area.shown, 1);
    EXPECT_EQ(area.value, 9);
    ASSERT_EQ(area.sections.size(), 2u);
    // The last two numbers of a MapRect are last minus first, not a count: 3199 - 3136 = 63 and
    // 3327 - 3136 = 191.
    EXPECT_EQ(area.sections[0].world, (MapRect{3136, 3136, 63, 191}));
    EXPECT_EQ(area.sections[0].map, (MapRect{10, 20, 20, 20}));
    EXPECT_EQ(area.sections[1].level, 1);
    ASSERT_EQ(area.squareEntries.size(), 1u);
    EXPECT_EQ(area.squareEntries[0], (std::array<int32_t, 7>{1, 2, 3, 4, 5, 49, 50}));
    ASSERT_EQ(area.zoneEntries.size(), 1u);
    EXPECT_EQ(area.zoneEntries[0], (std::array<int32_t, 11>{1, 2, 3, 4, 5, 6, 7, 51, 52, 6, 5}));
    EXPECT_EQ(area.valueA, 3);
    EXPECT_EQ(area.valueB, 4);
}

TEST(WorldMapAreaTest, BoundsCoverSectionsSquaresAndTheOneZone) {
    const WorldMapArea area = Read(kAreaFile, kListFile);
    // The union of both sections: x runs 3136..3327 thanks to the second, z runs 3136..3327 thanks
    // to the first, so both extents are 191.
    EXPECT_EQ(area.worldBounds, (MapRect{3136, 3136, 191, 191}));
    EXPECT_EQ(area.mapBounds, (MapRect{0, 0, 30, 40}));
    // Integer division drops the half: 6463 / 2 = 3231.
    EXPECT_EQ(area.worldCentreX, (2 * 3136 + 191) / 2);
    EXPECT_EQ(area.worldCentreZ, (2 * 3136 + 191) / 2);
    // Square (49, 50) is zones 392..399 x 400..407; the zone entry is the
    // single zone (51 * 8 + 6, 52 * 8 + 5) = (414, 421).
    EXPECT_EQ(area.zoneBounds, (MapRect{392, 400, 414 - 392, 421 - 400}));
    EXPECT_EQ(area.tileMinX, 392 * 8);
    EXPECT_EQ(area.tileMinZ, 400 * 8);
    // The last zone counts with all its 8 tiles, hence the + 7: 414 * 8 + 7 = 3319.
    EXPECT_EQ(area.tileMaxX, 414 * 8 + 7);
    EXPECT_EQ(area.tileMaxZ, 421 * 8 + 7);
}

TEST(WorldMapAreaTest, ZoneEntryAloneIsAPointRectangle) {
    // No square entries and one zone entry. Its last six bytes are square (10, 3) and zone (7, 1)
    // in it, which gives zone (10 * 8 + 7, 3 * 8 + 1) = (87, 25).
    const Bytes list =
        Join({{0x00, 0x00, 0x00, 0x01}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 10, 0x00, 3, 7, 1}, {1, 1}});
    const WorldMapArea area = Read(kAreaFile, list);
    EXPECT_EQ(area.zoneBounds, (MapRect{87, 25, 0, 0}));
    EXPECT_EQ(area.tileMinX, 87 * 8);
    EXPECT_EQ(area.tileMaxX, 87 * 8 + 7);
    EXPECT_EQ(area.tileMinZ, 25 * 8);
    EXPECT_EQ(area.tileMaxZ, 25 * 8 + 7);
}

TEST(WorldMapAreaTest, SectionEdgesAreInside) {
    const WorldMapArea area = Read(kAreaFile, kListFile);
    // The two corners (3200, 3327) and (3327, 3200) lie within worldBounds but in neither section,
    // so a look-up against the bounds alone would wrongly accept them. (3135, 3200) is one tile
    // short of the first section.
    const struct {
        int32_t x, z;
        bool inside;
    } cases[] = {{3136, 3136, true}, {3199, 3327, true},  {3200, 3327, false},
                 {3327, 3199, true}, {3327, 3200, false}, {3135, 3200, false}};
    for (const auto& c : cases) EXPECT_EQ(area.Contains(c.x, c.z), c.inside) << c.x << ", " << c.z;
}

TEST(WorldMapAreaTest, NoneValuesKeepTheirDefaults) {
    Bytes file = kAreaFile;
    // origin and colour 0xFFFFFFFF, shown flag 2 (not 1)
    for (size_t i = 6; i < 14; ++i) file[i] = 0xFF;
    // Byte 14 is the shown flag: 6 bytes of names, 4 of origin and 4 of colour come before it.
    file[14] = 2;
    const WorldMapArea area = Read(file, kListFile);
    EXPECT_EQ(area.origin.level, -1);
    // Shifting an all-ones colour like any other would give 0xFFFFFFFF; the expected 0x000000FF
    // shows that it is treated as no colour.
    EXPECT_EQ(area.colour, 0x000000FFu);
    EXPECT_EQ(area.shown, 0);
}

TEST(WorldMapAreaTest, FileCutShortNamesWhere) {
    // The cuts fall in different parts: 3 is inside the first name, before its terminator; 20 is
    // three bytes into the first section, as the header takes 17; size - 1 takes the last byte of
    // the second section.
    for (size_t cut : {size_t{3}, size_t{20}, kAreaFile.size() - 1}) {
        try {
            Read(Bytes(kAreaFile.begin(), kAreaFile.begin() + static_cast<std::ptrdiff_t>(cut)), kListFile);
            // Without this a read that throws nothing would pass, since the other check sits in
            // the catch block.
            ADD_FAILURE() << "no error at cut " << cut;
        } catch (const KelException& error) {
            EXPECT_NE(std::string(error.Message()).find("world map archive 23 group 0"), std::string::npos)
                << error.Message();
        }
    }
    try {
        Read(kAreaFile, Bytes(kListFile.begin(), kListFile.end() - 1));
        ADD_FAILURE() << "no error";
    } catch (const KelException& error) {
        EXPECT_NE(std::string(error.Message()).find("group 1"), std::string::npos) << error.Message();
        // The list is 2 + 11 + 2 + 15 + 2 = 32 bytes long. With the last one gone, valueB is the
        // read that fails, at offset 31.
        EXPECT_NE(std::string(error.Message()).find("offset 31"), std::string::npos) << error.Message();
    }
}

}  // namespace
}  // namespace kel
