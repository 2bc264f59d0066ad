// The square's terrain object on decodes of the map builder's squares: what
// it takes over (drawables, grids, made-up upper levels, water), the upload
// on a real GL context read back from the driver, its fade-in and lighting,
// and the patch lists it submits.
#include "world/scene/terrain/terrain_data.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/gl_test_context.h"
#include "render/terrain_drawable.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/terrain/terrain_squares.h"
#include "world/scene/water_body_list.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

// The frame clock as a frame at that many milliseconds after the start sets it.
void AtFrameClock(uint64_t ms) {
    // The clock is one instance for the whole process, so a time set here stays for the tests that
    // follow, and a test that depends on time sets its own. Both fields move together: 1300 gives
    // currentMs 1300 and elapsed 1.3 seconds.
    FrameClock& clock = FrameClock::Instance();
    clock.currentMs = ms;
    clock.elapsed = static_cast<float>(ms) / 1000.0f;
}

using test::Bytes;

// A scene over squares 49..51 with a square at (x, z) holding one terrain.
class TerrainWorld {
public:
    TerrainWorld() {
        // The GL fixture opens a device before it makes a world, and then device_ stays null and
        // that device is used. Without one, the world makes its own and holds it until after
        // scene_ has gone, since members end in reverse order.
        if (GlDevice::Get() == nullptr) device_ = std::make_unique<GlDevice>();
        scene_ = MakeShared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        SharedRef<WorldAreaDefinition>(), 0, 49, 49, 51, 51,
                                        SharedRef<ZoneRecord>());
        // The reference to itself can be set only once the shared scene exists. It is weak, so it
        // does not keep the scene alive.
        scene_->selfRef = WeakRef<WorldScene>(scene_);
        // The viewer starts on the middle square, which makes the square at (50, 50) a near one.
        // Tests that need a far square move the viewer to 51, 51.
        scene_->viewerSquareX = 50;
        scene_->viewerSquareZ = 50;
    }
    ~TerrainWorld() {
        // The cells hold the squares, and the squares were made with scene_. Emptying the cells
        // first lets squares and terrains end while the scene still exists, before its own
        // reference is dropped.
        for (auto& row : scene_->cells)
            for (SquareCell& cell : row) cell.square = SharedRef<MapSquare>();
        scene_.Reset();
    }

    // Coordinates must lie in 49..51, the range the scene was made with. The returned terrain
    // belongs to the square in the cell, so the reference holds only as long as that square does;
    // adding at the same place again replaces the square.
    TerrainData& Add(int32_t x, int32_t z) {
        SquareCell& cell = scene_->GetSquareCell(x, z);
        SharedRef<MapSquare> square =
            MakeShared<MapSquare>(NewNode(8), scene_, x, z, SharedRef<SquareZoneMap>());
        square->ownsNode = true;
        cell.square = square;
        TerrainDataConfig config;
        config.squareX = x;
        config.squareZ = z;
        // Both pointers lead to members of the square itself, which is why the square is made and
        // put in its cell before its terrain.
        config.zoneMap = &square->zoneMap;
        config.waterBodyRecords = &square->waterBodyRecords;
        SceneNode* partNode = NewNode(0);
        square->terrain =
            PartPool<TerrainData, 32>::Make(square->terrainTag, partNode, scene_, config, nullptr);
        square->terrain->ownsNode = true;
        square->node->AddChild(partNode);
        // A new terrain stands at band 6. With the target at 0, a test needs to set only
        // currentBand to 0 to have the terrain settled.
        square->terrain->targetBand = 0;
        return *square->terrain;
    }
    // Valid only for a place that Add has filled, because the cell's reference is followed without
    // a check.
    MapSquare& Square(int32_t x, int32_t z) { return *scene_->GetSquareCell(x, z).square; }
    WorldScene& Scene() { return *scene_; }

private:
    static SceneNode* NewNode(int32_t capacity) {
        // The node pools are static and shared, so the first node of the process makes them and
        // later worlds reuse them.
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        return SceneNode::Create(*SceneNode::nodePool, capacity);
    }
    std::unique_ptr<GlDevice> device_;
    SharedRef<WorldScene> scene_;
};

SharedRef<MapSquareDecodeResult> DecodeDefault(int32_t x, int32_t z) {
    // The square's number has z above the low seven bits that hold x: for (50, 50) it is 50 * 128
    // + 50 = 6450. A square that is not among the default world's files makes at() throw.
    return test::Decode(test::LoadDataFor(test::DefaultWorldFiles().at({x, z}), z << 7 | x));
}

SharedRef<MapSquareDecodeResult> DecodeShaped() {
    // The number here is 10 * 128 + 10 = 1290. The tests put this decode on squares such as (50,
    // 50) or (51, 50) all the same; where the terrain stands comes from its config, not from the
    // decode's number.
    return test::Decode(test::LoadDataFor(test::ShapedSquareFile(), 10 << 7 | 10));
}

int32_t At(const std::shared_ptr<const TerrainGrids::HeightGrid>& grid, int x, int z) {
    // Takes grid indices, not tiles. The grid has a border of one on each side, so tile 5 is index
    // 6, tiles 0..63 are indices 1..64, and indices 0 and 65 belong to the neighbours.
    return (*grid)[x][z];
}

TEST(TerrainDataTest, ANewTerrainHoldsNothingAndIsNotDrawn) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    EXPECT_EQ(terrain.Kind(), 6);
    EXPECT_EQ(terrain.Level(), -1);
    EXPECT_EQ(terrain.currentBand, 6);
    EXPECT_EQ(terrain.pendingLevel, 6);
    EXPECT_FALSE(terrain.IsSettled());
    EXPECT_FALSE(terrain.IsReadyToDraw());
    EXPECT_EQ(terrain.fade, -1.0f);
    EXPECT_EQ(terrain.bounds.radius, -1.0f);
    EXPECT_EQ(terrain.grids.GetObjectHeightOffsets(2).size(), 64u * 64u);
    // Offsets of a bare TerrainGrids count 0 levels until they are first used, so the count is
    // read after the access above. Asking for level 2 alone still leaves all four levels present.
    EXPECT_EQ(terrain.grids.HeightOffsetLevels(), 4);
    // With nothing to light, the update only takes the matrix.
    Matrix4 matrix = Matrix4::Identity;
    // Row 3, column 0 is element 3 * 4 + 0 = 12 of the flat matrix checked below.
    matrix.At(3, 0) = 7.0f;
    AtFrameClock(10);
    terrain.Update(nullptr, 10, 0, matrix);
    EXPECT_EQ(terrain.worldMatrix[12], 7.0f);
}

TEST(TerrainDataTest, ADecodedSquareBecomesLevelDrawablesAndTheGroundsGrids) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    SharedRef<MapSquareDecodeResult> result = DecodeDefault(50, 50);
    ASSERT_TRUE(result && result->terrain[0] && result->terrain[1]);
    // Counted before the terrain takes the result, because taking it moves parts out of the
    // decode. Three vertices make one triangle, hence the division by 3 below.
    const uint32_t level0 = result->terrain[0]->VertexCount(), level1 = result->terrain[1]->VertexCount();
    // Holding the shared pointer lets the test compare identity afterwards: an equal copy of the
    // grid would fail.
    const auto heights1 = result->levels[1]->groundHeights;
    terrain.TakeDecodedResult(result);

    // One entry a level; levels 0 and 1 draw.
    ASSERT_EQ(terrain.drawables.size(), 4u);
    EXPECT_EQ(terrain.drawables[2], nullptr);
    EXPECT_EQ(terrain.drawables[3], nullptr);
    EXPECT_EQ(terrain.drawables[0]->triangleCount, level0 / 3);
    EXPECT_EQ(terrain.drawables[1]->triangleCount, level1 / 3);
    EXPECT_EQ(terrain.drawables[1]->level, 1);
    EXPECT_EQ(terrain.drawables[0]->transform, terrain.worldMatrix);
    // The drawable points at the terrain's own fade value, so a change made by Update reaches it
    // without a copy, and the terrain has to outlive the drawable.
    EXPECT_EQ(terrain.drawables[0]->transition, &terrain.fade);
    EXPECT_TRUE(terrain.IsReadyToDraw());
    // The grids are the decode's own, not copies.
    EXPECT_EQ(terrain.grids.heightGrids[1], heights1);
    EXPECT_EQ(terrain.grids.waterSurface, result->levels[0]->waterSurface);
    // The query takes a tile and the grid is read one index further, past the border, so tile (5,
    // 5) is element [6][6].
    EXPECT_EQ(terrain.GetTileFlags(0, 5, 5), (*result->levels[0]->tileFlags)[6][6]);
    // The roof's patch grid moved over; level 0 has none.
    ASSERT_TRUE(terrain.patchGrids[1]);
    EXPECT_FALSE(terrain.patchGrids[0]);
    EXPECT_FALSE(result->terrain[1]->patchGrid);
    // Levels 2 and 3 are made up, each 960 over the one below.
    ASSERT_TRUE(terrain.grids.heightGrids[2] && terrain.grids.heightGrids[3]);
    EXPECT_EQ(At(terrain.grids.heightGrids[2], 20, 30), At(heights1, 20, 30) + 960);
    EXPECT_EQ(At(terrain.grids.heightGrids[3], 20, 30), At(heights1, 20, 30) + 1920);
    EXPECT_EQ(terrain.grids.LevelCount(), 4);
    // The lake's water is the square's water body: the terrain makes none.
    EXPECT_TRUE(!terrain.waterDrawable || terrain.waterDrawable->TriangleCount() == 0);
    // A square whose tiles hold water gets the terrain's water drawable.
    TerrainData& pond = world.Add(51, 50);
    SharedRef<MapSquareDecodeResult> wet = DecodeShaped();
    ASSERT_TRUE(wet && wet->water);
    // Its water takes the water definition's values, given in the order a
    // water body record copies them (op 18 at 4, op 19 at 5, op 6 at 14,
    // the third and fourth texture slots, ops 3 and 30, at 19 and 20, and
    // the period, op 21, at 22).
    std::array<uint32_t, kWaterParameters> definition{};
    // Integer values go into the array as they are, while the floats below go in as their bits.
    definition[22] = 12;
    const float foamScale = 0.5f, foamDepth = 0.25f;
    // The array holds 32-bit words, so a float is stored by its bit pattern. A plain assignment
    // would convert 0.5f to the integer 0 and the value would be lost.
    std::memcpy(&definition[4], &foamScale, sizeof foamScale);
    std::memcpy(&definition[5], &foamDepth, sizeof foamDepth);
    definition[14] = 0x2E5A7A;
    definition[19] = 7;
    // All bits set is -1 once read as a signed number. The 7 in the slot before it names an input,
    // so the two slots cover both outcomes of the animated flags.
    definition[20] = 0xFFFFFFFFu;
    pond.TakeDecodedResult(wet, WaterBodyList::DrawableParams(definition));
    ASSERT_TRUE(pond.waterDrawable);
    EXPECT_GT(pond.waterDrawable->TriangleCount(), 0u);
    // One index for each decoded vertex.
    EXPECT_EQ(pond.waterDrawable->indices.size(), wet->water->vertices.size());
    const WaterDrawableParams& water = pond.waterDrawable->params;
    EXPECT_EQ(water.colour, 0x2E5A7Au);
    EXPECT_EQ(water.foamScale, 0.5f);
    EXPECT_EQ(water.foamDepth, 0.25f);
    EXPECT_EQ(water.wavePeriod, 12);
    EXPECT_TRUE(water.animated[0]);
    EXPECT_FALSE(water.animated[1]) << "-1 names no wave input";
    // Bounds over every drawable.
    terrain.UpdateBounds();
    EXPECT_GE(terrain.bounds.max[0], terrain.bounds.min[0]);
    EXPECT_NE(terrain.node->Flags() & kNodeHasLocalBox, 0);
    EXPECT_GE(terrain.bounds.min[0], 0.0f);
    // A square is 64 tiles of 512 units, 64 * 512 = 32768, and the box is in the square's own
    // coordinates, from 0 up.
    EXPECT_LE(terrain.bounds.max[0], 32768.0f);
    // Without a GL context the levels hold no buffers and draw nothing.
    EXPECT_FALSE(terrain.drawables[0]->HasGpuData());
    EXPECT_EQ(terrain.drawables[0]->drawRecordsInUse, 0u);
}

TEST(TerrainDataTest, MissingUpperLevelsStandOverTheWaterSurfaceOrTheLevelBelow) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    SharedRef<MapSquareDecodeResult> result = DecodeShaped();
    ASSERT_TRUE(result);
    // The surface pointer is kept before the take, so the expected heights come from the decode
    // and not from the terrain under test.
    const auto surface = result->levels[0]->waterSurface;
    terrain.TakeDecodedResult(result);
    ASSERT_EQ(terrain.drawables.size(), 4u);
    EXPECT_NE(terrain.drawables[0], nullptr);
    for (int level = 1; level < 4; ++level) {
        EXPECT_EQ(terrain.drawables[static_cast<size_t>(level)], nullptr) << level;
        ASSERT_TRUE(terrain.grids.heightGrids[level]) << level;
        EXPECT_FALSE(terrain.grids.tileFlagGrids[level]) << level;
        // The points include (1, 1) and (64, 64), the corners of the inner area. Where the surface
        // is at s, levels 1, 2 and 3 stand at s + 960, s + 1920 and s + 2880.
        for (auto [x, z] : {std::pair{1, 1}, {30, 40}, {60, 60}, {64, 64}})
            EXPECT_EQ(At(terrain.grids.heightGrids[level], x, z), (*surface)[x][z] + 960 * level) << level;
        // The border rows stay as made.
        EXPECT_EQ(At(terrain.grids.heightGrids[level], 0, 10), 0);
        EXPECT_EQ(At(terrain.grids.heightGrids[level], 65, 10), 0);
    }
    // A made-up level has heights but no flags grid, so the answer is -1, which differs from the 0
    // of a tile that carries no flags.
    EXPECT_EQ(terrain.GetTileFlags(1, 3, 3), -1);

    // Without a water surface, level 1 holds 959 everywhere inside.
    TerrainData& other = world.Add(49, 49);
    // A second decode is needed because the first has already been handed over.
    SharedRef<MapSquareDecodeResult> noSurface = DecodeShaped();
    // The surface dropped here is the one on the terrain part of the result, not the one under
    // levels. Level 1 then falls back to 959, and level 2 still builds on the level below: 959 +
    // 960 = 1919.
    noSurface->terrain[0]->waterSurface.reset();
    other.TakeDecodedResult(noSurface);
    EXPECT_EQ(At(other.grids.heightGrids[1], 5, 5), 959);
    EXPECT_EQ(At(other.grids.heightGrids[1], 64, 1), 959);
    EXPECT_EQ(At(other.grids.heightGrids[2], 5, 5), 959 + 960);
}

TEST(TerrainDataTest, AnEmptyDecodeSetsTheNoDataMarkAndKeepsWhatWasBuilt) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    terrain.TakeDecodedResult(DecodeShaped());
    ASSERT_NE(terrain.drawables[0], nullptr);
    // Kept for its address only, to tell the same drawable from a rebuilt one. The terrain still
    // owns it.
    const TerrainDrawable* kept = terrain.drawables[0];
    terrain.TakeDecodedResult(SharedRef<MapSquareDecodeResult>());
    EXPECT_EQ(terrain.noData, 1);
    ASSERT_EQ(terrain.drawables.size(), 4u);
    EXPECT_EQ(terrain.drawables[0], kept) << "the previous terrain stays";
    EXPECT_TRUE(terrain.grids.heightGrids[0]);
    // From now on every made-up level is 960.
    terrain.TakeDecodedResult(DecodeShaped());
    // A good decode does not clear the mark. Because it is still set, level 3 stands at 960 like
    // level 1, where without it the level would be the water surface plus 2880.
    EXPECT_EQ(terrain.noData, 1);
    EXPECT_EQ(At(terrain.grids.heightGrids[1], 30, 30), 960);
    EXPECT_EQ(At(terrain.grids.heightGrids[3], 30, 30), 960);
}

TEST(TerrainDataTest, ALevelWithoutSurfaceVerticesKeepsItsGridsButNoDrawable) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    SharedRef<MapSquareDecodeResult> result = DecodeDefault(50, 50);
    // Both vertex streams are emptied together, which leaves the level with nothing to draw while
    // its grids stay in the separate levels part of the result.
    result->terrain[1]->surfaceStream.clear();
    result->terrain[1]->positionStream.clear();
    const auto flags1 = result->levels[1]->tileFlags;
    terrain.TakeDecodedResult(result);
    ASSERT_EQ(terrain.drawables.size(), 4u);
    EXPECT_NE(terrain.drawables[0], nullptr);
    EXPECT_EQ(terrain.drawables[1], nullptr);
    EXPECT_EQ(terrain.grids.tileFlagGrids[1], flags1);
}

// Open water: a square whose ground makes no surface still has its four
// level entries, so it is drawn, and its water with it.
TEST(TerrainDataTest, ASquareWithoutGroundSurfaceStillDrawsItsWater) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(51, 50);
    SharedRef<MapSquareDecodeResult> result = DecodeShaped();
    ASSERT_TRUE(result && result->water);
    result->terrain[0]->surfaceStream.clear();
    result->terrain[0]->positionStream.clear();
    terrain.TakeDecodedResult(result);
    // Readiness follows from the list having its four entries, not from an entry being non-null.
    // An emptied list, as after ReleaseResources, is not ready.
    EXPECT_EQ(terrain.drawables, (std::vector<TerrainDrawable*>(4, nullptr)));
    ASSERT_TRUE(terrain.waterDrawable);
    EXPECT_TRUE(terrain.IsReadyToDraw());
}

TEST(TerrainDataTest, TileFlagsOutsideTheGridAnswerMinusOne) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    terrain.TakeDecodedResult(DecodeDefault(50, 50));
    // Valid tiles run from -1 to 64, so 65 and -2 are the first ones past each end. Level 2 is in
    // range but made up, and has no flags grid to read.
    for (auto [level, x, z] : {std::tuple{-1, 3, 3}, {4, 3, 3}, {0, 65, 3}, {0, 3, -2}, {2, 3, 3}})
        EXPECT_EQ(terrain.GetTileFlags(level, x, z), -1) << level << " " << x << " " << z;
    EXPECT_GE(terrain.GetTileFlags(0, 64, 3), 0) << "the border tile";
    EXPECT_GE(terrain.GetTileFlags(1, 0, 0), 0);
}

TEST(TerrainDataTest, ReleasingKeepsThePatchGridsAndTheWater) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    terrain.TakeDecodedResult(DecodeDefault(50, 50));
    // Entry 5 is tile (0, 5), since the entries run x * 64 + z. The 9 is a marker that would be
    // lost if releasing dropped or remade the offsets.
    terrain.grids.GetObjectHeightOffsets(0)[5].stand = 9;
    terrain.ReleaseResources();
    EXPECT_TRUE(terrain.drawables.empty());
    EXPECT_FALSE(terrain.grids.heightGrids[0]);
    EXPECT_FALSE(terrain.grids.tileFlagGrids[1]);
    EXPECT_FALSE(terrain.grids.waterSurface);
    EXPECT_TRUE(terrain.patchGrids[1]);
    EXPECT_EQ(terrain.grids.GetObjectHeightOffsets(0)[5].stand, 9);
    EXPECT_FALSE(terrain.IsReadyToDraw());
    // The water of a square whose tiles hold it stays too.
    TerrainData& pond = world.Add(51, 50);
    pond.TakeDecodedResult(DecodeShaped());
    ASSERT_TRUE(pond.waterDrawable);
    pond.ReleaseResources();
    EXPECT_TRUE(pond.waterDrawable);
    EXPECT_GT(pond.waterDrawable->TriangleCount(), 0u);
}

TEST(TerrainDataTest, TheFadeInLastsThreeHundredMilliseconds) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    // Clock and Update are both brought to 1000 before the decode is taken, so the fade counts
    // from there and not from a time left by another test.
    AtFrameClock(1000);
    terrain.Update(nullptr, 1000, 0, Matrix4::Identity);
    terrain.TakeDecodedResult(DecodeShaped());
    EXPECT_EQ(terrain.fade, -1.0f);
    AtFrameClock(1150);
    terrain.Update(nullptr, 1150, 0, Matrix4::Identity);
    // The fade climbs from -1 to 0 over 300 ms. After 150 ms it is -1 + 150 / 300 = -0.5, and at
    // 1300 it reaches exactly 0 and fadeActive drops.
    EXPECT_NEAR(terrain.fade, -0.5f, 1e-5);
    EXPECT_EQ(terrain.fadeActive, 1);
    AtFrameClock(1300);
    terrain.Update(nullptr, 1300, 0, Matrix4::Identity);
    EXPECT_EQ(terrain.fade, 0.0f);
    EXPECT_EQ(terrain.fadeActive, 0);
    // The water follows the terrain's fade.
    ASSERT_TRUE(terrain.waterDrawable);
    EXPECT_EQ(terrain.waterDrawable->fade, 0.0f);
    EXPECT_NEAR(terrain.waterDrawable->time, 1.3f, 1e-5);
}

TEST(TerrainDataTest, OnlyNearSquaresLightTheirUpperLevels) {
    TerrainWorld world;
    world.Scene().levelDisplay = 3;
    TerrainData& near = world.Add(50, 50);
    TerrainData& far = world.Add(49, 49);
    // From (51, 51) the near square is one step away on each axis and the far one two. Both take
    // the same decode, so distance is the only difference that can change their lighting.
    world.Scene().viewerSquareX = 51;
    world.Scene().viewerSquareZ = 51;
    for (TerrainData* terrain : {&near, &far}) {
        SharedRef<MapSquareDecodeResult> result = DecodeDefault(50, 50);
        terrain->TakeDecodedResult(result);
        terrain->currentBand = 0;
        // A marker that no lighting below writes, so a level that still shows -7 was skipped.
        // Levels 2 and 3 have no drawable, hence the null check.
        for (TerrainDrawable* drawable : terrain->drawables)
            if (drawable != nullptr) drawable->lighting[2][1] = -7.0f;
    }
    // The far square (two squares away) lights level 0 only.
    for (TerrainData* terrain : {&near, &far}) {
        MapSquare& square =
            world.Square(static_cast<int32_t>(terrain->squareX), static_cast<int32_t>(terrain->squareZ));
        // Start and end are both 0, so at 500 ms the change of lighting is long over and the
        // target values apply in full: 0.25 arrives unblended.
        square.lighting.startTime = 0;
        square.lighting.endTime = 0;
        square.lighting.to.coefficients[2].v[1] = 0.25f;
        AtFrameClock(500);
        terrain->Update(nullptr, 500, 0, Matrix4::Identity);
    }
    EXPECT_EQ(near.drawables[0]->lighting[2][1], 0.25f);
    EXPECT_EQ(near.drawables[1]->lighting[2][1], 0.25f);
    EXPECT_EQ(far.drawables[0]->lighting[2][1], 0.25f);
    EXPECT_EQ(far.drawables[1]->lighting[2][1], -7.0f);
}

// The patch list a level was last submitted with.
const std::vector<int32_t>& ListOf(const TerrainData& terrain, int level) {
    // The level must have a drawable; in the default square those are levels 0 and 1. A later
    // submit can refill the list or switch to the other one, so the result is read before
    // submitting again.
    const TerrainDrawable& drawable = *terrain.drawables[static_cast<size_t>(level)];
    return drawable.patchLists[static_cast<size_t>(drawable.patchListInUse)];
}

TEST(TerrainDataTest, PatchListsFollowTheVisibleLevelAndRoofHiding) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(49, 49);  // not next to the viewer's square 51, 51
    world.Scene().viewerSquareX = 51;
    world.Scene().viewerSquareZ = 51;
    terrain.TakeDecodedResult(DecodeDefault(50, 50));
    terrain.currentBand = 0;
    TerrainDrawable& level1 = *terrain.drawables[1];
    // A patch whose first tile is a bridge tile of level 1 counts as level 0.
    int bridgeX = -1, bridgeZ = -1;
    // The break leaves only the inner loop; the outer condition ends the search once bridgeX is
    // set. The test for a value above 0 matters because a missing tile answers -1, whose bits are
    // all set, so -1 & 2 would pass as a bridge.
    for (int x = 0; x < 64 && bridgeX < 0; ++x)
        for (int z = 0; z < 64; ++z)
            if (terrain.GetTileFlags(1, x, z) > 0 && (terrain.GetTileFlags(1, x, z) & 2)) {
                bridgeX = x, bridgeZ = z;
                break;
            }
    ASSERT_GE(bridgeX, 0) << "the default world's bridge";
    // A patch of one tile, placed on the bridge tile just found. Its number 7 is what the level's
    // list is searched for below.
    level1.patchTable.push_back(TerrainPatch{7, 1, bridgeX, bridgeX, bridgeZ, bridgeZ, 0, 0});

    // Roof hiding off, far square: levels 1..3 draw only what is of level 0.
    world.Scene().roofHide.enabled = false;
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x08, nullptr);
    EXPECT_EQ(ListOf(terrain, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(ListOf(terrain, 1), (std::vector<int32_t>{0, 7})) << "the roof (2) is left out";
    EXPECT_EQ(level1.submitCount, 1u);
    // The second list for flag 0x04.
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x08 | 0x04, nullptr);
    // Flag 0x04 selects list 1, so the list made by the submit before it stays intact in list 0.
    EXPECT_EQ(level1.patchListInUse, 1);

    // Roof hiding on with nothing hidden: the upper lists are emptied and still drawn.
    world.Scene().roofHide.enabled = true;
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x02, nullptr);
    EXPECT_TRUE(ListOf(terrain, 1).empty());
    EXPECT_EQ(ListOf(terrain, 0), (std::vector<int32_t>{0}));
    // The count rises with each submit, empty list or not: 0x08, then 0x08 | 0x04, then 0x02 make
    // three. The plain pass makes four, and the hidden terrain leaves it there.
    EXPECT_EQ(level1.submitCount, 3u);

    // A plain pass uses no lists.
    world.Scene().roofHide.enabled = false;
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x01, nullptr);
    EXPECT_TRUE(ListOf(terrain, 1).empty());

    // A hidden terrain is not drawn.
    terrain.hidden = 1;
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x08, nullptr);
    EXPECT_EQ(level1.submitCount, 4u);
}

TEST(TerrainDataTest, ANearSquareDrawsTheRoofUpToTheVisibleLevel) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    terrain.TakeDecodedResult(DecodeDefault(50, 50));
    terrain.currentBand = 0;
    // The roof level decides, not where the viewer stands: 4 draws every
    // level, the player's level 0 cuts the level-1 roof (patch 2) away.
    struct Case {
        int32_t roofLevel, viewerLevel;
        bool roofDrawn;
    };
    // Level 1 is drawn when the roof level is at least 1, as the second row shows at the limit.
    // The fourth row puts the viewer on level 1 with roof level 0 and still loses the roof; the
    // last has a viewer level of -1 and keeps it.
    const Case cases[] = {{4, 0, true}, {1, 0, true}, {0, 0, false}, {0, 1, false}, {4, -1, true}};
    for (const Case& c : cases) {
        world.Scene().levelDisplay = c.roofLevel;
        world.Scene().viewerLevel = c.viewerLevel;
        // The list is built anew on each submit. The third row expects no roof right after two
        // rows that drew it, so a patch left over from an earlier case would fail here.
        terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x08, nullptr);
        const std::vector<int32_t>& list = ListOf(terrain, 1);
        EXPECT_EQ(std::find(list.begin(), list.end(), 2) != list.end(), c.roofDrawn)
            << c.roofLevel << " " << c.viewerLevel;
    }
}

TEST(TerrainDataTest, RoofHidingLeavesOutTheRoofOverTheViewer) {
    TerrainWorld world;
    TerrainData& terrain = world.Add(50, 50);
    terrain.TakeDecodedResult(DecodeDefault(50, 50));
    terrain.currentBand = 0;  // settled: the roof fill reads its flags
    // A tile inside the house, from the map source's roofed footprint.
    const gamedata::MapSquareSource& source = test::DefaultWorldSource(50, 50);
    int insideX = -1, insideZ = -1, outsideX = -1, outsideZ = -1;
    const auto& ground = source.levels.at(0);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) {
            // Read from the map source and not from the decode, so the tile is chosen
            // independently of the code under test. Flag 4 marks the house floor, and tiles are
            // stored x * 64 + z: (50, 43) is 50 * 64 + 43 = 3243.
            const bool roofed = (ground[static_cast<size_t>(x * 64 + z)].flags & 4) != 0;
            if (roofed && insideX < 0) insideX = x, insideZ = z;
            if (!roofed && outsideX < 0) outsideX = x, outsideZ = z;
        }
    ASSERT_GE(insideX, 0);
    world.Scene().roofHide.enabled = true;
    auto roofIn = [&](const std::vector<int32_t>& list) {
        return std::find(list.begin(), list.end(), 2) != list.end();
    };

    // The position is in world tiles: the square's 50 * 64 = 3200 plus the tile inside it.
    world.Scene().UpdateRoofHiding(7, 0, 50 * 64 + insideX, 50 * 64 + insideZ);
    // With nothing hidden the level would go with an empty list, and the check for the missing
    // roof would pass without having tested anything.
    ASSERT_GT(world.Scene().roofHide.Count(), 0);
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x08, nullptr);
    EXPECT_FALSE(roofIn(ListOf(terrain, 1))) << "the roof over the viewer";
    EXPECT_EQ(ListOf(terrain, 1).front(), 0) << "open ground still draws";

    // Outside nothing is hidden: the level goes with an empty list, whole.
    world.Scene().UpdateRoofHiding(8, 0, 50 * 64 + outsideX, 50 * 64 + outsideZ);
    EXPECT_EQ(world.Scene().roofHide.Count(), 0);
    // An empty list alone cannot tell a level drawn whole from one that was not submitted. The
    // rise by one in the count settles it.
    const uint32_t before = terrain.drawables[1]->submitCount;
    terrain.SubmitDraws(nullptr, nullptr, nullptr, 0x08, nullptr);
    EXPECT_TRUE(ListOf(terrain, 1).empty());
    EXPECT_EQ(terrain.drawables[1]->submitCount, before + 1);
}

// ---- on a real GL context

class TerrainUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the context cannot be opened, SetUp stops here and the test body does not run. The
        // error watch comes after, since it needs a live context.
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_));
        test::WatchGlErrors(test::CollectGlError, nullptr, test::GlErrorLog());
    }
    void TearDown() override {
        // The collected errors are turned into failures first, then the watch ends, and the
        // context closes last because the watch depends on it.
        test::FailOnGlErrors(test::GlErrorLog());
        test::StopWatchingGlErrors();
        test::CloseGlTestContext(window_, device_, context_);
    }

    static Bytes ReadBuffer(uint32_t name, size_t size) {
        Bytes out(size);
        glBindBuffer(GL_ARRAY_BUFFER, name);
        // Asking for more bytes than the buffer holds is a GL error, which the fixture's error log
        // would report, and the result would stay zero-filled.
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), out.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return out;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
};

TEST_F(TerrainUploadTest, TheLevelsStreamsReachTheDriverAsPacked) {
    // Declared outside the inner block so the names can still be asked about after the world and
    // its buffers are gone.
    uint32_t names[2] = {0, 0};
    {
        // The block ends the terrain while the context is still open. Only then can the driver be
        // asked whether the buffers were deleted.
        TerrainWorld world;
        TerrainData& terrain = world.Add(50, 50);
        SharedRef<MapSquareDecodeResult> result = DecodeDefault(50, 50);
        // Real copies of the bytes, made before the take: uploading frees the terrain's streams,
        // and nothing would be left to compare the buffers with.
        const Bytes surface = result->terrain[0]->surfaceStream;
        const Bytes position = result->terrain[0]->positionStream;
        ASSERT_FALSE(surface.empty());
        terrain.TakeDecodedResult(result);
        TerrainDrawable& level0 = *terrain.drawables[0];
        ASSERT_TRUE(level0.HasGpuData());
        EXPECT_EQ(level0.surfaceBuffer.size, surface.size());
        EXPECT_EQ(ReadBuffer(level0.surfaceBuffer.name, surface.size()), surface);
        EXPECT_EQ(ReadBuffer(level0.positionBuffer.name, position.size()), position);
        EXPECT_TRUE(level0.surfaceStream.empty()) << "the CPU copy is freed";
        EXPECT_EQ(level0.surfaceArray.layout, &TerrainVertexLayouts::Get().surface);
        EXPECT_EQ(level0.surfaceArray.streams[0], &level0.surfaceBuffer);
        EXPECT_EQ(TerrainVertexLayouts::Get().surface.strides[0], 36u);
        // With strides of 36 and 8 bytes, one triangle takes 108 bytes of surface data and 24 of
        // position data.
        EXPECT_EQ(TerrainVertexLayouts::Get().position.strides[0], 8u);
        // The array object's name is checked only where the device has such objects.
        if (device_->hasVertexArrayObjects) {
            EXPECT_NE(level0.surfaceArray.name, 0u);
        }
        // Records 0..4 in use, feature 53 switched per draw, never in the mask.
        EXPECT_EQ(level0.drawRecordsInUse, 0x1Fu);
        EXPECT_TRUE(level0.drawRecords[0].features.Has(65));
        EXPECT_TRUE(level0.drawRecords[1].features.Has(72));
        EXPECT_FALSE(level0.drawRecords[3].features.Has(72));
        for (int r = 0; r < 5; ++r) {
            EXPECT_FALSE(level0.drawRecords[r].features.Has(53)) << r;
        }
        EXPECT_FALSE(level0.drawRecords[3].features.Has(24));
        EXPECT_TRUE(level0.drawRecords[3].features.Has(27));
        names[0] = level0.surfaceBuffer.name;
        names[1] = level0.positionBuffer.name;
        // Shows that the names were live buffers, so the two negative answers after the block mean
        // deletion and not a name that was unused all along.
        EXPECT_TRUE(glIsBuffer(names[0]));
    }
    // The terrain's end deletes its buffers.
    EXPECT_FALSE(glIsBuffer(names[0]));
    EXPECT_FALSE(glIsBuffer(names[1]));
}

TEST_F(TerrainUploadTest, ALevelWithEmptyStreamsUploadsNothingAndKeepsItsDrawRecords) {
    TerrainDrawable drawable;
    // The records are filled in before the upload, to show that a call with nothing to send leaves
    // them alone.
    drawable.drawRecordsInUse = 0x1F;
    drawable.drawRecords[3].features.Set(27);
    // Empty streams count as success. Whether there is anything on the GPU is told by HasGpuData,
    // not by this return value.
    EXPECT_TRUE(drawable.UploadBuffers());
    EXPECT_FALSE(drawable.HasGpuData());
    EXPECT_EQ(drawable.drawRecordsInUse, 0x1Fu);
    EXPECT_TRUE(drawable.drawRecords[3].features.Has(27));
}

}  // namespace
}  // namespace kel
