// Terrain sampling under a scenery footprint and the vertex fit modes that
// bend a scenery model to the ground.
#include "world/scene/terrain/stand_heights.h"

#include <gtest/gtest.h>

#include "model/edit/terrain_fit.h"
#include "world/scene/terrain/footprint_heights.h"

namespace kel {
namespace {

// Grid point (i, j) is (i - 1, j - 1) tiles from the footprint's corner; the
// height rises 100 a tile along x and 10 a tile along z.
TileGrid<int32_t> Slope(int rows, int columns) {
    TileGrid<int32_t> grid(static_cast<size_t>(rows), std::vector<int32_t>(static_cast<size_t>(columns)));
    // The two slopes differ, so a sample that mixes up x and z gives a wrong number instead of
    // passing by chance.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) grid[i][j] = 100 * i + 10 * j;
    return grid;
}

// An offset is turned about the footprint's centre before the grid is read. The centre is 512 +
// 512 = 1024, or grid point (2, 2), with height 200 + 20 = 220.
TEST(StandHeightsTest, SamplesFollowTheRotatedOffset) {
    const TileGrid<int32_t> grid = Slope(4, 4);  // a 2 x 2 tile footprint with its border
    struct SampleCase {
        const char* what;
        int32_t dx, dz, rotation, expected;
    } const cases[] = {
        // Centre (512, 512) + border 512: grid point (2, 2) exactly.
        {"the centre", 0, 0, 0, 220},
        {"+100 along x", 100, 0, 0, 220 + 100 * 100 / 512},
        {"rotation 2 mirrors +100 to -100", 100, 0, 2, (100 * (2 * 512 - 100) / 512 + 10 * 2 * 512 / 512)},
        {"rotation 1 turns +x to -z", 100, 0, 1, 200 + (10 * (2 * 512 - 100)) / 512},
        {"rotation 3 turns +x to +z", 100, 0, 3, 200 + (10 * (2 * 512 + 100)) / 512},
    };
    // With +100 along x the four rotations from 0 to 3 give 239, 218, 200 and 221, each
    // interpolation cut to a whole number.
    for (const SampleCase& c : cases)
        EXPECT_EQ(SampleTerrainHeightRotated(c.dx, c.dz, 1024, 1024, c.rotation, grid, 0), c.expected)
            << c.what;
    EXPECT_EQ(SampleTerrainHeightRotated(0, 0, 1024, 1024, 0, grid, 20), 200) << "base is subtracted";
}

TEST(StandHeightsTest, SamplesBeyondTheGridAreClampedShortOfItsEnd) {
    const TileGrid<int32_t> grid = Slope(4, 4);
    // Clamped to 4 * 512 - 513 = 1535: cell 2 at fraction 511 on both axes.
    const int32_t a = (220 * 1 + 320 * 511) / 512;
    // Heights are blended along x first, a on the row z = 2 and b on z = 3, giving 319 and 329,
    // and then along z, giving 328. Every step truncates, so the order matters to the last unit.
    const int32_t b = (230 * 1 + 330 * 511) / 512;
    EXPECT_EQ(SampleTerrainHeightRotated(50000, 50000, 1024, 1024, 0, grid, 0), (a * 1 + b * 511) / 512);
    EXPECT_EQ(SampleTerrainHeightRotated(-50000, -50000, 1024, 1024, 0, grid, 0), 0) << "clamped to 0";
    // An empty grid has its own answer, since 0 is a real height.
    EXPECT_EQ(SampleTerrainHeightRotated(0, 0, 1024, 1024, 0, TileGrid<int32_t>{}, 0), kNoTerrainSample);
}

TEST(StandHeightsTest, FitModesBendTheVertex) {
    const TileGrid<int32_t> ground = Slope(4, 4);  // 220 under the centre
    TileGrid<int32_t> upper = Slope(4, 4);
    for (auto& row : upper)
        for (int32_t& h : row) h += 1000;  // 1220 under the centre
    const TileGrid<int32_t> none;
    TerrainFitParams params;
    params.sizeX = 1024;
    params.sizeZ = 1024;
    params.heightScale = 65535;
    params.modelHeight = 200;
    // The vertex sits at the model's centre, so the grids read 220 and 1220 below it, and only its
    // height of 50 takes part in the sums.
    const Vec3f vertex{0.0f, 50.0f, 0.0f};
    struct FitCase {
        const char* what;
        int32_t mode, param;
        const TileGrid<int32_t>* second;
        int32_t expected;
    } const cases[] = {
        {"mode 1 stands on the ground", 1, 0, &none, 50 + 220},
        {"mode 2 below its limit follows part of the ground", 2, 100, &none, 50 + 220 * (100 - 50) / 100},
        {"mode 2 above its limit stays", 2, 40, &none, 50},
        {"mode 4 hangs from the second grid", 4, 0, &upper, 50 - 200 + 1220},
        {"mode 4 without a second grid stays", 4, 0, &none, 50},
        {"mode 5 stretches between the grids", 5, 0, &upper, static_cast<int32_t>(50.0f * 1000 / 200 + 220)},
        {"another mode stays", 3, 0, &upper, 50},
    };
    const SampledHeightField groundField(ground);
    // Mode 1 gives 270. Mode 2 with limit 100 adds half the ground, 50 + 110 = 160. Mode 4 gives
    // 50 - 200 + 1220 = 1070. Mode 5 scales 50 by the gap of 1000 over the model height of 200,
    // then adds the ground: 250 + 220 = 470.
    for (const FitCase& c : cases)
        EXPECT_EQ(ObjectAnchorHeight(c.mode, c.param, params, groundField, SampledHeightField(*c.second), vertex),
                  c.expected)
            << c.what;
    // The same vertex and ground give 270 through ObjectAnchorHeight, so the two functions can't
    // be swapped for mode 1.
    EXPECT_EQ(TerrainFitHeight(1, 0, params, groundField, SampledHeightField(none), vertex), 50)
        << "mode 1 is the anchor's alone";
}

TEST(StandHeightsTest, FootprintsTurnWithOddRotations) {
    // Width and depth differ, so a missing swap shows. An even rotation keeps 2 x 3, an odd one
    // gives 3 x 2.
    const SceneryFootprintDefinition definition{2, 3, 0, 0};
    for (int32_t rotation : {0, 2}) {
        EXPECT_EQ(RotatedFootprint(definition, rotation).width, 2);
        EXPECT_EQ(RotatedFootprint(definition, rotation).depth, 3);
    }
    for (int32_t rotation : {1, 3}) {
        EXPECT_EQ(RotatedFootprint(definition, rotation).width, 3);
        EXPECT_EQ(RotatedFootprint(definition, rotation).depth, 2);
    }
}

}  // namespace
}  // namespace kel
