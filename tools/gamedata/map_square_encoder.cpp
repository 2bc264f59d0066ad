// The map-square source and its terrain files.
//
// A square's text, <source>/maps/<x>_<z>.txt (legend lines may also sit in
// <source>/maps/legend.txt, shared by every square):
//   # a comment
//   tile <c> key=value ...   a tile kind: empty (height byte only), flags=n,
//                            base=id, colour=0xRRRR, cover=id, shape=n,
//                            rot=n, water=<water height byte>, wcover=id,
//                            wbase=id, spare=<attribute bits 0 and 7>
//   level <n>                starts level n (0..3); a level not named has no
//                            section in the file
//   heights <b>              every height byte of the level is b, or
//   heights                  64 lines of 64 height bytes follow
//   tiles <c>                every tile of the level is kind c, or
//   tiles                    64 lines of 64 kind characters follow
// In both maps a line is one z (the first line z = 0) and a column one x.
// Under water the height byte is the depth below the water surface.
#include "gamedata/map_square_encoder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

// The size of the value picks the form: up to 127 it takes one byte, above that two, with 0x8000
// added as the mark of the long form. So 127 goes out as 7F and 300 as the 16-bit number 0x812C.
// The mark takes the top bit, which is why 0x7FFF is the ceiling.
void PutSmart(kx9peer::Bytes& out, int64_t value, const char* what) {
    if (value < 0 || value > 0x7FFF) throw SourceError(std::string(what) + " out of range");
    if (value < 0x80)
        kx9peer::PutU8(out, static_cast<uint32_t>(value));
    else
        kx9peer::PutU16(out, static_cast<uint32_t>(value + 0x8000));
}

// An id goes out as id + 1, 0 standing for none.
void PutId(kx9peer::Bytes& out, int32_t id, const char* what) {
    PutSmart(out, int64_t{id} + 1, what);
}

// Base 0 lets the text choose its base: 0x10 is 16, 010 is octal 8 and 10 is ten. The whole word
// has to be used up, so "12a" fails instead of reading as 12.
long Number(const std::string& text, const std::string& where) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) throw SourceError(where + ": \"" + text + "\" is not a number");
    return v;
}

uint8_t Byte(const std::string& text, const std::string& where, long max = 255) {
    long v = Number(text, where);
    if (v < 0 || v > max)
        throw SourceError(where + ": " + text + " is out of range 0.." + std::to_string(max));
    return static_cast<uint8_t>(v);
}

// A definition id, or -1 for none; the file holds id + 1 in a smart.
int32_t Id(const std::string& text, const std::string& where) {
    // The upper bound leaves room for the + 1 in PutId: 32766 goes out as 32767, the largest value
    // PutSmart takes.
    const long v = Number(text, where);
    if (v < -1 || v > 0x7FFE) throw SourceError(where + ": " + text + " is out of range -1..32766");
    return static_cast<int32_t>(v);
}

// Takes the rest of a tile line, after the word and the character, and builds a template from it.
// Keys may come in any order, and a repeated key overrides the earlier one. The height stays 0
// here, since ReadMapSquareSource fills it in for each tile from the height map.
MapTile ReadTileKind(std::istringstream& fields, const std::string& where) {
    MapTile tile;
    tile.empty = false;
    std::string field;
    while (fields >> field) {
        if (field == "empty") {
            tile.empty = true;
            continue;
        }
        const size_t eq = field.find('=');
        if (eq == std::string::npos) throw SourceError(where + ": expected key=value, got \"" + field + "\"");
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        const std::string at = where + " " + key;
        if (key == "flags")
            tile.flags = Byte(value, at, 31);
        else if (key == "spare")
            tile.spareBits = Byte(value, at);
        else if (key == "base")
            tile.base = Id(value, at);
        else if (key == "colour") {
            const long c = Number(value, at);
            if (c < 0 || c > 0xFFFF) throw SourceError(at + ": " + value + " is out of range 0..0xFFFF");
            tile.baseColour = static_cast<uint16_t>(c);
        } else if (key == "cover")
            tile.cover = Id(value, at);
        else if (key == "shape")
            tile.shape = Byte(value, at, 63);
        else if (key == "rot")
            tile.rotation = Byte(value, at, 3);
        else if (key == "water")
            tile.water = true, tile.waterHeight = Byte(value, at);
        else if (key == "wcover")
            tile.waterCover = Id(value, at);
        else if (key == "wbase")
            tile.waterBase = Id(value, at);
        else
            throw SourceError(where + ": unknown tile key \"" + key + "\"");
    }
    return tile;
}

// The first search counts a carriage return as blank, so an empty line of a CRLF file is skipped.
// It also has to come first: once it has found a character, the second search can't return npos
// and the index into the line is valid.
bool Skippable(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#';
}

}  // namespace

// Bits 1-3 take the low three flags, bit 4 tells of water, bits 5-6 take the upper two flags, and
// bits 0 and 7 come from spareBits. Flags 9 (binary 01001) with spare 1 and no water give 0x02 |
// 0x20 | 0x01 = 0x23.
uint8_t TileAttributes(const MapTile& tile) {
    uint8_t a = static_cast<uint8_t>((tile.spareBits & 0x81) | ((tile.flags & 7) << 1) |
                                     (((tile.flags >> 3) & 3) << 5) | (tile.water ? 0x10 : 0));
    return a == 0 ? 0x01 : a;  // zero would read as the two-byte form
}

// The record has no length, so each optional field is announced by one before it: the water bit
// brings the water height and the water cover, a base id other than none brings the colour, and a
// cover brings the shape byte. The order of the writes is therefore the format. A dry tile with
// neither base nor cover takes four bytes.
void PutTileRecord(kx9peer::Bytes& out, const MapTile& tile) {
    if (tile.empty) {
        kx9peer::PutU8(out, 0);
        kx9peer::PutU8(out, tile.height);
        return;
    }
    if (tile.flags > 31) throw SourceError("tile flags above 31");
    if (tile.shape > 63 || tile.rotation > 3) throw SourceError("cover shape above 63 or rotation above 3");
    kx9peer::PutU8(out, TileAttributes(tile));
    kx9peer::PutU8(out, tile.height);
    if (tile.water) kx9peer::PutU8(out, tile.waterHeight);
    PutId(out, tile.base, "base id");
    if (tile.base != -1) kx9peer::PutU16(out, tile.baseColour);
    PutId(out, tile.cover, "cover id");
    if (tile.water) PutId(out, tile.waterCover, "water cover id");
    if (tile.cover != -1) {
        // Shape in the upper six bits, rotation in the lower two: shape 5 with rotation 2 gives 5
        // * 4 + 2 = 22.
        kx9peer::PutU8(out, static_cast<uint32_t>(tile.shape << 2 | tile.rotation));
        // The water base needs both a cover and water; on other tiles a waterBase that was set is
        // left out without an error.
        if (tile.water) PutId(out, tile.waterBase, "water base id");
    }
}

kx9peer::Bytes EncodeTerrainFile(const std::vector<LevelSection>& sections) {
    kx9peer::Bytes out;
    for (const LevelSection& s : sections) {
        if (s.level > 3) throw SourceError("level " + std::to_string(s.level) + " above 3");
        // 66 x 66 is 4356 records. Their number isn't written, so a section of another size would
        // shift the meaning of the bytes after it.
        if (s.tiles.size() != static_cast<size_t>(kGridSide * kGridSide))
            throw SourceError("a level section needs 66 x 66 tiles");
        kx9peer::PutU8(out, s.level);
        for (const MapTile& t : s.tiles) PutTileRecord(out, t);
    }
    return out;
}

void ReadTileLegend(const std::string& text, TileLegend& legend) {
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (Skippable(line)) continue;
        std::istringstream fields(line);
        std::string word, kind;
        fields >> word >> kind;
        const std::string where = "line " + std::to_string(n);
        if (word != "tile" || kind.size() != 1)
            throw SourceError(where + ": expected \"tile <character> ...\"");
        legend[kind[0]] = ReadTileKind(fields, where);
    }
}

// Works in two stages: the lines fill raw height and character maps per level, and only at the end
// are the characters looked up in the legend. A tile line may therefore come after the map that
// uses it, and the last definition counts for the whole square. The legend comes by value, so a
// square's own tile lines don't reach the caller's legend.
MapSquareSource ReadMapSquareSource(const std::string& text, int32_t x, int32_t z, TileLegend legend) {
    MapSquareSource square;
    square.x = x;
    square.z = z;
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    struct Level {
        std::vector<uint8_t> heights;
        std::vector<char> kinds;
    };
    std::map<uint8_t, Level> levels;
    Level* current = nullptr;
    // The next non-comment lines of a block map.
    auto block = [&](size_t& i, const std::string& where) {
        std::vector<std::string> rows;
        while (rows.size() < static_cast<size_t>(kSquareTiles)) {
            // The index is raised before use because it still stands on the heights or tiles line.
            // It ends on the last row taken, and the main loop's own ++i then moves on to the next
            // statement.
            if (++i >= lines.size()) throw SourceError(where + ": expected 64 lines, the text ends");
            if (!Skippable(lines[i])) rows.push_back(lines[i]);
        }
        return rows;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Skippable(lines[i])) continue;
        const std::string where = "line " + std::to_string(i + 1);
        std::istringstream fields(lines[i]);
        std::string word, arg, extra;
        fields >> word;
        if (word == "tile") {
            fields >> arg;
            if (arg.size() != 1) throw SourceError(where + ": a tile kind is one character");
            legend[arg[0]] = ReadTileKind(fields, where);
            continue;
        }
        const bool hasArg = static_cast<bool>(fields >> arg);
        if (fields >> extra) throw SourceError(where + ": unexpected \"" + extra + "\"");
        if (word == "level") {
            if (!hasArg) throw SourceError(where + ": level needs a number");
            const uint8_t level = Byte(arg, where, 3);
            if (levels.count(level)) throw SourceError(where + ": level " + arg + " is given twice");
            current = &levels[level];
            continue;
        }
        if (current == nullptr) throw SourceError(where + ": \"" + word + "\" before any level");
        if (word == "heights") {
            current->heights.assign(kSquareTiles * kSquareTiles, hasArg ? Byte(arg, where) : 0);
            if (hasArg) continue;
            const auto rows = block(i, where);
            for (int row = 0; row < kSquareTiles; ++row) {
                std::istringstream cells(rows[row]);
                std::string cell;
                int col = 0;
                for (; cells >> cell; ++col) {
                    // Tested before the write: a 65th value in row 63 would land at 64 * 64 + 63 =
                    // 4159, past the 4096 cells.
                    if (col >= kSquareTiles)
                        throw SourceError(where + ": height row " + std::to_string(row) +
                                          " has more than 64 values");
                    // The text runs by z, the storage by x first: the fourth value (x = 3) of the
                    // third line (z = 2) lands at 3 * 64 + 2 = 194. The tile rows below use the
                    // same order.
                    current->heights[col * kSquareTiles + row] =
                        Byte(cell, where + " height row " + std::to_string(row));
                }
                if (col != kSquareTiles)
                    throw SourceError(where + ": height row " + std::to_string(row) + " has " +
                                      std::to_string(col) + " values, not 64");
            }
        } else if (word == "tiles") {
            if (hasArg && arg.size() != 1) throw SourceError(where + ": a tile kind is one character");
            current->kinds.assign(kSquareTiles * kSquareTiles, hasArg ? arg[0] : ' ');
            if (hasArg) continue;
            const auto rows = block(i, where);
            for (int row = 0; row < kSquareTiles; ++row) {
                // Trailing spaces and the carriage return go before the length test. No kind is
                // lost by this, since the legend readers take their character with >> and so can't
                // define a space.
                std::string r = rows[row];
                while (!r.empty() && (r.back() == '\r' || r.back() == ' ')) r.pop_back();
                if (r.size() != static_cast<size_t>(kSquareTiles))
                    throw SourceError(where + ": tile row " + std::to_string(row) + " has " +
                                      std::to_string(r.size()) + " kinds, not 64");
                for (int col = 0; col < kSquareTiles; ++col)
                    current->kinds[col * kSquareTiles + row] = r[col];
            }
        } else {
            throw SourceError(where + ": unknown word \"" + word + "\"");
        }
    }
    for (auto& [level, l] : levels) {
        const std::string name = "level " + std::to_string(level);
        if (l.heights.empty() || l.kinds.empty()) throw SourceError(name + " needs both heights and tiles");
        auto& tiles = square.levels[level];
        tiles.resize(l.kinds.size());
        for (size_t k = 0; k < l.kinds.size(); ++k) {
            auto kind = legend.find(l.kinds[k]);
            if (kind == legend.end())
                throw SourceError(name + ": no tile kind '" + std::string(1, l.kinds[k]) + "' in the legend");
            // Only level 0 has a water surface to stand on.
            if (level != 0 && kind->second.water)
                throw SourceError(name + ": water tile '" + std::string(1, l.kinds[k]) + "' above level 0");
            // The kind is copied whole, its height of 0 included, so the tile's own height has to
            // be set after the copy.
            tiles[k] = kind->second;
            tiles[k].height = l.heights[k];
        }
    }
    if (square.levels.empty()) throw SourceError("a square needs at least one level");
    return square;
}

// Every square is indexed by its position before the first is encoded, so a border can be taken
// from a square that comes later in the list. The index holds pointers into the argument, which
// stays unchanged during the call.
std::map<uint32_t, kx9peer::Bytes> EncodeMapSquares(const std::vector<MapSquareSource>& squares) {
    std::map<std::pair<int32_t, int32_t>, const MapSquareSource*> at;
    for (const auto& s : squares) {
        // These ranges let the group number hold both: x fits the low 7 bits and z lies above
        // them. Square 50_50 gives 50 * 128 + 50 = 6450, and no two squares share a number.
        if (s.x < 0 || s.x > 127 || s.z < 0 || s.z > 511)
            throw SourceError("square " + std::to_string(s.x) + "_" + std::to_string(s.z) +
                              " lies outside the map");
        if (!at.emplace(std::make_pair(s.x, s.z), &s).second)
            throw SourceError("square " + std::to_string(s.x) + "_" + std::to_string(s.z) +
                              " is given twice");
    }
    std::map<uint32_t, kx9peer::Bytes> files;
    for (const auto& s : squares) {
        std::vector<LevelSection> sections;
        for (const auto& [level, own] : s.levels) {
            LevelSection section;
            section.level = level;
            section.tiles.resize(kGridSide * kGridSide);
            for (int gx = 0; gx < kGridSide; ++gx) {
                for (int gz = 0; gz < kGridSide; ++gz) {
                    // Grid index = tile + 1; the border lies in the neighbour.
                    const int tx = gx - 1, tz = gz - 1;
                    // dx and dz name the neighbour holding the cell, 0 for the square's own span.
                    // Grid cell gx = 0, gz = 10 is tile -1, 9, so dx = -1 and dz = 0; at a corner
                    // both are non-zero and the diagonal neighbour is asked.
                    const int dx = tx < 0 ? -1 : tx >= kSquareTiles ? 1 : 0;
                    const int dz = tz < 0 ? -1 : tz >= kSquareTiles ? 1 : 0;
                    const std::vector<MapTile>* source = &own;
                    // The fallback for a missing neighbour, or one without this level: clamping
                    // repeats the nearest own tile. Inside the square it changes nothing.
                    int lx = std::clamp(tx, 0, kSquareTiles - 1), lz = std::clamp(tz, 0, kSquareTiles - 1);
                    if (dx != 0 || dz != 0) {
                        auto n = at.find({s.x + dx, s.z + dz});
                        if (n != at.end()) {
                            auto l = n->second->levels.find(level);
                            if (l != n->second->levels.end()) {
                                source = &l->second;
                                // Shifts into the neighbour's own coordinates: tile -1 with dx =
                                // -1 becomes 63, and tile 64 with dx = 1 becomes 0.
                                lx = tx - dx * kSquareTiles;
                                lz = tz - dz * kSquareTiles;
                            }
                        }
                    }
                    section.tiles[gx * kGridSide + gz] = (*source)[lx * kSquareTiles + lz];
                }
            }
            sections.push_back(std::move(section));
        }
        files[static_cast<uint32_t>(s.z) << 7 | static_cast<uint32_t>(s.x)] = EncodeTerrainFile(sections);
    }
    return files;
}

std::vector<MapSquareSource> ReadMapSources(const std::string& dir) {
    const fs::path folder = fs::path(dir) / "maps";
    std::vector<MapSquareSource> squares;
    if (!fs::is_directory(folder)) return squares;
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    TileLegend legend;
    if (fs::exists(folder / "legend.txt")) {
        try {
            ReadTileLegend(read(folder / "legend.txt"), legend);
        } catch (const SourceError& e) {
            throw SourceError((folder / "legend.txt").string() + ": " + e.what());
        }
    }
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt" && entry.path().filename() != "legend.txt")
            paths.push_back(entry.path());
    // Directory order isn't specified; sorting makes the result, and which bad file is reported
    // first, the same on each run.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        const std::string stem = path.stem().string();
        const size_t cut = stem.find('_');
        const std::string xs = stem.substr(0, cut), zs = cut == std::string::npos ? "" : stem.substr(cut + 1);
        auto digits = [](const std::string& s) {
            return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!digits(xs) || !digits(zs))
            throw SourceError(path.string() + ": the file name must be <x>_<z>.txt");
        try {
            squares.push_back(ReadMapSquareSource(read(path), std::stoi(xs), std::stoi(zs), legend));
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
    }
    return squares;
}

// Merges the squares into the archives given: archive 5 and its groups are reused where they exist
// and created where not. An existing terrain file is an error and isn't overwritten; groups
// handled before that error stay in the archive.
void AddMapGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    const auto squares = ReadMapSources(dir);
    if (squares.empty()) return;
    auto archive = std::find_if(archives.begin(), archives.end(),
                                [](const kx9peer::SourceArchive& a) { return a.id == kMapArchive; });
    if (archive == archives.end()) {
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = kMapArchive;
        // push_back may move the vector's storage, which would leave the iterator from find_if
        // invalid, so it is taken anew. The same holds for the group below.
        archive = archives.end() - 1;
    }
    for (auto& [groupId, bytes] : EncodeMapSquares(squares)) {
        auto group = std::find_if(archive->groups.begin(), archive->groups.end(),
                                  [id = groupId](const kx9peer::SourceGroup& g) { return g.id == id; });
        if (group == archive->groups.end()) {
            archive->groups.push_back(kx9peer::SourceGroup{});
            group = archive->groups.end() - 1;
            group->id = groupId;
        }
        if (group->files.count(kTerrainFile))
            throw SourceError("group " + std::to_string(groupId) +
                              " of archive 5 has a terrain file already");
        group->files[kTerrainFile] = std::move(bytes);
    }
    std::sort(archive->groups.begin(), archive->groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
}

void WriteMapSeeds(const std::string& dir, const std::string& out) {
    const auto squares = ReadMapSources(dir);
    std::map<uint32_t, std::string> names;
    for (const auto& s : squares)
        names[static_cast<uint32_t>(s.z) << 7 | static_cast<uint32_t>(s.x)] =
            std::to_string(s.x) + "_" + std::to_string(s.z);
    // Both targets get the same bytes under the same names. The folders are created even when
    // there are no squares.
    for (const char* target : {"map_square_file", "tile_grid"}) {
        const fs::path folder = fs::path(out) / target;
        fs::create_directories(folder);
        for (const auto& [group, bytes] : EncodeMapSquares(squares)) {
            std::ofstream file(folder / ("square_" + names[group]), std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            if (!file) throw SourceError("cannot write " + (folder / ("square_" + names[group])).string());
        }
    }
}

}  // namespace kel::gamedata
