// Settings blocks byte for byte, in both layouts, and the atlas's level
// arithmetic and initial layout; none of it needs a GL context.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "asset/texture/material_settings_block.h"
#include "asset/texture/texture_atlas.h"

namespace kel {
namespace {

// Renders the 36 bytes as nine words of four channels, with a bar closing each word, so that a
// failure shows the whole block. The longest piece, "255 | ", takes six characters and a
// terminator, which fits the 8-byte buffer.
std::string Words(const MaterialSettingsBlock& b) {
    std::string s;
    char buf[8];
    for (int i = 0; i < 36; ++i) std::snprintf(buf, sizeof buf, i % 4 == 3 ? "%d | " : "%d ", b.texels[i]), s += buf;
    return s;
}

// Uses EXPECT rather than ASSERT, so one run lists every channel that differs. Index 7, for
// example, is reported as word 1 channel 3.
void ExpectBlock(const MaterialSettingsBlock& block, const std::array<uint8_t, 36>& expected, const char* what) {
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(block.texels[i], expected[static_cast<size_t>(i)])
            << what << ": word " << i / 4 << " channel " << i % 4 << " of " << Words(block);
}

TEST(MaterialSettingsBlock, TwoTextureLayoutByteForByte) {
    MaterialDefinition d;
    d.specular = 10.0f;           // 2550 = 0x09f6
    d.normalScale = 1.0f;         // 22950 = 0x59a6
    d.uvSpeedU = 0.5f;            // 40959 = 0x9fff
    d.uvSpeedV = -1.0f;           // 16383 = 0x3fff
    d.refraction = 2.0f;          // 255, 127, 13107 = 0x3333
    d.wrapS = TextureWrap::Repeat;
    // Read with the "both clamp" (3) and "repeat both" (12) cases below: clamp sets bit 0 for S
    // and bit 1 for T, repeat sets bit 2 for S and bit 3 for T. Repeat S with clamp T is therefore
    // 4 + 2 = 6.
    d.wrapT = TextureWrap::Clamp;  // 0b0110
    MaterialSettingsBlock block;
    block.FromDefinition(&d);
    // 300 and 260 do not fit a byte: their low parts 44 and 4 land in word 0, and their ninth bits
    // together make the 0x09 in word 1. The third position and its size 7 must not show up in this
    // layout.
    const int32_t x[3] = {300, 5, 0}, y[3] = {10, 260, 0};
    const uint32_t sizes[3] = {2, 1, 7};
    block.SetTexturePositions(x, y, sizes);
    ExpectBlock(block,
                {44,   10,   5,    4,    2,    1,    0x09, 0x06, 0x9f, 0xff, 0x3f, 0xff, 0x09, 0xf6, 0x59, 0xa6, 255, 127,
                 0x33, 0x33, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0},
                "two textures");
    EXPECT_TRUE(block.positionsSet);
}

TEST(MaterialSettingsBlock, ThreeTextureLayoutByteForByte) {
    MaterialDefinition d;
    d.threeTextures = 1;
    // 32 is full scale, so 2 / 32 x 65535 = 4095.9, cut to 4095.
    d.emissiveScale = 2.0f;        // 4095 = 0x0fff
    d.emissiveColour = 0xff8000;   // (255, 128, 0, 255)
    d.specularScale = 1.0f;        // 7 = 0x0007
    // Zero is not stored as zero: 20400 is 255 x 80, while the 1.0 of the test above gives 255 x
    // 90.
    d.normalScale = 0.0f;          // 20400 = 0x4fb0
    d.refraction = 12.0f;          // 255, 255, 65535
    d.nonMetalSpecular = 0.5f;     // 127
    // 10 is full scale: 65535 / 10 = 6553.5, cut to 6553.
    d.fresnelExponent = 1.0f;      // 6553 = 0x1999
    d.wrapS = TextureWrap::Mirrored;
    d.wrapT = TextureWrap::Mirrored;  // 0
    MaterialSettingsBlock block;
    block.FromDefinition(&d);
    // 256 and 257 leave low bytes 0 and 1 in word 1; their ninth bits are the 0x30 that ends word
    // 7.
    const int32_t x[3] = {1, 2, 256}, y[3] = {3, 4, 257};
    const uint32_t sizes[3] = {4, 5, 6};
    block.SetTexturePositions(x, y, sizes);
    ExpectBlock(block,
                {1,    3,   2,    4,    0,   1,   0x0f, 0xff, 4,    5,    6,    0,    0x7f, 0xff, 0x7f, 0xff, 0x00, 0x07,
                 0x4f, 0xb0, 255, 128, 0,    255, 255,  255,  0xff, 0xff, 127, 0x19, 0x99, 0x30, 0,    0,    0,    0},
                "three textures");
}

// Each row names one byte by word and channel. For 16-bit values that is one half only: specular 0
// is raised to 5, 5 x 255 = 1275 = 0x04fb, and channel 1 of word 3 holds the 0xfb.
TEST(MaterialSettingsBlock, EncodingsAtTheirEdges) {
    struct Case {
        const char* what;
        MaterialDefinition d;
        int word, channel;
        uint8_t value;
    };
    MaterialDefinition three;
    three.threeTextures = 1;
    // Takes the definition by value, so a change made for one row never leaks into `three` or the
    // rows after it.
    auto with = [](MaterialDefinition d, auto change) {
        change(d);
        return d;
    };
    const Case cases[] = {
        {"a colour of 0 packs as zeros", with(three, [](auto& d) { d.emissiveColour = 0; }), 5, 3, 0},
        {"emissive scale at or below 0", with(three, [](auto& d) { d.emissiveScale = -1.0f; }), 1, 2, 0},
        {"emissive scale clamps at 32", with(three, [](auto& d) { d.emissiveScale = 99.0f; }), 1, 2, 0xff},
        {"specular clamps up to 5", with(MaterialDefinition{}, [](auto& d) { d.specular = 0.0f; }), 3, 1, 0xfb},
        {"refraction 0.5: low range 127", with(MaterialDefinition{}, [](auto& d) { d.refraction = 0.5f; }), 4, 0, 127},
        {"refraction 0.5: middle range 0", with(MaterialDefinition{}, [](auto& d) { d.refraction = 0.5f; }), 4, 1, 0},
        {"a missing wrap mode gives 0", with(MaterialDefinition{}, [](auto& d) { d.wrapT = TextureWrap::Missing; }), 1,
         3, 0},
        {"both clamp", MaterialDefinition{}, 1, 3, 3},
        {"repeat both", with(MaterialDefinition{}, [](auto& d) { d.wrapS = d.wrapT = TextureWrap::Repeat; }), 1, 3, 12},
        {"fresnel 10 and above", with(three, [](auto& d) { d.fresnelExponent = 10.0f; }), 7, 2, 0xff},
        {"non-metal specular 1 and above", with(three, [](auto& d) { d.nonMetalSpecular = 3.0f; }), 7, 0, 255},
    };
    for (const Case& c : cases) {
        MaterialSettingsBlock block;
        block.FromDefinition(&c.d);
        EXPECT_EQ(block.Word(c.word)[c.channel], c.value) << c.what << ": " << Words(block);
    }
    MaterialSettingsBlock none;
    // A dirty byte beforehand proves that a null definition clears the block instead of leaving it
    // alone.
    none.texels[5] = 9;
    none.FromDefinition(nullptr);
    for (uint8_t b : none.texels) EXPECT_EQ(b, 0) << "no definition: nine zero words";
}

TEST(TextureAtlasLevels, ChainsAndTotals) {
    AtlasParameters p;
    p.skippedLevels = 1;
    TextureAtlas atlas(p, -1, 1, nullptr, false);
    const TextureAtlas::Levels rgba = atlas.ComputeLevels(TextureFlags::Rgba8, 2048);
    EXPECT_EQ(rgba.chain, 12u);
    const TextureAtlas::Levels dxt5 = atlas.ComputeLevels(TextureFlags::Bc3, 2048);
    EXPECT_EQ(dxt5.chain, 12u);
    // Sides 2 and 1 still occupy a whole 4 x 4 block each, 16 texels apiece, hence 32. The loop
    // adds the ten sides from 4 to 2048, which makes the 12 levels of the chain.
    uint64_t total = 32;
    for (uint64_t s = 4; s <= 2048; s *= 2) total += s * s;
    EXPECT_EQ(dxt5.texels, total);
    // A side of 6, neither a power of two nor a multiple of 4, gives an empty chain.
    EXPECT_EQ(atlas.ComputeLevels(TextureFlags::Bc3, 6).chain, 0u);
    EXPECT_EQ(atlas.ComputeLevels(TextureFlags::Bc1, 0).texels, 0u);
    // Without a device nothing reports shader level-of-detail: one level.
    EXPECT_EQ(rgba.kept, 1u);
}

TEST(TextureAtlasLayout, SizesDefaultsAndSlots) {
    AtlasParameters p;
    p.cellSize = 128;
    p.cellsPerRow = 16;
    p.marginUncompressed = 1;
    TextureAtlas atlas(p, -1, 1, nullptr, false);
    atlas.InitLayout();
    EXPECT_EQ(atlas.size, 2048);
    EXPECT_EQ(atlas.flags, TextureFlags::Rgba8);
    ASSERT_EQ(atlas.cells.size(), 256u);
    // Default span 4 + 2 x 1 = 6 cells; texture -2 starts at column 6.
    EXPECT_EQ(atlas.textures.at(-2).column, 6);
    // Four cells of 128 texels: the margins count towards the footprint but not towards the
    // recorded size.
    EXPECT_EQ(atlas.textures.at(-2).sizeValue, 512u);
    EXPECT_EQ(atlas.textures.at(-1).useCount, -1);
    // Row 5, column 11 is the far corner of the six-by-six footprint that starts at column 6, so
    // margin cells are marked as taken too.
    EXPECT_EQ(atlas.cells[5 * 16 + 11].textureId, -2);
    EXPECT_EQ(atlas.cells[6 * 16].textureId, -1) << "row 6 is free";
    EXPECT_EQ(atlas.usedSlots, 4);
    EXPECT_EQ(atlas.materials.at(-2).textures[0], -4);
    uint32_t code = 0;
    EXPECT_TRUE(atlas.SlotCode(-4, code));
    EXPECT_EQ(code, 3u);

    // Without cells the size is -1, not the product 0.
    p.cellsPerRow = 0;
    TextureAtlas empty(p, -1, 1, nullptr, false);
    empty.InitLayout();
    EXPECT_EQ(empty.size, -1);
}

}  // namespace
}  // namespace kel
