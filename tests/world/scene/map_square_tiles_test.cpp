// Roof regions of the upper levels and the blended colour, on typed squares.
#include "world/scene/map_square_tiles.h"

#include <gtest/gtest.h>

#include "world/scene/map_square_decode_job.h"
#include "world/scene/tile_file_bytes.h"

namespace kel {
namespace {

using test::Bytes;
using test::Join;
using test::Section;

const Bytes kRoof{0x08, 0x01, 0x00, 0x00};                  // flag 4, no layers
const Bytes kBase{0x02, 0x01, 0x05, 0x00, 0x07, 0x00};      // base 4
const Bytes kRoofBase{0x08, 0x01, 0x05, 0x00, 0x07, 0x00};  // flag 4 and base 4

struct Square {
    SharedRef<MapSquareLoadData> data;
    SharedRef<MapSquareDecodeJob> job;
};

Square Build(const Bytes& file) {
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back({0, test::Buffer(file)});
    data->baseDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{4, 40, 0, 0}));
    Square square{data, MakeShared<MapSquareDecodeJob>(data)};
    EXPECT_TRUE(square.job->Parse());
    square.job->BuildLevels();
    return square;
}

int32_t Flood(const MapSquareDecodeJob& job, int level, int x, int z) {
    return (*job.Levels()[level]->tileRecords)[x][z].slots[0].floodGroup;
}

TEST(MapSquareTilesTest, RoofedAreasOfUpperLevelsBecomeNumberedRegions) {
    Bytes level0 = Section(0, {{{10, 10}, kRoof},
                               {{11, 10}, kRoof},
                               {{12, 10}, kRoof},
                               {{20, 20}, kRoof},
                               {{30, 30}, kRoof},
                               {{40, 40}, kRoofBase},
                               {{41, 40}, kRoofBase}});
    // Level 1 over the first area holds a gap at (12, 10): the flood joins
    // across linked tiles only, so (10..11, 10) is one region. (30, 30) is an
    // empty tile over a roof: its fill labels nothing.
    Bytes level1 = Section(1, {{{10, 10}, kBase}, {{11, 10}, kBase}, {{20, 20}, kBase}, {{50, 50}, kBase}});
    Square square = Build(Join({level0, level1}));
    MapSquareDecodeJob& job = *square.job;
    EXPECT_EQ((*job.Levels()[1]->tileRecords)[10][10].slots[0].group, 1);
    EXPECT_EQ((*job.Levels()[1]->tileRecords)[50][50].slots[0].group, 0);
    EXPECT_EQ(job.RoofCoverLevel(1, 10, 10), 1);
    EXPECT_EQ(job.RoofCoverLevel(0, 10, 10), 1);
    EXPECT_EQ(job.RoofCoverLevel(1, 50, 50), 0);
    EXPECT_EQ(job.RoofCoverLevel(-1, 10, 10), 0);

    MapSquareTiles::LabelRegions(job);
    EXPECT_EQ(Flood(job, 1, 10, 10), 2);
    EXPECT_EQ(Flood(job, 1, 11, 10), 2);
    EXPECT_EQ(Flood(job, 1, 12, 10), -1);
    EXPECT_EQ(Flood(job, 1, 20, 20), 3);
    EXPECT_EQ(Flood(job, 1, 30, 30), -1);
    EXPECT_EQ(Flood(job, 1, 50, 50), -1);
    EXPECT_EQ(job.nextFloodGroup, 4);
    // Level 0 lies over nothing: no tile of it is a seed.
    EXPECT_EQ(Flood(job, 0, 40, 40), -1);
}

TEST(MapSquareTilesTest, BorderTilesPastTheWindowAreNeverSeeds) {
    Bytes level0 = Section(0, {{{65, 3}, kRoof}, {{64, 3}, kRoof}});
    Bytes level1 = Section(1, {{{65, 3}, kBase}, {{64, 3}, kBase}});
    Square square = Build(Join({level0, level1}));
    MapSquareTiles::LabelRegions(*square.job);
    EXPECT_EQ(Flood(*square.job, 1, 65, 3), -1);
    EXPECT_EQ(Flood(*square.job, 1, 64, 3), 2);
}

TEST(MapSquareTilesTest, BlendColourMixesTowardsGreyThenBrightens) {
    struct {
        uint32_t rgb, grey, amount, brighten, expected;
    } const cases[] = {
        {0x000000, 74, 128, 0, 0x4A4A4A},  {0x808080, 74, 0, 64, 0xA0A0A0}, {0xF0F0F0, 74, 0, 255, 0xFFFFFF},
        {0x000000, 200, 128, 0, 0x7F7F7F},  // grey 128 and above mixes towards white
        {0x102030, 74, 0, 0, 0x102030},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlendColour(c.rgb, c.grey, c.amount, c.brighten), c.expected) << std::hex << c.rgb;
}

}  // namespace
}  // namespace kel
