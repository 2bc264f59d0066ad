// The ground under a contoured scenery object's footprint, over the default
// world's hill on the north edge of square 51_50 (byte b of the map text is
// b * 32 high; a line is one z, a column one x): the flatness test of the
// modes that may stand unfitted, the height grids with their one-tile
// border, and what a square not in yet does to both.
#include "world/scene/terrain/footprint_heights.h"

#include <gtest/gtest.h>

#include "world/scene/terrain/ground_world.h"
#include "world/scene/terrain/map_square_grid.h"

namespace kel {
namespace {

using test::GroundWorld;

constexpr int32_t S50 = 50 * 64;
constexpr int32_t S51 = 51 * 64;

TEST(FootprintHeightsTest, FlatOnlyWhereEveryCornerIsAtTheStandHeight) {
    GroundWorld world;
    world.LoadAll();
    struct Case {
        const char* what;
        int32_t x, z, w, l, reference;
        bool flat;
    };
    const Case cases[] = {
        {"the village's grass, byte 3", S50 + 47, S50 + 35, 2, 2, 96, true},
        {"the same ground taken against another height", S50 + 47, S50 + 35, 2, 2, 128, false},
        {"the hill's slope", S51 + 36, S50 + 3, 2, 2, 384, false},
        {"the hill's flat foot", S51 + 30, S50 + 20, 2, 2, 96, true},
        // The lake's bed lies at 0: corners not above 0 count as flat.
        {"a footprint reaching the lake bed", S50 + 26, S50 + 30, 2, 2, 96, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FootprintIsFlat(world.Grid(), 0, c.x, c.z, c.w, c.l, c.reference, false), c.flat) << c.what;
}

TEST(FootprintHeightsTest, TheGridsHoldTheCornersWithAOneTileBorder) {
    GroundWorld world;
    world.LoadAll();
    HeightSampleGrid ground, upper;
    // A 2 x 1 object turned once covers 1 x 2 tiles: 4 rows (x) of 5 (z).
    ASSERT_TRUE(SampleFootprintHeights(1, ground, upper, world.Grid(), 0, S51 + 36, S50 + 3, 1, 2, false));
    ASSERT_EQ(ground.size(), 4u);
    for (const auto& row : ground) EXPECT_EQ(row.size(), 5u);
    EXPECT_TRUE(upper.empty()) << "mode 1 reads the ground alone";
    // Corner (35, 2) holds byte 13, (38, 6) byte 8, (36, 3) byte 11.
    EXPECT_EQ(ground[0][0], 13 * 32);
    EXPECT_EQ(ground[3][4], 8 * 32);
    EXPECT_EQ(ground[1][1], 11 * 32);

    struct Case {
        const char* what;
        int32_t mode, level;
        bool ground, upper;
    };
    const Case cases[] = {
        {"mode 0 samples nothing", 0, 0, false, false},
        {"mode 2: the ground", 2, 0, true, false},
        {"mode 3: the ground", 3, 0, true, false},
        {"mode 4: the surface above alone", 4, 0, false, true},
        {"mode 5: both", 5, 0, true, true},
        {"mode 4 on level 3 has no level above", 4, 3, false, false},
    };
    for (const Case& c : cases) {
        ground.clear();
        upper.clear();
        EXPECT_TRUE(SampleFootprintHeights(c.mode, ground, upper, world.Grid(), c.level, S51 + 36, S50 + 3, 2,
                                           2, false))
            << c.what;
        EXPECT_EQ(ground.size(), c.ground ? 5u : 0u) << c.what;
        EXPECT_EQ(upper.size(), c.upper ? 5u : 0u) << c.what;
    }
}

TEST(FootprintHeightsTest, ASquareNotInYetLeavesBothGridsEmpty) {
    GroundWorld world;
    world.Load(51, 50);
    // The border row z - 1 lies in 51_49, which is still coming.
    world.AddSquareWithoutTerrain(51, 49, LoadStatus::kNotYet);
    HeightSampleGrid ground, upper;
    EXPECT_FALSE(SampleFootprintHeights(5, ground, upper, world.Grid(), 0, S51 + 36, S50, 2, 2, false));
    EXPECT_TRUE(ground.empty());
    EXPECT_TRUE(upper.empty());
    // Inside the square it answers; the flatness test skips what is not in.
    EXPECT_TRUE(SampleFootprintHeights(5, ground, upper, world.Grid(), 0, S51 + 36, S50 + 3, 2, 2, false));
    EXPECT_TRUE(FootprintIsFlat(world.Grid(), 0, S51 + 2, S50, 1, 1, 96, false))
        << "the corners in 51_49 are skipped, the rest lie at byte 3";
}

}  // namespace
}  // namespace kel
