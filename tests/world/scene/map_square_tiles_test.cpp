// Roof regions of the upper levels and the blended colour, on typed squares.
#include "world/scene/map_square_tiles.h"

#include <gtest/gtest.h>

#include "asset/texture/definition_tables.h"
#include "core/math/colour_palette.h"
#include "render/material_records.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/map_square_resource.h"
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

// A tile is left out of its roof's region only when it draws nothing: a
// full tile without a layer. Tiles coloured by definitions without a texture
// (material id -1), as the default world's roof is, join like textured ones,
// and so does a shaped cover whose whole-tile layer is empty.
TEST(MapSquareTilesTest, OnlyTilesWithoutALayerStayOutOfTheirRoofsRegion) {
    const Bytes textured{0x01, 0x01, 0x05, 0x00, 0x07, 0x00};      // base 4, material 40
    const Bytes colouredBase{0x01, 0x01, 0x07, 0x00, 0x07, 0x00};  // base 6, no texture
    const Bytes colouredCover{0x01, 0x01, 0x00, 0x06, 0x00};       // cover 5, full tile
    const Bytes shapedCover{0x01, 0x01, 0x00, 0x06, 0x04};         // cover 5, shape 1
    Bytes level0 = Section(0, {{{10, 10}, kRoof},
                               {{11, 10}, kRoof},
                               {{12, 10}, kRoof},
                               {{13, 10}, kRoof},
                               {{14, 10}, kRoof},
                               {{20, 20}, kRoof},
                               {{30, 30}, kRoof}});
    // (13, 10) has no layer: the fill stops there, and (14, 10) starts a
    // region of its own.
    Bytes level1 = Section(1, {{{10, 10}, textured},
                               {{11, 10}, colouredCover},
                               {{12, 10}, colouredBase},
                               {{14, 10}, colouredCover},
                               {{20, 20}, shapedCover}});
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back({0, test::Buffer(Join({level0, level1}))});
    data->baseDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{4, 40, 0, 0}));
    data->baseDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{6, -1, 0, 0}));
    data->coverDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{5, -1, 0x8A3A2AFFu, 0}));
    MapSquareDecodeJob job(data);
    ASSERT_TRUE(job.Parse());
    job.BuildLevels();
    MapSquareTiles::LabelRegions(job);
    struct {
        int x, z, flood;
    } const cases[] = {{10, 10, 2}, {11, 10, 2}, {12, 10, 2}, {13, 10, -1},
                       {14, 10, 3}, {20, 20, 4}, {30, 30, -1}};
    for (const auto& c : cases) EXPECT_EQ(Flood(job, 1, c.x, c.z), c.flood) << c.x << "," << c.z;
    EXPECT_EQ(job.nextFloodGroup, 5);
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

// A square whose load data knows materials 5 (blends by its amount byte),
// 6 (by its coverage) and 7 (does not blend).
SharedRef<MapSquareDecodeJob> WithMaterials() {
    auto data = MakeShared<MapSquareLoadData>();
    data->materials[5] = {0, 11, 1, 128, 0, 1.0f};
    data->materials[6] = {1, 12, 1, 200, 64, 0.25f};
    data->materials[7] = {0, 13, 0, 128, 64, 0.0f};
    return MakeShared<MapSquareDecodeJob>(data);
}

TEST(MapSquareTilesTest, DescribeLayerBlendsTheColourByItsMaterial) {
    SharedRef<MapSquareDecodeJob> job = WithMaterials();
    struct {
        const char* name;
        uint32_t colour;
        int32_t material;
        uint32_t expected;
        uint8_t copied, amount, brighten;
        bool result;
    } const cases[] = {
        // Black mixed half-way to (148, 148, 148); the alpha byte stays.
        {"amount byte", 0x00000080u, 5, 0x4A4A4A80u, 11, 128, 0, true},
        // (1 - 0.25) x 255 = 191: 148 x 191 >> 8 = 110, then x 320 >> 8 = 137.
        {"amount from the coverage", 0x000000FFu, 6, 0x898989FFu, 12, 191, 64, true},
        {"material that does not blend", 0x102030FFu, 7, 0x102030FFu, 0, 0, 0, true},
        {"material the square does not know", 0x102030FFu, 8, 0x102030FFu, 0, 0, 0, true},
        {"no material", 0x102030FFu, -1, 0x102030FFu, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TileLayerInfo out;
        RgbaTileLayer layer{c.colour, c.material, 2.5f, 9, 3, 1};
        EXPECT_EQ(MapSquareTiles::DescribeLayer(*job, layer, out), c.result);
        EXPECT_EQ(out.materialId, c.material);
        EXPECT_EQ(out.value, 2.5f);
        EXPECT_EQ(out.colour, c.expected);
        EXPECT_EQ(out.baseColour, c.colour);
        EXPECT_EQ(out.extra, 9);
        EXPECT_EQ(out.flag, 3);
        EXPECT_EQ(out.copied, c.copied);
        EXPECT_EQ(out.amount, c.amount);
        EXPECT_EQ(out.brighten, c.brighten);
    }
    // The value byte is given only when the flag byte asks for it.
    TileLayerInfo out;
    MapSquareTiles::DescribeLayer(*job, RgbaTileLayer{0, -1, 1.0f, 0, 3, 0}, out);
    EXPECT_EQ(out.flag, 0);
}

TEST(MapSquareTilesTest, DescribeHslLayerScalesTheLightnessAndForcesOpaque) {
    SharedRef<MapSquareDecodeJob> job = WithMaterials();
    struct {
        uint16_t hsl, index;
    } const cases[] = {{0x1C7F, 0x1C4A}, {0x1C00, 0x1C00}, {0xFFBF, 0xFF80 | 63 * 74 / 127}};
    for (const auto& c : cases) {
        TileLayerInfo out;
        EXPECT_FALSE(MapSquareTiles::DescribeHslLayer(*job, HslTileLayer{-1, 1.0f, 4}, out, c.hsl));
        const uint32_t base = HslToRgb(c.index) << 8 | 0xFFu;
        EXPECT_EQ(out.baseColour, base) << std::hex << c.hsl;
        EXPECT_EQ(out.colour, base);
        EXPECT_EQ(out.extra, 0);
        EXPECT_EQ(out.flag, 4);
    }
    TileLayerInfo out;
    EXPECT_TRUE(MapSquareTiles::DescribeHslLayer(*job, HslTileLayer{5, 1.0f, 0}, out, 0x1C7F));
    EXPECT_EQ(out.colour, BlendColour(HslToRgb(0x1C4A), 74, 128, 0) << 8 | 0xFFu);
    EXPECT_EQ(out.copied, 11);
}

// The decode job colours its layers through the describers: a cover keeps its
// own colour as the second one and draws the blended one.
TEST(MapSquareTilesTest, DecodedCoversTakeTheBlendedColour) {
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back(
        {0, test::Buffer(Section(0, {{{7, 7}, {0x02, 0x01, 0x05, 0x00, 0x07, 0x03, 0x00}}}))});
    data->mark = 1;
    data->baseDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{4, 40, 0, 0}));
    data->coverDefinitions.push_back(
        std::make_shared<TileGroundDefinition>(TileGroundDefinition{2, 5, 0x000000FFu, 0}));
    data->coverDefinitions[0]->extra = 8;
    data->coverDefinitions[0]->valueByte = 1;
    data->materials[5] = {0, 11, 1, 128, 0, 1.0f};
    MapSquareDecodeJob job(data);
    ASSERT_TRUE(job.Parse());
    job.BuildLevels();
    const TileLayerMaterial& m = (*job.Levels()[0]->tileRecords)[7][7].slots[0].material;
    EXPECT_EQ(m.materialId, 5);
    EXPECT_EQ(m.colour, 0x4A4A4AFFu);
    EXPECT_EQ(m.secondColour, 0x000000FFu);
    EXPECT_EQ(m.extra, 8);
    EXPECT_EQ(m.flagByte, 1);
    EXPECT_EQ(m.materialByte, 11);
}

// A material file's tint weight and brightness boost (block C bytes C8, C9)
// reach a tile's colour; on the layout that names three textures the tint
// factor gives the amount instead.
TEST(MapSquareTilesTest, MaterialFilesTintTheLayersTheyTexture) {
    struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t expected;
    } const cases[] = {
        // Format 0 with block C: C1, C2, word C, C3 to C7, C8 = 128, C9 = 64, slot index.
        // 148 x 128 >> 8 = 74, then 74 x 320 >> 8 = 92.
        {"tint weight and boost",
         {0x00, 0x00, 0, 0, 0, 0, 0x00, 0,    0,    0,    0,    0x00, 0x01, 0x00, 0x00, 0x01,
          0x00, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00},
         0x5C5C5CFFu},
        // Format 1, flag bit 14: tint factor 0.5 (0x3F000000): (1 - 0.5) x 255 = 127.
        // 148 x 127 >> 8 = 73.
        {"tint factor",
         {0x01, 0x00, 0x00, 0x40, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
         0x494949FFu},
        {"neither", {0x00, 0x00, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00, 0x00}, 0x000000FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialFileRecord file;
        std::string error;
        ASSERT_TRUE(DecodeMaterialFile(c.file.data(), c.file.size(), file, &error)) << error;
        auto data = MakeShared<MapSquareLoadData>();
        data->materials[5] = TileBlendOf(MaterialRecord::FromDefinition(5, file));
        MapSquareDecodeJob job(data);
        TileLayerInfo out;
        MapSquareTiles::DescribeLayer(job, RgbaTileLayer{0x000000FFu, 5, 1.0f, 0, 0, 0}, out);
        EXPECT_EQ(out.colour, c.expected);
    }
}

}  // namespace
}  // namespace kel
