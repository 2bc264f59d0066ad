// Bitmap fonts of a game-data set, drawn as text: <dir>/fonts/*.txt hold one
// block of '#'/'.' rows per glyph, and <dir>/fonts/fonts.json names the font
// groups made from them. One source gives both the glyph sheet (archive 8)
// and the font metrics (archive 13) of a font, so the two always agree.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kx9/data_builder.h"
#include "kx9/wire_bytes.h"

namespace kel::gamedata {

// One glyph's block: every row as long as the glyph's advance.
struct BitmapGlyph {
    std::vector<std::string> rows;
    uint32_t Width() const { return rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size()); }
};

// A font source. Header lines ("key values"), then "glyph C" (the character
// C) or "glyph #N" (glyph code N) or "glyph default" (every code not given)
// followed by `rows` rows. "//" starts a comment line outside the blocks.
struct BitmapFontSource {
    uint32_t rows = 0;      // rows in every block
    uint32_t baseline = 0;  // block rows above the baseline
    uint32_t lineTop = 0;   // rows from the line top down to block row 0
    uint32_t headerValues[2] = {0, 0};
    uint32_t metrics[2] = {0, 0};  // line metrics 0 and 1; 2 and 3 come from the block
    bool kerning = false;
    uint32_t sheetWidth = 256;  // glyph sheet width; glyphs wrap onto new shelves
    std::map<int, BitmapGlyph> glyphs;
    bool hasDefault = false;
    BitmapGlyph fallback;  // "glyph default"
};

// Throws SourceError naming the line that is wrong.
BitmapFontSource ReadBitmapFont(const std::string& text);

// The two files of one font.
struct BuiltBitmapFont {
    kx9peer::Bytes metrics;  // archive 13, file 0
    kx9peer::Bytes sheet;    // archive 8, file 0: a palette sprite, white ink
};

// Lays the glyphs out on the sheet (a clear texel between neighbours) and
// writes the metrics for it; `scale` is the metrics' divisor.
BuiltBitmapFont BuildBitmapFont(const BitmapFontSource& font, uint8_t scale = 1);

// One font of <dir>/fonts/fonts.json with its source read.
struct ListedBitmapFont {
    uint32_t id = 0;
    std::string name;
    uint8_t scale = 1;
    BitmapFontSource source;
    std::string where;  // "<fonts.json>: font <id>", for messages
    std::string file;   // the source file
};

// The fonts that fonts.json names, in its order; none when the folder is
// absent. Throws SourceError naming the file and the font that is wrong.
std::vector<ListedBitmapFont> ReadBitmapFontList(const std::string& dir);

// Every font of <dir>/fonts/fonts.json ({"fonts": [{"id", "name", "source",
// "scale"?}]}) into archives 13 and 8 under its id. Nothing when the folder
// is absent; a group the JSON already gives is an error.
void AddBitmapFontGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

}  // namespace kel::gamedata
