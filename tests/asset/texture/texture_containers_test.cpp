// The raw, DDS and KTX containers: the builder's headers checked field by
// field against bytes typed from the published layouts, the readers against
// the builder's files, and damaged files refused before anything is read
// past their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/texture/texture_containers.h"
#include "core/diag/kel_exception.h"
#include "texture_test_support.h"

namespace kel {
namespace {

using gamedata::BlockFormat;
using gamedata::RgbaImage;
using Bytes = std::vector<uint8_t>;

// A single colour lets the expected blocks be worked out by hand, as both endpoints or the base
// colour equal it exactly.
RgbaImage Solid(uint32_t side, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    RgbaImage image;
    image.width = image.height = side;
    for (uint32_t i = 0; i < side * side; ++i) image.texels.insert(image.texels.end(), {r, g, b, a});
    return image;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    // Two hex digits, a space and the terminating null fill the four characters exactly.
    char buf[4];
    for (size_t i = 0; i < n; ++i) std::snprintf(buf, sizeof buf, "%02x ", p[i]), s += buf;
    return s;
}

TEST(TextureContainers, DdsHeaderFollowsThePublishedLayout) {
    // DdsFile gives the bare file, without the file count and length that DdsContainer puts in
    // front. The expected size is 4 bytes of magic, 124 of header and one 8-byte block, 136 in
    // all.
    const Bytes file = gamedata::DdsFile({{Solid(4, 255, 0, 0)}}, BlockFormat::Bc1);
    // Magic, then the 124-byte header: size, flags (caps | height | width |
    // pixel format | mipmap count | linear size), height, width, linear size,
    // depth, mipmap count, 11 reserved words, the pixel format (size 32, FOURCC,
    // "DXT1", bit count and four masks), caps (complex | texture | mipmap),
    // caps2, caps3, caps4, reserved.
    const Bytes expected = {
        0x44, 0x44, 0x53, 0x20, 0x7c, 0x00, 0x00, 0x00, 0x07, 0x10, 0x0a, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x44, 0x58, 0x54, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x10, 0x40, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // One BC1 block of solid red: both endpoints 0xf800.
        0x00, 0xf8, 0x00, 0xf8, 0x00, 0x00, 0x00, 0x00};
    // Fatal, because the loop indexes `file` by the length of `expected` and would run past a
    // shorter file.
    ASSERT_EQ(file.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(file[i], expected[i]) << "DDS byte " << i << ": " << Hex(file.data(), file.size());
}

TEST(TextureContainers, KtxHeaderFollowsThePublishedLayout) {
    const Bytes file = gamedata::KtxFile({Solid(4, 255, 255, 255)});
    // The sizes add up to 64 bytes of header, 28 of key/value data, 4 of image size and 16 of
    // block, 112 in all. The pair itself is 0x17 = 23 bytes: 15 for the key with its null and 8
    // for the value with its null. One byte of padding and the 4-byte length bring it to 0x1c =
    // 28.
    const Bytes expected = {
        0xab, 0x4b, 0x54, 0x58, 0x20, 0x31, 0x31, 0xbb, 0x0d, 0x0a, 0x1a, 0x0a,  // identifier
        0x01, 0x02, 0x03, 0x04,                                                  // endianness
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // type, type size, format
        0x78, 0x92, 0x00, 0x00, 0x08, 0x19, 0x00, 0x00,                          // RGBA8 ETC2 EAC, RGBA
        0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // width, height, depth
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // elements, faces, levels
        0x1c, 0x00, 0x00, 0x00,                                                  // key/value bytes
        0x17, 0x00, 0x00, 0x00, 'K', 'T', 'X', 'o', 'r', 'i', 'e', 'n', 't', 'a', 't', 'i', 'o', 'n', 0x00,
        'S', '=', 'r', ',', 'T', '=', 'd', 0x00, 0x00,                           // the pair, padded
        0x10, 0x00, 0x00, 0x00,                                                  // image size
        // Solid white: EAC alpha 255 with multiplier 0, then a differential
        // block of base 31 on every channel, table 0, all modifiers +2.
        0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0xf8, 0xf8, 0x02, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(file.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(file[i], expected[i]) << "KTX byte " << i << ": " << Hex(file.data(), file.size());
}

TEST(TextureContainers, RawReadsTheSquareChain) {
    struct Case {
        const char* what;
        Bytes file;
        TextureKind kind;
        uint32_t levels, width, height, bytes;
    };
    // Level count, width and height big-endian, then texels.
    Bytes flat = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    for (int i = 0; i < 20; ++i) flat.push_back(static_cast<uint8_t>(i));
    Bytes tall = {1, 0, 0, 0, 2, 0, 0, 0, 9};  // height 9 does not enter the size
    for (int i = 0; i < 16; ++i) tall.push_back(static_cast<uint8_t>(i));
    // A cube has six faces behind one header, so a 1 x 1 level takes 6 * 4 = 24 bytes where a flat
    // texture would take 4.
    Bytes cube = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 24; ++i) cube.push_back(static_cast<uint8_t>(i));
    const Case cases[] = {
        {"two levels of 2 x 2", flat, TextureKind::Plain, 2, 2, 2, 20},
        {"height differs from width", tall, TextureKind::Plain, 1, 2, 9, 16},
        {"cube of six 1 x 1 faces", cube, TextureKind::Cube, 1, 1, 1, 24},
        {"no levels", {0, 0, 0, 0, 8, 0, 0, 0, 8}, TextureKind::Plain, 0, 8, 8, 0},
    };
    for (const Case& c : cases) {
        TexturePixels out;
        ParseRawTexture(c.file.data(), c.file.size(), c.kind, out);
        EXPECT_EQ(out.levelCount, c.levels) << c.what;
        EXPECT_EQ(out.width, c.width) << c.what;
        EXPECT_EQ(out.height, c.height) << c.what;
        ASSERT_EQ(out.byteSize, c.bytes) << c.what;
        // The texels must be the file's bytes from offset 9 on, right behind the header and
        // unchanged. The fatal size check above keeps this comparison within the file.
        EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), c.file.begin() + 9)) << c.what;
    }
}

TEST(TextureContainers, DdsAndKtxGiveTheirLevelsInOrder) {
    const std::vector<RgbaImage> chain = gamedata::MipChain(test::PatternImage(8, 8, 1, true));
    ASSERT_EQ(chain.size(), 4u);
    for (BlockFormat format : {BlockFormat::Bc1, BlockFormat::Bc3}) {
        const Bytes file = gamedata::DdsContainer({chain}, format);
        TexturePixels out;
        ParseDdsTexture(file.data(), file.size(), TextureKind::Plain,
                        format == BlockFormat::Bc1 ? TextureFlags::Bc1 : TextureFlags::Bc3, out);
        // The expected data is each level's blocks, largest first, with nothing between them. For
        // BC1 that is 32 + 8 + 8 + 8 = 56 bytes, for BC3 twice as much, since levels below 4 x 4
        // still take a whole block. Headers must not leak into the output.
        Bytes blocks;
        for (const auto& level : chain) {
            const Bytes b = gamedata::EncodeBlocks(level, format);
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
        EXPECT_EQ(out.width, 8u);
        EXPECT_EQ(out.levelCount, 4u);
        EXPECT_EQ(out.data, blocks);
    }
    std::vector<std::vector<RgbaImage>> faces;
    for (uint32_t f = 0; f < 6; ++f) faces.push_back(gamedata::MipChain(test::PatternImage(4, 4, f)));
    const Bytes file = gamedata::KtxContainer(faces);
    TexturePixels out;
    ParseKtxTexture(file.data(), file.size(), TextureKind::Cube, out);
    // Faces come first and levels within them: the whole chain of face 0, then that of face 1.
    // Each 4 x 4 chain is three levels of one 16-byte block, so six faces make 288 bytes.
    // `levelCount` counts the levels of one face, hence 3 and not 18.
    Bytes blocks;
    for (const auto& face : faces)
        for (const auto& level : face) {
            const Bytes b = gamedata::EncodeBlocks(level, BlockFormat::Etc2);
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
    EXPECT_EQ(out.levelCount, 3u);
    EXPECT_EQ(out.byteSize, blocks.size());
    EXPECT_EQ(out.data, blocks);
}

// Each damaged file throws, naming what was wrong; none is read past its end
// (the sanitizer build would see that).
TEST(TextureContainers, DamagedFilesAreRefused) {
    const std::vector<RgbaImage> chain = gamedata::MipChain(test::PatternImage(8, 8, 2));
    const Bytes raw = gamedata::RawContainer({chain});
    const Bytes dds = gamedata::DdsContainer({chain}, BlockFormat::Bc3);
    std::vector<std::vector<RgbaImage>> faces(6, chain);
    const Bytes ktx = gamedata::KtxContainer(faces);
    // Both helpers take their file by value, so each case damages its own copy and the intact one
    // serves the next. `truncated` drops bytes from the end; `patched` overwrites in place and
    // keeps the length.
    auto truncated = [](Bytes b, size_t n) { return Bytes(b.begin(), b.end() - static_cast<long>(n)); };
    auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // The first KTX file's length, and where its last level's size lies.
    const size_t ktxFile0 = (size_t{ktx[1]} << 24 | size_t{ktx[2]} << 16 | size_t{ktx[3]} << 8 | ktx[4]);
    const size_t secondFile = 5 + ktxFile0;
    struct Case {
        const char* what;
        int container;  // 0 raw, 1 DDS, 2 KTX
        Bytes file;
        TextureKind kind;
        // A fragment the exception's message must contain. It ties the case to one particular
        // check, so a file refused for some other reason does not count as a pass.
        const char* message;
    };
    // Each case breaks one thing and leaves the rest consistent, so that the intended check is
    // reached. For the short last DDS level the file has 128 + 112 = 240 bytes. Cutting 16 leaves
    // 224, and the length field is set to that value, 0xe0; otherwise the length check would
    // refuse the file first. The patched image size of a later KTX file lies behind its length
    // field, 64 bytes of header and 28 of key/value data.
    const Case cases[] = {
        {"raw header cut", 0, Bytes(raw.begin(), raw.begin() + 5), TextureKind::Plain, "shorter than its 9-byte header"},
        {"raw chain short", 0, truncated(raw, 1), TextureKind::Plain, "needs"},
        {"raw flat read as cube", 0, raw, TextureKind::Cube, "needs"},
        {"raw width too large", 0, patched(raw, 1, {0x00, 0x01, 0x00, 0x00}), TextureKind::Plain, "larger than"},
        {"DDS length past the container", 1, patched(dds, 1, {0x00, 0x10, 0x00, 0x00}), TextureKind::Plain,
         "the container holds"},
        {"DDS last level short", 1, patched(truncated(dds, 16), 1, {0, 0, 0, 0xe0}), TextureKind::Plain,
         "bytes of blocks"},
        {"DDS levels past the data", 1, patched(dds, 5 + 28, {9}), TextureKind::Plain, "needs"},
        {"DDS magic", 1, patched(dds, 5, {'X'}), TextureKind::Plain, "magic"},
        {"KTX file count 0", 2, patched(ktx, 0, {0}), TextureKind::Plain, "not 1 to 6"},
        {"KTX cube of one file", 2, patched(ktx, 0, {1}), TextureKind::Cube, "not 6"},
        {"KTX last file cut", 2, truncated(ktx, 3), TextureKind::Cube, "the container holds"},
        {"KTX later file's level past its file", 2,
         patched(ktx, secondFile + 4 + 64 + 28, {0xff, 0xff, 0x00, 0x00}), TextureKind::Cube, "gives"},
        {"KTX later file shorter than its header", 2, patched(ktx, secondFile, {0, 0, 0, 10}), TextureKind::Cube,
         "shorter than its header"},
        {"KTX key/value past the first file", 2, patched(ktx, 5 + 60, {0xff, 0xff, 0xff, 0x7f}), TextureKind::Cube,
         "key/value"},
    };
    for (const Case& c : cases) {
        TexturePixels out;
        try {
            // The DDS cases all pass the Bc3 flag because the intact file holds BC3 blocks; with
            // another format the byte counts would not match before any damage.
            if (c.container == 0)
                ParseRawTexture(c.file.data(), c.file.size(), c.kind, out);
            else if (c.container == 1)
                ParseDdsTexture(c.file.data(), c.file.size(), c.kind, TextureFlags::Bc3, out);
            else
                ParseKtxTexture(c.file.data(), c.file.size(), c.kind, out);
            // Reached only when the parser returns normally. An exception of another type is not
            // caught below and fails the whole test.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << c.what << ": " << e.Message();
        }
    }
}

TEST(TextureContainers, CompressedLevelsCountWholeBlocks) {
    // Sides are rounded up to whole 4 x 4 blocks, of 8 bytes for BC1 and 16 for BC3 and ETC2. A 5
    // x 4 level is two blocks wide and one high, so 2 * 8 = 16 bytes.
    EXPECT_EQ(BlockLevelBytes(1, 1, TextureFlags::Bc1), 8u);
    EXPECT_EQ(BlockLevelBytes(2, 2, TextureFlags::Bc3), 16u);
    EXPECT_EQ(BlockLevelBytes(5, 4, TextureFlags::Bc1), 16u);
    EXPECT_EQ(BlockLevelBytes(8, 8, TextureFlags::Etc2), 64u);
    // RGBA8 has no blocks and gives 0, so a caller has to work out the size of uncompressed levels
    // by other means.
    EXPECT_EQ(BlockLevelBytes(8, 8, TextureFlags::Rgba8), 0u);
}

}  // namespace
}  // namespace kel
