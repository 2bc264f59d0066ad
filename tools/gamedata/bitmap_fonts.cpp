// Bitmap font sources into glyph sheets and font metrics. The metrics go
// through the same font encoder as a hand-written font entry, so a font made
// here is read exactly as any other.
#include "gamedata/bitmap_fonts.h"

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gamedata/game_data_source.h"
#include "gamedata/image_encoders.h"
#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

// Turns fonts drawn as rows of '#' and '.' into a glyph sheet and the metrics that point into it.
// AddBitmapFontGroups drives the work: ReadBitmapFontList loads the manifest and has
// ReadBitmapFont parse each source, then BuildBitmapFont gives the codes their glyphs, row ranges
// and sheet positions, draws the ink and hands both results to the encoders. The parser enforces
// limits that the builder relies on when it subtracts and narrows, so a font made by other means
// has to meet them too. Parse and layout errors gain the source file's name on their way up.
constexpr int kSpaceGlyph = 32;

// Takes decimal digits only, so a sign or an empty text is refused. The limit of six characters
// keeps std::stoul inside its range, and leading zeros count towards it: "000255" is read as 255,
// while "0000255" is refused.
uint32_t Number(const std::string& text, const std::string& where, uint32_t high) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        throw SourceError(where + ": expected a number, not \"" + text + "\"");
    const unsigned long v = std::stoul(text);
    if (v > high) throw SourceError(where + ": " + text + " is above " + std::to_string(high));
    return static_cast<uint32_t>(v);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The block rows that hold ink: [first, last]; first > last when none do.
void InkRows(const BitmapGlyph& glyph, uint32_t& first, uint32_t& last) {
    // Starting from the row count and 0 makes a blank glyph come out as first > last, as long as
    // it has at least one row. Ink in rows 1 and 3 of 5 gives 1 and 3; no ink gives 5 and 0.
    first = static_cast<uint32_t>(glyph.rows.size());
    last = 0;
    for (uint32_t r = 0; r < glyph.rows.size(); ++r)
        if (glyph.rows[r].find('#') != std::string::npos) first = std::min(first, r), last = r;
}

// Per-row deltas of a gap profile, as the metrics file stores them.
Json::Value Deltas(const std::vector<int>& gaps) {
    // Each entry is the change from the row above, and the first is the change from 0. Gaps 2, 2,
    // 1, 3 become 2, 0, -1, 2, and a running sum restores them.
    Json::Value list(Json::arrayValue);
    int previous = 0;
    for (int g : gaps) {
        list.append(g - previous);
        previous = g;
    }
    return list;
}

// Where a glyph lands: its rows on the sheet and in the line.
struct Placement {
    // Points into the BitmapFontSource being built, which must outlive the placement. Null marks a
    // code that has no glyph.
    const BitmapGlyph* glyph = nullptr;
    uint32_t firstRow = 0;  // block row drawn at the top of the rectangle
    uint32_t height = 0;
    uint32_t x = 0, y = 0;
};

}  // namespace

BitmapFontSource ReadBitmapFont(const std::string& text) {
    BitmapFontSource font;
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Files with CRLF line ends leave a '\r' that the glyph row check would otherwise
            // refuse.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    // Set by the first glyph and never cleared, so a later header cannot change the row count once
    // blocks have been read with it.
    bool inGlyphs = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = "line " + std::to_string(i + 1);
        const std::vector<std::string> words = Words(lines[i]);
        // Glyph blocks are consumed whole further down, so this skips blank and comment lines only
        // between blocks. A "//" after a header value is not a comment here: its words count as
        // extra values and fail the count.
        if (words.empty() || words[0].rfind("//", 0) == 0) continue;
        const std::string& key = words[0];
        if (key == "glyph") {
            // Labels are split at white space, so the space character itself has to be written as
            // "glyph #32".
            if (words.size() != 2)
                throw SourceError(where + ": expected \"glyph C\", \"glyph #N\" or \"glyph default\"");
            if (font.rows == 0) throw SourceError(where + ": \"rows\" must come before the first glyph");
            inGlyphs = true;
            const std::string& label = words[1];
            BitmapGlyph* glyph = nullptr;
            if (label == "default") {
                if (font.hasDefault) throw SourceError(where + ": the default glyph is given twice");
                font.hasDefault = true;
                glyph = &font.fallback;
            } else {
                int code;
                // The single character is tested first, so "glyph #" means the character '#', the
                // same code as "glyph #35", and "glyph 7" is the digit's character code 55, not
                // code 7.
                if (label.size() == 1)
                    code = static_cast<unsigned char>(label[0]);
                else if (label[0] == '#')
                    code = static_cast<int>(Number(label.substr(1), where, 255));
                else
                    throw SourceError(where + ": glyph label \"" + label +
                                      "\" is neither one character nor #N");
                if (font.glyphs.count(code))
                    throw SourceError(where + ": glyph " + std::to_string(code) + " is given twice");
                glyph = &font.glyphs[code];
            }
            for (uint32_t r = 0; r < font.rows; ++r) {
                const size_t at = i + 1 + r;
                const std::string rowWhere = "line " + std::to_string(at + 1);
                if (at >= lines.size())
                    throw SourceError(rowWhere + ": the glyph of " + where + " ends early");
                const std::string& row = lines[at];
                if (row.empty() || row.find_first_not_of("#.") != std::string::npos)
                    throw SourceError(rowWhere + ": a glyph row holds only '#' and '.'");
                if (r > 0 && row.size() != glyph->rows[0].size())
                    throw SourceError(rowWhere + ": every row of a glyph is as wide as its first");
                if (row.size() > 255) throw SourceError(rowWhere + ": a glyph is at most 255 wide");
                glyph->rows.push_back(row);
            }
            // Steps over the block, and the loop's own increment then moves past its last row: i =
            // 9 with 3 rows becomes 12, then 13.
            i += font.rows;
            continue;
        }
        if (inGlyphs) throw SourceError(where + ": header line \"" + key + "\" after the glyphs");
        // Counts the words after the key, so the header branches can index words without checking
        // again.
        auto values = [&](size_t n) {
            if (words.size() != n + 1)
                throw SourceError(where + ": \"" + key + "\" takes " + std::to_string(n) + " value(s)");
        };
        if (key == "rows") {
            values(1);
            font.rows = Number(words[1], where, 255);
        } else if (key == "baseline") {
            values(1);
            font.baseline = Number(words[1], where, 255);
        } else if (key == "lineTop") {
            values(1);
            font.lineTop = Number(words[1], where, 255);
        } else if (key == "sheetWidth") {
            values(1);
            font.sheetWidth = Number(words[1], where, 0x7FFF);
        } else if (key == "headerValues") {
            values(2);
            for (int k = 0; k < 2; ++k) font.headerValues[k] = Number(words[1 + k], where, 0xFFFF);
        } else if (key == "metrics") {
            values(2);
            for (int k = 0; k < 2; ++k) font.metrics[k] = Number(words[1 + k], where, 255);
        } else if (key == "kerning") {
            values(1);
            if (words[1] != "yes" && words[1] != "no")
                throw SourceError(where + ": kerning is \"yes\" or \"no\"");
            font.kerning = words[1] == "yes";
        } else {
            throw SourceError(where + ": unknown header \"" + key + "\"");
        }
    }
    // These checks wait until the end because the headers may come in any order. "rows 0" passes
    // as a number but is refused here, or at the first glyph.
    if (font.rows == 0) throw SourceError("a font needs \"rows\"");
    // Keeps rows - baseline from wrapping around in BuildBitmapFont, where both are unsigned.
    if (font.baseline > font.rows) throw SourceError("the baseline lies below the block");
    // Also keeps the ascent, lineTop + baseline, within 255, since the baseline is at most rows.
    if (font.lineTop + font.rows > 255) throw SourceError("lineTop + rows must stay within 255");
    return font;
}

BuiltBitmapFont BuildBitmapFont(const BitmapFontSource& font, uint8_t scale) {
    // Distance from the line top to the baseline. A lineTop of 2 and a baseline of 9 give 11; with
    // 12 rows, 3 rows then remain below the baseline.
    const uint32_t ascent = font.lineTop + font.baseline;
    // Which block each code draws; the space never takes the default glyph.
    std::vector<Placement> glyphs(256);
    for (int g = 0; g < 256; ++g) {
        auto it = font.glyphs.find(g);
        if (it != font.glyphs.end())
            glyphs[g].glyph = &it->second;
        else if (font.hasDefault && g != kSpaceGlyph)
            glyphs[g].glyph = &font.fallback;
    }
    // Rows each glyph draws. Unkerned glyphs are cut to their ink. Kerned ones
    // keep the whole block, so that every pair shares its rows and closes up
    // by its profiles rather than by the full width. The space draws no rows
    // and sits on the baseline, where the kerned metrics take the baseline from.
    for (int g = 0; g < 256; ++g) {
        Placement& p = glyphs[g];
        if (p.glyph == nullptr) continue;
        uint32_t first, last;
        InkRows(*p.glyph, first, last);
        // The space lands here even when the source draws it, so any ink in its block is ignored
        // and only its width counts. An unkerned glyph without ink is treated the same way.
        if (g == kSpaceGlyph || (first > last && !font.kerning)) {
            p.firstRow = font.baseline, p.height = 0;
        } else if (font.kerning) {
            p.firstRow = 0, p.height = font.rows;
        } else {
            // Ink in rows 2 to 8 gives firstRow 2 and height 7. The rows cut off the top are made
            // up for later by adding firstRow to the glyph's top.
            p.firstRow = first, p.height = last - first + 1;
        }
    }

    // Shelves from the top-left, one clear texel between glyphs both ways so a
    // filtered or scaled-down glyph never picks up its neighbour. A glyph shared
    // by several codes (the default) is placed once.
    std::map<std::pair<const BitmapGlyph*, uint32_t>, std::pair<uint32_t, uint32_t>> placed;
    // x and y are the next free position, and shelf is the height of the tallest glyph on the
    // current shelf.
    uint32_t x = 0, y = 0, shelf = 0;
    for (int g = 0; g < 256; ++g) {
        Placement& p = glyphs[g];
        // Glyphs without rows take no room on the sheet and keep position 0, 0.
        if (p.glyph == nullptr || p.height == 0) continue;
        const uint32_t w = p.glyph->Width();
        // The key is the address of the glyph, not its drawing, so two codes with equal but
        // separate blocks are placed separately.
        auto [at, fresh] = placed.try_emplace({p.glyph, p.firstRow});
        if (fresh) {
            if (w > font.sheetWidth)
                throw SourceError("glyph " + std::to_string(g) + " is wider than the sheet");
            // The clear column is not counted in this test, so a glyph may end flush with the
            // right edge. On a sheet 16 wide, widths 7 and 8 go to x = 0 and 8, and the next glyph
            // wraps. y must move before shelf is reset, as it uses the old shelf height.
            if (x > 0 && x + w > font.sheetWidth) y += shelf + 1, x = 0, shelf = 0;
            at->second = {x, y};
            x += w + 1;
            shelf = std::max(shelf, p.height);
        }
        p.x = at->second.first;
        p.y = at->second.second;
    }
    // The last shelf has no clear row below it, and a font that draws nothing gets height 0.
    const uint32_t sheetHeight = placed.empty() ? 0 : y + shelf;
    // The height is narrowed to 16 bits just below; the width already fits through the parser's
    // limit of 0x7FFF.
    if (sheetHeight > 0xFFFF) throw SourceError("the glyph sheet is too tall");

    PaletteSpriteFrame frame;
    frame.width = static_cast<uint16_t>(font.sheetWidth);
    frame.height = static_cast<uint16_t>(sheetHeight);
    // Index 0 is the clear background, and ink is written as index 1.
    frame.indices.assign(static_cast<size_t>(frame.width) * frame.height, 0);
    Json::Value metrics(Json::objectValue);
    Json::Value widths(Json::arrayValue), heights(Json::arrayValue), tops(Json::arrayValue);
    Json::Value xs(Json::arrayValue), ys(Json::arrayValue);
    Json::Value left(Json::objectValue), right(Json::objectValue);
    for (int g = 0; g < 256; ++g) {
        const Placement& p = glyphs[g];
        const uint32_t w = p.glyph != nullptr ? p.glyph->Width() : 0;
        // All five lists get an entry for each of the 256 codes, with zeros for a code without a
        // glyph, so that the position in a list is the glyph code.
        widths.append(w);
        heights.append(p.height);
        tops.append(p.glyph != nullptr ? font.lineTop + p.firstRow : 0);
        xs.append(p.x);
        ys.append(p.y);
        // Codes that share the default glyph also share its position, so they write the same
        // texels again without changing them.
        for (uint32_t r = 0; r < p.height; ++r) {
            const std::string& row = p.glyph->rows[p.firstRow + r];
            for (uint32_t c = 0; c < w; ++c)
                if (row[c] == '#') frame.indices[static_cast<size_t>(p.y + r) * frame.width + p.x + c] = 1;
        }
        if (!font.kerning || p.height == 0) continue;
        // Gaps per row; the right one keeps one clear column between neighbours.
        // A row without ink lets a pair close up by one column at most there,
        // and a glyph without any ink (a no-break space) not at all.
        uint32_t first, last;
        InkRows(*p.glyph, first, last);
        const bool blank = first > last;
        std::vector<int> leftGaps, rightGaps;
        for (uint32_t r = 0; r < p.height; ++r) {
            const std::string& row = p.glyph->rows[p.firstRow + r];
            const size_t ink = row.find('#');
            if (ink == std::string::npos) {
                leftGaps.push_back(blank ? 0 : 1);
                rightGaps.push_back(blank ? 0 : 1);
                continue;
            }
            leftGaps.push_back(static_cast<int>(ink));
            // For the row "..##....", 8 wide, the left gap is 2. The last ink is at column 3,
            // which leaves 4 clear columns, and holding one back gives 3. Ink in the last column
            // would give -1, which is raised to 0.
            rightGaps.push_back(std::max(0, static_cast<int>(w - 1 - row.rfind('#')) - 1));
        }
        left[std::to_string(g)] = Deltas(leftGaps);
        right[std::to_string(g)] = Deltas(rightGaps);
    }
    metrics["widths"] = widths;
    metrics["heights"] = heights;
    metrics["tops"] = tops;
    metrics["x"] = xs;
    metrics["y"] = ys;
    metrics["headerValues"].append(font.headerValues[0]);
    metrics["headerValues"].append(font.headerValues[1]);
    if (font.kerning) {
        metrics["kerning"]["left"] = left;
        metrics["kerning"]["right"] = right;
    } else {
        metrics["baseline"] = ascent;
    }
    // The glyph box spans the block: the line top down to the baseline, then
    // the block's rows below it.
    metrics["metrics"].append(font.metrics[0]);
    metrics["metrics"].append(font.metrics[1]);
    metrics["metrics"].append(ascent);
    metrics["metrics"].append(font.rows - font.baseline);
    metrics["scale"] = scale;

    BuiltBitmapFont out;
    out.metrics = EncodeFontMetrics(metrics);
    out.sheet = EncodePaletteSprite(frame.width, frame.height, {0xFFFFFF}, {frame});
    return out;
}

std::vector<ListedBitmapFont> ReadBitmapFontList(const std::string& dir) {
    std::vector<ListedBitmapFont> fonts;
    const fs::path folder = fs::path(dir) / "fonts";
    const fs::path manifest = folder / "fonts.json";
    // A folder without a manifest also counts as having no fonts, even if it holds font sources.
    if (!fs::exists(manifest)) return fonts;
    std::ifstream in(manifest);
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!Json::parseFromStream(reader, in, &root, &errors))
        throw SourceError(manifest.string() + ": " + errors);
    if (!root["fonts"].isArray()) throw SourceError(manifest.string() + ": expected {\"fonts\": [...]}");
    for (const Json::Value& f : root["fonts"]) {
        if (!f["id"].isIntegral() || !f["source"].isString())
            throw SourceError(manifest.string() + ": a font needs an id and a source");
        ListedBitmapFont& listed = fonts.emplace_back();
        listed.id = f["id"].asUInt();
        listed.name = f.get("name", "").asString();
        const std::string where = manifest.string() + ": font " + std::to_string(listed.id);
        const int scale = f.get("scale", 1).asInt();
        if (scale < 0 || scale > 255) throw SourceError(where + ": scale is a byte");
        listed.scale = static_cast<uint8_t>(scale);
        const fs::path source = folder / f["source"].asString();
        std::ifstream file(source, std::ios::binary);
        if (!file) throw SourceError(where + ": cannot read " + source.string());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        try {
            listed.source = ReadBitmapFont(text);
        } catch (const SourceError& e) {
            // ReadBitmapFont knows only the text, so its message has at most a line number; the
            // file is added here.
            throw SourceError(source.string() + ": " + e.what());
        }
        listed.where = where;
        listed.file = source.string();
    }
    return fonts;
}

void AddBitmapFontGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    // Finds the archive or appends an empty one. Appending can move the vector's elements, so a
    // returned reference is good only until the next call.
    auto archiveOf = [&archives](uint32_t id) -> kx9peer::SourceArchive& {
        for (auto& a : archives)
            if (a.id == id) return a;
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = id;
        return archives.back();
    };
    for (const ListedBitmapFont& f : ReadBitmapFontList(dir)) {
        BuiltBitmapFont built;
        try {
            built = BuildBitmapFont(f.source, f.scale);
        } catch (const SourceError& e) {
            throw SourceError(f.file + ": " + e.what());
        }
        kx9peer::SourceGroup metrics, sheet;
        metrics.id = sheet.id = f.id;
        metrics.name = f.name;
        sheet.name = f.name.empty() ? f.name : f.name + "_glyphs";
        metrics.files[0] = std::move(built.metrics);
        sheet.files[0] = std::move(built.sheet);
        for (auto [archive, group] :
             {std::pair<uint32_t, kx9peer::SourceGroup*>{kFontArchive, &metrics}, {kSpriteArchive, &sheet}}) {
            kx9peer::SourceArchive& a = archiveOf(archive);
            // Catches a clash with groups already present as well as two listed fonts that share
            // an id.
            for (const auto& g : a.groups)
                if (g.id == f.id)
                    throw SourceError(f.where + ": group of archive " + std::to_string(archive) +
                                      " is given twice");
            a.groups.push_back(std::move(*group));
            // Sorting after each insertion keeps the groups in ascending id order, whatever order
            // the manifest lists the fonts in.
            std::sort(
                a.groups.begin(), a.groups.end(),
                [](const kx9peer::SourceGroup& x, const kx9peer::SourceGroup& y) { return x.id < y.id; });
        }
    }
}

}  // namespace kel::gamedata
