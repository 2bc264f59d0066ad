// The point-light index map: the tile cells and light table of the texel
// buffer, the sorting of a square's lights into its own and its neighbours'
// lists, and a build that borrows a neighbour's light.
#include "world/scene/point_light_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/memory/shared_block.h"
#include "world/scene/light_entity.h"
#include "world/scene/world_scene_test_support.h"

namespace kel {
namespace {

using PointLightIndexMap::PlacedLight;

// A light at the centre of tile (tx, tz), radius r tiles, every row full.
SharedRef<LightEntity> Light(int32_t tx, int32_t tz, int32_t r, int32_t level, uint32_t colour = 0x102030) {
    SharedRef<SquareLight> record = MakeSquareLight();
    record->level = level;
    // A tile is 512 units wide and the position is its middle, so tile 10 lands at 10 * 512 + 256
    // = 5376.
    record->x = static_cast<float>(tx * 512 + 256);
    record->z = static_cast<float>(tz * 512 + 256);
    record->y = 100.0f;
    record->rows = 2 * r + 1;
    // The radius runs from the centre to the outer edge of the last tile covered: r = 2 gives 1280
    // units and 5 rows.
    record->radius = r * 512 + 256;
    // A span packs its first column in the high byte and its end, exclusive, in the low byte.
    // Storing the plain row count therefore means "from column 0 to the full width": r = 2 stores
    // 5 in 5 rows and covers 5 by 5 tiles.
    record->spans.assign(static_cast<size_t>(record->rows), record->rows);
    record->colour = colour;
    SharedRef<LightEntity> light = MakeShared<LightEntity>(nullptr, SharedRef<WorldScene>(), record, 0, nullptr);
    // The light has no scene node to take a position from, so the world position is filled in by
    // hand. It equals the square-local one until a test moves it.
    light->worldPosition[0] = record->x;
    light->worldPosition[1] = record->y;
    light->worldPosition[2] = record->z;
    return light;
}

// The buffer is a row-major image 256 texels wide with 4 bytes a texel, so row 1, column 128
// starts at byte (256 + 128) * 4 = 1536.
const uint8_t* Texel(const std::vector<uint8_t>& t, int32_t column, int32_t row) {
    return t.data() + (row * 256 + column) * 4;
}

// Tile (x, z) of a level's block.
const uint8_t* Cell(const std::vector<uint8_t>& t, int32_t level, int32_t x, int32_t z) {
    // The four levels lie as a two by two arrangement of 64-tile blocks: bit 0 of the level picks
    // the column half and bit 1 the row half. Level 3 starts at column 64, row 64, and the light
    // table begins to the right of the blocks, at column 128.
    return Texel(t, 64 * (level & 1) + x, 64 * (level >> 1) + z);
}

// Looks at the first byte of a cell alone. That is enough to tell a lit tile, since light numbers
// start at 1 and fill a cell from its first byte, leaving 0 for "no light".
int32_t CountNonZeroCells(const std::vector<uint8_t>& t, int32_t level) {
    int32_t n = 0;
    for (int32_t z = 0; z < 64; ++z)
        for (int32_t x = 0; x < 64; ++x) n += Cell(t, level, x, z)[0] != 0;
    return n;
}

TEST(PointLightIndexMapTest, OneTileLightAndItsTableEntry) {
    SharedRef<LightEntity> light = Light(10, 10, 0, 0, 0xAABBCC);
    light->record->spans = {0 << 8 | 1};
    light->outputColour = 0xAABBCC;
    // Starting from 0xEE rather than zero lets the count of empty cells below show that Fill
    // clears the buffer itself.
    std::vector<uint8_t> t(PointLightIndexMap::kBytes, 0xEE);
    PointLightIndexMap::Fill(t.data(), {{light.Get(), 0, 0}});
    EXPECT_EQ(Cell(t, 0, 10, 10)[0], 1);
    EXPECT_EQ(CountNonZeroCells(t, 0), 1);
    // Row 1 from column 128: x 5376, y 100, z 5376, radius 256, colour.
    const uint8_t expected[5][4] = {
        {0, 0, 0x15, 0x00}, {0, 0, 0, 100}, {0, 0, 0x15, 0x00}, {0, 0, 0x01, 0x00}, {0xAA, 0xBB, 0xCC, 255}};
    // Positions and the radius are stored high byte first, so 5376 reads as 0x15, 0x00 in the last
    // two bytes of its texel.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(Texel(t, 128 + i, 1)[b], expected[i][b]) << i << " " << b;
    EXPECT_EQ(Texel(t, 133, 1)[0], 0);  // everything else cleared
}

TEST(PointLightIndexMapTest, LevelsAFifthLightAndTheSecondTableHalf) {
    SharedRef<LightEntity> above = Light(20, 20, 0, 1);
    // With this flag a light shows on its own level and on those above it, but not below: level 1
    // fills blocks 1, 2 and 3 and leaves 0 dark.
    above->record->allAbove = true;
    std::vector<uint8_t> t(PointLightIndexMap::kBytes);
    PointLightIndexMap::Fill(t.data(), {{above.Get(), 0, 0}});
    EXPECT_EQ(Cell(t, 0, 20, 20)[0], 0);
    for (int32_t level = 1; level <= 3; ++level) EXPECT_EQ(Cell(t, level, 20, 20)[0], 1) << level;

    std::vector<SharedRef<LightEntity>> five;
    std::vector<PlacedLight> placed;
    for (int i = 0; i < 5; ++i) {
        // Five lights share the same tiles, while a cell has four bytes, one light number in each.
        // The first four in list order get the places.
        five.push_back(Light(30, 30, 1, 0));
        placed.push_back({five.back().Get(), 0, 0});
    }
    PointLightIndexMap::Fill(t.data(), placed);
    const uint8_t* cell = Cell(t, 0, 30, 30);
    EXPECT_EQ((std::vector<int>{cell[0], cell[1], cell[2], cell[3]}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Texel(t, 128 + 4, 5)[3], 255);  // the fifth still has its table entry

    std::vector<SharedRef<LightEntity>> many;
    placed.clear();
    // A light number has to fit in a byte, so 255 is the highest. 260 lights go past that limit,
    // and the colour, set to the list index, tells which light a table entry came from: light n
    // carries n - 1.
    for (int i = 0; i < 260; ++i) {
        many.push_back(Light(i % 64, 40, 0, 0, static_cast<uint32_t>(i)));
        many.back()->outputColour = static_cast<uint32_t>(i);
        placed.push_back({many.back().Get(), 0, 0});
    }
    PointLightIndexMap::Fill(t.data(), placed);
    EXPECT_EQ(Texel(t, 128 + 4, 127)[2], 126);  // light 127: row 127 from column 128
    // The table holds 128 rows in each half. The low seven bits of the number give the row and the
    // next bit the half, so 128 wraps to row 0 of the half at column 192.
    EXPECT_EQ(Texel(t, 192 + 4, 0)[2], 127);    // light 128: row 0 from column 192
    EXPECT_EQ(Texel(t, 192 + 4, 127)[2], 254);  // light 255 is the last
}

TEST(PointLightIndexMapTest, LightOnLevelSixWritesOnlyTheTopBlock) {
    // Levels above 3 have no block of their own and share the top one. Radius 2 about tile 63
    // spans tiles 61 to 65, of which 61 to 63 lie inside, hence 3 * 3 = 9 cells.
    SharedRef<LightEntity> high = Light(63, 63, 2, 6);
    std::vector<uint8_t> t(PointLightIndexMap::kBytes);
    PointLightIndexMap::Fill(t.data(), {{high.Get(), 0, 0}});
    for (int32_t level = 0; level < 3; ++level) EXPECT_EQ(CountNonZeroCells(t, level), 0) << level;
    EXPECT_EQ(CountNonZeroCells(t, 3), 9);  // clipped at the square's corner
    EXPECT_EQ(Cell(t, 3, 63, 63)[0], 1);
    EXPECT_EQ(Cell(t, 3, 61, 61)[0], 1);
}

TEST(PointLightIndexMapTest, NeighboursLightSpillsIntoTheFirstColumns) {
    // West neighbour's light at its tile 63, radius 2: tiles 61..65 there,
    // so 0 and 1 here.
    SharedRef<LightEntity> own = Light(5, 5, 0, 0);
    SharedRef<LightEntity> west = Light(63, 20, 2, 0);
    std::vector<uint8_t> t(PointLightIndexMap::kBytes);
    // The two numbers after the light are its square's offset from the one being filled. With -1
    // the west light's tile 63 becomes 63 - 64 = -1 here, and radius 2 covers -3 to 1. Its number
    // is 2 because it stands second in the list.
    PointLightIndexMap::Fill(t.data(), {{own.Get(), 0, 0}, {west.Get(), -1, 0}});
    for (int32_t z = 18; z <= 22; ++z) {
        EXPECT_EQ(Cell(t, 0, 0, z)[0], 2) << z;
        EXPECT_EQ(Cell(t, 0, 1, z)[0], 2) << z;
        EXPECT_EQ(Cell(t, 0, 2, z)[0], 0) << z;
    }
}

// Supplies a scene of three by three squares, 10 to 12 on both axes, focused on the middle of
// square (11, 11), so the centre has all eight neighbours.
class PointLightBuildTest : public ::testing::Test {
protected:
    test::BareWorld world;
    WorldScene* scene = nullptr;
    void SetUp() override {
        scene = &world.Create(10, 10, 12, 12);
        test::UpdateAtTile(*scene, 11 * 64 + 32, 11 * 64 + 32);
    }
    // The cell must hold a square, as the reference is taken without a check. A test that releases
    // a square has to go back to the cell instead.
    MapSquare& Square(int32_t x, int32_t z) { return *scene->GetSquareCell(x, z).square; }
};

TEST_F(PointLightBuildTest, NeighbourListsBorrowingAndUsers) {
    MapSquare& centre = Square(11, 11);
    MapSquare& east = Square(12, 11);
    // Tile 62 of the centre square, radius 3: reaches tiles 0..1 of the east.
    SharedRef<LightEntity> spill = Light(62, 30, 3, 0);
    SharedRef<LightEntity> gone = Light(10, 10, 0, 0);
    // Only the record is moved, while worldPosition keeps its old value, so the collection is seen
    // to go by the record. It also removes the light from the square's own list.
    gone->record->x = -5000.0f;  // reaches nothing of the square
    centre.lights = {spill, gone};
    centre.CollectPointLights();
    ASSERT_EQ(centre.lights.size(), 1u);
    EXPECT_EQ(centre.ownLights.size(), 1u);
    // Neighbour list 2 is the one for the east. A light that spills over stays in ownLights as
    // well.
    EXPECT_EQ(centre.neighbourLightLists[2].size(), 1u);
    for (int32_t d : {0, 1, 3, 4, 5, 6, 7}) EXPECT_TRUE(centre.neighbourLightLists[d].empty()) << d;

    // The build marks the neighbour its light reaches, so that the neighbour borrows it at the
    // next rebuild. The west, whose list is empty, stays unmarked.
    centre.BuildPointLightIndices(nullptr, true, 5);
    EXPECT_EQ(east.pointLightsDirty, 1);
    EXPECT_EQ(Square(10, 11).pointLightsDirty, 0);
    ASSERT_TRUE(centre.pointLightRecord);
    EXPECT_EQ(scene->pointLightRecords.at(11 << 8 | 11).Get(), centre.pointLightRecord.Get());
    // A square is 64 * 512 = 32768 units wide, and the limits lie half a tile inside its edges:
    // 360704 at the low side and 392960 at the high side.
    EXPECT_FLOAT_EQ(centre.pointLightRecord->clampLimits[0], 11 * 32768 + 256);
    EXPECT_FLOAT_EQ(centre.pointLightRecord->clampLimits[3], 12 * 32768 - 256);

    scene->RebuildDirtyPointLights();  // east is not built: only its mark goes
    // Setting lightsBuilt does not bring back the mark that the previous rebuild dropped, so the
    // square has to be marked again.
    east.lightsBuilt = 1;
    east.MarkPointLightsDirty();
    scene->RebuildDirtyPointLights();
    EXPECT_EQ(east.pointLightsDirty, 0);
    ASSERT_EQ(east.borrowedLights.size(), 1u);
    // The borrower signs the light with its own key, x in the upper half and z in the lower, so
    // that its release can find the entry.
    EXPECT_EQ(spill->lightUsers, (std::vector<uint32_t>{12u << 16 | 11u}));
    // This refers to the live buffer, which the second build below writes to; comparing the two
    // builds therefore needs a separate copy.
    const std::vector<uint8_t>& t = east.pointLightTexels;
    for (int32_t z = 27; z <= 33; ++z) {
        EXPECT_EQ(Cell(t, 0, 0, z)[0], 1) << z;
        EXPECT_EQ(Cell(t, 0, 1, z)[0], 1) << z;
        EXPECT_EQ(Cell(t, 0, 2, z)[0], 0) << z;
    }
    // A second build neither changes the map nor adds the key twice.
    const std::vector<uint8_t> before = t;
    east.BuildPointLightIndices(nullptr, false, 5);
    EXPECT_EQ(east.pointLightTexels, before);
    EXPECT_EQ(spill->lightUsers.size(), 1u);
    EXPECT_EQ(east.lightStates.size(), 1u);
}

// A release takes one use of the square's key off each borrowed light, the
// first it finds, and keeps the others in their order.
TEST_F(PointLightBuildTest, AReleaseTakesOneUseOffEachBorrowedLight) {
    MapSquare& east = Square(12, 11);
    SharedRef<LightEntity> borrowed = Light(62, 30, 3, 0);
    const uint32_t key = 12u << 16 | 11u;
    borrowed->lightUsers = {7u, key, 9u, key};
    east.borrowedLights = {borrowed};
    east.ReleaseSceneContents();
    // Taking out the last match, or filling the gap from the back, would leave 7, key, 9 instead,
    // so the expected order tells these apart.
    EXPECT_EQ(borrowed->lightUsers, (std::vector<uint32_t>{7u, 9u, key}));
    EXPECT_TRUE(east.borrowedLights.empty());
}

TEST_F(PointLightBuildTest, TheRebuildFindsEverySquareMarkedDirtyWhereverItLies) {
    MapSquare& centre = Square(11, 11);
    // Radius 40 from the middle tile reaches into all eight neighbours.
    SharedRef<LightEntity> wide = Light(32, 32, 40, 0);
    centre.lights = {wide};
    centre.CollectPointLights();
    // Tile 32 less or plus 40 runs from -8 to 72, past both edges on both axes, so the corner
    // neighbours get the light too.
    for (int32_t d = 0; d < 8; ++d) ASSERT_EQ(centre.neighbourLightLists[d].size(), 1u) << d;
    for (int32_t x = 10; x <= 12; ++x)
        for (int32_t z = 10; z <= 12; ++z) Square(x, z).lightsBuilt = 1;
    // Marked by the centre's build, and the centre by a restored context,
    // twice over.
    centre.BuildPointLightIndices(nullptr, true, 5);
    centre.OnGlEvent(1);
    centre.OnGlEvent(1);
    for (int32_t x = 10; x <= 12; ++x)
        for (int32_t z = 10; z <= 12; ++z) EXPECT_EQ(Square(x, z).pointLightsDirty, 1) << x << "," << z;
    // The centre borrows nothing by itself, so a rebuild would leave no trace in this list. The
    // stale entry serves as a probe: a real rebuild empties it.
    centre.borrowedLights.push_back(wide);

    scene->RebuildDirtyPointLights();
    for (int32_t x = 10; x <= 12; ++x)
        for (int32_t z = 10; z <= 12; ++z) {
            MapSquare& square = Square(x, z);
            EXPECT_EQ(square.pointLightsDirty, 0) << x << "," << z;
            if (&square == &centre) continue;
            EXPECT_EQ(square.borrowedLights.size(), 1u) << "not rebuilt: " << x << "," << z;
            EXPECT_TRUE(square.pointLightRecord) << x << "," << z;
        }
    EXPECT_TRUE(centre.borrowedLights.empty()) << "the centre was not rebuilt";
    // One key for each of the eight neighbours; the centre owns the light and adds none.
    EXPECT_EQ(wide->lightUsers.size(), 8u);

    // Nothing marked since: nothing is built again.
    MapSquare& west = Square(10, 11);
    // Emptied by hand as a probe: another build of this square would borrow the wide light again
    // and fill the list.
    west.borrowedLights.clear();
    scene->RebuildDirtyPointLights();
    EXPECT_TRUE(west.borrowedLights.empty());
}

TEST_F(PointLightBuildTest, ASquareReleasedAfterItsMarkIsPassedOver) {
    MapSquare& centre = Square(11, 11);
    MapSquare& east = Square(12, 11);
    centre.lights = {Light(62, 30, 3, 0)};
    centre.CollectPointLights();
    east.lightsBuilt = 1;
    centre.BuildPointLightIndices(nullptr, true, 5);
    ASSERT_EQ(east.pointLightsDirty, 1);
    // The mark is still queued when the cell gives up its square. The reference east must not be
    // used from here on, which is why the cell is looked up again.
    scene->ReleaseSquare(scene->GetSquareCell(12, 11));
    ASSERT_FALSE(scene->GetSquareCell(12, 11).square);
    scene->RebuildDirtyPointLights();
    EXPECT_TRUE(scene->dirtyPointLightSquares.empty());
}

TEST_F(PointLightBuildTest, LightDataFollowsTheMapsNumberingOwnThenBorrowed) {
    MapSquare& centre = Square(11, 11);
    MapSquare& east = Square(12, 11);
    SharedRef<LightEntity> spill = Light(62, 30, 3, 0, 0xFF8000);
    centre.lights = {spill};
    // Must come before the east's build, since the east borrows from the list that this fills.
    centre.CollectPointLights();
    centre.BuildPointLightIndices(nullptr, true, 0);
    SharedRef<LightEntity> own = Light(20, 20, 1, 0, 0x0000FF);
    // The record's x counts from the square's edge while the light data holds world units: 12 *
    // 32768 + 10496 = 403712.
    own->worldPosition[0] = 12 * 32768.0f + own->record->x;
    own->outputColour = 0x0000FF;
    spill->outputColour = 0xFF8000;
    east.lights = {own};
    east.CollectPointLights();
    east.BuildPointLightIndices(nullptr, false, 0);
    ASSERT_TRUE(east.pointLightRecord);
    // Light 1 of the east map is its own, light 2 the centre's spill.
    EXPECT_EQ(Cell(east.pointLightTexels, 0, 20, 20)[0], 1);
    EXPECT_EQ(Cell(east.pointLightTexels, 0, 0, 30)[0], 2);

    std::vector<float> spheres;
    east.RefreshPointLightData(&spheres);
    const std::vector<float>& data = east.pointLightRecord->lightData;
    // Two lights at eight floats each: position, radius, then red, green and blue scaled to 0..1,
    // and a closing 1. The order must match the map's numbers, or a cell would pick another
    // light's data.
    ASSERT_EQ(data.size(), 16u);
    const float ownEntry[8] = {own->worldPosition[0], 100.0f, own->worldPosition[2], 768.0f,
                               0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(data[i], ownEntry[i]) << i;
    EXPECT_FLOAT_EQ(data[8], spill->worldPosition[0]);
    EXPECT_FLOAT_EQ(data[11], 3.0f * 512 + 256);
    EXPECT_FLOAT_EQ(data[12], 1.0f);
    EXPECT_NEAR(data[13], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(data[14], 0.0f);
    EXPECT_EQ(spheres, (std::vector<float>{own->worldPosition[0], 100.0f, own->worldPosition[2], 768.0f,
                                           spill->worldPosition[0], 100.0f, spill->worldPosition[2], 1792.0f}));
}

TEST_F(PointLightBuildTest, LightDataStopsAtTheShadersThirtyTwoLights) {
    MapSquare& centre = Square(11, 11);
    std::vector<SharedRef<LightEntity>> many;
    // Forty lights stay below the map's limit of 255, so the cut to 32 entries comes from the
    // light data alone.
    for (int32_t i = 0; i < 40; ++i) many.push_back(Light(i, 5, 0, 0));
    centre.lights = many;
    centre.CollectPointLights();
    centre.BuildPointLightIndices(nullptr, false, 0);
    ASSERT_TRUE(centre.pointLightRecord);
    // The list of spheres is optional, and null leaves it out.
    centre.RefreshPointLightData(nullptr);
    EXPECT_EQ(centre.pointLightRecord->lightData.size(), 32u * 8u);
}

}  // namespace
}  // namespace kel
