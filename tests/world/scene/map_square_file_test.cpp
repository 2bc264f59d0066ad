// The terrain file reader against records typed from the format's examples,
// and a table of damaged files that must fail with the square named.
#include "world/scene/map_square_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diag/kel_exception.h"
#include "world/scene/tile_file_bytes.h"

namespace kel {
namespace {

using test::Buffer;
using test::Bytes;
using test::Join;
using test::Section;

// Feeds hand-built byte sequences to ReadTileFile and ScanTileFileIds and compares the decoded
// tiles, the collected ids or the error text. Section builds one level: a level byte, then 66 x 66
// records of two bytes (zero attributes and a height) unless a test overrides a tile, so a plain
// section is 1 + 2 x 4356 = 8713 bytes. The offsets expected from damaged files rest on that size.
// The second tile index runs fastest in the file, so tile (65, 65) holds the last record.
struct RecordCase {
    const char* name;
    Bytes record;
    TileEntry expected;
};

TileEntry Entry(uint8_t flags, uint8_t water, uint8_t height, uint8_t waterHeight, int32_t base,
                uint16_t colour, int32_t cover, uint8_t rotation, int32_t waterBase, int32_t waterCover,
                int8_t shape, uint8_t shapeNumber) {
    // The braces fill TileEntry by position, so this order must match its declaration; two
    // neighbours of the same type could be swapped without a compile error.
    return TileEntry{flags, water,    height,    waterHeight, base,  colour,
                     cover, rotation, waterBase, waterCover,  shape, shapeNumber};
}

void ExpectEntry(const TileEntry& actual, const TileEntry& expected, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(actual.tileFlags, expected.tileFlags);
    EXPECT_EQ(actual.waterFlag, expected.waterFlag);
    EXPECT_EQ(actual.heightByte, expected.heightByte);
    EXPECT_EQ(actual.waterHeightByte, expected.waterHeightByte);
    EXPECT_EQ(actual.baseId, expected.baseId);
    EXPECT_EQ(actual.baseColour, expected.baseColour);
    EXPECT_EQ(actual.coverId, expected.coverId);
    EXPECT_EQ(actual.coverRotation, expected.coverRotation);
    EXPECT_EQ(actual.waterBaseId, expected.waterBaseId);
    EXPECT_EQ(actual.waterCoverId, expected.waterCoverId);
    EXPECT_EQ(actual.coverShape, expected.coverShape);
    EXPECT_EQ(actual.coverShapeNumber, expected.coverShapeNumber);
}

// Attribute bits 1 to 3 and 5 to 6 pack into tileFlags and bit 4 marks water: 0x6E gives 31, 0x12
// gives flag 1 with water. Ids are stored plus one, in one byte or in two with the top bit set:
// 0x03 is id 2, 0x81 0x00 is 256 - 1 = 255, and zero is -1. A shape byte holds the shape above two
// rotation bits: 0x1D = 29 is shape 7, rotation 1.
TEST(MapSquareFileTest, RecordsDecodeAsTyped) {
    const RecordCase cases[] = {
        {"water record with base colour and water cover",
         {0x12, 0x10, 0x01, 0x05, 0x12, 0x34, 0x00, 0x03},
         Entry(1, 1, 0x10, 1, 4, 0x1234, -1, 0, -1, 2, kNoTileShape, 0)},
        {"two-byte cover smart with shape 7 rotation 1",
         {0x05, 0x00, 0x00, 0x81, 0x00, 0x1D},
         Entry(2, 0, 0, 0, -1, 0, 255, 1, -1, -1, 7, 7)},
        {"attributes 0x01 read in full, flags 0",
         {0x01, 0x07, 0x00, 0x00},
         Entry(0, 0, 7, 0, -1, 0, -1, 0, -1, -1, kNoTileShape, 0)},
        {"attributes 0x80 read in full, flags 0",
         {0x80, 0x08, 0x00, 0x00},
         Entry(0, 0, 8, 0, -1, 0, -1, 0, -1, -1, kNoTileShape, 0)},
        {"all five flag bits",
         {0x6E, 0x02, 0x00, 0x00},
         Entry(31, 0, 2, 0, -1, 0, -1, 0, -1, -1, kNoTileShape, 0)},
        {"water without a cover has no shape or water base",
         {0x10, 0x03, 0x04, 0x00, 0x00, 0x00},
         Entry(0, 1, 3, 4, -1, 0, -1, 0, -1, -1, kNoTileShape, 0)},
        {"smart 80 00 is none",
         {0x02, 0x09, 0x80, 0x00, 0x80, 0x00},
         Entry(1, 0, 9, 0, -1, 0, -1, 0, -1, -1, kNoTileShape, 0)},
        {"shape byte 0x30 keeps the cover without a shape",
         {0x02, 0x01, 0x00, 0x02, 0x30},
         Entry(1, 0, 1, 0, -1, 0, 1, 0, -1, -1, kNoTileShape, 12)},
        {"shape byte 0x2f is shape 11 rotation 3",
         {0x02, 0x01, 0x00, 0x02, 0x2F},
         Entry(1, 0, 1, 0, -1, 0, 1, 3, -1, -1, 11, 11)},
        {"water with a cover reads the water base",
         {0x10, 0x02, 0x01, 0x03, 0x00, 0x09, 0x04, 0x00, 0x00, 0x06},
         Entry(0, 1, 2, 1, 2, 0x0009, 3, 0, 5, -1, 0, 0)},
    };
    for (const RecordCase& c : cases) {
        SquareTileData data;
        // The other tiles have height 0x42, so a record read one byte too long or too short shifts
        // those after it and gives them a wrong height or an error.
        ByteBuffer buffer = Buffer(Section(0, {{{3, 5}, c.record}}, 0x42));
        ReadTileFile(buffer, data, 7);
        ExpectEntry(data.levels[0][3][5], c.expected, c.name);
        // The next record starts where this one ended.
        EXPECT_EQ(data.levels[0][3][6].heightByte, 0x42) << c.name;
        EXPECT_EQ(data.levels[0][65][65].heightByte, 0x42) << c.name;
    }
}

TEST(MapSquareFileTest, OnlyLevelZeroLeavesTheOtherGridsEmpty) {
    SquareTileData data;
    ByteBuffer buffer = Buffer(Section(0));
    ReadTileFile(buffer, data, 0);
    ASSERT_EQ(data.levels[0].size(), 66u);
    EXPECT_EQ(data.levels[0][0].size(), 66u);
    for (int level = 1; level < 4; ++level) EXPECT_TRUE(data.levels[level].empty());
}

// A repeated section: a flat record keeps what the earlier section gave the
// tile; a full record describes the tile anew, its omitted fields at defaults.
TEST(MapSquareFileTest, RepeatedSectionOverwritesInPlace) {
    Bytes first = Section(2, {{{1, 1}, {0x02, 0x05, 0x03, 0xAB, 0xCD, 0x04, 0x1D}},
                              {{2, 2}, {0x02, 0x05, 0x03, 0xAB, 0xCD, 0x04, 0x1D}}});
    // Tile (1, 1) gets zero attributes, so just its height changes, from 5 to 9, while flags,
    // base, colour, cover and shape stay. Attributes 0x04 at (2, 2) make a full record, whose zero
    // ids reset base and cover to -1.
    Bytes second = Section(2, {{{1, 1}, {0x00, 0x09}}, {{2, 2}, {0x04, 0x09, 0x00, 0x00}}});
    SquareTileData data;
    // Level 0 stands between the two level 2 sections: sections need neither ascending order nor
    // adjacency.
    ByteBuffer buffer = Buffer(Join({first, Section(0), second}));
    ReadTileFile(buffer, data, 0);
    const TileEntry& flat = data.levels[2][1][1];
    ExpectEntry(flat, Entry(1, 0, 9, 0, 2, 0xABCD, 3, 1, -1, -1, 7, 7), "flat over full");
    const TileEntry& full = data.levels[2][2][2];
    ExpectEntry(full, Entry(2, 0, 9, 0, -1, 0, -1, 0, -1, -1, kNoTileShape, 0), "full over full");
    EXPECT_FALSE(data.levels[0].empty());
}

TEST(MapSquareFileTest, EmptyFileHoldsNoLevel) {
    SquareTileData data;
    ByteBuffer buffer = Buffer({});
    ReadTileFile(buffer, data, 0);
    for (const auto& level : data.levels) EXPECT_TRUE(level.empty());
}

struct DamagedCase {
    const char* name;
    Bytes bytes;
    // Several needles end in a space so that offset 1 cannot match 1001.
    const char* needle;
};

TEST(MapSquareFileTest, DamagedFilesFailNamingTheSquareAndOffset) {
    Bytes full = Section(0);
    // 1001 = 1 + 2 x 500, so the cut falls between two records and the error names the start of
    // the one that should follow.
    Bytes cutInSection(full.begin(), full.begin() + 1001);
    Bytes cutInSmart = Section(1, {{{65, 65}, {0x02, 0x01, 0x81, 0x00}}});
    cutInSmart.pop_back();  // the second byte of the two-byte smart is gone
    Bytes cutBeforeColour = Section(0, {{{65, 65}, {0x02, 0x01, 0x05}}});
    // Dropping one byte leaves the attributes of the last record, which starts at 1 + 2 x 4355 =
    // 8711; the error gives that start, not the byte where the data ran out.
    Bytes lastRecordHalf(full.begin(), full.end() - 1);
    const DamagedCase cases[] = {
        {"level byte 4", {0x04, 0x00, 0x01}, "level byte 4 above 3 at offset 0"},
        {"level byte 255 after a whole section", Join({full, Bytes{0xFF}}),
         "level byte 255 above 3 at offset 8713"},
        {"level byte alone", {0x01}, "record at offset 1 "},
        {"cut inside the section", cutInSection, "record at offset 1001 "},
        {"last record missing its height", lastRecordHalf, "record at offset 8711 "},
        {"cut inside a two-byte smart", cutInSmart, "record at offset 8711 "},
        {"cut before the base colour", cutBeforeColour, "record at offset 8711 "},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SquareTileData data;
        ByteBuffer buffer = Buffer(c.bytes);
        try {
            ReadTileFile(buffer, data, 1234);
            ADD_FAILURE() << "no error";
        } catch (const KelException& error) {
            std::string message = error.Message();
            EXPECT_NE(message.find("map square archive 5 group 1234: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.needle), std::string::npos) << message;
        }
        MapSquareFileIds ids;
        // The id scan has to reject the same damage as the full reader; the throw alone is checked
        // here, not its text.
        EXPECT_THROW(ScanTileFileIds(buffer, ids, 1234), KelException);
    }
}

TEST(MapSquareFileTest, ScanCollectsIdsPerLevel) {
    Bytes file = Join({Section(0, {{{0, 0}, {0x12, 0x10, 0x01, 0x05, 0x12, 0x34, 0x00, 0x03}},
                                   {{4, 4}, {0x10, 0x02, 0x01, 0x03, 0x00, 0x09, 0x04, 0x00, 0x00, 0x06}}}),
                       Section(3, {{{9, 9}, {0x05, 0x00, 0x00, 0x81, 0x00, 0x1D}}})});
    MapSquareFileIds ids;
    ByteBuffer buffer = Buffer(file);
    ScanTileFileIds(buffer, ids, 0);
    // Water ids join the plain ones: base 4 is the first tile's, 2 and 5 are the second tile's
    // base and water base; cover 2 is the first tile's water cover and 3 the second tile's cover.
    EXPECT_EQ(ids.baseIds[0], (std::set<int32_t>{2, 4, 5}));
    EXPECT_EQ(ids.coverIds[0], (std::set<int32_t>{2, 3}));
    EXPECT_TRUE(ids.baseIds[3].empty());
    EXPECT_EQ(ids.coverIds[3], (std::set<int32_t>{255}));
    EXPECT_TRUE(ids.baseIds[1].empty() && ids.coverIds[1].empty());
}

}  // namespace
}  // namespace kel
