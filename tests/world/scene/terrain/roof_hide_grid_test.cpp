// Roof hiding over the scene's tiles: the default world's house in square
// 50_50 hides its roof while the player stands inside and not from outside;
// on typed squares, the corner-joined roofs, the lower-level tiles, a viewer
// on the top level, the tile window, stamp 0 and a second update of a frame.
#include "world/scene/terrain/roof_hide_grid.h"

#include <gtest/gtest.h>

#include <memory>

#include "world/scene/terrain/ground_world.h"

namespace kel {
namespace {

using test::GroundWorld;

constexpr int32_t S50 = 50 * 64;
// Records with the roof flag (attribute bit 3) and the lower-level flag (bit 5).
const test::Bytes kRoof{0x08, 0x01, 0x00, 0x00};
const test::Bytes kLowerLevel{0x20, 0x01, 0x00, 0x00};

struct Roofs {
    GroundWorld world;
    std::unique_ptr<RoofHideGrid> roof = std::make_unique<RoofHideGrid>();
    std::unique_ptr<TileLevelMask> mask = std::make_unique<TileLevelMask>();

    void Update(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) {
        roof->Update(stamp, RoofViewer{level, tileX, tileZ}, world.Grid(), *mask, tileX >> 6, tileZ >> 6);
    }
};

// The house: floor tiles x 48..55, z 40..47 of 50_50 with the roof flag on
// level 0, its wall ring one tile around them, its roof on level 1.
TEST(RoofHideGridTest, ThePlayerInsideTheHouseHidesItsRoof) {
    Roofs r;
    r.world.LoadAll();
    r.Update(7, 0, S50 + 51, S50 + 44);
    EXPECT_GT(r.roof->Count(), 0);
    struct TileCase {
        const char* what;
        int32_t level, x, z;
        bool hidden;
    } const cases[] = {
        {"the roof over the player", 1, 51, 44, true},
        {"the roof's corner", 1, 48, 40, true},
        {"the roof's far corner", 1, 55, 47, true},
        {"the wall ring touching the roof area", 1, 47, 40, true},
        {"the ring's outer corner", 1, 56, 48, true},
        {"two tiles out", 1, 57, 44, false},
        {"level 2 over the house", 2, 51, 44, true},
        {"the player's own level", 0, 51, 44, false},
        {"the bridge far away", 1, 10, 32, false},
    };
    for (const TileCase& c : cases)
        EXPECT_EQ(r.roof->IsHiddenChecked(c.level, S50 + c.x, S50 + c.z), c.hidden) << c.what;
    const TileRect& rect = r.roof->LevelRect(1);
    EXPECT_EQ(rect.x, S50 + 48);
    EXPECT_EQ(rect.z, S50 + 40);
    EXPECT_EQ(rect.width, 8) << "only roof tiles make the rectangle";
    EXPECT_EQ(rect.depth, 8);
}

TEST(RoofHideGridTest, ThePlayerOutsideTheHouseHidesNothing) {
    Roofs r;
    r.world.LoadAll();
    r.Update(7, 0, S50 + 40, S50 + 44);
    EXPECT_EQ(r.roof->Count(), 0);
    EXPECT_FALSE(r.roof->IsHiddenChecked(1, S50 + 51, S50 + 44));
    EXPECT_EQ(r.roof->LevelRect(1).width, 0);
    // Next frame, stepping inside.
    r.Update(8, 0, S50 + 48, S50 + 40);
    EXPECT_TRUE(r.roof->IsHiddenChecked(1, S50 + 51, S50 + 44));
    // And out again: the new stamp leaves the old one behind.
    r.Update(9, 0, S50 + 40, S50 + 44);
    EXPECT_FALSE(r.roof->IsHiddenChecked(1, S50 + 51, S50 + 44));
}

TEST(RoofHideGridTest, RoofsJoinedAtACornerAreOneArea) {
    Roofs r;
    // Level-0 roof tiles (10, 10) and (11, 11) of 50_50; levels 1 and 2 flat.
    r.world.LoadTypedLevels(50, 50, {{0, {{{11, 11}, kRoof}, {{12, 12}, kRoof}}}, {1, {}}, {2, {}}});
    r.Update(3, 0, S50 + 10, S50 + 10);
    EXPECT_TRUE(r.roof->IsHiddenChecked(1, S50 + 11, S50 + 11)) << "reached through the corner";
    EXPECT_TRUE(r.roof->IsHiddenChecked(1, S50 + 12, S50 + 12)) << "touching the far roof tile";
    EXPECT_FALSE(r.roof->IsHiddenChecked(1, S50 + 13, S50 + 13));
    EXPECT_EQ(r.roof->LevelRect(1).width, 2);
    EXPECT_EQ(r.roof->LevelRect(2).depth, 2);
}

TEST(RoofHideGridTest, LowerLevelTilesGoWithTheLevelBelow) {
    Roofs r;
    // Tile (5, 5): roof on level 0, the lower-level flag on level 2.
    r.world.LoadTypedLevels(50, 50, {{0, {{{6, 6}, kRoof}}}, {1, {}}, {2, {{{6, 6}, kLowerLevel}}}});
    r.Update(4, 0, S50 + 5, S50 + 5);
    EXPECT_TRUE(r.roof->IsHidden(1, S50 + 5, S50 + 5));
    EXPECT_TRUE(r.roof->IsHidden(2, S50 + 5, S50 + 5)) << "answered with level 1's stamp";
    EXPECT_TRUE(r.roof->IsHidden(2, S50 + 4, S50 + 5)) << "a plain neighbour on level 2 is stamped";
    // Levels 1..3 (3 has no grid, so no flags hold it back) x 9 tiles, less the lower-level tile.
    EXPECT_EQ(r.roof->Count(), 3 * 9 - 1);
}

TEST(RoofHideGridTest, AViewerOnTheTopLevelHidesNothing) {
    Roofs r;
    r.world.LoadTypedLevels(50, 50, {{0, {}}, {1, {}}, {2, {}}, {3, {{{6, 6}, kRoof}}}});
    r.Update(5, 3, S50 + 5, S50 + 5);
    EXPECT_EQ(r.roof->Count(), 0);
    EXPECT_FALSE(r.roof->IsHiddenChecked(3, S50 + 5, S50 + 5));
}

TEST(RoofHideGridTest, AnAreaPastTheWindowIsNotStamped) {
    Roofs r;
    // A roof row along x across 50_50 and into 51_50; the viewer's square is
    // 49_50, so the window covers squares 48..50 and 51_50 lies outside it.
    test::TypedRecords row;
    for (int x = 1; x <= 65; ++x) row[{x, 11}] = kRoof;
    r.world.LoadTypedLevels(50, 50, {{0, row}, {1, {}}});
    test::TypedRecords east;
    for (int x = 0; x <= 3; ++x) east[{x, 11}] = kRoof;
    r.world.LoadTypedLevels(51, 50, {{0, east}, {1, {}}});
    r.roof->Update(6, RoofViewer{0, S50, S50 + 10}, r.world.Grid(), *r.mask, 49, 50);
    EXPECT_TRUE(r.roof->IsHiddenChecked(1, S50 + 63, S50 + 10));
    EXPECT_FALSE(r.roof->IsHiddenChecked(1, S50 + 64, S50 + 10)) << "filled but outside the tile window";
    EXPECT_TRUE(r.mask->Test(1, S50 + 65, S50 + 10)) << "marked all the same";
}

TEST(RoofHideGridTest, StampZeroFillsButStampsNothingAndUpdatesOfAFrameAdd) {
    Roofs r;
    r.world.LoadTypedLevels(50, 50, {{0, {{{6, 6}, kRoof}, {{31, 31}, kRoof}}}, {1, {}}});
    r.Update(0, 0, S50 + 5, S50 + 5);
    EXPECT_EQ(r.roof->Count(), 0);
    EXPECT_TRUE(r.mask->Test(1, S50 + 5, S50 + 5)) << "the fill ran";
    EXPECT_FALSE(r.roof->IsHiddenChecked(1, S50 + 5, S50 + 5));

    r.Update(11, 0, S50 + 5, S50 + 5);
    const int32_t first = r.roof->Count();
    EXPECT_EQ(first, 3 * 9) << "the roof tile and its ring on levels 1..3";
    r.Update(11, 0, S50 + 30, S50 + 30);
    EXPECT_EQ(r.roof->Count(), first + 3 * 9) << "the second roof of the frame adds to the first";
    EXPECT_TRUE(r.roof->IsHiddenChecked(1, S50 + 5, S50 + 5));
    EXPECT_TRUE(r.roof->IsHiddenChecked(1, S50 + 30, S50 + 30));
    EXPECT_EQ(r.roof->LevelRect(1).width, 26);
}

TEST(RoofHideGridTest, TileRectIncludeGrowsBothWays) {
    TileRect rect{10, 10, 2, 2};
    rect.Include(TileRect{8, 12, 1, 3});
    EXPECT_EQ(rect.x, 8);
    EXPECT_EQ(rect.width, 4);
    EXPECT_EQ(rect.z, 10);
    EXPECT_EQ(rect.depth, 5);
}

}  // namespace
}  // namespace kel
