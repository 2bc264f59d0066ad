// The sprites of the default game data decode as their readable source says:
// the glyph sheets of the fonts (each glyph where its font metrics say), the login background, the button
// with its alpha plane, the column-order cursor, a sprite with an empty frame and the target-marker icons.
#include <gtest/gtest.h>

#include <map>

#include "cache/image_test_util.h"
#include "asset/image/sprite_decoder.h"
#include "defs/registry/records/font_metrics.h"
#include "gamedata/game_data_source.h"
#include "gamedata/image_encoders.h"

namespace kel {
namespace {

using testing::BufferOf;

const std::map<uint32_t, kx9peer::Bytes>& SpriteFiles() {
    static const std::map<uint32_t, kx9peer::Bytes> files = [] {
        std::map<uint32_t, kx9peer::Bytes> out;
        for (const auto& archive : gamedata::DefaultGameData())
            if (archive.id == gamedata::kSpriteArchive)
                for (const auto& group : archive.groups) out[group.id] = group.files.at(0);
        return out;
    }();
    return files;
}

ImageList DecodeGroup(uint32_t group) {
    ImageList frames;
    ByteBuffer buffer = BufferOf(SpriteFiles().at(group));
    EXPECT_TRUE(DecodeSprite(frames, buffer, static_cast<int32_t>(group))) << "group " << group;
    return frames;
}

void DecodeFont(uint32_t group, FontMetrics& font) {
    for (const auto& archive : gamedata::DefaultGameData())
        if (archive.id == gamedata::kFontArchive)
            for (const auto& g : archive.groups)
                if (g.id == group) {
                    ByteBuffer buffer = BufferOf(g.files.at(0));
                    font.Decode(buffer, static_cast<int32_t>(group));
                }
}

// The texels of glyph g's rectangle as '#' (opaque white) and '.' (clear) rows.
std::vector<std::string> GlyphTexels(const Image& sheet, const FontMetrics& font, int g) {
    const GlyphRect& r = font.glyphs[g];
    std::vector<std::string> rows;
    for (int y = 0; y < r[3]; ++y) {
        std::string row;
        for (int x = 0; x < r[2]; ++x) {
            const uint8_t* p = sheet.Pixel(r[0] + x, r[1] + y);
            row += p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255 ? '#' : p[3] == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(DefaultSprites, GlyphSheetsHoldTheGlyphsTheirFontsPointAt) {
    // The plain font's rectangles are cut to the ink; the kerned ones keep the
    // whole block, its clear rows included. Font 2 is font 1 at half scale and
    // shares its sheet layout.
    const std::vector<std::string> plainA = {".###..", "#...#.", "#...#.", "#####.",
                                             "#...#.", "#...#.", "#...#."};
    const std::vector<std::string> boldA = {".......", ".####..", "##..##.", "##..##.", "######.",
                                            "##..##.", "##..##.", "##..##.", ".......", "......."};
    for (uint32_t id : {0u, 1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "font " << id);
        ImageList frames = DecodeGroup(id);
        ASSERT_EQ(frames.size(), 1u);
        const Image& sheet = frames[0];
        FontMetrics font;
        DecodeFont(id, font);
        ASSERT_EQ(font.glyphs.count, 256);
        EXPECT_EQ(GlyphTexels(sheet, font, 'A'), id == 0 ? plainA : boldA);
        // Every lit texel belongs to some glyph, and every rectangle lies on the sheet.
        std::vector<bool> covered(static_cast<size_t>(sheet.width) * sheet.height, false);
        for (int g = 0; g < 256; ++g) {
            const GlyphRect& r = font.glyphs[g];
            ASSERT_LE(r[0] + r[2], sheet.width) << "glyph " << g;
            ASSERT_LE(r[1] + r[3], sheet.height) << "glyph " << g;
            for (int y = r[1]; y < r[1] + r[3]; ++y)
                for (int x = r[0]; x < r[0] + r[2]; ++x)
                    covered[static_cast<size_t>(y) * sheet.width + x] = true;
        }
        int stray = 0;
        for (int y = 0; y < sheet.height; ++y)
            for (int x = 0; x < sheet.width; ++x)
                if (sheet.Pixel(x, y)[3] != 0 && !covered[static_cast<size_t>(y) * sheet.width + x]) ++stray;
        EXPECT_EQ(stray, 0);
        // The space draws nothing; a code without a glyph of its own shows the box.
        EXPECT_EQ(font.glyphs[32][3], 0);
        EXPECT_EQ(GlyphTexels(sheet, font, 200)[id == 0 ? 0 : 1], id == 0 ? "#####." : "######.");
    }
}

TEST(DefaultSprites, LoginBackgroundIsOpaqueDirectColour) {
    ImageList frames = DecodeGroup(20);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].width, 16);
    ASSERT_EQ(frames[0].height, 12);
    const uint8_t* sky = frames[0].Pixel(0, 0);
    EXPECT_EQ((std::vector<uint8_t>(sky, sky + 4)), (std::vector<uint8_t>{0x3a, 0x6e, 0xa5, 0xff}));
    const uint8_t* road = frames[0].Pixel(7, 11);
    EXPECT_EQ((std::vector<uint8_t>(road, road + 4)), (std::vector<uint8_t>{0x7a, 0x52, 0x30, 0xff}));
}

TEST(DefaultSprites, ButtonEdgesAreHalfTransparentAndCornersClear) {
    ImageList frames = DecodeGroup(21);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Pixel(0, 0)[3], 0);
    EXPECT_EQ(frames[0].Pixel(1, 0)[3], 0x80);
    EXPECT_EQ(frames[0].Pixel(3, 1)[0], 0xc9);
    EXPECT_EQ(frames[0].Pixel(3, 1)[3], 0xff);
}

TEST(DefaultSprites, CursorInColumnOrderWithItsCanvas) {
    ImageList frames = DecodeGroup(22);
    ASSERT_EQ(frames.size(), 1u);
    const Image& c = frames[0];
    EXPECT_EQ(c.marginLeft, 1);
    EXPECT_EQ(c.marginTop, 1);
    EXPECT_EQ(c.marginRight, 2);
    EXPECT_EQ(c.marginBottom, 2);
    // Row 3 of the source is "kwwk.": black, white, white, black, clear.
    const uint8_t expected[5][4] = {
        {0, 0, 1, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 1, 255}, {0, 0, 0, 0}};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(std::vector<uint8_t>(c.Pixel(x, 3), c.Pixel(x, 3) + 4),
                  std::vector<uint8_t>(expected[x], expected[x] + 4))
            << "x " << x;
}

TEST(DefaultSprites, IconsHoldAnEmptyFrame) {
    ImageList frames = DecodeGroup(23);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].width, 4);
    EXPECT_EQ(frames[1].pixels, nullptr);
    EXPECT_EQ(frames[2].width, 6);
    EXPECT_EQ(frames[2].Pixel(1, 0)[2], 0xd0);
}

// The target-marker icons: two arrows pointing down, yellow and red, each
// with a black rim on a clear ground.
TEST(DefaultSprites, TargetMarkerIconsAreAYellowAndARedArrow) {
    ImageList frames = DecodeGroup(32);
    ASSERT_EQ(frames.size(), 2u);
    const uint8_t clear[4] = {0, 0, 0, 0}, rim[4] = {0, 0, 1, 255};
    const uint8_t fill[2][4] = {{0xf8, 0xd0, 0x30, 0xff}, {0xd0, 0x28, 0x18, 0xff}};
    for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(::testing::Message() << "frame " << f);
        ASSERT_EQ(frames[f].width, 12);
        ASSERT_EQ(frames[f].height, 12);
        auto at = [&](int x, int y) {
            return std::vector<uint8_t>(frames[f].Pixel(x, y), frames[f].Pixel(x, y) + 4);
        };
        // Row 0 "....kkkk....", row 5 "kkkkyyyykkkk", row 10 ".....kk.....".
        EXPECT_EQ(at(0, 0), std::vector<uint8_t>(clear, clear + 4));
        EXPECT_EQ(at(4, 0), std::vector<uint8_t>(rim, rim + 4));
        EXPECT_EQ(at(0, 5), std::vector<uint8_t>(rim, rim + 4));
        EXPECT_EQ(at(5, 5), std::vector<uint8_t>(fill[f], fill[f] + 4));
        EXPECT_EQ(at(5, 10), std::vector<uint8_t>(rim, rim + 4));
        EXPECT_EQ(at(4, 10), std::vector<uint8_t>(clear, clear + 4));
    }
}

}  // namespace
}  // namespace kel
