// Scenery on the ground of a scene: the stand and top offsets a scenery
// object adds over its turned footprint and takes away again, the waits for
// its model, and the roof level found over its footprint.
#include "world/scene/terrain/stand_heights.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "world/scene/terrain/ground_world.h"

namespace kel {
namespace {

using test::GroundWorld;

// The first world tile of map square 50 on either axis, 3200, so S50 + 40 is tile 40 of square
// 50_50.
constexpr int32_t S50 = 50 * 64;

// Tiles of 50_50's level 0 whose offset of the kind is `value`.
int32_t TilesAt(GroundWorld& world, int32_t kind, int32_t value, int32_t& minX, int32_t& maxX, int32_t& minZ,
                int32_t& maxZ) {
    int32_t count = 0;
    // The box starts inverted, so the first match sets all four edges. With no match it stays 64
    // and -1, and the edges say nothing; look at the count first.
    minX = minZ = 64;
    maxX = maxZ = -1;
    for (int32_t x = 0; x < 64; ++x)
        for (int32_t z = 0; z < 64; ++z) {
            // Kind 1 reads the stand offset alone, kind 2 the stand offset with the object's top
            // on it. A value of 0 also matches tiles nothing was written to.
            if (world.Grids(50, 50).GetObjectHeightOffset(0, x, z, kind) != value) continue;
            ++count;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minZ = std::min(minZ, z),
            maxZ = std::max(maxZ, z);
        }
    return count;
}

// A 2 x 3 object with no stand height and no top. Each test sets just the fields it is about, so
// the model state and the box stay at their defaults unless named.
SceneryStandSource Object(int32_t shape) {
    SceneryStandSource object;
    object.shape = shape;
    object.tileX = S50 + 40;  // flat grass at 96
    object.tileZ = S50 + 10;
    object.shown = SceneryFootprintDefinition{2, 3, 0, 0};
    return object;
}

// One turn swaps 2 x 3 to 3 x 2, so the rug covers tiles 40..42 along x and 10..11 along z,
// growing from its own tile.
TEST(SceneryStandHeightTest, AStandHeightRaisesTheTurnedFootprint) {
    GroundWorld world;
    world.LoadAll();
    SceneryStandSource rug = Object(22);
    rug.shown.standHeight = 40;
    rug.rotation = 1;
    rug.model = StandModelState::kReady;
    rug.boxValid = true;
    // The box is valid and higher than the stand height, yet kind 2 must read 40 and not 90 or
    // 130: the model's top counts for objects with standOnTop set.
    rug.boxMaxY = 90.0f;
    EXPECT_TRUE(UpdateSceneryStandHeight(stand_height_mode::kAdd, rug, &world.Grid()));
    int32_t minX, maxX, minZ, maxZ;
    EXPECT_EQ(TilesAt(world, 1, 40, minX, maxX, minZ, maxZ), 6);
    EXPECT_EQ(maxX - minX + 1, 3) << "a 2 x 3 definition turned once is 3 tiles along x";
    EXPECT_EQ(maxZ - minZ + 1, 2);
    EXPECT_EQ(minX, 40);
    EXPECT_EQ(minZ, 10);
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 40, 10, 2), 40) << "no top beside a stand";
    int32_t height = 0;
    // Positions here are 512 to a tile. The point lies a little inside tile (41, 11), which is
    // under the turned rug, and the grass there is flat, so the answer is 96 plus the offset.
    world.Grid().GetGroundHeight(height, 0, (S50 + 41) * 512 + 10, (S50 + 11) * 512 + 10, false, 1);
    EXPECT_EQ(height, 96 + 40) << "walkers stand on the rug";
    EXPECT_TRUE(UpdateSceneryStandHeight(stand_height_mode::kRemove, rug, &world.Grid()));
    // All 4096 tiles are back at 0, which also covers the tiles round the footprint. The box is
    // filled in again but has no use here.
    EXPECT_EQ(TilesAt(world, 2, 0, minX, maxX, minZ, maxZ), 64 * 64);
}

TEST(SceneryStandHeightTest, ATopToStandOnComesWithTheModel) {
    GroundWorld world;
    world.LoadAll();
    SceneryStandSource table = Object(11);
    table.shown.standOnTop = 1;
    table.model = StandModelState::kLoading;
    // False means not finished: the caller has to come back with the same object once the model is
    // there. Nothing may be written until then.
    EXPECT_FALSE(UpdateSceneryStandHeight(stand_height_mode::kAdd, table, &world.Grid()))
        << "ask again later";
    EXPECT_EQ(world.Grids(50, 50).HeightOffsetLevels(), 0) << "nothing written yet";
    table.model = StandModelState::kReady;
    table.boxValid = true;
    // 180.7 is cut to 180, not rounded to 181. Unturned, the table covers 2 x 3 tiles, hence the
    // six matches.
    table.boxMaxY = 180.7f;
    EXPECT_TRUE(UpdateSceneryStandHeight(stand_height_mode::kAdd, table, &world.Grid()));
    int32_t minX, maxX, minZ, maxZ;
    EXPECT_EQ(TilesAt(world, 2, 180, minX, maxX, minZ, maxZ), 6) << "the model's top, truncated";
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 40, 10, 1), 0) << "no stand offset";
}

// True means there is nothing left to wait for, not that something was written. The cases share
// one world, so the level count of 0 after each one also shows that those before it left no trace.
TEST(SceneryStandHeightTest, ShapesAndSwitchesThatChangeNothing) {
    GroundWorld world;
    world.LoadAll();
    struct NoChange {
        const char* what;
        SceneryStandSource object;
        int32_t mode;
        bool result;
    };
    SceneryStandSource offSwitch = Object(10);
    SceneryStandSource wall = Object(3);
    wall.shown.standHeight = 50;
    // Shape 22 with a stand height does raise the ground in the other tests, so here the
    // underwater flag is what stops it.
    SceneryStandSource underwater = Object(22);
    underwater.shown.standHeight = 50;
    underwater.underwater = true;
    SceneryStandSource noScene = Object(22);
    noScene.shown.standHeight = 50;
    noScene.hasScene = false;
    SceneryStandSource otherMode = Object(22);
    otherMode.shown.standHeight = 50;
    // The model state is left at its default, which ends the call with true. A model in state
    // kLoading would give false and be asked for again.
    SceneryStandSource topless = Object(10);
    topless.shown.standOnTop = 1;  // its model never comes: no top to add
    const NoChange cases[] = {
        {"shape 10 with the switch off", offSwitch, 1, true},
        {"a wall shape", wall, 1, true},
        {"underwater", underwater, 1, true},
        {"no world scene", noScene, 1, false},
        {"mode 3", otherMode, 3, true},
        {"a top without a model", topless, 1, true},
    };
    for (const NoChange& c : cases) {
        EXPECT_EQ(UpdateSceneryStandHeight(c.mode, c.object, &world.Grid()), c.result) << c.what;
        EXPECT_EQ(world.Grids(50, 50).HeightOffsetLevels(), 0) << c.what;
    }
    // A null grid is accepted and answers true, unlike hasScene being false, which answers false.
    EXPECT_TRUE(UpdateSceneryStandHeight(1, otherMode, nullptr)) << "a scene without its grid";
}

TEST(SceneryStandHeightTest, AStandHeightWithoutItsModelStillCounts) {
    GroundWorld world;
    world.LoadAll();
    SceneryStandSource platform = Object(22);
    // The shown definition's own stand height is 0, so the 25 of the base is taken. No model is
    // ready, and the call still finishes at once.
    platform.base.standHeight = 25;  // the shown definition has none: the base's counts
    EXPECT_TRUE(UpdateSceneryStandHeight(stand_height_mode::kAdd, platform, &world.Grid()));
    int32_t minX, maxX, minZ, maxZ;
    EXPECT_EQ(TilesAt(world, 1, 25, minX, maxX, minZ, maxZ), 6);
    // Kind 2 is stand plus top, here 25 + 0.
    EXPECT_EQ(TilesAt(world, 2, 25, minX, maxX, minZ, maxZ), 6) << "top 0";
}

TEST(SceneryStandHeightTest, BatchedObjectsAddAndRemoveWhatTheyHold) {
    GroundWorld world;
    world.LoadAll();
    const SceneryFootprintDefinition definition{1, 2, 1, 0};
    // The height, 70, is handed in by the caller and no model is asked for. The 1 x 2 footprint at
    // (5, 5) also covers (5, 6), the tile read back.
    UpdateBatchedStandHeight(1, false, 10, definition, 0, 70, S50 + 5, S50 + 5, 0, 0, &world.Grid());
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 5, 6, 2), 70);
    // With the second argument true the call leaves the grid as it is.
    UpdateBatchedStandHeight(1, true, 10, definition, 0, 70, S50 + 5, S50 + 5, 0, 0, &world.Grid());
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 5, 6, 2), 70) << "skipped";
    // Removal is given the same shape, footprint, height and tile as the add, and the tile returns
    // to 0.
    UpdateBatchedStandHeight(0, false, 10, definition, 0, 70, S50 + 5, S50 + 5, 0, 0, &world.Grid());
    EXPECT_EQ(world.Grids(50, 50).GetObjectHeightOffset(0, 5, 6, 2), 0) << "any other mode removes";
}

TEST(SceneryStandHeightTest, RoofLevelOfAFootprint) {
    GroundWorld world;
    // 50_50: level 1 roof at tile (9, 20); tile (9, 30) a bridge on level 1
    // over a level-0 roof.
    world.LoadTypedLevels(50, 50,
                          {{0, {{{10, 31}, {0x08, 0x01, 0x00, 0x00}}}},
                           {1, {{{10, 21}, {0x08, 0x01, 0x00, 0x00}}, {{10, 31}, {0x04, 0x01, 0x00, 0x00}}}},
                           {2, {}}});
    const SceneryFootprintDefinition one{1, 1, 0, 0};
    const MapSquareGrid& grid = world.Grid();
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(one, grid, 0, S50 + 10, S50 + 20, 0), kNoRoofLevel)
        << "level 0";
    // The object on (10, 20) is looked at with a border of one tile, 9..11 by 19..21, which takes
    // in the roof at (9, 20).
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(one, grid, 2, S50 + 10, S50 + 20, 0), 1)
        << "border tile (x - 1, z) is a roof on level 1";
    // The border reaches (9, 30). The bridge there gives 2, where the plain level-1 roof gave 1.
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(one, grid, 2, S50 + 10, S50 + 30, 0), 2) << "on a bridge tile";
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(one, grid, 2, S50 + 40, S50 + 40, 0), kNoRoofLevel);
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(one, grid, 2, S50 + 12, S50 + 20, 0), kNoRoofLevel)
        << "two tiles away is past the border";
    // 3 x 1 turned once is 1 x 3: its border reaches (9, 20); unturned it does not.
    const SceneryFootprintDefinition wide{3, 1, 0, 0};
    // Turned, it covers z 17..19 and its border ends at z 20, touching the roof. Unturned it
    // covers z 17 alone and the border ends at 18.
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(wide, grid, 2, S50 + 10, S50 + 17, 1), 1);
    EXPECT_EQ(SceneryObjectFootprintRoofLevel(wide, grid, 2, S50 + 10, S50 + 17, 0), kNoRoofLevel);
}

}  // namespace
}  // namespace kel
