// Fonts and markup on llvmpipe: the test font's bytes against hand-typed
// ones, glyphs at integer positions read back pixel for pixel, colour and
// shadow tags, underline and strike-through, and the measuring twin.
#include <gtest/gtest.h>

#include <string>

#include "ui/text/font.h"
#include "ui/text/text_markup.h"
#include "ui/text/text_test_font.h"

namespace kel::test {
namespace {

// Taken with the font source, the offsets fit tables laid end to end: 256 advances from byte 2,
// 256 heights from 258, 256 tops from 514, four bytes from 770, 256 two-byte x positions from 774,
// as many y positions from 1286, and six single bytes from 1798. That makes 1798 + 6 = 1804.
TEST(TestFontTest, EncoderWritesTheHandTypedLayout) {
    const gamedata::Bytes bytes = gamedata::EncodeFontMetrics(TestFontSource());
    ASSERT_EQ(bytes.size(), 1804u);
    struct Byte {
        // Glyph 1's x is 8 and sits at 774 + 2 x 1 = 776 as 00 08; glyph 255's is 2040, stored as
        // 07 F8 at 1284. Both halves are listed, so swapped bytes would show.
        size_t offset;
        uint8_t value;
    } expected[] = {{0, 0},    {1, 0},    {2, 6},    {2 + 32, 4},  {2 + 105, 2}, {258, 8},    {258 + 32, 0},
                    {514, 2},  {770, 0},  {773, 0},  {776, 0x00},  {777, 0x08},  {1284, 0x07}, {1285, 0xF8},
                    {1286, 0}, {1798, 10}, {1799, 1}, {1801, 9},    {1802, 3},    {1803, 1}};
    for (const Byte& b : expected) EXPECT_EQ(bytes[b.offset], b.value) << "offset " << b.offset;
    const auto metrics = DecodeTestFont(bytes);
    EXPECT_EQ(metrics->baseline, kAscent);
    // 255 x 8 = 2040 does not fit in one byte, so this also checks that the decoder joins both
    // halves of x.
    EXPECT_EQ(metrics->glyphs[255][0], 2040);
    EXPECT_EQ(metrics->glyphs[65][2], 6);
    EXPECT_EQ(metrics->glyphs[65][3], 8);
}

using MarkupDrawTest = TextGlFixture;

// The y argument is the baseline, not the top: 12 - kAscent puts the text's top at row 2 and, with
// kGlyphTop added, the glyph cells in rows 4 to 11. The returned advance is 6 + 6, without the
// starting x.
TEST_F(MarkupDrawTest, GlyphsLandOnIntegerPositions) {
    TextDrawer drawer(*canvas_);
    const int advance = DrawMarkupText(drawer, "AB", 2, 3, 12, *font_, nullptr, 0);
    EXPECT_EQ(advance, 12);
    canvas_->Flush();
    const int top = 12 - kAscent;
    // The window is larger than the two glyphs, which span columns 3 to 14, so a stray pixel
    // around them fails too.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool lit = GlyphCovers('A', 3, top, x, y) || GlyphCovers('B', 9, top, x, y);
            EXPECT_EQ(Pixel(x, y), lit ? (Rgba{255, 255, 255, 255}) : (Rgba{0, 0, 0, 255}))
                << x << "," << y << " " << Show(Pixel(x, y));
        }
}

TEST_F(MarkupDrawTest, ColourTagAndShadow) {
    TextDrawer drawer(*canvas_);
    drawer.shadowOn = 1;
    // Packed as red, green, blue and alpha from the high byte down, so this is opaque blue.
    drawer.shadowColour = 0x0000FFFFu;
    DrawMarkupText(drawer, "<col=ff0000>A", 13, 2, 10, *font_, nullptr, 0);
    canvas_->Flush();
    const int top = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x) {
            Rgba want{0, 0, 0, 255};
            // The glyph is tested second because it must cover its shadow. At (3, 3) the shadow
            // has i = 0, j = 0 and 65 % 3 = 2, lit; the glyph has i = 1, j = 1 and 67 % 3 = 1, lit
            // as well, and red has to win.
            if (GlyphCovers('A', 3, top + 1, x, y)) want = {0, 0, 255, 255};
            if (GlyphCovers('A', 2, top, x, y)) want = {255, 0, 0, 255};
            EXPECT_EQ(Pixel(x, y), want) << x << "," << y << " " << Show(Pixel(x, y));
        }
}

TEST_F(MarkupDrawTest, UnderlineAndStrikeThroughRows) {
    TextDrawer drawer(*canvas_);
    DrawMarkupText(drawer, "<u=00ff00>AB", 12, 0, 10, *font_, nullptr, 0);
    // The strike row crosses the glyph's own rows 2 to 9, so pixels of C that would be white must
    // come out blue.
    DrawMarkupText(drawer, "<str=0000ff>C", 13, 20, 10, *font_, nullptr, 0);
    canvas_->Flush();
    // Underline one row below the baseline, across both advances.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(Pixel(x, 11), (Rgba{0, 255, 0, 255})) << x;
    EXPECT_EQ(Pixel(12, 11), (Rgba{0, 0, 0, 255}));
    // Strike row: top + ascent + max descent - (A + D) / 2 = 0 + 10 + 3 - 6.
    for (int x = 20; x < 26; ++x) EXPECT_EQ(Pixel(x, 7), (Rgba{0, 0, 255, 255})) << x;
}

// MakeReady is not called on this source, so the font has no page to draw from and the draw
// returns 0 instead of 12. Measuring needs the metrics alone. Image 7 is the id DecodeTestFont
// gives by default.
TEST_F(MarkupDrawTest, FontWithoutItsSheetDrawsNothingButMeasures) {
    TestSheetSource pending;
    Font waiting(pending, *metrics_);
    TextDrawer drawer(*canvas_);
    EXPECT_EQ(DrawMarkupText(drawer, "AB", 2, 0, 10, waiting, nullptr, 0), 0);
    EXPECT_EQ(canvas_->primitiveCount, 0);
    EXPECT_EQ(pending.requests, 1);
    EXPECT_EQ(pending.lastImage, 7);
    EXPECT_EQ(MeasureMarkupText("AB", 2, *metrics_, -1, 0), 12);
}

TEST_F(MarkupDrawTest, GlyphRectanglesBecomeSheetCoordinates) {
    ASSERT_NE(font_->GlyphTexture(), nullptr);
    EXPECT_EQ(font_->glyphTextureRects.size(), 256u);
    const GlyphTexRect a = font_->GlyphRect('A');
    // Cell 65 starts at pixel 520, so u is 520 / 2048. The width is the 6-pixel advance, not the
    // 8-pixel cell.
    EXPECT_FLOAT_EQ(a.u, 65.0f * 8 / kSheetWidth);
    EXPECT_FLOAT_EQ(a.width, 6.0f / kSheetWidth);
    EXPECT_FLOAT_EQ(a.height, 1.0f);
    // 300 lies past the 256 rectangles and must give an empty one.
    EXPECT_EQ(font_->GlyphRect(300).width, 0.0f);
    // MakeReady raised this flag in SetUp; it is down again once the font has taken the sheet.
    EXPECT_EQ(sheets_.entry.becameReady, false);
}

TEST_F(MarkupDrawTest, TagsChangeTheDrawerColours) {
    struct Case {
        const char* text;
        uint32_t start;
        // Alpha is the low byte. The colour tag shifts its value up eight bits and fills in FF, so
        // 00ff0080 loses its leading 00 and becomes FF0080FF; the argb tag moves its leading 80 to
        // the end.
        uint32_t colour;
    } cases[] = {
        {"<col=ff0000>", 0xFFFFFF80u, 0xFF000080u},    // keeps the line's alpha
        {"<colour=ff0000>", 0xFFFFFF80u, 0xFF0000FFu},  // opaque
        {"<colour=00ff0080>", 0xFFFFFFFFu, 0xFF0080FFu},
        {"<colour=ff0000>x</colour>", 0x123456FFu, 0x123456FFu},
        {"</colour>", 0x123456FFu, 0x123456FFu},
        {"<argb=80ff0000>", 0xFFFFFFFFu, 0xFF000080u},
        {"<col=0xff0000>", 0xFFFFFFFFu, 0xFF0000FFu},
        {"<col=00ff00>x</col>", 0xABCDEF7Fu, 0xABCDEF7Fu},
        {"<unknown>", 0x11223344u, 0x11223344u},
    };
    for (const Case& c : cases) {
        TextDrawer drawer(*canvas_);
        // Both start at the same value, so a closing tag must bring back c.start.
        drawer.colour = drawer.baseColour = c.start;
        DrawMarkupText(drawer, c.text, int32_t(std::strlen(c.text)), 0, 10, *font_, nullptr, 0);
        EXPECT_EQ(drawer.colour, c.colour) << c.text << " gave " << std::hex << drawer.colour;
    }
    TextDrawer drawer(*canvas_);
    // Without a value both tags borrow this alpha of 80: the underline turns black and the strike
    // 800000. The strike's top bit is set, hence the unsigned comparison.
    drawer.colour = 0xFFFFFF80u;
    DrawMarkupText(drawer, "<u><str>", 8, 0, 10, *font_, nullptr, 0);
    EXPECT_EQ(drawer.underlineColour, 0x80);
    EXPECT_EQ(uint32_t(drawer.strikeColour), 0x80000080u);
    // Planted so that the 0 expected below must have been written by the next call.
    drawer.baseShadowColour = -1;
    DrawMarkupText(drawer, "<br>", 4, 0, 10, *font_, nullptr, 0);
    EXPECT_EQ(drawer.underlineColour, -1);
    EXPECT_EQ(drawer.shadowOn, 1);
    EXPECT_EQ(drawer.baseShadowColour, 0);
    canvas_->primitiveCount = 0;
}

TEST_F(MarkupDrawTest, MeasuringMatchesDrawing) {
    struct Case {
        const char* text;
        // Nonzero switches markup off, so the three characters of the u tag measure 3 x 6 = 18
        // instead of 0.
        uint8_t plain;
        int32_t width;
    } cases[] = {
        {"AB", 0, 12},
        {"A<col=ff0000>B", 0, 12},
        {"<lt>", 0, 6},
        {"a<lt>b", 0, 18},
        {"A\tB", 0, 24 + 6},  // the tab stop is four 'M' advances from the line start
        {"A<img=-1>B", 0, 12},
        {"A<img=5>B", 0, 12},
        {"<unknown>", 0, 0},
        {"<u>", 1, 18},  // plain: the tag's characters are text
        {"A<col", 0, 6},  // an unclosed tag hides the rest
        {"a i", 0, 12},
        {"\xE2\x82\xAC", 0, 6},  // the euro sign is glyph 0x80
    };
    for (const Case& c : cases) {
        // Lengths count UTF-8 bytes, not glyphs: the euro sign passes 3 and still advances 6.
        const int32_t length = int32_t(std::strlen(c.text));
        EXPECT_EQ(MeasureMarkupText(c.text, length, *metrics_, -1, c.plain), c.width) << c.text;
        TextDrawer drawer(*canvas_);
        EXPECT_EQ(DrawMarkupText(drawer, c.text, length, 0, 10, *font_, nullptr, c.plain), c.width) << c.text;
    }
    // The fourth argument caps the characters measured, and the -1 used above sets no cap: two of
    // three give 2 x 6 = 12, not 18.
    EXPECT_EQ(MeasureMarkupText("ABC", 3, *metrics_, 2, 0), 12);
    canvas_->primitiveCount = 0;
}

TEST(MarkupTokenTest, ReadMarkupEntityWidthsAndGlyphs) {
    const auto metrics = DecodeTestFont(gamedata::EncodeFontMetrics(TestFontSource()));
    struct Case {
        const char* token;
        int32_t width;
        int32_t glyph;
    } cases[] = {{"a", 6, 'a'},       {" ", 4, 32},   {"<>", 0, -1},      {"<br>", 0, -1},
                 {"<gt>", 6, 62},     {"<img=3>", 0, -1}, {"<sprite=4>", 0, -1}, {"<col=ff>", 0, 99},
                 {"\xE2\x82\xAC", 6, 0x80}};
    for (const Case& c : cases) {
        // Tells an untouched glyph from one set to -1: the col tag leaves 99 in place, while the
        // br, img and sprite tags write -1.
        int32_t glyph = 99;
        EXPECT_EQ(ReadMarkupEntity(c.token, int32_t(std::strlen(c.token)), glyph, *metrics), c.width) << c.token;
        EXPECT_EQ(glyph, c.glyph) << c.token;
    }
    EXPECT_EQ(CodepointToCp1252(0x20AC), 0x80);
    EXPECT_EQ(CodepointToCp1252(0x2019), 0x92);
    EXPECT_EQ(CodepointToCp1252(0x2122), 0x99);
    // A code point with no place in the code page becomes 63, the question mark.
    EXPECT_EQ(CodepointToCp1252(0x4E00), 63);
    EXPECT_EQ(CharEntityValue("nbsp", 4), 160);
    EXPECT_EQ(CharEntityValue("amp", 3), -1);
}

}  // namespace
}  // namespace kel::test
