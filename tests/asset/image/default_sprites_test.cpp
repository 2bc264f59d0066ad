// The sprites of the default game data decode as their readable source says:
// the glyph sheets of the fonts, the login background, the button with its
// alpha plane, the column-order cursor and a sprite with an empty frame.
#include <gtest/gtest.h>

#include <map>

#include "asset/image/image_test_util.h"
#include "asset/image/sprite_decoder.h"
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

TEST(DefaultSprites, GlyphSheetsCoverEveryGlyphCell) {
    // Font 0 keeps its glyphs in row 0, fonts 1 and 2 from row 16.
    for (uint32_t font : {0u, 1u, 2u}) {
        ImageList frames = DecodeGroup(font);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].width, 2048);
        const int32_t top = font == 0 ? 0 : 16;
        EXPECT_EQ(frames[0].height, top + 12);
        // Glyph 'A' (65) has a box: its cell's top-left texel is lit, the gap column is clear.
        EXPECT_EQ(frames[0].Pixel(65 * 8, top)[3], 255) << "font " << font;
        EXPECT_EQ(frames[0].Pixel(65 * 8 + 7, top)[3], 0) << "font " << font;
        // Space stays empty.
        EXPECT_EQ(frames[0].Pixel(32 * 8, top)[3], 0) << "font " << font;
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

}  // namespace
}  // namespace kel
