// Text layout with the test font (advances 6, space 4; A 9, D 3, ascent 10):
// wrapping, "<br>" lines, alignment, boxes with spread and ellipsis, the
// caret operations, the measures, and fonts of zero ascent or tab width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/text_conversion.h"
#include "ui/text/interface_canvas.h"
#include "ui/text/markup_text_helpers.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_markup.h"
#include "ui/text/text_test_font.h"

namespace kel::test {
namespace {

// Checks how marked-up text is split, measured, hit-tested and drawn, using a font whose small
// round advances let each expected number be worked out by hand. The layout tests need only
// decoded metrics and no canvas. The box tests draw through a TextDrawer or an InterfaceCanvas,
// then look either at the quads still queued or at pixels after a Flush. Tests that draw more than
// once and inspect the queue set primitiveCount and quadStore.count to 0 in between, or the
// earlier quads would be counted again. The last test covers the string helpers for markup,
// numbers and prefixes.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { metrics_ = DecodeTestFont(gamedata::EncodeFontMetrics(TestFontSource())); }
    // A width of 0 or less is passed on as a null pointer, which means no wrapping.
    TextLines Split(const std::string& text, int32_t width, uint8_t breakSpace = 1, uint8_t plain = 0) {
        TextLines lines;
        SplitTextLines(lines, text.data(), int32_t(text.size()), *metrics_, width > 0 ? &width : nullptr,
                       breakSpace, plain);
        return lines;
    }
    std::unique_ptr<FontMetrics> metrics_;
};

// At width 45 "one two" takes 18 + 4 + 18 = 40 and "three" needs 30 more, so the line breaks
// there; breakSpace 1 drops the space at the break and 0 keeps it. A "<br>" stays at the head of
// the line it starts. Other tags take no width: "a<col=ff0000>b" is 12 wide and just fits 12. At
// width 20 three letters fit (18) and a fourth would make 24.
TEST_F(LayoutTest, SplitTable) {
    struct Case {
        std::string text;
        int32_t width;
        uint8_t breakSpace;
        TextLines lines;
    } cases[] = {
        {"one two three", 45, 1, {"one two", "three"}},
        {"one two three", 45, 0, {"one two ", "three"}},
        {"one two three", 0, 1, {"one two three"}},
        {"ab<br>cd", 0, 1, {"ab", "<br>cd"}},
        {"ab<br>", 0, 1, {"ab", "<br>"}},
        {"abcdefgh", 20, 1, {"abc", "def", "gh"}},
        {"ab", 4, 1, {"", "a", "b"}},  // a first character wider than the box
        {"ab-cd", 20, 1, {"ab-", "cd"}},
        {"a<col=ff0000>bc", 12, 1, {"a<col=ff0000>b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.width, c.breakSpace), c.lines) << c.text;
    // With plain set, "<br>" is ordinary text and starts no new line.
    EXPECT_EQ(Split("ab<br>cd", 0, 1, 1), (TextLines{"ab<br>cd"}));
    const std::string longLine(600, 'x');
    // Even without a wrap width, a line is cut at kMaxLineBytes.
    EXPECT_EQ(Split(longLine, 0).at(0).size(), kMaxLineBytes);
}

TEST_F(LayoutTest, MeasuresOfWrappedText) {
    // The result is the widest line: "one two" at 40 against "three" at 30. The space at the break
    // is not counted.
    EXPECT_EQ(MeasureWrappedTextWidth("one two three", 13, 45, *metrics_), 40);
    int32_t lines = 0;
    // One step of 12 between the two lines, plus A + D = 12 for the glyphs themselves.
    EXPECT_EQ(MeasureWrappedTextHeightAndLineCount(lines, "one two three", 13, 45, 12, *metrics_, 0),
              12 + 12);
    EXPECT_EQ(lines, 2);
    // No lines: A + D - line height.
    EXPECT_EQ(MeasureWrappedTextHeight("", 0, 45, 0, *metrics_, 0), 9 + 3 - 10);
    EXPECT_EQ(CountWrappedLines("one two three", 45, *metrics_), 2);
    EXPECT_EQ(GetWrappedLine("one two three", 45, *metrics_, 1), "three");
    // Lines count from 0, and an index past the last one gives an empty string.
    EXPECT_EQ(GetWrappedLine("one two three", 45, *metrics_, 2), "");
}

// The boundaries in "abc" lie at 0, 6, 12 and 18, and a point takes the nearest. With no line
// height the step is the ascent, 10, so y = 15 falls on the second line. That line begins at byte
// 8, as the space dropped at the wrap still counts in the index; x = 7 is nearest to 6, which
// gives 9.
TEST_F(LayoutTest, CaretIndexAndPoint) {
    struct Case {
        const char* text;
        int32_t width;
        int32_t x, y;
        int32_t index;
    } cases[] = {
        {"abc", 0, 8, 0, 1},   // nearer the a|b boundary
        {"abc", 0, 10, 0, 2},  // nearer b|c
        {"abc", 0, 9, 0, 2},   // a tie goes to the later boundary
        {"abc", 0, 0, 0, 0},   // left of the text
        {"abc", 0, 50, 0, 3},
        {"abc", 0, 8, 400, 1},  // below the last line uses the last line
        {"one two three", 45, 0, 15, 8},
        {"one two three", 45, 7, 15, 9},
    };
    for (const Case& c : cases) {
        const int32_t length = int32_t(std::strlen(c.text));
        EXPECT_EQ(
            TextIndexAtPoint(c.text, length, c.width > 0 ? &c.width : nullptr, 0, *metrics_, c.x, c.y, 0),
            c.index)
            << c.text << " at " << c.x << "," << c.y;
    }
    int32_t point[2];
    TextPointAtIndex(point, "abc", 3, 0, 0, *metrics_, 0);
    EXPECT_EQ(point[0], 0);
    EXPECT_EQ(point[1], 9);
    // An index beyond the text is held to its end: 3 letters x 6 = 18.
    TextPointAtIndex(point, "abc", 3, 0, 0, *metrics_, 10);
    EXPECT_EQ(point[0], 18);
    // Index 10 is two letters into "three", which starts at 8, so x = 2 x 6 = 12. The y is the
    // second line's baseline.
    TextPointAtIndex(point, "one two three", 13, 45, 12, *metrics_, 10);
    EXPECT_EQ(point[0], 12);
    EXPECT_EQ(point[1], 12 + 9);
}

TEST_F(LayoutTest, ZeroAscentAndZeroTabWidthAreNotDividedBy) {
    // A font whose baseline is 0 gives a line step of 0 when no line height
    // is asked for; and an 'M' of no advance a tab width of 0.
    const auto flat = DecodeTestFont(gamedata::EncodeFontMetrics(TestFontSource(0, 0)));
    // With a step of 0, y = 30 cannot select a line and the first is used; x = 7 is then nearest
    // the boundary at 6.
    EXPECT_EQ(TextIndexAtPoint("ab<br>cd", 8, nullptr, 0, *flat, 7, 30, 0), 1);
    // The tab adds nothing, which leaves the two letters at 6 + 6.
    EXPECT_EQ(MeasureMarkupText("a\tb", 3, *flat, -1, 0), 12);
    int32_t point[2];
    TextPointAtIndex(point, "ab<br>cd", 8, 0, 0, *flat, 7);
    // Index 7 is on the second line, but a step of 0 leaves its baseline at the first line's 9.
    EXPECT_EQ(point[1], 9);
}

using BoxTest = TextGlFixture;

// The x and glyph-top y of every glyph quad drawn since the last flush.
std::vector<std::pair<int, int>> GlyphCorners(const Canvas2D& canvas, int height) {
    std::vector<std::pair<int, int>> out;
    for (int q = 0; q < canvas.primitiveCount; ++q) {
        // Each quad owns four vertices in a row, and the first is its top-left corner. Vertex y
        // counts up from the bottom of the canvas, so it is turned over to count from the top.
        const QuadVertex& v = canvas.quadStore.vertices[size_t(q) * 4];
        out.emplace_back(v.x, height - v.y);
    }
    return out;
}

// The x of 10 is an anchor and not the left side of a box: centred text starts at 10 - 12 / 2 = 4
// and right-aligned text at 10 - 12 = -2. Justified letters advance by 6 + 4 + 2 = 12, yet the
// result is still the natural width of 26. An unknown alignment draws nothing and returns 0.
// Spaces make no quads.
TEST_F(BoxTest, AlignedLines) {
    TextDrawer drawer(*canvas_);
    struct Case {
        uint8_t alignment;
        const char* text;
        int32_t result;
        std::vector<int> xs;
    } cases[] = {
        {kAlignLeft, "ab", 12, {10, 16}},
        {kAlignCentre, "ab", 12, {4, 10}},
        {kAlignRight, "ab", 12, {-2, 4}},
        {kAlignJustify, "a b c", 26, {10, 22, 34}},  // (30 - 26) / 2 extra per space
        {4, "ab", 0, {}},
    };
    for (const Case& c : cases) {
        // Empties the queue so that the corners read below belong to this case alone.
        canvas_->primitiveCount = 0;
        canvas_->quadStore.count = 0;
        EXPECT_EQ(DrawTextAligned(drawer, c.text, int32_t(std::strlen(c.text)), 10, 0, *font_, 30,
                                  c.alignment, kCanvasWhite, nullptr, 0),
                  c.result);
        std::vector<int> xs;
        for (auto [x, y] : GlyphCorners(*canvas_, canvas_->height)) xs.push_back(x);
        EXPECT_EQ(xs, c.xs) << int(c.alignment);
    }
    canvas_->primitiveCount = 0;
}

// In the spread case 12 is A + D and 24 the two line steps. The rest is divided by 4 because three
// lines have a gap above, below and between them. Each baseline is then 12 + 16 = 28 under the
// last.
TEST_F(BoxTest, SpreadLinesAndBottomAlignment) {
    TextDrawer drawer(*canvas_);
    const char* text = "a<br>b<br>c";
    DrawTextBox(drawer, text, int32_t(std::strlen(text)), 0, 0, *font_, 40, 100, kAlignLeft, kAlignSpread, 12,
                nullptr, kCanvasWhite, nullptr, 0);
    // g = (100 - 12 - 24) / 4 = 16: baselines 25, 53, 81; glyph tops sit
    // ascent - 2 above them. The lines after a break begin with "<br>", which
    // turns the (invisible) shadow on: those quads are left out.
    std::vector<int> tops;
    for (int q = 0; q < canvas_->primitiveCount; ++q) {
        const QuadVertex& v = canvas_->quadStore.vertices[size_t(q) * 4];
        // The invisible shadow quads carry colour 0, which tells them apart from the glyphs.
        if (v.colour != 0) tops.push_back(canvas_->height - v.y);
    }
    EXPECT_EQ(tops, (std::vector<int>{25 - 8, 53 - 8, 81 - 8}));
    canvas_->primitiveCount = 0;
    canvas_->quadStore.count = 0;
    // Here x is the box's left side, so the right-aligned text ends at 5 + 40. The bottom baseline
    // is 30 - 3 = 27, leaving room for D, and the glyph tops are 8 above it at 19.
    DrawTextBox(drawer, "ab", 2, 5, 0, *font_, 40, 30, kAlignRight, kAlignBottom, 0, nullptr, kCanvasWhite,
                nullptr, 0);
    const auto corners = GlyphCorners(*canvas_, canvas_->height);
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[0].first, 5 + 40 - 12);
    EXPECT_EQ(corners[0].second, 30 - 3 - 10 + 2);
    canvas_->primitiveCount = 0;
}

TEST_F(BoxTest, OneLineBoxEndsInDots) {
    TextDrawer drawer(*canvas_);
    DrawTextBox(drawer, "abcdefghij", 10, 0, 0, *font_, 40, 10, kAlignLeft, kAlignTop, 0, nullptr,
                kCanvasWhite, nullptr, 0);
    const auto corners = GlyphCorners(*canvas_, canvas_->height);
    ASSERT_EQ(corners.size(), 6u);  // a, b, c and three dots
    // Three letters and three dots start at 0, 6, 12, 18, 24 and 30 and end at 36. A fourth letter
    // would need 42, more than the 40 available.
    EXPECT_EQ(corners.back().first, 30);
    canvas_->Flush();
    // Column 40 is the first one outside the box.
    EXPECT_EQ(Pixel(40, 5), (Rgba{0, 0, 0, 255}));
    // A taller box limited to one line shows the first wrapped line, no dots.
    canvas_->primitiveCount = 0;
    canvas_->quadStore.count = 0;
    const int32_t one = 1;
    DrawTextBox(drawer, "ab cd ef", 8, 0, 0, *font_, 30, 40, kAlignLeft, kAlignTop, 0, &one, kCanvasWhite,
                nullptr, 0);
    // "ab cd" is 12 + 4 + 12 = 28 wide and fits in 30, while "ef" would not. The space has no
    // quad, which leaves four.
    EXPECT_EQ(GlyphCorners(*canvas_, canvas_->height).size(), 4u);
    canvas_->primitiveCount = 0;
}

TEST_F(BoxTest, WrappedBoxDrawsItsLinesOnScreen) {
    TextDrawer drawer(*canvas_);
    const int32_t shadow = 0x0000FFFF;
    // "AB" takes 12 of the 14 columns, so "CD" has to wrap.
    DrawTextBox(drawer, "AB CD", 5, 2, 2, *font_, 14, 40, kAlignLeft, kAlignTop, 12, nullptr, 0xFF0000FFu,
                &shadow, 0);
    canvas_->Flush();
    // Line 1 "AB" at baseline 2 + 9, line 2 "CD" 12 lower; red over a blue shadow.
    const int top1 = 2 + 9 - kAscent, top2 = top1 + 12;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            Rgba want{0, 0, 0, 255};
            // The shadow is the same glyph moved one pixel right and down. It is worked out first
            // so that the text pass below can overwrite it.
            for (auto [g, gx, gt] :
                 {std::tuple{'A', 2, top1}, {'B', 8, top1}, {'C', 2, top2}, {'D', 8, top2}})
                if (GlyphCovers(g, gx + 1, gt + 1, x, y)) want = {0, 0, 255, 255};
            // Red is applied last, so it wins wherever a glyph and a shadow overlap.
            for (auto [g, gx, gt] :
                 {std::tuple{'A', 2, top1}, {'B', 8, top1}, {'C', 2, top2}, {'D', 8, top2}})
                if (GlyphCovers(g, gx, gt, x, y)) want = {255, 0, 0, 255};
            EXPECT_EQ(Pixel(x, y), want) << x << "," << y << " " << Show(Pixel(x, y));
        }
}

// Ascent and requested line height are both 0, so there is no step to divide the box height of 20
// by. The test asks only that something is still drawn.
TEST_F(BoxTest, ZeroAscentBoxDrawsOneLineInsteadOfDividing) {
    const auto flat = DecodeTestFont(gamedata::EncodeFontMetrics(TestFontSource(0, 6)));
    Font font(sheets_, *flat);
    TextDrawer drawer(*canvas_);
    DrawTextBox(drawer, "ab cd", 5, 0, 0, font, 40, 20, kAlignLeft, kAlignTop, 0, nullptr, kCanvasWhite,
                nullptr, 0);
    EXPECT_GT(canvas_->primitiveCount, 0);
    canvas_->primitiveCount = 0;
}

TEST_F(BoxTest, InterfaceCanvasDrawsThroughItsFonts) {
    InterfaceCanvas target(*canvas_);
    // A font is ready only once it has been added under its id and its glyph sheet is ready. The
    // three checks pass through an unknown id, an added font with a pending sheet, and a ready
    // one.
    EXPECT_FALSE(target.FontReady(7));
    TestSheetSource pending;
    target.AddFont(7, std::make_unique<Font>(pending, *metrics_));
    EXPECT_FALSE(target.FontReady(7));
    pending.MakeReady(font_->GlyphTexture());
    EXPECT_TRUE(target.FontReady(7));
    const uint32_t shadow = 0x000000FFu;
    target.DrawTextBox("AB", 0, 0, 7, 40, 20, kAlignLeft, kAlignTop, 0, 0, kCanvasWhite, &shadow, 0);
    EXPECT_EQ(canvas_->primitiveCount, 4);  // two glyphs and their shadows
    // The rectangle covers rows 30 to 33, below the text box's 20 rows, so no glyph can colour the
    // pixel that is read.
    target.FillRectAlpha(0, 30, 4, 4, 0xFF0000FFu, 0);
    canvas_->Flush();
    EXPECT_EQ(Pixel(1, 31), (Rgba{255, 0, 0, 255}));
}

TEST(MarkupHelpersTest, EscapeTokensTruncateFormatPrefix) {
    std::string escaped;
    // Angle brackets become named tags, and a lone 0xA0 byte becomes an ordinary space.
    EscapeMarkup(escaped, "a<b>\xA0");
    EXPECT_EQ(escaped, "a<lt>b<gt> ");
    EXPECT_EQ(ImgTag(12), "<img=12>");

    TextTokenTable table;
    table.entries = {{":)", 5, 0}, {":))", 6, 2}, {";p", 7, 3}};
    // Needed after the entries are assigned. It gathers each distinct first byte once, so the two
    // tokens starting with ":" give a single ":".
    table.RebuildIndex();
    EXPECT_EQ(table.firstBytes, ":;");
    std::string out;
    // Text inside a tag is copied unchanged, so the ":)" within "<col=:)>" is no token. An entry's
    // third value is written after a comma, or left out when it is 0.
    AppendSpriteTags(table, out, "<col=:)>:) hi ;p");
    EXPECT_EQ(out, "<col=:)><sprite=5> hi <sprite=7,3>");
    std::string same;
    AppendSpriteTags(TextTokenTable{}, same, ":)");
    EXPECT_EQ(same, ":)");

    struct Trim {
        std::string in, out;
    } trims[] = {{"  ab <col=1>x", "ab"}, {"<a>", ""}, {" \t \t", ""}, {"\tx y\t", "x y"}};
    // Each entry is copied because TruncateAtMarkup edits its string in place. The text is cut at
    // the first tag and then loses spaces and tabs at both ends: "  ab <col=1>x" becomes "  ab "
    // and then "ab".
    for (Trim t : trims) {
        TruncateAtMarkup(t.in);
        EXPECT_EQ(t.in, t.out);
    }

    struct Number {
        int32_t value;
        uint8_t grouped;
        int32_t language;
        std::string text;
    } numbers[] = {{1000, 1, kLanguageEnglish, "1,000"},
                   {999, 1, kLanguageEnglish, "999"},
                   {1234567, 1, kLanguageGerman, "1.234.567"},
                   {1234567, 0, kLanguageEnglish, "1234567"},
                   {-1234567, 1, kLanguageFrench,
                    "-1\xC2\xA0"
                    "234\xC2\xA0"
                    "567"},
                   {0, 1, kLanguageEnglish, "0"}};
    // Groups of three are counted from the right and the minus sign is no digit, so 999 gets no
    // separator and -1234567 gets two. With grouped at 0 none is added.
    for (const Number& n : numbers) {
        std::string text;
        FormatIntGrouped(text, n.value, n.grouped, n.language);
        EXPECT_EQ(text, n.text) << n.value;
    }
    // The French separator is the no-break space: one 0xA0 byte in the code
    // page, drawn with its own glyph, not read as a stray byte.
    std::string french;
    FormatIntGrouped(french, -1234567, 1, kLanguageFrench);
    std::vector<uint8_t> codePage;
    // Each separator is two bytes in UTF-8 and one in the code page, so 12 bytes become 10.
    Utf8ToCp1252(french, codePage);
    EXPECT_EQ(codePage, (std::vector<uint8_t>{'-', '1', 0xA0, '2', '3', '4', 0xA0, '5', '6', '7'}));
    // Byte 2 is where the first separator starts, right after "-" and "1".
    size_t at = 2;
    EXPECT_EQ(DecodeUtf8CodePoint(french.data(), at, french.size()), 0xA0u);
    EXPECT_EQ(GlyphOfCodePoint(0xA0), 0xA0);

    EXPECT_EQ(CommonPrefixLength({"abc", "abc"}), 3);
    // The shortest string limits the result: all three share "ab".
    EXPECT_EQ(CommonPrefixLength({"abcd", "abxy", "ab"}), 2);
    // Two equal strings of 60 bytes give 0, not 60, the same answer as for an empty list.
    EXPECT_EQ(CommonPrefixLength({std::string(60, 'q'), std::string(60, 'q')}), 0);
    EXPECT_EQ(CommonPrefixLength({}), 0);
}

}  // namespace
}  // namespace kel::test
