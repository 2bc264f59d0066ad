// The light, environment and water files the map builder writes, against
// bytes typed from the files' layouts, and the default world's lighting.
#include <gtest/gtest.h>

#include "gamedata/game_data_source.h"
#include "gamedata/record_encoders.h"
#include "gamedata/square_lighting_encoder.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using Bytes = kx9peer::Bytes;
using test::Parse;

TEST(SquareLightingEncoderTest, LightFileAsTyped) {
    const Json::Value lights = Parse(R"([
      {"level": 6, "allBelow": true, "x": 4660, "z": 1110, "y": 16, "radius": 1,
       "rows": [[0, 3], [1, 1], [5, 9]], "colour": 8544, "type": 4, "phase": 2, "value": -2},
      {"x": 2, "z": 3, "y": 4, "type": 31, "wave": 300}])");
    const Bytes expected{0x02,
                         // level 6 | allBelow, x, z, y, radius 1, three rows
                         0x16, 0x12, 0x34, 0x04, 0x56, 0x00, 0x10, 0x01, 0x00, 0x03, 0x01, 0x01, 0x05, 0x09,
                         // colour, type 4 with phase 2 in the top bits, value -2
                         0x21, 0x60, 0x44, 0xFF, 0xFE,
                         // radius 0: one full row; type 31 then its wave id
                         0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x1F, 0x00,
                         0x00, 0x01, 0x2C};
    EXPECT_EQ(EncodeLightFile(lights), expected);
    EXPECT_THROW(EncodeLightFile(Parse(R"([{"radius": 11}])")), SourceError);
    EXPECT_THROW(EncodeLightFile(Parse(R"([{"radius": 1, "rows": [[0, 1]]}])")), SourceError);
}

TEST(SquareLightingEncoderTest, WaterFileAsTyped) {
    const Json::Value water = Parse(R"([{"tile": [10, 20], "size": [4, 2], "height": -3, "axis": [0, 1, 0],
      "turn": 0.5, "value": 4660, "flow": [0, 50], "definition": 7}])");
    const Bytes expected{0x01, 0x0A, 0x14, 0x04, 0x02, 0xFF, 0xFD, 0x00, 0x00, 0x00,
                         0x00, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,
                         0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x32, 0x00, 0x07};
    EXPECT_EQ(EncodeWaterFile(water), expected);
    EXPECT_THROW(EncodeWaterFile(Parse(R"([{"tile": [200, 0]}])")), SourceError);
}

TEST(SquareLightingEncoderTest, EnvironmentFileItemsInOrder) {
    const Bytes file = EncodeEnvironmentFile(Parse(R"({"colourA": 1193046, "directionA": [10, 20, 30],
      "enabledB": false, "valueF": 9, "id": -16, "weight": 0.75})"));
    // 4 + 6 + 6 + 4 + 4 + 2 + 1 + 16 + 1 + 16 + 36 + 32 + 4 + 4 + 1 + 1 + 20 + 24 + 2 + 2 + 1 + 12
    ASSERT_EQ(file.size(), 199u);
    const Bytes head{0x00, 0x12, 0x34, 0x56, 0x00, 0x0A, 0xFF, 0xEC, 0x00, 0x1E};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), head);
    EXPECT_EQ(file[26], 0x00);  // B disabled
    EXPECT_EQ(file[137], 9);    // value F after E1, E2 and the F flag
    const Bytes tail{0xFF, 0xF0, 0x3F, 0x40, 0x00, 0x00};
    EXPECT_EQ(Bytes(file.end() - 6, file.end()), tail);
}

TEST(SquareLightingEncoderTest, DefaultWorldHasItsLightsAndLake) {
    const auto archives = DefaultGameData();
    const kx9peer::SourceArchive* squares = nullptr;
    for (const auto& a : archives)
        if (a.id == 5) squares = &a;
    ASSERT_NE(squares, nullptr);
    const kx9peer::SourceGroup* centre = nullptr;
    for (const auto& g : squares->groups)
        if (g.id == (50u << 7 | 50u)) centre = &g;
    ASSERT_NE(centre, nullptr);
    ASSERT_TRUE(centre->files.count(kLightFile));
    ASSERT_TRUE(centre->files.count(kWaterFile));
    ASSERT_TRUE(centre->files.count(kEnvironmentFile));
    ASSERT_TRUE(centre->files.count(5));
    const Bytes& lights = centre->files.at(kLightFile);
    EXPECT_EQ(lights[0], 3);
    // The third light's level byte (after entries of 8 + 2 x 9 + 5 and
    // 8 + 2 x 7 + 5 bytes): level 6 with allBelow.
    EXPECT_EQ(lights[1 + 31 + 27], 0x16);
    const Bytes& water = centre->files.at(kWaterFile);
    ASSERT_GE(water.size(), 7u);
    EXPECT_EQ(water[0], 1);
    // Tile (16, 32), 25 x 25 tiles, its surface 48 over the lake's bed.
    EXPECT_EQ(Bytes(water.begin() + 1, water.begin() + 7), (Bytes{0x10, 0x20, 0x19, 0x19, 0x00, 0x30}));
}

TEST(SquareLightingEncoderTest, DefaultSquaresNameTheSkyCube) {
    const auto archives = DefaultGameData();
    const kx9peer::SourceArchive* squares = nullptr;
    for (const auto& a : archives)
        if (a.id == 5) squares = &a;
    ASSERT_NE(squares, nullptr);
    for (uint32_t x : {49u, 50u, 51u}) {
        SCOPED_TRACE(x);
        const kx9peer::SourceGroup* square = nullptr;
        for (const auto& g : squares->groups)
            if (g.id == (50u << 7 | x)) square = &g;
        ASSERT_NE(square, nullptr);
        ASSERT_TRUE(square->files.count(kEnvironmentFile));
        const Bytes& file = square->files.at(kEnvironmentFile);
        ASSERT_EQ(file.size(), 199u);
        // Before the H flag and the two weighted ids: no sky model (-1), the
        // day sky's cube texture 11, then the flag off.
        EXPECT_EQ(Bytes(file.begin() + 182, file.begin() + 187), (Bytes{0xFF, 0xFF, 0x00, 0x0B, 0x00}));
    }
}

}  // namespace
}  // namespace kel::gamedata
