// The sprite decoder against files typed by hand from the layout and files
// from the game-data writer: both forms, palettes, alpha planes, column order,
// margins, and damaged files that must fail without reading past the end.
#include "asset/image/sprite_decoder.h"

#include <gtest/gtest.h>

#include <cctype>

#include "cache/image_test_util.h"
#include "core/diag/logger.h"
#include "gamedata/image_encoders.h"

namespace kel {
namespace {

using testing::BufferOf;
using testing::PixelsOf;
using testing::SamePixels;

// Each call wraps the bytes in a new buffer and decodes them as sprite 7, the number the log test
// looks for. The caller's list is passed through as it is, so a test can fill it first and see
// what the decoder does with old frames.
bool Decode(ImageList& frames, const std::vector<uint8_t>& bytes) {
    ByteBuffer buffer = BufferOf(bytes);
    return DecodeSprite(frames, buffer, 7);
}

// Palette form, typed from the layout: one 2 x 2 row-order frame at (1, 0) on
// a 4 x 3 canvas, palette {red, black}, indices 0 1 / 2 1.
const std::vector<uint8_t> kTypedPalette = {
    0x00, 0,    1,    2,    1,        // flags, four indices
    0xFF, 0x00, 0x00, 0,    0,    0,  // stored colours: red, black
    0x00, 0x04, 0x00, 0x03, 0x02,     // canvas 4 x 3, two colours
    0x00, 0x01, 0x00, 0x00,           // left 1, top 0
    0x00, 0x02, 0x00, 0x02,           // width 2, height 2
    0x00, 0x01,                       // one frame, palette form
};

TEST(SpriteDecoder, TypedPaletteFileDecodesPixelsAndMargins) {
    ImageList frames;
    ASSERT_TRUE(Decode(frames, kTypedPalette));
    ASSERT_EQ(frames.size(), 1u);
    const Image& f = frames[0];
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.marginLeft, 1);
    EXPECT_EQ(f.marginTop, 0);
    // Right is 4 - 1 - 2 = 1 and bottom is 3 - 0 - 2 = 1: canvas side less offset less frame side.
    EXPECT_EQ(f.marginRight, 1);
    EXPECT_EQ(f.marginBottom, 1);
    // Stored black is kept apart from transparent as (0, 0, 1).
    EXPECT_TRUE(SamePixels({0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 1, 255, 255, 0, 0, 255}, PixelsOf(f), 2));
}

// Ties the writer to the hand-typed bytes. Later tests build their input with it, so a layout
// mistake shared by writer and decoder would otherwise go unseen.
TEST(SpriteDecoder, WriterMatchesTheTypedFile) {
    gamedata::PaletteSpriteFrame frame;
    frame.left = 1, frame.width = 2, frame.height = 2;
    frame.indices = {0, 1, 2, 1};
    EXPECT_EQ(gamedata::EncodePaletteSprite(4, 3, {0xFF0000, 0x000000}, {frame}), kTypedPalette);
}

TEST(SpriteDecoder, TypedDirectFileWithAndWithoutAlpha) {
    // 2 x 1, two frames; byte 1 = 1 carries alpha planes.
    const std::vector<uint8_t> withAlpha = {0, 1, 0, 2, 0, 1, 10, 20, 30, 40,  50,   60,
                                            7, 8, 1, 2, 3, 4, 5,  6,  0,  255, 0x80, 0x02};
    // Read from the bytes: a six-byte header, then for each frame six colour bytes followed by two
    // alpha bytes, so 7 and 8 belong to frame 0 and 0 and 255 to frame 1. The last two bytes hold
    // the frame count, with the top bit marking the direct form.
    ImageList frames;
    ASSERT_TRUE(Decode(frames, withAlpha));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(SamePixels({10, 20, 30, 7, 40, 50, 60, 8}, PixelsOf(frames[0]), 2));
    EXPECT_TRUE(SamePixels({1, 2, 3, 0, 4, 5, 6, 255}, PixelsOf(frames[1]), 2));
    EXPECT_EQ(frames[1].marginLeft + frames[1].marginTop + frames[1].marginRight + frames[1].marginBottom, 0);

    // Byte 1 = 2 means no planes: the frames follow one another at W x H x 3.
    const std::vector<uint8_t> noAlpha = {0, 2, 0, 1, 0, 1, 9, 8, 7, 6, 5, 4, 0x80, 0x02};
    // The list still holds the two frames of the first file, so this also checks that a decode
    // replaces their old size and pixels.
    ASSERT_TRUE(Decode(frames, noAlpha));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(SamePixels({9, 8, 7, 255}, PixelsOf(frames[0]), 1));
    EXPECT_TRUE(SamePixels({6, 5, 4, 255}, PixelsOf(frames[1]), 1));
    EXPECT_EQ(gamedata::EncodeDirectSprite(1, 1, 2, {{9, 8, 7, 255}, {6, 5, 4, 255}}), noAlpha);
}

// A first byte of 1 in the direct form is not treated as damage: the decode answers true and
// touches nothing. A damaged file would answer false and empty the list.
TEST(SpriteDecoder, DirectFileOfALaterVersionLeavesTheListAlone) {
    ImageList frames(3);
    ASSERT_TRUE(frames[0].Create(1, 1));
    ASSERT_TRUE(Decode(frames, {1, 0, 0, 1, 0, 1, 1, 2, 3, 0x80, 0x01}));
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].width, 1);
}

TEST(SpriteDecoder, ColumnOrderFillsColumnsFirst) {
    gamedata::PaletteSpriteFrame frame;
    frame.width = 2, frame.height = 3, frame.columnOrder = true;
    // Row order a b / c d / e f with indices 1..6; the writer stores a c e b d f.
    frame.indices = {1, 2, 3, 4, 5, 6};
    // Colour n is the grey n, n, n and index 0 means transparent, so each decoded pixel shows its
    // own index. Correct row order therefore reads 1 to 6.
    std::vector<uint32_t> colours = {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606};
    std::vector<uint8_t> file = gamedata::EncodePaletteSprite(2, 3, colours, {frame});
    // The stored column order is typed here: flags 1, then 1 3 5 2 4 6.
    ASSERT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 7),
              (std::vector<uint8_t>{1, 1, 3, 5, 2, 4, 6}));
    ImageList frames;
    ASSERT_TRUE(Decode(frames, file));
    std::vector<uint8_t> expected;
    for (uint8_t v = 1; v <= 6; ++v) expected.insert(expected.end(), {v, v, v, 255});
    EXPECT_TRUE(SamePixels(expected, PixelsOf(frames[0]), 2));
}

struct AlphaCase {
    const char* name;
    std::vector<uint8_t> plane;
    std::vector<uint8_t> alphaOut;  // per pixel, indices are 0 1 1 0
};

class SpriteAlphaPlane : public ::testing::TestWithParam<AlphaCase> {};

// A plane of nothing but 255 is ignored, and index 0 stays clear while other indices are opaque. A
// single other value makes the whole plane count: with {255, 254, 255, 255} pixel 0 has index 0
// and still comes out at 255.
TEST_P(SpriteAlphaPlane, PlaneRulesOnlyWhenNotAllOpaque) {
    gamedata::PaletteSpriteFrame frame;
    frame.width = 2, frame.height = 2;
    frame.indices = {0, 1, 1, 0};
    frame.alpha = GetParam().plane;
    ImageList frames;
    ASSERT_TRUE(Decode(frames, gamedata::EncodePaletteSprite(2, 2, {0x336699}, {frame})));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frames[0].pixels[i * 4 + 3], GetParam().alphaOut[i]) << GetParam().name << " pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Planes, SpriteAlphaPlane,
    ::testing::Values(AlphaCase{"all opaque keeps index 0 clear", {255, 255, 255, 255}, {0, 255, 255, 0}},
                      AlphaCase{"one 254 rules every pixel", {255, 254, 255, 255}, {255, 254, 255, 255}},
                      AlphaCase{"index 0 takes its plane byte", {9, 128, 64, 33}, {9, 128, 64, 33}}));

TEST(SpriteDecoder, ZeroFrameAndEmptyFrames) {
    // Two old frames make the empty result meaningful. A file with no frames is a success, so an
    // empty list alone does not mean failure; the return value does.
    ImageList frames(2);
    ASSERT_TRUE(Decode(frames, gamedata::EncodePaletteSprite(5, 5, {0xFFFFFF}, {})));
    EXPECT_TRUE(frames.empty());

    // A 0 x 4 frame still has its flags byte, then a 1 x 1 frame follows.
    gamedata::PaletteSpriteFrame empty, dot;
    // Width stays 0, so the frame has no pixels but keeps its height of 4. The dot after it
    // decodes correctly only if exactly the one flags byte was consumed here.
    empty.height = 4;
    dot.width = dot.height = 1;
    dot.indices = {1};
    ASSERT_TRUE(Decode(frames, gamedata::EncodePaletteSprite(1, 4, {0xABCDEF}, {empty, dot})));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].pixels, nullptr);
    EXPECT_EQ(frames[0].height, 4);
    EXPECT_TRUE(SamePixels({0xAB, 0xCD, 0xEF, 255}, PixelsOf(frames[1]), 1));
}

TEST(SpriteDecoder, MarginsOfAFrameOnALargerCanvas) {
    gamedata::PaletteSpriteFrame frame;
    frame.left = 3, frame.top = 2, frame.width = 10, frame.height = 8;
    frame.indices.assign(80, 1);
    ImageList frames;
    ASSERT_TRUE(Decode(frames, gamedata::EncodePaletteSprite(20, 16, {0x101010}, {frame})));
    EXPECT_EQ(frames[0].marginLeft, 3);
    EXPECT_EQ(frames[0].marginTop, 2);
    // 20 - 3 - 10 = 7 on the right, and 16 - 2 - 8 = 6 at the bottom.
    EXPECT_EQ(frames[0].marginRight, 7);
    EXPECT_EQ(frames[0].marginBottom, 6);
}

TEST(SpriteDecoder, ReusesAndTrimsTheList) {
    ImageList frames(5);
    ASSERT_TRUE(Decode(frames, kTypedPalette));
    EXPECT_EQ(frames.size(), 1u);
}

// Damaged files: each must fail, empty the list and stay inside the file.
struct DamagedCase {
    // Also becomes part of the generated test name, so names must stay distinct once their other
    // characters are turned into underscores.
    const char* name;
    std::vector<uint8_t> bytes;
};

// Works on its own copy, so kTypedPalette stays intact and calls can be nested to change several
// bytes. The offset must lie inside the file, as the index is unchecked.
std::vector<uint8_t> With(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// keepTail must not exceed the size. Keeping all but 2 of the typed file leaves three bytes ahead
// of the colours, where the flags and four indices need five.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keepTail) {
    // Drops bytes from the front and keeps the tables, as a cut transfer would.
    return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(keepTail), bytes.end());
}

class SpriteDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(SpriteDamaged, FailsWithAnEmptyList) {
    // Starts with two frames, so an empty list afterwards shows that the failing decode cleared
    // it.
    ImageList frames(2);
    EXPECT_FALSE(Decode(frames, GetParam().bytes)) << GetParam().name;
    EXPECT_TRUE(frames.empty()) << GetParam().name;
}

// Offsets into the typed file: 0 is the flags, 1 to 4 the indices, 15 the palette count, 20 to 23
// width and height, high byte first. Width 9 asks for 9 x 2 = 18 indices where four are stored,
// 255 colours would take 765 bytes of a 26-byte file, and index 3 exceeds a palette of two.
INSTANTIATE_TEST_SUITE_P(
    Files, SpriteDamaged,
    ::testing::Values(
        DamagedCase{"one byte", {0x00}}, DamagedCase{"empty", {}},
        DamagedCase{"frame count beyond the tables", {0x00, 0x00, 0x7F, 0xFF}},
        DamagedCase{"palette count beyond the file", With(kTypedPalette, 15, 0xFF)},
        DamagedCase{"frame wider than its pixels", With(kTypedPalette, 21, 0x09)},
        DamagedCase{"frame of 65535 x 65535",
                    With(With(With(With(kTypedPalette, 20, 0xFF), 21, 0xFF), 22, 0xFF), 23, 0xFF)},
        DamagedCase{"index past the palette", With(kTypedPalette, 3, 3)},
        DamagedCase{"alpha plane flag without a plane", With(kTypedPalette, 0, 0x02)},
        DamagedCase{"pixels cut off", Cut(kTypedPalette, kTypedPalette.size() - 2)},
        DamagedCase{"direct header cut", {0x00, 0x01, 0x80, 0x01}},
        DamagedCase{"direct frames cut", {0, 1, 0, 2, 0, 2, 1, 2, 3, 0x80, 0x01}},
        DamagedCase{"direct frame too large", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0x80, 0x01}}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names. The cast matters
        // because isalnum is undefined for negative char values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(SpriteDecoder, ADamagedSpriteSaysWhichAndWhere) {
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    Logger::Instance().SetOutput(log);
    ImageList frames;
    // Byte 3 is the third index, after the flags byte and two others, which is why the message
    // must name offset 3.
    EXPECT_FALSE(Decode(frames, With(kTypedPalette, 3, 3)));
    // The logger has to let go of the temporary file before it is closed below, or later messages
    // would go to a closed stream. The rewind is also required between writing and reading the
    // same stream.
    Logger::Instance().SetOutput(stderr);
    std::rewind(log);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    std::fclose(log);
    EXPECT_NE(std::string(line).find("sprite 7: damaged file, palette index past the palette at offset 3"),
              std::string::npos)
        << line;
}

TEST(SpriteDecoder, FirstFrameKeepsItsMargins) {
    Image image;
    ByteBuffer buffer = BufferOf(kTypedPalette);
    ASSERT_TRUE(DecodeSpriteFirstFrame(image, buffer));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.marginLeft, 1);
    EXPECT_EQ(image.marginBottom, 1);
}

// The border adds one pixel on each side, so 1 x 1 becomes 3 x 3, while the margins are carried
// over unchanged. The flag chooses between repeating the edge pixels and leaving the ring
// transparent.
TEST(ImageBorder, OneRedPixelReplicatedOrTransparent) {
    Image red;
    ASSERT_TRUE(red.Create(1, 1));
    red.pixels[0] = 255, red.pixels[3] = 255;
    red.marginLeft = 4, red.marginBottom = 2;
    Image edged = Image::AddBorder(red, false);
    ASSERT_EQ(edged.width, 3);
    ASSERT_EQ(edged.height, 3);
    EXPECT_EQ(edged.marginLeft, 4);
    EXPECT_EQ(edged.marginBottom, 2);
    std::vector<uint8_t> nineRed;
    for (int i = 0; i < 9; ++i) nineRed.insert(nineRed.end(), {255, 0, 0, 255});
    EXPECT_TRUE(SamePixels(nineRed, PixelsOf(edged), 3));

    Image clear = Image::AddBorder(red, true);
    std::vector<uint8_t> ring(36, 0);
    // The centre of a 3 x 3 image is pixel 4, so its red is byte 16 and its alpha byte 19.
    ring[16] = 255, ring[19] = 255;
    EXPECT_TRUE(SamePixels(ring, PixelsOf(clear), 3));
}

// Four different reds show which source pixel each border pixel came from. The corner at (3, 3),
// for example, must repeat source pixel (1, 1), which is 40.
TEST(ImageBorder, CornersCopyTheirDiagonalNeighbours) {
    Image source;
    ASSERT_TRUE(source.Create(2, 2));
    for (int i = 0; i < 4; ++i)
        source.pixels[i * 4] = static_cast<uint8_t>(10 * (i + 1)), source.pixels[i * 4 + 3] = 255;
    Image out = Image::AddBorder(source, false);
    // Rows of red values: 10 10 20 20 / 10 10 20 20 / 30 30 40 40 / 30 30 40 40.
    const uint8_t expected[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.Pixel(x, y)[0], expected[y][x]) << x << "," << y;
}

TEST(ImageCreate, SizesOutOfBoundsFailWithoutABlock) {
    Image image;
    EXPECT_TRUE(image.Create(0, 0));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_TRUE(image.Create(0x7FFFFFFF, 0)) << "no pixels, no block";
    EXPECT_FALSE(image.Create(kImageMaxSide + 1, 1));
    EXPECT_FALSE(image.Create(-1, 5));
    // 8192 x 2048 at four bytes a pixel is exactly 64 MiB. The limit itself is allowed, as 4096 x
    // 4096 below shows.
    EXPECT_FALSE(image.Create(8192, 2049));  // one row past 64 MiB
    EXPECT_FALSE(image.Create(0x7FFFFFFF, 0x7FFFFFFF));
    // The successful 0x7FFFFFFF x 0 call had set a large width, so 0 here shows that a failed
    // Create resets the size.
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.Create(4096, 4096));
    EXPECT_TRUE(image.Create(kImageMaxSide, 1)) << "the byte budget alone bounds a side";
}

// A sprite names its sides in 16 bits; any shape within the byte budget decodes.
TEST(SpriteDecoder, LongAndNarrowFramesDecode) {
    // The largest case, 65535 x 256 at four bytes a pixel, is 67,107,840 bytes, 1,024 short of 64
    // MiB.
    struct Case {
        uint16_t width, height;
    } cases[] = {{9000, 1}, {1, 9000}, {65535, 1}, {65535, 256}};
    for (const Case& c : cases) {
        gamedata::PaletteSpriteFrame frame;
        frame.width = c.width, frame.height = c.height;
        frame.indices.assign(static_cast<size_t>(c.width) * c.height, 1);
        // The last pixel gets a colour of its own, so the check at the far corner proves that the
        // decoder reached the end of the frame rather than repeating one value.
        frame.indices.back() = 2;
        ImageList frames;
        ASSERT_TRUE(Decode(frames, gamedata::EncodePaletteSprite(c.width, c.height, {0x102030, 0x405060}, {frame})))
            << c.width << " x " << c.height;
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].width, c.width);
        EXPECT_EQ(frames[0].height, c.height);
        EXPECT_EQ(frames[0].Pixel(0, 0)[0], 0x10) << c.width << " x " << c.height;
        EXPECT_EQ(frames[0].Pixel(c.width - 1, c.height - 1)[0], 0x40) << c.width << " x " << c.height;
    }
    // The same check for the direct form: all bytes are 255 except the red of the last pixel,
    // which must come back as 7 at x = 8999.
    std::vector<uint8_t> rgba(9000 * 4, 255);
    rgba[(9000 - 1) * 4] = 7;
    ImageList direct;
    ASSERT_TRUE(Decode(direct, gamedata::EncodeDirectSprite(9000, 1, 2, {rgba})));
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].width, 9000);
    EXPECT_EQ(direct[0].Pixel(8999, 0)[0], 7);
}

}  // namespace
}  // namespace kel
