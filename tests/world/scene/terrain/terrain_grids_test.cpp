// One terrain's ground answers: heights, water surface and tile flags of the
// default world's square 50_50 against what its text map says, the bilinear
// rule and the grid's borders on typed files, the answers of a previous
// terrain, and the object height offsets.
#include "world/scene/terrain/terrain_grids.h"

#include <gtest/gtest.h>

#include "world/scene/terrain/default_world_levels.h"

namespace kel {
namespace {

using test::Bytes;
using test::Section;

TerrainGrids GridsOf(const test::SquareLevels& levels) {
    TerrainGrids grids;
    grids.TakeLevels(levels);
    return grids;
}

const TerrainGrids& Square5050() {
    static const TerrainGrids grids = GridsOf(test::DefaultWorldLevels().at({50, 50}));
    return grids;
}

struct HeightCase {
    const char* what;
    int32_t level;
    int32_t localX, localZ;  // fine units inside the square
    bool onWaterSurface;
    int32_t expected;
};

constexpr int32_t T = 512;

// Expected values from maps/50_50.txt (a line is one z, a column one x) and
// the legend: height byte b stands b * 32 above its reference (0: 960, 1: 0).
// The lake ("w") holds no water of the terrain's: its bed lies at the
// reference, and its water is the square's water body, 48 above it.
const HeightCase kSquare5050Heights[] = {
    {"grass, byte 3", 0, 40 * T, 10 * T, false, 96},
    {"grass mid-tile", 0, 40 * T + 256, 10 * T + 256, false, 96},
    {"sand by the lake, byte 3", 0, 2 * T, 32 * T, false, 96},
    {"lake bed, byte 1", 0, 10 * T, 32 * T, false, 0},
    {"no terrain water on the lake: its surface is the bed", 0, 10 * T, 32 * T, true, 0},
    {"lake's middle, byte 1", 0, 16 * T, 32 * T, false, 0},
    {"halfway down the shore, where the water body lies", 0, 3 * T + 256, 32 * T, false, 48},
    {"water surface off the water is the ground", 0, 40 * T, 10 * T, true, 96},
    {"bridge planks over the lake, byte 5", 1, 10 * T, 32 * T, false, 160},
    {"bridge end over the sand, byte 2", 1, 2 * T, 32 * T, false, 160},
    {"bridge's second row", 1, 16 * T, 33 * T, false, 160},
    {"house floor, byte 3", 0, 50 * T, 43 * T, false, 96},
    {"house roof one storey up, byte 0", 1, 50 * T, 43 * T, false, 1056},
    {"empty level 1 over grass, byte 0", 1, 40 * T, 10 * T, false, 1056},
};

TEST(TerrainGridsTest, DefaultWorldHeightsFollowTheMapSource) {
    for (const HeightCase& c : kSquare5050Heights) {
        int32_t height = 12345;
        const LoadStatus status = Square5050().GetGroundHeight(
            height, c.level, c.localX, c.localZ, c.onWaterSurface, height_offset_kind::kNone, false);
        EXPECT_EQ(status, LoadStatus::kReady) << c.what;
        EXPECT_EQ(height, c.expected) << c.what;
    }
}

TEST(TerrainGridsTest, DefaultWorldTileFlagsFollowTheLegend) {
    struct FlagCase {
        const char* what;
        int32_t level, x, z, expected;
    } const cases[] = {
        {"grass", 0, 40, 10, 0},
        {"lake", 0, 10, 32, 0},
        {"bridge planks, flags=2", 1, 10, 32, 0x02},
        {"level 1 beside the bridge", 1, 10, 34, 0},
        {"house floor, flags=4", 0, 50, 43, 0x04},
        {"house wall ring", 0, 47, 43, 0},
        {"roof tiles carry no flags", 1, 50, 43, 0},
        {"level 2 has no grid", 2, 10, 32, -1},
        {"negative level", -1, 10, 32, -1},
    };
    for (const FlagCase& c : cases)
        EXPECT_EQ(Square5050().GetTileFlags(c.level, c.x, c.z), c.expected) << c.what;
}

// A level-0 file of flat records (byte 1, height 0) with chosen heights.
TerrainGrids Typed(const std::map<std::pair<int, int>, Bytes>& records) {
    return GridsOf(test::DecodeTerrainFile(Section(0, records)));
}

TEST(TerrainGridsTest, BordersReadTheNeighboursGridPoints) {
    // Grid index 0 is tile -1 (the square before), 65 tile 64 (the square after).
    const TerrainGrids grids = Typed({{{0, 10}, {0x00, 0x04}},     // index 0: 128
                                      {{1, 10}, {0x00, 0x08}},     // index 1: 256
                                      {{65, 10}, {0x00, 0x10}},    // index 65: 512
                                      {{64, 10}, {0x00, 0x02}}});  // index 64: 64
    struct EdgeCase {
        const char* what;
        int32_t localX;
        int32_t expected;
    } const cases[] = {
        {"local -1 reads index 0 at fraction 511", -1, (128 * 1 + 256 * 511) / 512},
        {"local 0 reads index 1", 0, 256},
        {"local 0x7fff reads 64 and 65 at fraction 511", 0x7FFF, (64 * 1 + 512 * 511) / 512},
        {"local 0x8000 reads index 65 alone", 0x8000, 512},
    };
    for (const EdgeCase& c : cases) {
        int32_t height = 0;
        EXPECT_EQ(grids.GetGroundHeight(height, 0, c.localX, 9 * T, false, 0, false), LoadStatus::kReady)
            << c.what;
        EXPECT_EQ(height, c.expected) << c.what;
    }
    int32_t height = 0;
    EXPECT_EQ(grids.GetGroundHeight(height, 0, -513, 9 * T, false, 0, false), LoadStatus::kFailed)
        << "index -1 lies outside the grid";
    EXPECT_EQ(height, -1);
}

TEST(TerrainGridsTest, MissingGridsFailTheCurrentTerrainAndWaitOnThePrevious) {
    const TerrainGrids grids = Typed({});
    for (bool previous : {false, true}) {
        const LoadStatus missing = previous ? LoadStatus::kNotYet : LoadStatus::kFailed;
        for (int32_t level : {-1, 1, 4}) {
            int32_t height = 0;
            EXPECT_EQ(grids.GetGroundHeight(height, level, 0, 0, false, 0, previous), missing) << level;
            EXPECT_EQ(height, -1);
        }
    }
}

TEST(TerrainGridsTest, APreviousTerrainsHeightOfMinusOneIsNotYet) {
    // No height byte gives exactly -1, so the grid is made by hand.
    TerrainGrids grids;
    grids.SetLevel(0, std::make_shared<TileGrid<int32_t>>(66, std::vector<int32_t>(66, -1)),
                   std::make_shared<TileGrid<uint8_t>>(66, std::vector<uint8_t>(66, 0)));
    int32_t height = 0;
    EXPECT_EQ(grids.GetGroundHeight(height, 0, 5 * T, 5 * T, false, 0, true), LoadStatus::kNotYet);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(grids.GetGroundHeight(height, 0, 5 * T, 5 * T, false, 0, false), LoadStatus::kReady);
    EXPECT_EQ(height, -1);
}

TEST(TerrainGridsTest, TileMinusOneReadsTheLowerBorder) {
    // The border index 0 holds the neighbour's flags as the file carries
    // them; -2 and 65 lie outside the grid.
    const TerrainGrids grids = Typed({{{0, 5}, {0x05, 0x01, 0x00, 0x00}},     // flags 2 at tile (-1, 4)
                                      {{65, 5}, {0x09, 0x01, 0x00, 0x00}}});  // flags 4 at tile (64, 4)
    EXPECT_EQ(TerrainGrids::kFirstFlagTile, -1);
    EXPECT_EQ(grids.GetTileFlags(0, -1, 4), 0x02);
    EXPECT_EQ(grids.GetTileFlags(0, 64, 4), 0x04);
    EXPECT_EQ(grids.GetTileFlags(0, -2, 4), -1);
    EXPECT_EQ(grids.GetTileFlags(0, 65, 4), -1);
    EXPECT_EQ(grids.GetTileFlags(0, 4, -1), 0);
    EXPECT_EQ(grids.GetTileFlags(0, 4, 65), -1);
}

TEST(TerrainGridsTest, ObjectOffsetsAreMadeOnFirstUseAndRaiseTheGround) {
    TerrainGrids grids = GridsOf(test::DefaultWorldLevels().at({50, 50}));
    EXPECT_EQ(grids.HeightOffsetLevels(), 0);
    EXPECT_EQ(grids.GetObjectHeightOffset(0, 40, 10, height_offset_kind::kStand), 0) << "no grid yet";
    grids.AddHeightOffsets(0, 40, 10, 42, 11, 5, 0);
    grids.AddHeightOffsets(0, 41, 10, 42, 11, 0, 20);
    EXPECT_EQ(grids.HeightOffsetLevels(), TerrainGrids::kLevels);
    struct OffsetCase {
        int32_t x, kind, expected;
    } const cases[] = {{40, 1, 5}, {40, 2, 5}, {41, 1, 5}, {41, 2, 20}, {41, 0, 0}, {41, 7, 0}, {42, 2, 0}};
    for (const OffsetCase& c : cases) {
        EXPECT_EQ(grids.GetObjectHeightOffset(0, c.x, 10, c.kind), c.expected) << c.x << " kind " << c.kind;
        int32_t height = 0;
        EXPECT_EQ(grids.GetGroundHeight(height, 0, c.x * T + 100, 10 * T + 100, false, c.kind, false),
                  LoadStatus::kReady);
        EXPECT_EQ(height, 96 + c.expected) << c.x << " kind " << c.kind;
    }
    EXPECT_EQ(grids.GetObjectHeightOffset(0, -5, 10, 1), 0) << "clamped to tile 0";
    EXPECT_EQ(grids.GetObjectHeightOffset(0, 40, 10, 1), grids.GetObjectHeightOffsets(0)[40 * 64 + 10].stand);
    EXPECT_EQ(grids.GetObjectHeightOffset(-1, 40, 10, 1), 0);
    EXPECT_EQ(grids.GetObjectHeightOffset(1, 40, 10, 1), 0) << "another level";
}

}  // namespace
}  // namespace kel
