// Level records built from typed files: the height rule across levels and
// water, the tile layers a record gets, the triangle split, the bilinear side
// height, and a damaged square that fails alone with one log line.
#include "world/scene/map_square_decode_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/captured_log.h"
#include "world/scene/tile_file_bytes.h"

namespace kel {
namespace {

using test::Bytes;
using test::Join;
using test::Section;

// Builds small square files in memory, decodes them and checks the resulting level records. Most
// tests go through Build, which parses and then builds the levels directly; the Run test covers
// the job's whole path from input to result, including failure. LoadData supplies one base and one
// cover definition, so an expected material number tells which of them filled a layer.
const Bytes kWaterRecord{0x12, 0x10, 0x01, 0x05, 0x12, 0x34, 0x00, 0x03};

// Base 4 has material 40 and cover 2 has material 20. Records name them by one more than their id,
// 0x05 and 0x03, because a 0 byte stands for none. The mark of 9 is later looked for on the base
// definition that a tile used.
SharedRef<MapSquareLoadData> LoadData(const Bytes& file, int32_t group = 0) {
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back({group, test::Buffer(file)});
    data->mark = 9;
    data->baseDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{4, 40, 0, 0}));
    data->coverDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{2, 20, 0xAABBCCFFu, 0}));
    return data;
}

// Keeps the load data beside the job so a test can read the definitions after the build has marked
// them.
struct Built {
    SharedRef<MapSquareLoadData> data;
    SharedRef<MapSquareDecodeJob> job;
};

// Parse has to come before BuildLevels, which works from the parsed squares. A failed parse is
// reported but does not stop the helper, so damaged files are tested without it.
Built Build(const Bytes& file, int32_t group = 0) {
    auto data = LoadData(file, group);
    Built built{data, MakeShared<MapSquareDecodeJob>(data)};
    EXPECT_TRUE(built.job->Parse());
    built.job->BuildLevels();
    return built;
}

// Dereferences the level without a check, so the caller must know that the file held that level.
int32_t Ground(const MapSquareDecodeJob& job, int level, int x, int z) {
    return (*job.Levels()[level]->groundHeights)[x][z];
}

// A height byte counts 32 units, so 0x02 gives 64 and 0xFF gives 8160. Two values are special: 1
// means 0, and 0 means the default step of 960.
TEST(MapSquareDecodeJobTest, LevelZeroHeightsFollowTheRelativeRule) {
    Built built = Build(Section(0, {{{1, 1}, {0x00, 0x00}},
                                    {{1, 2}, {0x00, 0x01}},
                                    {{1, 3}, {0x00, 0x02}},
                                    {{1, 4}, {0x00, 0xFF}},
                                    {{1, 5}, kWaterRecord}}));
    const MapSquareDecodeJob& job = *built.job;
    const auto& surface = *job.Levels()[0]->waterSurface;
    const auto& mask = *job.Levels()[0]->waterMask;
    EXPECT_EQ(Ground(job, 0, 1, 1), 960);
    EXPECT_EQ(Ground(job, 0, 1, 2), 0);
    EXPECT_EQ(Ground(job, 0, 1, 3), 64);
    EXPECT_EQ(Ground(job, 0, 1, 4), 8160);
    // A dry tile's water surface equals its ground, and the mask is what tells it from water.
    EXPECT_EQ(surface[1][4], 8160);
    EXPECT_EQ(mask[1][4], 0);
    // Water height byte 1: the surface at 0; depth byte 0x10: ground 512 below.
    EXPECT_EQ(surface[1][5], 0);
    // Depth 0x10 is 16 * 32 = 512 below the surface at 0.
    EXPECT_EQ(Ground(job, 0, 1, 5), -512);
    EXPECT_EQ(mask[1][5], 1);
    EXPECT_EQ((*job.Levels()[0]->tileFlags)[1][5], 1);
    EXPECT_EQ((*job.Levels()[0]->tileRecords)[1][5].slots[0].waterHeight, 0);
    EXPECT_EQ((*job.Levels()[0]->tileRecords)[1][5].slots[0].height, -512);
    // A level without a section in the file gets no record at all, not an empty one.
    for (int level = 1; level < 4; ++level) EXPECT_EQ(job.Levels()[level], nullptr);
}

struct LevelCase {
    const char* name;
    Bytes file;
    int level;
    int32_t expected;
};

// Each height is added to the nearest decoded level below, or to 0 if there is none, plus 960 for
// each level skipped. For level 2 over a missing level 1 that is 64 + 960 + 0 = 1024, since height
// byte 1 adds nothing. Over water the sum starts from the surface at 64, not from the ground at
// -32.
TEST(MapSquareDecodeJobTest, UpperLevelsStandOnTheNearestDecodedLevel) {
    // Level 0's water surface at 64 over ground 64 - 3 * 32 = -32.
    Bytes waterZero = Section(0, {{{2, 2}, {0x10, 0x03, 0x02, 0x00, 0x00, 0x00}}});
    const LevelCase cases[] = {
        {"level 1 over level 0 ground",
         Join({Section(0, {{{2, 2}, {0x00, 0x02}}}), Section(1, {{{2, 2}, {0x00, 0x02}}})}), 1, 128},
        {"level 1 over level 0 water stands on the surface",
         Join({waterZero, Section(1, {{{2, 2}, {0x00, 0x01}}})}), 1, 64},
        {"level 2 over a missing level 1 adds 960", Join({waterZero, Section(2, {{{2, 2}, {0x00, 0x01}}})}),
         2, 64 + 960},
        {"level 3 over levels 1 and 2 missing", Join({Section(3, {{{2, 2}, {0x00, 0x02}}}), Section(0)}), 3,
         0 + 960 + 960 + 64},
        // Water above level 0 keeps no surface grid; its ground lies the depth
        // below its surface all the same: 96 - 2 * 32.
        {"water on level 1", Join({Section(0), Section(1, {{{2, 2}, {0x10, 0x02, 0x03, 0x00, 0x00, 0x00}}})}),
         1, 32},
        // No decoded level 0 still counts as a skipped level.
        {"level 1 over a missing level 0", Section(1, {{{2, 2}, {0x00, 0x01}}}), 1, 960},
        {"level 2 over levels 0 and 1 missing, byte 0", Section(2, {{{2, 2}, {0x00, 0x00}}}), 2, 960 * 3},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Built built = Build(c.file);
        // Must stop the test on null, because Ground would dereference it.
        ASSERT_NE(built.job->Levels()[c.level], nullptr);
        EXPECT_EQ(Ground(*built.job, c.level, 2, 2), c.expected);
    }
}

// A material or base of -1 means the slot was left unset.
struct FillCase {
    const char* name;
    Bytes record;
    int8_t shape;
    uint32_t turn;
    int32_t slot0Material, slot0Base;
    uint8_t slot1Enabled;
    int32_t slot1Material;
    uint8_t slot2Enabled;
    int32_t slot2Material;
    uint8_t slot3Enabled;
};

// A plain tile uses slot 0 alone, and a full cover replaces the material there while the base id
// stays 4. A shaped cover moves to slot 1 and leaves the base's material to slot 2; with a water
// base, slot 1 shows 40 instead of the cover's 20. The shape byte holds shape * 4 + turn, so 0x1D
// is shape 7, turn 1, and 0x0A is shape 2, turn 2.
TEST(MapSquareDecodeJobTest, RecordsGetTheirLayers) {
    const FillCase cases[] = {
        {"base alone", {0x02, 0x01, 0x05, 0x00, 0x07, 0x00}, 0, 0, 40, 4, 0, -1, 0, -1, 0},
        {"full cover over a base uses the cover",
         {0x02, 0x01, 0x05, 0x00, 0x07, 0x03, 0x00},
         0,
         0,
         20,
         4,
         0,
         -1,
         0,
         -1,
         0},
        {"shaped cover without a base", {0x02, 0x01, 0x00, 0x03, 0x1D}, 7, 1, -1, -1, 1, 20, 0, -1, 0},
        {"shaped cover over a base",
         {0x02, 0x01, 0x05, 0x00, 0x07, 0x03, 0x0A},
         2,
         2,
         -1,
         4,
         1,
         20,
         1,
         40,
         0},
        {"shaped cover over a base and a water base",
         {0x10, 0x01, 0x01, 0x05, 0x00, 0x07, 0x03, 0x00, 0x0A, 0x05},
         2,
         2,
         -1,
         4,
         1,
         40,
         1,
         40,
         0},
        {"unknown base leaves no layers",
         {0x02, 0x01, 0x0A, 0x00, 0x07, 0x03, 0x00},
         0,
         0,
         -1,
         -1,
         0,
         -1,
         0,
         -1,
         0},
        {"unknown cover leaves no layers",
         {0x02, 0x01, 0x05, 0x00, 0x07, 0x09, 0x00},
         0,
         0,
         -1,
         -1,
         0,
         -1,
         0,
         -1,
         0},
        {"cover shape 12 is drawn as its base",
         {0x02, 0x01, 0x05, 0x00, 0x07, 0x03, 0x30},
         0,
         0,
         40,
         4,
         0,
         -1,
         0,
         -1,
         0},
        {"cover shape 63 without a base draws nothing",
         {0x02, 0x01, 0x00, 0x03, 0xFF},
         0,
         0,
         -1,
         -1,
         0,
         -1,
         0,
         -1,
         0},
        {"water cover fills the water slot", kWaterRecord, 0, 0, 40, 4, 0, -1, 0, -1, 1},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::CapturedLog log;
        Built built = Build(Section(0, {{{7, 7}, c.record}}));
        const TileRecord& record = (*built.job->Levels()[0]->tileRecords)[7][7];
        // The record counts as present even when an unknown definition left it without layers.
        EXPECT_TRUE(record.Present());
        EXPECT_EQ(record.slots[0].shape, c.shape);
        // For shape 0 the turn holds the triangle split chosen from bases and heights, so it is
        // compared only for shaped tiles.
        if (c.shape != 0) {
            EXPECT_EQ(record.slots[0].turn, c.turn);
        }
        EXPECT_EQ(record.slots[0].material.materialId, c.slot0Material);
        EXPECT_EQ(record.slots[0].baseId, c.slot0Base);
        EXPECT_EQ(record.slots[1].enabled, c.slot1Enabled);
        EXPECT_EQ(record.slots[1].material.materialId, c.slot1Material);
        EXPECT_EQ(record.slots[2].enabled, c.slot2Enabled);
        EXPECT_EQ(record.slots[2].material.materialId, c.slot2Material);
        EXPECT_EQ(record.slots[3].enabled, c.slot3Enabled);
        if (c.slot3Enabled) {
            EXPECT_EQ(record.slots[3].material.colour, 0xAABBCCFFu);
        }
        // A base that a tile used carries the load's mark of 9. The unknown-definition rows expect
        // a base id of -1 and skip this check.
        if (c.slot0Base == 4) {
            EXPECT_EQ(built.data->baseDefinitions[0]->mark, 9);
        }
    }
}

// Shape byte 0x30 is shape 12 over a base and 0xFC is shape 63 without one. Both count, and they
// share one line that gives the total, so a square with many such tiles does not flood the log.
TEST(MapSquareDecodeJobTest, CoversWithoutAMesherAreLoggedOncePerSquare) {
    test::CapturedLog log;
    Built built = Build(Section(0, {{{3, 3}, {0x02, 0x01, 0x05, 0x00, 0x07, 0x03, 0x30}},
                                    {{4, 4}, {0x02, 0x01, 0x00, 0x03, 0xFC}}}),
                        77);
    EXPECT_EQ(built.job->UnshapedCoverCount(), 2);
    std::string text = log.Text();
    EXPECT_NE(text.find("map square archive 5 group 77: 2 tiles have a cover shape without a mesher"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(MapSquareDecodeJobTest, DamagedFileFailsTheSquareWithOneLine) {
    test::CapturedLog log;
    // The stray 0x05 follows a complete level 0 section of 8713 bytes, which fits one level byte
    // and 66 * 66 records of two bytes, so it is read as the next level byte.
    auto data = LoadData(Join({Section(0), Bytes{0x05}}), 9);
    MapSquareDecodeJob job(data);
    EXPECT_FALSE(job.Parse());
    std::string text = log.Text();
    EXPECT_NE(text.find("map square archive 5 group 9: level byte 5 above 3 at offset 8713"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // The valid level 0 before the damage is not kept either.
    EXPECT_TRUE(job.ParsedSquares().empty());
}

TEST(MapSquareDecodeJobTest, NoLoadDataParsesNothing) {
    MapSquareDecodeJob job(SharedRef<MapSquareLoadData>{});
    EXPECT_FALSE(job.Parse());
}

TEST(MapSquareDecodeJobTest, RunHandsBackTheLevelsAndFailsADamagedSquareAlone) {
    test::CapturedLog log;
    const Bytes roofed = Join({Section(0, {{{10, 10}, {0x08, 0x01, 0x00, 0x00}}}),
                               Section(1, {{{10, 10}, {0x02, 0x01, 0x05, 0x00, 0x07, 0x00}}})});
    MapSquareDecodeJob good;
    good.SetInput(LoadData(roofed, 3));
    EXPECT_EQ(good.TypeCode(), 30);
    ASSERT_EQ(good.Run(nullptr), LoadStatus::kReady);
    auto result = AssetRefCast<MapSquareDecodeResult>(good.Result());
    ASSERT_TRUE(result);
    ASSERT_NE(result->levels[0], nullptr);
    ASSERT_NE(result->levels[1], nullptr);
    EXPECT_EQ(result->levels[2], nullptr);
    // The group is read from the level 1 tile, which lies above the level 0 tile whose record
    // starts with 0x08.
    EXPECT_EQ((*result->levels[1]->tileRecords)[10][10].slots[0].floodGroup, 2);
    // A second run keeps the levels it built.
    auto first = result->levels[1];
    // Comparing the pointers shows that the second run hands back the same level object instead of
    // building a new one.
    ASSERT_EQ(good.Run(nullptr), LoadStatus::kReady);
    EXPECT_EQ(AssetRefCast<MapSquareDecodeResult>(good.Result())->levels[1], first);

    MapSquareDecodeJob damaged;
    Bytes cut = roofed;
    // Cuts inside the level 0 section. The record starting at offset 4999 has one byte left, so it
    // cannot be completed.
    cut.resize(5000);
    damaged.SetInput(LoadData(cut, 4));
    EXPECT_EQ(damaged.Run(nullptr), LoadStatus::kFailed);
    EXPECT_FALSE(damaged.Result());
    EXPECT_NE(log.Text().find("map square archive 5 group 4: section cut short in the record at offset 4999"),
              std::string::npos)
        << log.Text();

    // A job without input finishes as ready with no result, unlike the damaged square, which
    // fails.
    MapSquareDecodeJob empty;
    EXPECT_EQ(empty.Run(nullptr), LoadStatus::kReady);
    EXPECT_FALSE(empty.Result());
}

// Turn 0 and turn 1 name the two diagonals. Bases are weighed first; where they do not decide, the
// diagonal whose ends differ less in height wins, and a tie gives 0. With (11, 10) raised by 32 *
// 32 = 1024, the diagonal from (10, 10) to (11, 11) is still level, while the other one differs by
// 1024.
TEST(MapSquareDecodeJobTest, TriangleSplitFollowsBasesThenHeights) {
    const Bytes base{0x02, 0x01, 0x05, 0x00, 0x07, 0x00};
    // Flat ground of one kind: the heights decide, and flat gives 0.
    Built flat = Build(Section(0));
    EXPECT_EQ((*flat.job->Levels()[0]->tileRecords)[10][10].slots[0].turn, 0u);
    // (x + 1, z) raised: the other diagonal differs more.
    Built raised = Build(Section(0, {{{11, 10}, {0x00, 0x20}}}));
    EXPECT_EQ((*raised.job->Levels()[0]->tileRecords)[10][10].slots[0].turn, 1u);
    Built raisedDiagonal = Build(Section(0, {{{11, 11}, {0x00, 0x20}}}));
    EXPECT_EQ((*raisedDiagonal.job->Levels()[0]->tileRecords)[10][10].slots[0].turn, 0u);
    // Same base towards (-1, -1): K1 = 3, K4 = -3 against K2 = K3 = -1.
    Built lowCorner = Build(Section(0, {{{5, 5}, base}, {{4, 4}, base}, {{5, 4}, base}, {{4, 5}, base}}));
    EXPECT_EQ((*lowCorner.job->Levels()[0]->tileRecords)[5][5].slots[0].turn, 0u);
    // Same base towards (+1, -1): K2 = 3, K3 = -3 against K1 = K4 = -1.
    Built otherCorner = Build(Section(0, {{{5, 5}, base}, {{6, 4}, base}, {{5, 4}, base}, {{6, 5}, base}}));
    // The heights are all 0 here, and flat ground alone would give 0, so the 1 comes from the
    // bases.
    EXPECT_EQ((*otherCorner.job->Levels()[0]->tileRecords)[5][5].slots[0].turn, 1u);
}

TEST(MapSquareDecodeJobTest, SideHeightIsBilinear) {
    // Values of x * 100 + z make the two axes easy to tell apart in a result. The grid has 66
    // points a side for 64 tiles, and tile 0 starts at index 1.
    TileGrid<int32_t> grid(66, std::vector<int32_t>(66));
    for (int x = 0; x < 66; ++x)
        for (int z = 0; z < 66; ++z) grid[x][z] = x * 100 + z;
    // Positions count 512 to a tile. Each step drops its fraction: in the last cell 100 * 511 /
    // 512 gives 99 and 511 / 512 gives 0, so the height is 6464 + 99 = 6563. The remainder in
    // these rows equals z's offset within its tile; for -5000 = -10 * 512 + 120 it is 120.
    struct {
        int32_t x, z, height, remainder;
    } const cases[] = {
        {0, 0, 101, 0},             // grid point (1, 1): tile 0's corner
        {256, 0, 151, 0},           // half way along x
        {256, 128, 151, 128},       // 151.25
        {32767, 32767, 6563, 511},  // the last cell
        {40000, -5000, 6500, 120},  // outside: rows and columns clamp to the grid
    };
    for (const auto& c : cases) {
        SideHeight side = MapSquareDecodeJob::GetSideHeight(grid, c.x, c.z);
        EXPECT_EQ(side.height, c.height) << c.x << "," << c.z;
        EXPECT_EQ(side.remainder, c.remainder) << c.x << "," << c.z;
    }
    // An empty grid has no point to clamp to, so the height falls back to 0.
    EXPECT_EQ(MapSquareDecodeJob::GetSideHeight({}, 10, 10).height, 0);
}

}  // namespace
}  // namespace kel
