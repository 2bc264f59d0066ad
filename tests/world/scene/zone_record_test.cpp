// Zone maps filled from a server record and from an area definition, and the
// zone comparison the rebuild uses.
#include "world/scene/zone_record.h"

#include <gtest/gtest.h>

#include "defs/types/records/world_area_definition.h"
#include "world/scene/square_area_table.h"

namespace kel {
namespace {

// A record of `rowsX` x `columnsZ` zones per level, every entry `fill`.
ZoneRecord Record(int32_t rowsX, int32_t columnsZ, int32_t fill = ZoneRef::kNone) {
    ZoneRecord record;
    for (auto& level : record.levels)
        level.assign(static_cast<size_t>(rowsX), std::vector<int32_t>(static_cast<size_t>(columnsZ), fill));
    return record;
}

const ZoneMapEntry& At(const SquareZoneMap& map, int32_t level, int32_t row, int32_t column) {
    const ZoneMapEntry* entry = map.Find(level, row, column);
    EXPECT_NE(entry, nullptr);
    static const ZoneMapEntry kEmpty;
    return entry ? *entry : kEmpty;
}

TEST(ZoneRefTest, FieldsComeFromTheirBits) {
    // level 2, zone x 401, zone z 1030, rotation 3, typed by hand:
    // 10 0110010001 10000000110 11 0
    const int32_t ref = 0x02000000 | 401 << 14 | 1030 << 3 | 3 << 1;
    EXPECT_EQ(ref, 0x02646036);
    EXPECT_EQ(ZoneRef::Level(ref), 2);
    EXPECT_EQ(ZoneRef::ZoneX(ref), 401);
    EXPECT_EQ(ZoneRef::ZoneZ(ref), 1030);
    EXPECT_EQ(ZoneRef::Rotation(ref), 3);
    EXPECT_EQ(ZoneRef::Make(2, 401, 1030, 3), ref);
}

TEST(SquareZoneMapTest, RecordFillsOwnZonesAndTheBorderFromNeighbours) {
    // A 3 x 3 square window from square (10, 20): 24 x 24 zones.
    ZoneRecord record = Record(24, 24);
    // Record row 8 is the first zone of the middle square; row 7 its border.
    record.levels[0][8][8] = ZoneRef::Make(0, 400, 800, 1);
    record.levels[0][7][8] = ZoneRef::Make(1, 408, 800, 0);
    record.levels[3][15][16] = ZoneRef::Make(3, 401, 801, 2);
    SquareZoneMap map;
    SquareZoneMap::BuildFromRecord(map, record, 80, 160, 11, 21);
    ASSERT_EQ(map.levels.Size(), 4u);
    ASSERT_EQ(map.levels[0].Size(), 10u);
    ASSERT_EQ(map.levels[0][0].Size(), 10u);
    EXPECT_TRUE(map.fromZoneRecord);
    const ZoneMapEntry& own = At(map, 0, 1, 1);
    EXPECT_EQ(own.level, 0);
    EXPECT_EQ(own.zoneX, 400);
    EXPECT_EQ(own.zoneZ, 800);
    EXPECT_EQ(own.rotation, 1);
    // The border zone of row 0 is met first: its square (51, 100) gets
    // index 0, the own zone's square (50, 100) index 1.
    EXPECT_EQ(At(map, 0, 0, 1).level, 1);
    EXPECT_EQ(At(map, 0, 0, 1).sourceIndex, 0);
    EXPECT_EQ(own.sourceIndex, 1);
    // Zone (401, 801) is in square (50, 100) again: its index is reused.
    EXPECT_EQ(At(map, 3, 8, 9).sourceIndex, 1);
    EXPECT_EQ(At(map, 3, 8, 9).rotation, 2);
    ASSERT_EQ(map.sourceSquares.size(), 2u);
    EXPECT_EQ(map.sourceSquares[0], (SourceSquare{51, 100}));
    EXPECT_EQ(map.sourceSquares[1], (SourceSquare{50, 100}));
    EXPECT_EQ(At(map, 1, 4, 4).level, -1);
}

TEST(SquareZoneMapTest, SquareAtTheRecordsEdgeHasAnEmptyBorder) {
    ZoneRecord record = Record(8, 8, ZoneRef::Make(0, 1, 1, 0));
    // A short row: row 2 holds only 3 columns.
    for (auto& level : record.levels) level[2].resize(3);
    SquareZoneMap map;
    SquareZoneMap::BuildFromRecord(map, record, 0, 0, 0, 0);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(At(map, 0, 0, i).level, -1) << "row 0 column " << i;
        EXPECT_EQ(At(map, 0, i, 0).level, -1) << "row " << i << " column 0";
        EXPECT_EQ(At(map, 0, 9, i).level, -1) << "row 9 column " << i;
    }
    EXPECT_EQ(At(map, 0, 1, 1).level, 0);
    EXPECT_EQ(At(map, 0, 3, 3).level, 0);
    EXPECT_EQ(At(map, 0, 3, 4).level, -1);  // past the short row's end
}

TEST(SquareZoneMapTest, MapFullyInlineIsOneBlock) {
    ZoneRecord record = Record(8, 8, ZoneRef::Make(0, 1, 1, 0));
    SquareZoneMap map;
    SquareZoneMap::BuildFromRecord(map, record, 0, 0, 0, 0);
    EXPECT_TRUE(map.levels.IsInline());
    for (const auto& level : map.levels) {
        EXPECT_TRUE(level.IsInline());
        for (const auto& row : level) EXPECT_TRUE(row.IsInline());
    }
    // A fifth level moves the levels to the heap with their rows intact.
    map.AppendLevel();
    EXPECT_FALSE(map.levels.IsInline());
    EXPECT_EQ(At(map, 0, 1, 1).level, 0);
}

struct AreaFixture {
    AreaFixture() : area(nullptr, 7) { area.key = 0x123; }
    WorldAreaDefinition area;
};

TEST(SquareZoneMapTest, AreaIdentitySquareCopyAndZoneCopy) {
    AreaFixture f;
    // Square (3, 4) copies square (10, 12) (tiles 640, 768).
    f.area.tileLinks[CoordGrid{0, 3 << 6, 4 << 6}] = CoordGrid{0, 640, 768};
    // Level 2's zone (40, 41) copies zone (7, 9) of level 1, turned once.
    f.area.tileValues[CoordGrid{2, 40 * 8, 41 * 8}] = ZoneRef::Make(1, 7, 9, 1);
    SquareAreaTable table;
    table.areaIds.fill(0x55);
    table.areaIds[0] = 0x123;  // zone (0, 0) of the square is the area's own

    SquareZoneMap copied;
    ASSERT_TRUE(SquareZoneMap::BuildFromArea(copied, f.area, &table, 3, 4));
    EXPECT_FALSE(copied.fromZoneRecord);
    // Identity wins over the square copy.
    EXPECT_EQ(At(copied, 0, 1, 1).zoneX, 24);
    EXPECT_EQ(At(copied, 0, 1, 1).zoneZ, 32);
    // The other zones come from square (10, 12), zone for zone.
    EXPECT_EQ(At(copied, 1, 3, 2).level, 1);
    EXPECT_EQ(At(copied, 1, 3, 2).zoneX, 82);
    EXPECT_EQ(At(copied, 1, 3, 2).zoneZ, 97);
    EXPECT_EQ(At(copied, 1, 3, 2).rotation, 0);
    // The border ring stays empty.
    EXPECT_EQ(At(copied, 0, 0, 3).level, -1);
    EXPECT_EQ(At(copied, 0, 9, 3).level, -1);
    ASSERT_EQ(copied.sourceSquares.size(), 2u);
    EXPECT_EQ(copied.sourceSquares[0], (SourceSquare{3, 4}));
    EXPECT_EQ(copied.sourceSquares[1], (SourceSquare{10, 12}));

    // Square (5, 5) has no square copy: only the zone copy fills.
    SquareZoneMap zones;
    ASSERT_TRUE(SquareZoneMap::BuildFromArea(zones, f.area, nullptr, 5, 5));
    const ZoneMapEntry& zone = At(zones, 2, 1, 2);
    EXPECT_EQ(zone.level, 1);
    EXPECT_EQ(zone.zoneX, 7);
    EXPECT_EQ(zone.zoneZ, 9);
    EXPECT_EQ(zone.rotation, 1);
    EXPECT_EQ(At(zones, 0, 1, 2).level, -1);

    SquareZoneMap none;
    EXPECT_FALSE(SquareZoneMap::BuildFromArea(none, f.area, nullptr, 6, 6));
}

TEST(SquareZoneMapTest, SameZoneComparesPlaceAndTurnNotSourceIndex) {
    ZoneRecord record = Record(8, 8);
    record.levels[0][0][0] = ZoneRef::Make(0, 8, 8, 0);
    record.levels[0][0][1] = ZoneRef::Make(0, 16, 16, 0);
    SquareZoneMap a;
    SquareZoneMap::BuildFromRecord(a, record, 0, 0, 0, 0);

    struct Case {
        const char* what;
        int32_t row, column, ref;
        bool same;
    } cases[] = {
        {"the same reference", 0, 0, ZoneRef::Make(0, 8, 8, 0), true},
        {"a turn alone", 0, 0, ZoneRef::Make(0, 8, 8, 1), false},
        {"another level", 0, 0, ZoneRef::Make(1, 8, 8, 0), false},
        {"emptied", 0, 0, ZoneRef::kNone, false},
    };
    for (const Case& c : cases) {
        ZoneRecord changed = record;
        changed.levels[0][c.row][c.column] = c.ref;
        SquareZoneMap b;
        SquareZoneMap::BuildFromRecord(b, changed, 0, 0, 0, 0);
        EXPECT_EQ(SquareZoneMap::SameZone(a, b, 0, c.row + 1, c.column + 1), c.same) << c.what;
    }
    // The same zone under another source index is the same zone.
    SquareZoneMap reordered = a;
    reordered.levels[0][1][1].sourceIndex = 5;
    EXPECT_TRUE(SquareZoneMap::SameZone(a, reordered, 0, 1, 1));
    // Outside both maps the zone is the same; inside one only it differs.
    SquareZoneMap empty;
    EXPECT_TRUE(SquareZoneMap::SameZone(empty, empty, 0, 1, 1));
    EXPECT_FALSE(SquareZoneMap::SameZone(a, empty, 0, 1, 1));
}

}  // namespace
}  // namespace kel
