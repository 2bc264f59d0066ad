// Ground queries across a scene's squares: the default world's heights,
// bridges and water against its text maps, the edge rule while squares
// stream in, a rebuild answered from the previous terrain, the tile flags of
// squares that are not in yet, the object height offsets across square edges,
// the actor's ground and the alignment of a box to the ground.
#include "world/scene/terrain/map_square_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "world/scene/terrain/ground_world.h"

namespace kel {
namespace {

using test::GroundWorld;

// A tile is 512 fine units wide, so a square of 64 tiles spans 64 * 512 = 0x8000 units, the factor
// the edge tests use for a square's origin.
constexpr int32_t T = 512;
// Square 50_50 starts at tile 3200.
constexpr int32_t Fine(int32_t squareTile, int32_t tile, int32_t extra = 0) {
    // The extra units are added after scaling, so they are a position inside the tile: Fine(S50,
    // 3, 256) is (3200 + 3) * 512 + 256 = 1640192, the middle of tile 3.
    return (squareTile + tile) * T + extra;
}
constexpr int32_t S50 = 50 * 64;
constexpr int32_t S51 = 51 * 64;

// One ground query and its full outcome. The expected height counts for failing rows too: a
// missing level gives -1, a position outside the squares gives 0.
struct SceneHeightCase {
    const char* what;
    // x and z are absolute fine units, unlike the tile coordinates the flag queries take.
    int32_t level, x, z;
    bool onWaterSurface;
    LoadStatus status;
    int32_t expected;
};

// From maps/50_50.txt and maps/51_50.txt (a line one z, a column one x) and
// the legend: byte b is b * 32 above the reference (0: 960, 1: 0); the lake
// ("w") is no water of the terrain's, its bed at the reference; level 1
// stands on level 0's water surface, which off water is the ground.
const SceneHeightCase kDefaultWorld[] = {
    {"grass west of the path", 0, Fine(S50, 40), Fine(S50, 10), false, LoadStatus::kReady, 96},
    {"lake bed", 0, Fine(S50, 10), Fine(S50, 32), false, LoadStatus::kReady, 0},
    {"no terrain water over the lake", 0, Fine(S50, 10), Fine(S50, 32), true, LoadStatus::kReady, 0},
    {"halfway down the shore", 0, Fine(S50, 3, 256), Fine(S50, 32), false, LoadStatus::kReady, 48},
    {"bridge over the lake", 1, Fine(S50, 10), Fine(S50, 32), false, LoadStatus::kReady, 160},
    {"bridge end on the sand", 1, Fine(S50, 2), Fine(S50, 33), false, LoadStatus::kReady, 160},
    {"house floor", 0, Fine(S50, 50), Fine(S50, 43), false, LoadStatus::kReady, 96},
    {"house roof", 1, Fine(S50, 50), Fine(S50, 43), false, LoadStatus::kReady, 1056},
    {"hill east, byte 10", 0, Fine(S51, 20), Fine(S50, 0), false, LoadStatus::kReady, 320},
    {"hill east, halfway from byte 10 to 10 and 9, 9", 0, Fine(S51, 20, 256), Fine(S50, 0, 256), false,
     LoadStatus::kReady, (320 + 320 + 288 + 288) / 4},
    {"a level of no grid", 2, Fine(S50, 40), Fine(S50, 10), false, LoadStatus::kFailed, -1},
    {"outside the scene's squares", 0, 48 * 0x8000 + 100, Fine(S50, 10), false, LoadStatus::kFailed, 0},
};

// Rows can be checked by hand from the legend: the roof is level 0's 96 plus byte 0's 960, so
// 1056, and the bridge stands 160 above the lake bed at 0.
TEST(MapSquareGridTest, DefaultWorldHeightsFollowTheMapSource) {
    GroundWorld world;
    world.LoadAll();
    for (const SceneHeightCase& c : kDefaultWorld) {
        // A value no row expects, so a query that returned without writing the height would show
        // up, on the failing rows as well.
        int32_t height = 12345;
        EXPECT_EQ(world.Grid().GetGroundHeight(height, c.level, c.x, c.z, c.onWaterSurface, 0), c.status)
            << c.what;
        EXPECT_EQ(height, c.expected) << c.what;
    }
}

// These queries take absolute tiles, except RenderLevelAt, which takes fine units. Both sides of
// an area's border are probed, so a shift by one tile fails.
TEST(MapSquareGridTest, DefaultWorldFlagsBridgesAndRoofs) {
    GroundWorld world;
    world.LoadAll();
    const MapSquareGrid& grid = world.Grid();
    EXPECT_EQ(grid.GetTileFlags(1, S50 + 10, S50 + 32), 0x02);
    EXPECT_TRUE(grid.IsBridgeTile(S50 + 10, S50 + 32));
    EXPECT_TRUE(grid.IsBridgeTile(S50 + 30, S50 + 33));
    EXPECT_FALSE(grid.IsBridgeTile(S50 + 31, S50 + 33)) << "past the bridge's east end";
    EXPECT_FALSE(grid.IsBridgeTile(S50 + 10, S50 + 34));
    // This and the next check are opposite corners of the 8 x 8 tile floor, x 48..55 and z 40..47.
    EXPECT_TRUE(grid.IsRoofTile(0, S50 + 48, S50 + 40));
    EXPECT_TRUE(grid.IsRoofTile(0, S50 + 55, S50 + 47));
    EXPECT_FALSE(grid.IsRoofTile(0, S50 + 47, S50 + 40)) << "the wall ring has no roof flag";
    EXPECT_FALSE(grid.IsRoofTile(1, S50 + 50, S50 + 43)) << "the roof level itself is not under a roof";
    // The roof level below: the house's roof covers level 0 for what stands
    // above it; a bridge tile looks one level lower, where the lake has none.
    EXPECT_EQ(grid.FindRoofLevelBelow(0, S50 + 50, S50 + 43), 4);
    // The answer is the level carrying the roof flag. From level 3 the search passes the levels
    // between and still finds 0; 4 is the answer when no roof lies below, as over the open grass.
    EXPECT_EQ(grid.FindRoofLevelBelow(1, S50 + 50, S50 + 43), 0);
    EXPECT_EQ(grid.FindRoofLevelBelow(3, S50 + 50, S50 + 43), 0);
    EXPECT_EQ(grid.FindRoofLevelBelow(2, S50 + 40, S50 + 10), 4);
    EXPECT_EQ(grid.FindRoofLevelBelow(2, S50 + 10, S50 + 32), 4);
    // Outside the scene the flags are -1, which differs from 0, the answer for a tile with no
    // flags.
    EXPECT_EQ(grid.GetTileFlags(0, 52 * 64, S50), -1) << "outside the scene";
    EXPECT_EQ(grid.RenderLevelAt(0, Fine(S50, 10), Fine(S50, 32)), 1)
        << "things on the bridge stand on level 1";
    EXPECT_EQ(grid.RenderLevelAt(0, Fine(S50, 10), Fine(S50, 31)), 0);
}

TEST(MapSquareGridTest, AnActorStandsOnTheBridgeAndTheWater) {
    GroundWorld world;
    world.LoadAll();
    // A pointer, because ActorGroundHeight also accepts the absence of a scene, tested below with
    // nullptr.
    const MapSquareGrid* grid = &world.Grid();
    // Positions sit 100 units inside the tile, clear of its edges. Values such as 3210 * 512 + 100
    // = 1643620 are below 2^24, so float holds them exactly and the exact comparisons are sound.
    const auto at = [](int32_t tile) { return static_cast<float>((S50 + tile) * T + 100); };
    // The actor's level is 0, yet the result is level 1's height, the same 160 the table above
    // expects for the bridge.
    EXPECT_EQ(MapSquareGrid::ActorGroundHeight(grid, 0, at(10), at(32), 0), 160.0f)
        << "level 0 on a bridge tile";
    EXPECT_EQ(MapSquareGrid::ActorGroundHeight(grid, 0, at(10), at(30), 0), 0.0f)
        << "on the lake's bed: its water body is no ground";
    EXPECT_EQ(MapSquareGrid::ActorGroundHeight(grid, 0, at(40), at(10), 0), 96.0f);
    EXPECT_EQ(MapSquareGrid::ActorGroundHeight(nullptr, 0, at(40), at(10), 0), -1.0f) << "no scene";
    MapSquareGrid noRows;
    EXPECT_EQ(MapSquareGrid::ActorGroundHeight(&noRows, 0, at(40), at(10), 0), -1.0f)
        << "a scene without a grid";
    // A grid that does not cover the position gives 0, while no grid at all gives -1; callers can
    // tell the two apart.
    EXPECT_EQ(MapSquareGrid::ActorGroundHeight(grid, 0, 60.0f * 0x8000, at(10), 0), 0.0f)
        << "outside the grid";
}

// The edge rule: whose grid answers a position on a square's first or last
// fine unit while the own square has no terrain.
TEST(MapSquareGridTest, EdgesOfASquareWithoutTerrainReadTheNeighbour) {
    // 50_50 exists but has no terrain, its x neighbours are loaded, and 49_49 is held back until
    // the end so that the corner can be seen before and after it arrives.
    GroundWorld world;
    world.AddSquareWithoutTerrain(50, 50);
    world.Load(49, 50);
    world.Load(51, 50);
    const MapSquareGrid& grid = world.Grid();
    struct EdgeCase {
        const char* what;
        // Relative to the origin of 50_50, in fine units from 0 to 0x7FFF. Only those two end
        // values count as edges, which is why 100 gets no help from a neighbour.
        int32_t localX, localZ;
        LoadStatus status;
        int32_t expected;
    } const cases[] = {
        {"local x 0 reads 49_50 at 0x8000", 0, 10 * T, LoadStatus::kReady, 96},
        {"local x 0x7fff reads 51_50 at -1", 0x7FFF, 10 * T, LoadStatus::kReady, 96},
        {"inside, the own square has no terrain", 100, 10 * T, LoadStatus::kNotYet, -1},
        {"corner 0, 0 reads 49_49, not in yet", 0, 0, LoadStatus::kNotYet, -1},
    };
    for (const EdgeCase& c : cases) {
        int32_t height = 12345;
        EXPECT_EQ(grid.GetGroundHeight(height, 0, 50 * 0x8000 + c.localX, 50 * 0x8000 + c.localZ, false, 0),
                  c.status)
            << c.what;
        EXPECT_EQ(height, c.expected) << c.what;
    }
    // The grid reference taken earlier is kept, so the square that comes in now must be visible
    // through it without fetching the grid again.
    world.Load(49, 49);
    int32_t height = 0;
    EXPECT_EQ(grid.GetGroundHeight(height, 0, 50 * 0x8000, 50 * 0x8000, false, 0), LoadStatus::kReady)
        << "the corner reads the diagonal square";
    EXPECT_EQ(height, 96);
}

TEST(MapSquareGridTest, EdgeFractionsReadTheNeighboursBorder) {
    // Typed squares: 49_50's border column (index 65) at 512 and 50_50's own
    // first column at 256 tell which grid answered.
    GroundWorld world;
    // Record indices are one above the tile, so index 65 is tile 64, just past the square, and row
    // 11 is tile z 10. The second byte is the height in steps of 32: 0x04 gives 128 and 0x10 gives
    // 512.
    world.LoadTyped(49, 50, {{{64, 11}, {0x00, 0x04}}, {{65, 11}, {0x00, 0x10}}});
    world.AddSquareWithoutTerrain(50, 50);
    // Index 0 is the border column at tile -1, here 0x08 * 32 = 256, and index 1 is tile 0, here
    // 0x02 * 32 = 64.
    world.LoadTyped(51, 50, {{{0, 11}, {0x00, 0x08}}, {{1, 11}, {0x00, 0x02}}});
    const MapSquareGrid& grid = world.Grid();
    int32_t height = 0;
    // Local x 0 of 50_50 is local 0x8000 of 49_50: tile 64 with fraction 0, so column 65 alone
    // decides. Reading column 64 would give 128.
    EXPECT_EQ(grid.GetGroundHeight(height, 0, 50 * 0x8000, 50 * 0x8000 + 10 * T, false, 0),
              LoadStatus::kReady);
    EXPECT_EQ(height, 512) << "index 65 of 49_50 with fraction 0";
    EXPECT_EQ(grid.GetGroundHeight(height, 0, 51 * 0x8000 - 1, 50 * 0x8000 + 10 * T, false, 0),
              LoadStatus::kReady);
    // The last unit before 51_50 weighs tile -1 by 1 and tile 0 by 511: (256 + 32704) / 512 is 64
    // in integer division.
    EXPECT_EQ(height, (256 * 1 + 64 * 511) / 512) << "index 0 of 51_50 with fraction 511";
}

TEST(MapSquareGridTest, EdgesAtTheSceneBorderFallBackToTheOwnSquare) {
    GroundWorld world;
    // Column 49 is the first of the grid, so local x 0 has no square to its west to ask.
    world.AddSquareWithoutTerrain(49, 50);
    int32_t height = 0;
    EXPECT_EQ(world.Grid().GetGroundHeight(height, 0, 49 * 0x8000, 50 * 0x8000 + 100, false, 0),
              LoadStatus::kNotYet)
        << "square 48 lies outside: the own square, without terrain, answers";
    EXPECT_EQ(height, -1);
}

TEST(MapSquareGridTest, FailedCellsAnswerFailed) {
    GroundWorld world;
    world.Load(50, 50);
    // The terrain was loaded before, but the status set here decides the answer.
    world.SetStatus(50, 50, LoadStatus::kFailed);
    int32_t height = 0;
    EXPECT_EQ(world.Grid().GetGroundHeight(height, 0, Fine(S50, 10), Fine(S50, 10), false, 0),
              LoadStatus::kFailed);
    EXPECT_EQ(height, -1);
    // An edge of a failed square without terrain whose neighbour failed too.
    world.AddSquareWithoutTerrain(51, 50);
    // The position queried next is local x 0 of 51_50, whose neighbour 50_50 is already marked
    // failed, so neither side of the edge can answer.
    world.SetStatus(51, 50, LoadStatus::kFailed);
    EXPECT_EQ(world.Grid().GetGroundHeight(height, 0, 51 * 0x8000, Fine(S50, 10), false, 0),
              LoadStatus::kFailed);
    EXPECT_EQ(height, -1);
}

TEST(MapSquareGridTest, ARebuildingSquareAnswersFromItsPreviousTerrain) {
    GroundWorld world;
    world.Load(50, 50);
    // The load has to come first, as it provides the terrain that answers during the rebuild.
    world.StartRebuild(50, 50);
    int32_t height = 0;
    EXPECT_EQ(world.Grid().GetGroundHeight(height, 1, Fine(S50, 10), Fine(S50, 32), false, 0),
              LoadStatus::kReady);
    EXPECT_EQ(height, 160) << "the previous terrain still has the bridge";
    EXPECT_EQ(world.Grid().GetTileFlags(1, S50 + 10, S50 + 32), 0x02);
    // The same level 2 is kFailed in the settled default world. During a rebuild the new terrain
    // may still bring it, so the caller is told to wait.
    EXPECT_EQ(world.Grid().GetGroundHeight(height, 2, Fine(S50, 10), Fine(S50, 32), false, 0),
              LoadStatus::kNotYet)
        << "what the previous terrain lacks is not yet, not failed";
}

// Three stages of a square that is still coming in share the answer 0; -1 is kept for tiles that
// no square of the grid covers.
TEST(MapSquareGridTest, TileFlagsOfSquaresNotInYetAreZero) {
    GroundWorld world;
    world.AddSquareWithoutTerrain(50, 50);
    world.AddBuildingTerrain(51, 50);
    EXPECT_EQ(world.Grid().GetTileFlags(0, S50 + 3, S50 + 3), 0) << "a square without terrain";
    EXPECT_EQ(world.Grid().GetTileFlags(0, S51 + 3, S50 + 3), 0) << "a terrain still building";
    EXPECT_EQ(world.Grid().GetTileFlags(0, 49 * 64, S50), 0) << "no square object yet";
    // Tile 48 * 64 + 63 is the last one before column 49, so this sits directly on the outer side
    // of the border.
    EXPECT_EQ(world.Grid().GetTileFlags(0, 48 * 64 + 63, S50), -1) << "outside the grid";
    MapSquareGrid noRows;
    EXPECT_EQ(noRows.GetTileFlags(0, S50, S50), -1);
}

TEST(MapSquareGridTest, RoofOfABridgeTileIsTestedOneLevelDown) {
    // Level 1 of tile (5, 5): bridge and roof; level 2: nothing.
    GroundWorld world;
    // Key {6, 6} is tile (5, 5), as indices are one above the tile. Its attributes 0x0D hold both
    // the bridge bit 0x04 and the roof bit 0x08.
    world.LoadTypedLevels(50, 50, {{0, {}}, {1, {{{6, 6}, {0x0D, 0x01, 0x00, 0x00}}}}, {2, {}}});
    const MapSquareGrid& grid = world.Grid();
    EXPECT_TRUE(grid.IsBridgeTile(S50 + 5, S50 + 5));
    EXPECT_TRUE(grid.IsRoofTile(2, S50 + 5, S50 + 5)) << "level 2 on a bridge tile reads level 1's roof bit";
    EXPECT_FALSE(grid.IsRoofTile(1, S50 + 5, S50 + 5)) << "level 1 is lowered to level 0, no roof there";
    EXPECT_FALSE(grid.IsRoofTile(0, S50 + 5, S50 + 5)) << "level 0 is never lowered";
}

struct ShownCase {
    const char* what;
    // The level being drawn comes first, then the level the object belongs to; the tiles are
    // absolute.
    int32_t drawnLevel, objectLevel, tileX, tileZ;
    bool shown;
};

// Typed tile records are { attributes, height, no base, no cover }: flag
// bits 1-3 come from attribute bits 1-3, flag bit 3 (0x08) from attribute bit 5.
const ShownCase kShownCases[] = {
    {"plain tile, own level", 0, 0, S50 + 7, S50 + 7, true},
    {"plain tile, another level", 1, 0, S50 + 7, S50 + 7, false},
    {"bridge: shown one level down", 0, 1, S50 + 2, S50 + 2, true},
    {"bridge: not on its own level", 1, 1, S50 + 2, S50 + 2, false},
    {"a bridge flag on level 0 has no level below", 0, 0, S50 + 5, S50 + 5, true},
    {"lower level: shown on level 0", 0, 1, S50 + 3, S50 + 3, true},
    {"lower level: not on its own level", 1, 1, S50 + 3, S50 + 3, false},
    {"lower level wins over the bridge", 0, 2, S50 + 8, S50 + 8, true},
    {"lower level wins over the bridge, not one down", 1, 2, S50 + 8, S50 + 8, false},
    {"a roof alone changes nothing", 1, 1, S50 + 6, S50 + 6, true},
    {"a roof alone, another level", 0, 1, S50 + 6, S50 + 6, false},
    {"outside the grid: every level", 3, 0, 52 * 64, S50, true},
    {"a level without a grid: shown", 0, 3, S50 + 7, S50 + 7, true},
};

TEST(MapSquareGridTest, ObjectsShowOnTheLevelTheirTileFlagsGive) {
    GroundWorld world;
    // Tile (8, 8) on level 2 has 0x25, which joins the bridge bit of 0x05 and the lower-level bit
    // of 0x21, so the two rules compete there.
    world.LoadTypedLevels(50, 50,
                          {{0, {{{6, 6}, {0x05, 0x01, 0x00, 0x00}}}},
                           {1,
                            {{{3, 3}, {0x05, 0x01, 0x00, 0x00}},
                             {{4, 4}, {0x21, 0x01, 0x00, 0x00}},
                             {{7, 7}, {0x09, 0x01, 0x00, 0x00}}}},
                           {2, {{{9, 9}, {0x25, 0x01, 0x00, 0x00}}}}});
    const MapSquareGrid& grid = world.Grid();
    // The rows on precedence mean nothing unless this tile has both flags, 0x02 | 0x08 = 0x0A, so
    // the test stops here otherwise. The bridge rule would show a level 2 object on level 1; the
    // lower-level rule puts it on 0.
    ASSERT_EQ(grid.GetTileFlags(2, S50 + 8, S50 + 8), 0x0A);
    for (const ShownCase& c : kShownCases)
        EXPECT_EQ(grid.IsShownOnLevel(c.drawnLevel, c.objectLevel, c.tileX, c.tileZ), c.shown) << c.what;
}

// The rectangle covers tiles 3199..3201 both ways and is cut at the square borders into 1 + 2 + 2
// + 4 = 9 tiles.
TEST(MapSquareGridTest, HeightOffsetsSpanFourSquares) {
    GroundWorld world;
    world.LoadAll();
    MapSquareGrid& grid = world.Grid();
    // A 3 x 3 rectangle from local tile (63, 63) of 49_49.
    grid.AddHeightOffsets(0, 49 * 64 + 63, 49 * 64 + 63, 3, 3, 5, 20);
    struct Touch {
        int32_t x, z, tiles;
    } const squares[] = {{49, 49, 1}, {50, 49, 2}, {49, 50, 2}, {50, 50, 4}, {51, 51, 0}};
    for (const Touch& t : squares) {
        int32_t raised = 0;
        // The whole square is scanned, so an offset written to a wrong tile changes the count as
        // well.
        for (int32_t tx = 0; tx < 64; ++tx)
            for (int32_t tz = 0; tz < 64; ++tz)
                raised += world.Grids(t.x, t.z).GetObjectHeightOffset(0, tx, tz, 1) == 5 ? 1 : 0;
        EXPECT_EQ(raised, t.tiles) << t.x << "_" << t.z;
    }
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 0, 0, 2), 5) << "top is not added over a stand";
    int32_t height = 0;
    // The last argument is 1 here, where the other height tests pass 0, and the object's offset of
    // 5 is added to the ground's 96.
    EXPECT_EQ(grid.GetGroundHeight(height, 0, Fine(S50, 1, 100), Fine(S50, 1, 100), false, 1),
              LoadStatus::kReady);
    EXPECT_EQ(height, 96 + 5);
    // Removal takes the same rectangle and amounts as the adding call; the next check finds
    // neither stand nor top left.
    grid.RemoveHeightOffsets(0, 49 * 64 + 63, 49 * 64 + 63, 3, 3, 5, 20);
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 1, 1, 2), 0);

    grid.AddHeightOffsets(0, S50 + 4, S50 + 4, 1, 1, 0, 20);
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 4, 4, 1), 0);
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 4, 4, 2), 20) << "without a stand the top counts";
    // An invalid level and a position off the grid must both be ignored without disturbing the
    // tile raised above.
    grid.AddHeightOffsets(4, S50 + 4, S50 + 4, 1, 1, 7, 0);
    grid.AddHeightOffsets(0, 60 * 64, S50, 1, 1, 7, 0);  // outside the grid: nothing
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 4, 4, 1), 0) << "level 4 changes nothing";
}

TEST(MapSquareGridTest, AlignToGroundFollowsTheSlope) {
    GroundWorld world;
    world.LoadAll();
    // The hill of 51_50 rises along x at tile (20, 0)..(21, 0): bytes 10 and 10,
    // and along z from (20, 0) to (20, 1): 10 to 9.
    Matrix4 matrix = Matrix4::Identity;
    // Row 3 of the matrix is the translation, which places the box on the ground.
    matrix.At(3, 0) = static_cast<float>(Fine(S51, 20));
    matrix.At(3, 2) = static_cast<float>(Fine(S50, 0));
    // The box is one tile, 512 units, along x and z, so its corners fall on tile corners and their
    // heights are the map's own: 320, 320 along x, 288 along z.
    const GroundBox box{{0.0f, 0.0f, 0.0f}, {512.0f, 100.0f, 512.0f}};
    ASSERT_TRUE(world.Grid().AlignToGround(0, box, matrix, 0));
    // a = P2 - P1 = (0, -32, 512), b = P3 - P1 = (512, 0, 0).
    const float la = std::sqrt(32.0f * 32.0f + 512.0f * 512.0f);
    EXPECT_NEAR(matrix.At(0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(matrix.At(2, 1), -32.0f / la, 1e-4f);
    EXPECT_NEAR(matrix.At(2, 2), 512.0f / la, 1e-4f);
    EXPECT_NEAR(matrix.At(1, 1), 512.0f / la, 1e-4f) << "the normal leans with the slope";
    EXPECT_EQ(matrix.At(3, 0), static_cast<float>(Fine(S51, 20))) << "the translation stays";

    GroundWorld empty;
    empty.AddSquareWithoutTerrain(51, 50);
    Matrix4 untouched = matrix;
    // Without terrain the call reports false and leaves the matrix as it was, so the caller keeps
    // the former orientation.
    EXPECT_FALSE(empty.Grid().AlignToGround(0, box, untouched, 0));
    EXPECT_EQ(untouched.At(1, 1), matrix.At(1, 1));
}

TEST(MapSquareGridTest, ZoneCellsOfASquaresChunkGrid) {
    GroundWorld world;
    world.Load(50, 50);
    MapSquare& square = world.Square(50, 50);
    EXPECT_EQ(SquareZoneCell(square, 3, 3), nullptr) << "no chunk grid yet";
    // Without a zone map, zones of 16 tiles: a 4 x 4 grid of slots.
    alignas(8) unsigned char marks[16];
    square.sceneryChunks.assign(4, std::vector<SceneryChunk*>(4, nullptr));
    // Each slot gets a distinct address so that the slots can be told apart; the test compares
    // these pointers and does not follow them.
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            square.sceneryChunks[i][j] = reinterpret_cast<SceneryChunk*>(&marks[i * 4 + j]);
    // Comparing addresses shows that the call returns the slot itself and not a copy. Zones of 16
    // tiles give 17 / 16 = 1 and 40 / 16 = 2.
    EXPECT_EQ(&SquareZoneCell(square, 17, 40), &square.sceneryChunks[1][2]);
    EXPECT_EQ(&SquareZoneCell(square, 63, 0), &square.sceneryChunks[3][0]);
    // Negative tiles need a check of their own, since -1 / 16 is 0 in C++ and would pick the first
    // zone.
    EXPECT_EQ(SquareZoneCell(square, -1, 3), nullptr);
    EXPECT_EQ(SquareZoneCell(square, 64, 3), nullptr) << "past the grid";
    // With a zone map, zones of 8 tiles.
    square.zoneMap = MakeShared<SquareZoneMap>();
    // With zones of 8 the same x moves to another slot: 17 / 8 = 2, and 20 / 8 = 2.
    EXPECT_EQ(&SquareZoneCell(square, 17, 20), &square.sceneryChunks[2][2]);
    EXPECT_EQ(SquareZoneCell(square, 40, 3), nullptr) << "zone 5 lies outside a 4 x 4 grid";
    // The slots point into marks, a local array that goes out of scope before world is destroyed,
    // so they are dropped first.
    square.sceneryChunks.clear();
}

}  // namespace
}  // namespace kel
