// PNG decoding for every colour type and depth, checked against the source
// pixels and against libpng's simplified reader; damaged, cut and oversized
// files must fail with an empty image.
#include "cache/image/png_decoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "cache/image_test_util.h"
#include "core/allocator_watch.h"
#include "gamedata/image_encoders.h"

namespace kel {
namespace {

using testing::BufferOf;
using testing::PixelsOf;
using testing::SamePixels;

// One row of the parameter table. For palette images depth is the size of an index, not of a
// colour sample.
struct PngCase {
    const char* name;
    int colourType;
    int depth;
    bool interlaced;
};

// A 7 x 5 picture whose samples survive the case's depth: grey levels on the
// depth's steps, alpha only where the type has it.
std::vector<uint8_t> SourcePixels(const PngCase& c, uint32_t w, uint32_t h) {
    const bool grey = c.colourType == PNG_COLOR_TYPE_GRAY || c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const bool alpha = c.colourType == PNG_COLOR_TYPE_RGB_ALPHA ||
                       c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA || c.colourType == PNG_COLOR_TYPE_PALETTE;
    // The highest grey level the depth can hold: 1, 3 or 15 for 1, 2 or 4 bits. 255 divides evenly
    // by each, so the levels spread over 0 to 255 without rounding.
    const uint32_t steps = c.depth < 8 && grey ? (1u << c.depth) - 1 : 255;
    // A palette picture may use no more colours than its indices can name. For the other types the
    // limit is far above the 35 pixels and changes nothing.
    const uint32_t colours = c.colourType == PNG_COLOR_TYPE_PALETTE ? (1u << c.depth) : 1u << 30;
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t i = (y * w + x) % colours;
            // At depth 2, the first pixel of row 1 has i = 7: (21 + 1) % 4 = 2, times 85 gives
            // 170, a level that two bits can store exactly.
            const uint8_t level = static_cast<uint8_t>((i * 3 + y) % (steps + 1) * (255 / steps));
            if (grey) {
                // From i = 29 on, 255 - i * 9 drops below zero and wraps: the last pixel, i = 34,
                // gets alpha 205.
                out.insert(out.end(), {level, level, level, static_cast<uint8_t>(alpha ? 255 - i * 9 : 255)});
            } else {
                // These values depend on i alone. Bringing in x or y would give a palette picture
                // more colours than its depth allows.
                out.insert(out.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(200 - i * 5),
                                       static_cast<uint8_t>(i * 11 + 3),
                                       static_cast<uint8_t>(alpha ? (i * 53) % 256 : 255)});
            }
        }
    return out;
}

class PngColourTypes : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngColourTypes, DecodesToTheSourceRgba) {
    const PngCase& c = GetParam();
    // Seven pixels do not fill whole bytes at 1, 2 or 4 bits, so each row ends in padding bits.
    // The size also gives all seven interlace passes some pixels, as the second starts at column 4
    // and the third at row 4.
    const uint32_t w = 7, h = 5;
    std::vector<uint8_t> source = SourcePixels(c, w, h);
    std::vector<uint8_t> file = gamedata::EncodePng(w, h, source, c.colourType, c.depth, c.interlaced);
    ByteBuffer buffer = BufferOf(file);
    Image image;
    ASSERT_TRUE(DecodePngRgba(image, buffer)) << c.name;
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 5);
    // The decoder has to read through to the end of the file, not just to the last row of pixels.
    EXPECT_EQ(buffer.Position(), file.size());
    EXPECT_TRUE(SamePixels(source, PixelsOf(image), 7)) << c.name;

    // libpng's own reading agrees where it does no gamma work (8 bits and below).
    if (c.depth <= 8) {
        png_image simple{};
        // libpng refuses the structure unless the version is set and the rest is zero.
        simple.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&simple, file.data(), file.size()), 0);
        // Must come after the begin call, which stores the file's own format here, and before
        // PNG_IMAGE_SIZE, which computes the buffer size from it.
        simple.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> theirs(PNG_IMAGE_SIZE(simple));
        // The row stride of 0 means tightly packed rows, the same layout that SamePixels compares.
        ASSERT_NE(png_image_finish_read(&simple, nullptr, theirs.data(), 0, nullptr), 0);
        EXPECT_TRUE(SamePixels(theirs, PixelsOf(image), 7)) << c.name << " against libpng's reading";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, PngColourTypes,
                         ::testing::Values(PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
                                           PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false},
                                           PngCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, false},
                                           PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
                                           PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false},
                                           PngCase{"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
                                           PngCase{"greyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
                                           PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
                                           PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
                                           PngCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
                                           PngCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
                                           PngCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false},
                                           PngCase{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
                                           PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false},
                                           PngCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
                                           PngCase{"rgba8Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
                                           PngCase{"palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, true},
                                           PngCase{"grey1Interlaced", PNG_COLOR_TYPE_GRAY, 1, true}),
                         [](const ::testing::TestParamInfo<PngCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters and digits only.
                             return std::string(info.param.name);
                         });

TEST(PngDecoder, OneBitGreyIsBlackAndWhiteAndOpaque) {
    // Row one is black, white, black and row two is white, white, black. Each row uses three bits
    // of its single byte.
    const std::vector<uint8_t> source = {0,   0,   0,   255, 255, 255, 255, 255, 0, 0, 0, 255,
                                         255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    ByteBuffer buffer = BufferOf(gamedata::EncodePng(3, 2, source, PNG_COLOR_TYPE_GRAY, 1));
    Image image;
    ASSERT_TRUE(DecodePngRgba(image, buffer));
    EXPECT_EQ(image.ByteCount(), 24u);
    EXPECT_TRUE(SamePixels(source, PixelsOf(image), 3));
}

TEST(PngDecoder, SixteenBitSamplesKeepTheirHighBytes) {
    // Low bytes of 0xFF would round the high byte up if samples were scaled.
    ByteBuffer buffer =
        BufferOf(gamedata::EncodePngRgba16(2, 1, {0x12FF, 0xAB80, 0x00FF, 0xFE01, 1, 2, 3, 0xFFFF}));
    Image image;
    ASSERT_TRUE(DecodePngRgba(image, buffer));
    // 0x12FF scaled to eight bits would round to 0x13, while keeping the high byte gives 0x12. In
    // the second pixel 1, 2 and 3 all become 0.
    EXPECT_TRUE(SamePixels({0x12, 0xAB, 0x00, 0xFE, 0, 0, 0, 0xFF}, PixelsOf(image), 2));
}

TEST(PngDecoder, TransparencyChunkOfAnRgbImageClearsThatColour) {
    const std::vector<uint8_t> source = {10, 20, 30, 255, 1, 2, 3, 255};
    ByteBuffer buffer = BufferOf(gamedata::EncodePng(2, 1, source, PNG_COLOR_TYPE_RGB, 8, false, 0x010203));
    Image image;
    ASSERT_TRUE(DecodePngRgba(image, buffer));
    // Only the alpha of the matching pixel changes; its colour stays 1, 2, 3.
    EXPECT_TRUE(SamePixels({10, 20, 30, 255, 1, 2, 3, 0}, PixelsOf(image), 2));
}

// The decoder's own blocks, the picture and the row table, are the
// program's; only the picture outlives the decode.
TEST(PngDecoder, ItsBlocksComeFromTheMemoryManager) {
    ByteBuffer buffer =
        BufferOf(gamedata::EncodePng(2, 3, std::vector<uint8_t>(24, 7), PNG_COLOR_TYPE_RGB_ALPHA, 8));
    // Starts after the file and its buffer exist, so that their memory is not counted with the
    // decoder's.
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    Image image;
    ASSERT_TRUE(DecodePngRgba(image, buffer));
    EXPECT_EQ(watch.Allocations(), 2) << "the picture and its row table";
    EXPECT_EQ(watch.Live(), 1) << "the row table goes back";
    image.Clear();
    EXPECT_EQ(watch.Live(), 0);
}

TEST(PngDecoder, ReadsFromTheBufferPosition) {
    std::vector<uint8_t> file = gamedata::EncodePng(1, 1, {5, 6, 7, 8}, PNG_COLOR_TYPE_RGB_ALPHA, 8);
    // Three bytes before the picture and one after it: the decoder must start at the position it
    // is given, and must leave the trailing byte unread.
    std::vector<uint8_t> framed = {0xEE, 0xEE, 0xEE};
    framed.insert(framed.end(), file.begin(), file.end());
    framed.push_back(0x99);
    ByteBuffer buffer = BufferOf(framed);
    buffer.SetPosition(3);
    Image image;
    ASSERT_TRUE(DecodePngRgba(image, buffer));
    EXPECT_TRUE(SamePixels({5, 6, 7, 8}, PixelsOf(image), 1));
    EXPECT_EQ(buffer.Position(), 3 + file.size());
}

// Takes a copy of the file and gives its header a new size, leaving the image data as it was.
std::vector<uint8_t> WithSize(std::vector<uint8_t> file, uint32_t w, uint32_t h) {
    // IHDR's width and height sit at 16 and 20; its CRC covers type and data.
    for (int i = 0; i < 4; ++i) {
        // Both numbers are big-endian: a width of 8192 becomes 0, 0, 32, 0.
        file[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
        file[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    // The 17 bytes are the 4-byte chunk type at 12 and the 13 data bytes after it; the CRC follows
    // at 29. Without a fresh CRC the file would be rejected for its checksum, and the size limits
    // would go untested.
    const uLong crc = crc32(0, file.data() + 12, 17);
    for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return file;
}

struct BadPng {
    const char* name;
    std::vector<uint8_t> bytes;
};

class PngDamaged : public ::testing::TestWithParam<BadPng> {};

TEST_P(PngDamaged, FailsWithAnEmptyImage) {
    ByteBuffer buffer = BufferOf(GetParam().bytes);
    Image image;
    // The image starts out holding a picture, so the checks below show that a failed decode clears
    // old contents and does not just leave an empty image empty.
    ASSERT_TRUE(image.Create(2, 2));
    EXPECT_FALSE(DecodePngRgba(image, buffer)) << GetParam().name;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixels, nullptr);
    // Even when a file is cut short or a chunk claims too much, the position must not pass the end
    // of the buffer.
    EXPECT_LE(buffer.Position(), GetParam().bytes.size());
}

std::vector<uint8_t> Sample() {
    std::vector<uint8_t> rgba;
    // The 4096 pixels are all opaque. i >> 4 reaches 255 at the last one, while the other two
    // values wrap within a byte.
    for (int i = 0; i < 64 * 64; ++i)
        rgba.insert(rgba.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(i >> 4), 255});
    return gamedata::EncodePng(64, 64, rgba, PNG_COLOR_TYPE_RGB_ALPHA, 8);
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t n) {
    // n should not exceed the current size, since resize would then append zeros. A cut at 20 ends
    // right after the width in the header.
    bytes.resize(n);
    return bytes;
}

// A suggested-palette chunk after the header claiming 1.9 GB.
std::vector<uint8_t> WithHugeChunk(std::vector<uint8_t> bytes) {
    // The length 0x73737373 is still below PNG's limit of 2^31 - 1, so the number itself is legal;
    // there is just far less data behind it.
    const std::vector<uint8_t> chunk = {0x73, 0x73, 0x73, 0x73, 's', 'P', 'L', 'T', 1, 2, 3, 4};
    // Byte 33 is the first after the header chunk: 8 signature bytes, then 4 for length, 4 for
    // type, 13 of data and 4 of CRC.
    bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    return bytes;
}

std::vector<uint8_t> Flip(std::vector<uint8_t> bytes, size_t at) {
    // The mask is not zero, so the byte always changes. The badCrc case uses offset 30, inside the
    // header's CRC at 29 to 32, which leaves the header's values intact.
    bytes[at] ^= 0x5A;
    return bytes;
}

// At four bytes a pixel, 8192 x 2049 needs 67141632 bytes, exactly one row more than 64 MiB. The
// cases built with WithSize carry a valid header CRC, so the size is what the decoder meets first.
INSTANTIATE_TEST_SUITE_P(
    Files, PngDamaged,
    ::testing::Values(BadPng{"notPng", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}}, BadPng{"empty", {}},
                      BadPng{"cutInHeader", CutTo(Sample(), 20)},
                      BadPng{"cutInImageData", CutTo(Sample(), Sample().size() / 2)},
                      BadPng{"badCrc", Flip(Sample(), 30)},
                      BadPng{"widerThanTheCap", WithSize(Sample(), kImageMaxSide + 1, 1)},
                      BadPng{"moreBytesThanTheCap", WithSize(Sample(), 8192, 2049)},
                      BadPng{"libpngsOwnLimit", WithSize(Sample(), 0x7FFFFFFF, 0x7FFFFFFF)},
                      BadPng{"hugeSuggestedPalette", WithHugeChunk(Sample())}),
    [](const ::testing::TestParamInfo<BadPng>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel
