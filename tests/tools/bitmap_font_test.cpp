// The bitmap font builder against bytes typed from the sprite and font
// metrics layouts: a two-glyph font without and with kerning, the fonts
// folder of a data set, and sources that must be refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "gamedata/bitmap_fonts.h"
#include "gamedata/game_data_source.h"
#include "gamedata/record_encoders.h"
#include "peer_test_util.h"

namespace kel::gamedata {
namespace {

using kx9peer::testing::Hex;
using kx9peer::testing::TempDir;

// 'A' inks block rows 0-1, 'B' rows 1-2; 3 + 1 + 2 texels do not fit a
// 5-wide sheet, so 'B' goes to a second shelf.
const char* const kTwoGlyphs =
    "// two glyphs\n"
    "rows 3\n"
    "baseline 2\n"
    "lineTop 1\n"
    "headerValues 7 9\n"
    "metrics 4 5\n"
    "kerning no\n"
    "sheetWidth 5\n"
    "\n"
    "glyph A\n"
    ".#.\n"
    "#.#\n"
    "...\n"
    "glyph #66\n"
    "..\n"
    "#.\n"
    "#.\n";

std::string Kerned() {
    std::string s = kTwoGlyphs;
    s.replace(s.find("kerning no"), 10, "kerning yes");
    return s;
}

// A metrics file is mostly zeros: every byte not listed must be 0.
void ExpectBytes(const Bytes& file, size_t size, const std::map<size_t, uint8_t>& nonZero) {
    ASSERT_EQ(file.size(), size);
    for (size_t i = 0; i < file.size(); ++i) {
        auto it = nonZero.find(i);
        EXPECT_EQ(int(file[i]), it == nonZero.end() ? 0 : int(it->second)) << "offset " << i;
    }
}

TEST(BitmapFontTest, SheetOfTwoGlyphsMatchesTheSpriteLayout) {
    const BuiltBitmapFont font = BuildBitmapFont(ReadBitmapFont(kTwoGlyphs));
    // Frame 0: flags, then 5 x 5 indices: 'A's two ink rows at (0, 0), a clear
    // row, then 'B's two rows at (0, 3).
    const std::string expected =
        "00"
        "0001000000" "0100010000" "0000000000" "0100000000" "0100000000"
        "FFFFFF"        // the one stored colour
        "0005" "0005"   // canvas
        "01"            // one stored colour
        "0000" "0000"   // frame place
        "0005" "0005"   // frame size
        "0001";         // palette form, one frame
    EXPECT_EQ(Hex(font.sheet.data(), font.sheet.size()), expected);
}

TEST(BitmapFontTest, MetricsOfTwoGlyphsMatchTheFontLayout) {
    const BuiltBitmapFont font = BuildBitmapFont(ReadBitmapFont(kTwoGlyphs));
    ExpectBytes(font.metrics, 1804,
                {{2 + 65, 3}, {2 + 66, 2},                // advances: the rows' widths
                 {258 + 65, 2}, {258 + 66, 2},            // heights: ink rows only
                 {514 + 65, 1}, {514 + 66, 2},            // tops: line top 1 + first ink row
                 {771, 7}, {773, 9},                      // header values
                 {1286 + 2 * 66 + 1, 3},                  // 'B' on the second shelf
                 {1798, 3},                               // baseline: line top + block rows above it
                 {1799, 4}, {1800, 5}, {1801, 3}, {1802, 1},  // metrics; box 3 above, 1 below
                 {1803, 1}});                             // scale
}

TEST(BitmapFontTest, KernedGlyphsKeepTheirBlocksAndWriteTheirGaps) {
    const BuiltBitmapFont font = BuildBitmapFont(ReadBitmapFont(Kerned()), 2);
    // Whole blocks: 'A' takes rows 0-2, so 'B' starts the second shelf at row 4.
    // Left gaps of 'A' 1, 0, 1 (a clear row counts 1), of 'B' 1, 0, 0; right
    // gaps less the one clear column: 'A' 0, 0, 1, 'B' 1, 0, 0. Stored as deltas.
    ExpectBytes(font.metrics, 1803 + 2 * 6,
                {{1, 1},
                 {2 + 65, 3}, {2 + 66, 2},
                 {258 + 65, 3}, {258 + 66, 3},
                 {514 + 65, 1}, {514 + 66, 1},
                 {771, 7}, {773, 9},
                 {1286 + 2 * 66 + 1, 4},
                 {1798, 0x01}, {1799, 0xFF}, {1800, 0x01}, {1801, 0x01}, {1802, 0xFF},  // left
                 {1806, 0x01}, {1807, 0x01}, {1808, 0xFF},                              // right
                 {1810, 4}, {1811, 5}, {1812, 3}, {1813, 1},
                 {1814, 2}});
    // The sheet holds the blocks' clear rows too: 5 wide, rows 0-2 and 4-6.
    EXPECT_EQ(font.sheet[font.sheet.size() - 3], 7);
}

TEST(BitmapFontTest, TheDefaultGlyphStandsForEveryCodeButTheSpace) {
    std::string source = kTwoGlyphs;
    source += "glyph default\n##\n##\n##\n";
    const BuiltBitmapFont font = BuildBitmapFont(ReadBitmapFont(source));
    for (int g : {0, 31, 200, 255}) EXPECT_EQ(font.metrics[2 + g], 2) << "glyph " << g;
    EXPECT_EQ(font.metrics[2 + 32], 0);
    EXPECT_EQ(font.metrics[2 + 65], 3);
    // Placed once: every code it stands for has the same rectangle.
    const auto x = [&](int g) { return font.metrics[774 + 2 * g] << 8 | font.metrics[775 + 2 * g]; };
    const auto y = [&](int g) { return font.metrics[1286 + 2 * g] << 8 | font.metrics[1287 + 2 * g]; };
    EXPECT_EQ(x(0), x(255));
    EXPECT_EQ(y(0), y(255));
    EXPECT_NE(std::pair(x(0), y(0)), std::pair(x(65), y(65)));
}

TEST(BitmapFontTest, BadSourcesAreRefusedWithTheirLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"glyph A\n#\n", "\"rows\" must come before"},
        {"rows 2\nglyph A\n#.\n#\n", "line 4: every row of a glyph is as wide"},
        {"rows 2\nglyph A\n#.\n", "ends early"},
        {"rows 1\nglyph A\n#x\n", "line 3: a glyph row holds only"},
        {"rows 1\nglyph A\n#\nglyph A\n#\n", "line 4: glyph 65 is given twice"},
        {"rows 1\nglyph AB\n#\n", "neither one character nor #N"},
        {"rows 1\nglyph #256\n#\n", "above 255"},
        {"rows 1\nsize 4\n", "unknown header \"size\""},
        {"rows 1\nglyph A\n#\nrows 2\n", "after the glyphs"},
        {"rows 2\nbaseline 3\n", "below the block"},
        {"rows 1\nkerning maybe\n", "\"yes\" or \"no\""},
    };
    for (const Case& c : cases) {
        try {
            ReadBitmapFont(c.source);
            ADD_FAILURE() << "accepted: " << c.source;
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(BuildBitmapFont(ReadBitmapFont("rows 1\nsheetWidth 2\nglyph A\n###\n")), SourceError);
}

TEST(BitmapFontTest, TheFontsFolderGivesBothGroupsOfEachFont) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(dir.Path()) / "fonts");
    std::ofstream(fs::path(dir.Path()) / "fonts" / "two.txt") << kTwoGlyphs;
    std::ofstream(fs::path(dir.Path()) / "fonts" / "fonts.json")
        << R"({"fonts": [{"id": 4, "name": "two", "source": "two.txt", "scale": 3}]})";
    std::ofstream(fs::path(dir.Path()) / "13.json") << R"({"groups": [{"id": 1, "font": {}}]})";
    const auto archives = ReadGameDataSource(dir.Path());
    std::map<uint32_t, std::map<uint32_t, std::string>> names;
    const BuiltBitmapFont built = BuildBitmapFont(ReadBitmapFont(kTwoGlyphs), 3);
    for (const auto& a : archives)
        for (const auto& g : a.groups) {
            names[a.id][g.id] = g.name;
            if (g.id != 4) continue;
            EXPECT_EQ(g.files.at(0), a.id == 13 ? built.metrics : built.sheet) << "archive " << a.id;
        }
    EXPECT_EQ(names[13], (std::map<uint32_t, std::string>{{1, ""}, {4, "two"}}));
    EXPECT_EQ(names[8], (std::map<uint32_t, std::string>{{4, "two_glyphs"}}));

    // A font group the JSON gives as well is refused.
    std::ofstream(fs::path(dir.Path()) / "13.json") << R"({"groups": [{"id": 4, "font": {}}]})";
    EXPECT_THROW(ReadGameDataSource(dir.Path()), SourceError);
}

}  // namespace
}  // namespace kel::gamedata
