// Level records of a square built through its zone map: a map whose zones
// are the square's own reads as the file does, a zone copied with a quarter
// turn reads its tiles and corners turned (and turns its covers), an empty
// zone stays empty, and a square the server assembled closes its seams.
#include <gtest/gtest.h>

#include <utility>

#include "world/scene/map_square_decode_job.h"
#include "world/scene/tile_file_bytes.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

using test::Bytes;

// Height byte and flags of the typed file's grid point (x, z).
uint8_t HeightByte(int x, int z) {
    return static_cast<uint8_t>(2 + (x * 3 + z * 7) % 200);
}
uint8_t Flags(int x, int z) {
    return static_cast<uint8_t>((x + 2 * z) % 8);
}

// One level of full records: the flags in the attribute byte, no layers.
Bytes TypedLevel(uint8_t level) {
    Bytes out{level};
    for (int x = 0; x < 66; ++x)
        for (int z = 0; z < 66; ++z)
            out.insert(out.end(), {static_cast<uint8_t>(Flags(x, z) << 1 | 1), HeightByte(x, z), 0x00, 0x00});
    return out;
}

// A map of square (sx, sz) whose every zone of level 0 is its own, the other
// levels empty; `change` edits it.
template <typename Change>
SharedRef<SquareZoneMap> ZoneMap(int32_t sx, int32_t sz, bool fromRecord, Change change) {
    auto map = MakeShared<SquareZoneMap>();
    for (int32_t level = 0; level < kZoneLevels; ++level) {
        SquareZoneMap::Level& rows = map->AppendLevel();
        for (int32_t r = 0; r < kZoneMapSide; ++r) {
            SquareZoneMap::Row& row = rows.EmplaceBack();
            for (int32_t c = 0; c < kZoneMapSide; ++c) {
                ZoneMapEntry& entry = row.EmplaceBack();
                if (level == 0) entry = {0, sx * 8 - 1 + r, sz * 8 - 1 + c, 0, 0};
            }
        }
    }
    map->sourceSquares = {{sx, sz}};
    map->fromZoneRecord = fromRecord;
    change(*map);
    return map;
}

SharedRef<MapSquareDecodeJob> Build(const Bytes& file, const SharedRef<SquareZoneMap>& map) {
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back({0, test::Buffer(file)});
    data->zoneLayout = map;
    auto job = MakeShared<MapSquareDecodeJob>(data);
    EXPECT_TRUE(job->Parse());
    job->BuildLevels();
    return job;
}

int32_t Ground(const MapSquareDecodeJob& job, int x, int z) {
    return (*job.Levels()[0]->groundHeights)[x][z];
}
int32_t FlagsAt(const MapSquareDecodeJob& job, int x, int z) {
    return (*job.Levels()[0]->tileFlags)[x][z];
}

TEST(ZoneMapDecodeTest, ASquareMadeOfItsOwnZonesReadsAsItsFile) {
    const Bytes file = TypedLevel(0);
    auto plain = Build(file, {});
    auto zoned = Build(file, ZoneMap(3, 4, false, [](SquareZoneMap&) {}));
    ASSERT_TRUE(plain->Levels()[0] && zoned->Levels()[0]);
    // The border too: point 0 reads the tile before the first zone, point 65
    // the one after the last.
    EXPECT_EQ(*zoned->Levels()[0]->groundHeights, *plain->Levels()[0]->groundHeights);
    EXPECT_EQ(*zoned->Levels()[0]->tileFlags, *plain->Levels()[0]->tileFlags);
    for (int level = 1; level < 4; ++level) EXPECT_FALSE(zoned->Levels()[level]);
}

TEST(ZoneMapDecodeTest, AZoneCopiedWithATurnReadsItsTilesAndCornersTurned) {
    // The square's zone (2, 3) (map row 3, column 4: grid points 17..24 and
    // 25..32) copies the file's zone (5, 1) turned r times.
    struct Case {
        uint32_t rotation;
        int a, b;              // local tile in the target zone
        int tileA, tileB;      // the source zone's local tile it reads
        int cornerA, cornerB;  // and its corner
    };
    const Case cases[] = {
        {0, 2, 5, 2, 5, 2, 5}, {1, 2, 5, 2, 2, 3, 2}, {1, 4, 0, 7, 4, 7, 4},  // b = 0: the corner stays at 7
        {2, 2, 5, 5, 2, 6, 3}, {3, 2, 5, 5, 5, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " tile " << c.a << "," << c.b);
        auto map = ZoneMap(3, 4, false, [&](SquareZoneMap& m) {
            m.levels[0][3][4] = ZoneMapEntry{0, 5, 1, static_cast<uint8_t>(c.rotation), 0};
        });
        auto job = Build(TypedLevel(0), map);
        const int x = 2 * 8 + 1 + c.a, z = 3 * 8 + 1 + c.b;
        const int tileX = 5 * 8 + c.tileA + 1, tileZ = 1 * 8 + c.tileB + 1;
        const int cornerX = 5 * 8 + c.cornerA + 1, cornerZ = 1 * 8 + c.cornerB + 1;
        EXPECT_EQ(FlagsAt(*job, x, z), Flags(tileX, tileZ));
        EXPECT_EQ(Ground(*job, x, z), HeightByte(cornerX, cornerZ) * 32);
    }
}

TEST(ZoneMapDecodeTest, AZonesTurnTurnsItsCovers) {
    // A shaped cover of rotation 1 (cover 2, shape 3) at every point.
    Bytes file{0};
    for (int i = 0; i < 66 * 66; ++i) file.insert(file.end(), {0x01, 0x05, 0x00, 0x03, 3 << 2 | 1});
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back({0, test::Buffer(file)});
    data->coverDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{2, 20, 0, 0}));
    data->zoneLayout = ZoneMap(3, 4, false, [](SquareZoneMap& m) { m.levels[0][3][4].rotation = 2; });
    MapSquareDecodeJob job(data);
    ASSERT_TRUE(job.Parse());
    job.BuildLevels();
    EXPECT_EQ((*job.Levels()[0]->tileRecords)[20][28].slots[0].turn, 3u);
    EXPECT_EQ((*job.Levels()[0]->tileRecords)[10][10].slots[0].turn, 1u);
}

TEST(ZoneMapDecodeTest, AnEmptyZoneHasNoGroundAndAllEmptyDropsTheLevel) {
    auto job =
        Build(TypedLevel(0), ZoneMap(3, 4, false, [](SquareZoneMap& m) { m.levels[0][3][4].level = -1; }));
    EXPECT_EQ(Ground(*job, 20, 28), 0);
    EXPECT_EQ(FlagsAt(*job, 20, 28), 0);
    EXPECT_NE(Ground(*job, 10, 10), 0);
    auto none = Build(TypedLevel(0), ZoneMap(3, 4, false, [](SquareZoneMap& m) {
                          for (auto& row : m.levels[0])
                              for (auto& entry : row) entry.level = -1;
                      }));
    EXPECT_FALSE(none->Levels()[0]);
}

TEST(ZoneMapDecodeTest, AnAssembledSquareClosesItsSeams) {
    auto job =
        Build(TypedLevel(0), ZoneMap(3, 4, true, [](SquareZoneMap& m) { m.levels[0][3][4].level = -1; }));
    // The far border repeats the last row and column.
    for (int i : {1, 30, 64}) {
        EXPECT_EQ(Ground(*job, 65, i), Ground(*job, 64, i)) << i;
        EXPECT_EQ(Ground(*job, i, 65), Ground(*job, i, 64)) << i;
        EXPECT_EQ((*job->Levels()[0]->waterSurface)[65][i], (*job->Levels()[0]->waterSurface)[64][i]);
    }
    EXPECT_EQ(Ground(*job, 65, 65), Ground(*job, 64, 64));
    // The empty zone's edge points take their neighbours' edge heights.
    EXPECT_EQ(Ground(*job, 24, 28), Ground(*job, 25, 28));
    EXPECT_EQ(Ground(*job, 17, 28), Ground(*job, 16, 28));
    EXPECT_EQ(Ground(*job, 20, 32), Ground(*job, 20, 33));
    EXPECT_EQ(Ground(*job, 20, 25), Ground(*job, 20, 24));
    EXPECT_EQ(Ground(*job, 20, 28), 0) << "inside, still empty";
}

}  // namespace
}  // namespace kel
