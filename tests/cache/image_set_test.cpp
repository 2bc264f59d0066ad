// Image sets: PNG levels written in the test with libpng itself must come out
// as the RGBA pixels they were made from, each in its fixed place; a set that
// breaks off keeps what was converted and zero for the rest.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cache/worker/image_set.h"
#include "core/bytes_hex.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// A pixel that differs by image, level, column and row.
Bytes Pixels(uint32_t image, uint32_t level, uint32_t width, uint32_t height) {
    Bytes rgba;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            rgba.push_back(static_cast<uint8_t>(image * 60 + level * 16 + x));
            rgba.push_back(static_cast<uint8_t>(y * 20 + 1));
            rgba.push_back(static_cast<uint8_t>(x ^ (y << 4)));
            rgba.push_back(static_cast<uint8_t>(255 - image * 7 - level));
        }
    return rgba;
}

Bytes WritePng(const void* pixels, uint32_t width, uint32_t height, uint32_t format = PNG_FORMAT_RGBA,
               const void* colourMap = nullptr, uint32_t colours = 0) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = colours;
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colourMap), 0) << image.message;
    Bytes png(size);
    EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, colourMap), 0)
        << image.message;
    png.resize(size);
    return png;
}
Bytes WritePng(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t format = PNG_FORMAT_RGBA) {
    return WritePng(pixels.data(), width, height, format);
}

void PutU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// An image set from each image's PNG levels.
Bytes ImageSet(const std::vector<std::vector<Bytes>>& images) {
    Bytes out{static_cast<uint8_t>(images.size())};
    for (const auto& levels : images) {
        out.push_back(static_cast<uint8_t>(levels.size()));
        for (const Bytes& png : levels) {
            PutU32(out, static_cast<uint32_t>(png.size()));
            out.insert(out.end(), png.begin(), png.end());
        }
    }
    return out;
}

// The levels of image i: (w >> k) by (h >> k), k below levels.
std::vector<Bytes> Levels(uint32_t image, uint32_t w, uint32_t h, uint32_t levels) {
    std::vector<Bytes> out;
    for (uint32_t k = 0; k < levels; ++k)
        out.push_back(WritePng(Pixels(image, k, w >> k, h >> k), w >> k, h >> k));
    return out;
}

// The output header and each image's pixels, level after level.
Bytes Expected(uint32_t images, uint32_t w, uint32_t h, uint32_t levels) {
    Bytes out{static_cast<uint8_t>(levels)};
    PutU32(out, w);
    PutU32(out, h);
    for (uint32_t i = 0; i < images; ++i)
        for (uint32_t k = 0; k < levels; ++k) {
            Bytes p = Pixels(i, k, w >> k, h >> k);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

ByteBuffer ToBuffer(const Bytes& bytes) {
    ByteBuffer buffer(bytes.size());
    if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    return buffer;
}

Bytes ToBytes(const ByteBuffer& buffer) {
    return Bytes(buffer.Data(), buffer.Data() + buffer.Length());
}

// Where the bytes first differ, for a failure message that shows it.
std::string FirstDifference(const Bytes& expected, const Bytes& actual) {
    if (expected.size() != actual.size())
        return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) {
            const size_t n = std::min<size_t>(16, expected.size() - i);
            return "at " + std::to_string(i) + ": expected " + test::Hex(expected.data() + i, n) + ", got " +
                   test::Hex(actual.data() + i, n);
        }
    return "equal";
}

Bytes Convert(const Bytes& set, bool& complete) {
    ByteBuffer buffer = ToBuffer(set);
    complete = DecodeImageSet(buffer);
    EXPECT_EQ(buffer.Position(), 0u);
    return ToBytes(buffer);
}

TEST(ImageSet, TwoImagesOfThreeLevels) {
    bool complete = false;
    const Bytes out = Convert(ImageSet({Levels(0, 8, 4, 3), Levels(1, 8, 4, 3)}), complete);
    EXPECT_TRUE(complete);
    // Chain 8x4 + 4x2 + 2x1 pixels, 168 bytes, twice, after the 9-byte header.
    ASSERT_EQ(out.size(), 9u + 336u);
    EXPECT_EQ(test::Hex(out.data(), 9), "03 00 00 00 08 00 00 00 04");
    const Bytes expected = Expected(2, 8, 4, 3);
    EXPECT_EQ(out, expected) << FirstDifference(expected, out);
}

TEST(ImageSet, TwoBufferFormLeavesTheSetAsItIs) {
    const Bytes set = ImageSet({Levels(0, 4, 4, 2)});
    const ByteBuffer in = ToBuffer(set);
    ByteBuffer out = ToBuffer({1, 2, 3});
    EXPECT_TRUE(DecodeImageSet(out, in));
    EXPECT_EQ(ToBytes(in), set);
    const Bytes expected = Expected(1, 4, 4, 2);
    EXPECT_EQ(ToBytes(out), expected) << FirstDifference(expected, ToBytes(out));
}

TEST(ImageSet, ImageCountZeroGivesAnEmptyBuffer) {
    bool complete = false;
    EXPECT_TRUE(Convert({0, 0xAA, 0xBB}, complete).empty());
    EXPECT_TRUE(complete);
    EXPECT_TRUE(Convert({}, complete).empty());
    EXPECT_FALSE(complete);
}

TEST(ImageSet, GreyLevelsBecomeRgba) {
    const Bytes grey{0x00, 0x40, 0x80, 0xFF};
    bool complete = false;
    const Bytes out = Convert(ImageSet({{WritePng(grey, 2, 2, PNG_FORMAT_GRAY)}}), complete);
    EXPECT_TRUE(complete);
    const Bytes expected{1,    0,    0,    0,    2,    0,    0,    0,    2,    0x00, 0x00, 0x00, 0xFF,
                         0x40, 0x40, 0x40, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(test::Hex(out.data(), out.size()), test::Hex(expected.data(), expected.size()));
}

// 16-bit samples keep their high byte: no gamma conversion on the way.
TEST(ImageSet, SixteenBitGreyKeepsItsHighByte) {
    const uint16_t grey[4] = {0x0000, 0x40FF, 0x8001, 0xFFFF};
    bool complete = false;
    const Bytes out = Convert(ImageSet({{WritePng(grey, 2, 2, PNG_FORMAT_LINEAR_Y)}}), complete);
    EXPECT_TRUE(complete);
    const Bytes expected{1,    0,    0,    0,    2,    0,    0,    0,    2,    0x00, 0x00, 0x00, 0xFF,
                         0x40, 0x40, 0x40, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(test::Hex(out.data(), out.size()), test::Hex(expected.data(), expected.size()));
}

// A palette with transparency becomes the palette's colours and alpha.
TEST(ImageSet, PaletteWithTransparencyBecomesRgba) {
    const uint8_t colours[3 * 4] = {10, 20, 30, 255, 200, 100, 50, 0, 1, 2, 3, 128};
    const uint8_t indices[4] = {0, 1, 2, 1};
    bool complete = false;
    const Bytes out =
        Convert(ImageSet({{WritePng(indices, 2, 2, PNG_FORMAT_RGBA_COLORMAP, colours, 3)}}), complete);
    EXPECT_TRUE(complete);
    const Bytes expected{1,   0,   0,  0, 2, 0, 0, 0,   2,   10,  20, 30, 255,
                         200, 100, 50, 0, 1, 2, 3, 128, 200, 100, 50, 0};
    EXPECT_EQ(test::Hex(out.data(), out.size()), test::Hex(expected.data(), expected.size()));
}

// The PNG with the second half of its image data damaged: the header still
// reads, the pixels stop decoding part-way.
Bytes Broken(Bytes png) {
    const std::string text(png.begin(), png.end());
    const size_t idat = text.find("IDAT");
    EXPECT_NE(idat, std::string::npos);
    const size_t length = static_cast<size_t>(png[idat - 4]) << 24 |
                          static_cast<size_t>(png[idat - 3]) << 16 | static_cast<size_t>(png[idat - 2]) << 8 |
                          png[idat - 1];
    for (size_t i = idat + 4 + length / 2; i < idat + 4 + length; ++i) png[i] ^= 0x5A;
    return png;
}

// The header and the first image's pixels, keptOfSecond bytes of the second
// image's, then zero up to total bytes.
Bytes FirstImageThenZero(uint32_t w, uint32_t h, uint32_t levels, size_t keptOfSecond, size_t total) {
    Bytes out = Expected(1, w, h, levels);
    Bytes second = Expected(2, w, h, levels);
    out.insert(out.end(), second.begin() + static_cast<long>(out.size()),
               second.begin() + static_cast<long>(out.size() + keptOfSecond));
    out.resize(total, 0);
    return out;
}

struct BrokenSet {
    const char* name;
    std::vector<std::vector<Bytes>> images;
    Bytes expected;
};

class ImageSetEnds : public ::testing::TestWithParam<BrokenSet> {};

TEST_P(ImageSetEnds, KeepsWhatWasConvertedAndZeroForTheRest) {
    const BrokenSet& c = GetParam();
    bool complete = true;
    const Bytes out = Convert(ImageSet(c.images), complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(out, c.expected) << FirstDifference(c.expected, out);
}

std::vector<Bytes> WithLevel(std::vector<Bytes> levels, size_t k, Bytes png) {
    levels[k] = std::move(png);
    return levels;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ImageSetEnds,
    ::testing::Values(
        BrokenSet{"SecondImageHasTwoLevels",
                  {Levels(0, 8, 4, 3), Levels(1, 8, 4, 2)},
                  FirstImageThenZero(8, 4, 3, 0, 345)},
        BrokenSet{"SecondImageChainDiffers",
                  {Levels(0, 8, 4, 3), Levels(1, 4, 4, 3)},
                  FirstImageThenZero(8, 4, 3, 0, 345)},
        BrokenSet{"SecondImageLevelOneBroken",
                  {Levels(0, 8, 4, 3), WithLevel(Levels(1, 8, 4, 3), 1, Broken(Levels(1, 8, 4, 3)[1]))},
                  FirstImageThenZero(8, 4, 3, 128, 345)},
        BrokenSet{"FirstPngBroken", {WithLevel(Levels(0, 8, 4, 3), 0, Broken(Levels(0, 8, 4, 3)[0]))}, {}},
        BrokenSet{"FirstImageHasNoLevels", {{}, Levels(1, 8, 4, 3)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A level of another size is appended as it decoded: the levels after it
// move up, and the output keeps the size the first level 0 gave it.
TEST(ImageSet, LevelOfAnotherSizeIsAppendedAsItIs) {
    bool complete = false;
    const Bytes narrow = Pixels(0, 1, 3, 2);
    const Bytes out =
        Convert(ImageSet({WithLevel(Levels(0, 8, 4, 3), 1, WritePng(narrow, 3, 2))}), complete);
    EXPECT_TRUE(complete);
    Bytes expected = Expected(1, 8, 4, 1);
    expected[0] = 3;
    expected.insert(expected.end(), narrow.begin(), narrow.end());
    const Bytes last = Pixels(0, 2, 2, 1);
    expected.insert(expected.end(), last.begin(), last.end());
    expected.resize(9 + 168, 0);
    EXPECT_EQ(out, expected) << FirstDifference(expected, out);
}

// A level larger than its place is cut at the output's end.
TEST(ImageSet, LevelLargerThanItsPlaceStopsAtTheEnd) {
    bool complete = false;
    const Bytes wide = Pixels(0, 0, 4, 4);
    const Bytes out = Convert(ImageSet({{WritePng(Pixels(0, 0, 2, 1), 2, 1), WritePng(wide, 4, 4)}}), complete);
    EXPECT_TRUE(complete);
    // Chain 2x1 + 1x0: 8 bytes after the header.
    Bytes expected = Expected(1, 2, 1, 1);
    expected[0] = 2;
    ASSERT_EQ(out.size(), 17u);
    EXPECT_EQ(out, expected) << FirstDifference(expected, out);
}

// Rows of a level that stops decoding part-way must not stay in the output.
TEST(ImageSet, LevelThatStopsDecodingLeavesItsPlaceZero) {
    Bytes noise(64 * 64 * 4);
    uint32_t state = 1;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    const Bytes good = Pixels(0, 0, 64, 64);
    bool complete = true;
    const Bytes out =
        Convert(ImageSet({{WritePng(good, 64, 64)}, {Broken(WritePng(noise, 64, 64))}}), complete);
    EXPECT_FALSE(complete);
    ASSERT_EQ(out.size(), 9u + 2 * good.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), out.begin() + 9));
    EXPECT_EQ(std::count(out.begin() + 9 + static_cast<long>(good.size()), out.end(), 0),
              static_cast<long>(good.size()));
}

TEST(ImageSet, TruncatedSetsEndWithoutReadingPastTheEnd) {
    const Bytes set = ImageSet({Levels(0, 8, 4, 3), Levels(1, 8, 4, 3)});
    const Bytes full = Expected(2, 8, 4, 3);
    for (size_t n = 0; n < set.size(); n += 7) {
        bool complete = true;
        const Bytes out = Convert(Bytes(set.begin(), set.begin() + static_cast<long>(n)), complete);
        EXPECT_FALSE(complete) << n;
        if (out.empty()) continue;
        ASSERT_EQ(out.size(), full.size()) << n;
        // What is there is the right pixels; the rest is zero.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != full[i]) {
                ASSERT_EQ(out[i], 0) << "prefix " << n << " byte " << i;
            }
    }
}

TEST(ImageSet, NegativeOrOversizedLengthEnds) {
    Bytes set = ImageSet({Levels(0, 2, 2, 1)});
    bool complete = true;
    for (uint32_t length : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
        Bytes bad = set;
        for (int i = 0; i < 4; ++i) bad[2 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        EXPECT_TRUE(Convert(bad, complete).empty()) << std::hex << length;
        EXPECT_FALSE(complete);
    }
}

// A PNG header that claims 60000 by 60000 pixels must not make us take the
// 14 GB it would need.
TEST(ImageSet, HugeDeclaredImageIsRefusedBeforeAllocating) {
    Bytes png = WritePng(Pixels(0, 0, 1, 1), 1, 1);
    // IHDR: length at 8, type at 12, width at 16, height at 20, CRC at 29.
    ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    for (size_t at : {16u, 20u})
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(60000u >> (24 - 8 * i));
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    bool complete = true;
    EXPECT_TRUE(Convert(ImageSet({{png}}), complete).empty());
    EXPECT_FALSE(complete);
}

}  // namespace
}  // namespace kel
