// The scenery source of a square and its scenery object files.
//
// A square's text, <source>/maps/scenery/<x>_<z>.txt, one object a line:
//   # a comment
//   object <id> <level> <x> <z> [shape=n] [rot=n] [under] [quat=a,b,c,d]
//          [move=x,y,z] [scale=s | scale=x,y,z]
// shape defaults to 10 and rot to 0; under puts the object in file 1.
// quat gives the four words as the file holds them; move is in world units
// (an empty part, as in move=,40, is left out of the block); scale is in
// 128ths (128 = unchanged), one value for all three axes.
#include "gamedata/scenery_file_encoder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gamedata/record_encoders.h"
#include "kx9/wire_bytes.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

// The size of the value picks the form: below 0x80 it takes one byte, from there up to 0x7FFF it
// takes 16 bits with the top bit set, which tells the two apart. 5 is written as 0x05, and 200 as
// 0x80C8. Anything beyond 0x7FFF would run into that marker bit, so it is refused; what names the
// quantity in the error.
void PutSmart(kx9peer::Bytes& out, int32_t value, const char* what) {
    if (value < 0 || value > 0x7FFF) throw SourceError(std::string(what) + " out of range");
    if (value < 0x80)
        kx9peer::PutU8(out, static_cast<uint32_t>(value));
    else
        kx9peer::PutU16(out, static_cast<uint32_t>(value) + 0x8000);
}

// A sum of smarts: 32767 for as long as the rest is at least that.
void PutIncrementalSmart(kx9peer::Bytes& out, int32_t value) {
    // The part that ends the sum is the first one below 32767, so an exact multiple still needs a
    // closing 0: 32767 becomes 32767, 0, and 40000 becomes 32767, 7233.
    while (value >= 32767) {
        PutSmart(out, 32767, "id delta");
        value -= 32767;
    }
    PutSmart(out, value, "id delta");
}

void PutS16(kx9peer::Bytes& out, int32_t v) {
    kx9peer::PutU16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))));
}

// Packs a tile into 14 bits, level above x above z, so comparing two results orders tiles by
// level, then x, then z. Level 1, x 2, z 3 gives 4096 + 128 + 3 = 4227. It relies on x and z being
// at most 63, since a larger one would spill into the field above.
int32_t Pos(const SceneryPlacementSource& p) {
    return p.level << 12 | p.x << 6 | p.z;
}

// Parses the whole of text and checks it against min and max, both inclusive. Base 0 lets the
// prefix choose the base: 0x10 is 16 and 010 is 8, while 08 is refused because parsing stops after
// the 0.
long Number(const std::string& text, const std::string& where, long min, long max) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        // Text that stol rejects, including a value too large for a long, ends up with used at 0
        // and so gets the same error as trailing characters.
        used = 0;
    }
    if (used == 0 || used != text.size()) throw SourceError(where + ": \"" + text + "\" is not a number");
    if (v < min || v > max)
        throw SourceError(where + ": " + text + " is out of range " + std::to_string(min) + ".." +
                          std::to_string(max));
    return v;
}

std::vector<std::string> Parts(const std::string& list) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(list);
    while (std::getline(in, part, ',')) parts.push_back(part);
    // getline yields nothing after a final comma, so the empty last part is added by hand. Without
    // this ",40," would give two parts instead of three and fail the count checks in
    // ReadScenerySource. An empty list gives no parts at all.
    if (!list.empty() && list.back() == ',') parts.push_back("");
    return parts;
}

}  // namespace

// Writes a run of ids, each followed by its placements, with both levels stored as differences
// from the one before and closed by a 0. The list is taken by value because it is sorted here. No
// placements gives just the closing 0.
kx9peer::Bytes EncodeSceneryFile(std::vector<SceneryPlacementSource> placements) {
    // Differences can't be negative, so ids and the tiles within an id must ascend. The stable
    // sort keeps objects of the same id and tile in source order.
    std::stable_sort(placements.begin(), placements.end(), [](const auto& a, const auto& b) {
        return a.id != b.id ? a.id < b.id : Pos(a) < Pos(b);
    });
    kx9peer::Bytes out;
    // Starting at -1 makes the first difference at least 1 even for id 0, which keeps 0 free to
    // mean the end of the ids.
    int32_t id = -1;
    size_t i = 0;
    while (i < placements.size()) {
        const int32_t next = placements[i].id;
        // The inner loop consumes every placement of an id and the list is sorted, so this can
        // only trip on a negative first id.
        if (next <= id) throw SourceError("scenery object id " + std::to_string(next) + " out of range");
        PutIncrementalSmart(out, next - id);
        id = next;
        // Tile differences start afresh from 0 for each id.
        int32_t pos = 0;
        for (; i < placements.size() && placements[i].id == id; ++i) {
            const SceneryPlacementSource& p = placements[i];
            // Checked before packing: a larger x or z would corrupt the neighbouring bits in Pos,
            // and a larger shape or rotation would corrupt the attribute byte.
            if (p.level > 3 || p.x > 63 || p.z > 63 || p.shape > 31 || p.rotation > 3)
                throw SourceError("object " + std::to_string(id) + ": a value out of range");
            // The added 1 keeps 0 for the end of the list: a second object on the same tile writes
            // 1, not 0. The largest value is 16383 + 1, which still fits a smart.
            PutSmart(out, Pos(p) - pos + 1, "position delta");
            pos = Pos(p);
            // One bit for each optional part that follows. A uniform scale takes precedence, and
            // the per-axis scale flags are then ignored.
            uint8_t f = 0;
            if (p.hasRotation) f |= 0x01;
            if (p.hasTranslation[0]) f |= 0x02;
            if (p.hasTranslation[1]) f |= 0x04;
            if (p.hasTranslation[2]) f |= 0x08;
            if (p.uniformScale) {
                f |= 0x10;
            } else {
                if (p.hasScale[0]) f |= 0x20;
                if (p.hasScale[1]) f |= 0x40;
                if (p.hasScale[2]) f |= 0x80;
            }
            // Shape sits in bits 2 to 6 and rotation in bits 0 and 1, leaving the top bit to
            // announce the flag byte. Shape 10 with rotation 1 is 41, or 169 when a block follows.
            const uint8_t attributes = static_cast<uint8_t>(p.shape << 2 | p.rotation | (f != 0 ? 0x80 : 0));
            kx9peer::PutU8(out, attributes);
            if (f == 0) continue;
            kx9peer::PutU8(out, f);
            // The words must come in the order of the flag bits, since nothing but the flags says
            // which ones are present.
            if (p.hasRotation)
                for (int16_t w : p.rotationWords) PutS16(out, w);
            if (p.hasTranslation[0]) PutS16(out, p.translation[0]);
            // The y part is stored with its sign reversed: move=0,40,0 writes -40 for y.
            if (p.hasTranslation[1]) PutS16(out, -p.translation[1]);
            if (p.hasTranslation[2]) PutS16(out, p.translation[2]);
            if (p.uniformScale) {
                PutS16(out, p.scale[0]);
            } else {
                for (int a = 0; a < 3; ++a)
                    if (p.hasScale[a]) PutS16(out, p.scale[a]);
            }
        }
        PutSmart(out, 0, "position delta");
    }
    PutSmart(out, 0, "id delta");
    return out;
}

// Parses line by line and throws SourceError with the line number on the first bad one. Fields are
// split on whitespace, so a carriage return at the end of a line is harmless. A # starts a comment
// only as the first word of a line; after an object it is an unknown field.
std::vector<SceneryPlacementSource> ReadScenerySource(const std::string& text) {
    std::vector<SceneryPlacementSource> out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number);
        std::istringstream fields(line);
        std::string word;
        if (!(fields >> word) || word[0] == '#') continue;
        if (word != "object") throw SourceError(where + ": \"" + word + "\" is not a known line");
        SceneryPlacementSource p;
        std::string id, level, x, z;
        if (!(fields >> id >> level >> x >> z)) throw SourceError(where + ": object <id> <level> <x> <z>");
        p.id = static_cast<int32_t>(Number(id, where, 0, 0xFFFFFF));
        p.level = static_cast<uint8_t>(Number(level, where, 0, 3));
        p.x = static_cast<uint8_t>(Number(x, where, 0, 63));
        p.z = static_cast<uint8_t>(Number(z, where, 0, 63));
        while (fields >> word) {
            const size_t eq = word.find('=');
            // A word without = is its own key with an empty value, which is how the bare under
            // gets through.
            const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "under") {
                p.underwater = true;
            } else if (key == "shape") {
                p.shape = static_cast<uint8_t>(Number(value, where, 0, 31));
            } else if (key == "rot") {
                p.rotation = static_cast<uint8_t>(Number(value, where, 0, 3));
            } else if (key == "quat") {
                const auto parts = Parts(value);
                if (parts.size() != 4) throw SourceError(where + ": quat takes four words");
                p.hasRotation = true;
                for (int i = 0; i < 4; ++i)
                    p.rotationWords[i] = static_cast<int16_t>(Number(parts[size_t(i)], where, -32768, 32767));
            } else if (key == "move") {
                const auto parts = Parts(value);
                if (parts.size() != 3) throw SourceError(where + ": move takes x,y,z");
                for (int i = 0; i < 3; ++i) {
                    if (parts[size_t(i)].empty()) continue;
                    p.hasTranslation[i] = true;
                    // The lower limit is -32767 rather than -32768 because EncodeSceneryFile
                    // negates y, and 32768 would not fit in 16 bits.
                    p.translation[i] = static_cast<int16_t>(Number(parts[size_t(i)], where, -32767, 32767));
                }
            } else if (key == "scale") {
                const auto parts = Parts(value);
                if (parts.size() == 1) {
                    p.uniformScale = true;
                    // All three axes are filled, though the encoder writes only the first when
                    // uniformScale is set.
                    p.scale[0] = p.scale[1] = p.scale[2] =
                        static_cast<int16_t>(Number(parts[0], where, -32768, 32767));
                } else if (parts.size() == 3) {
                    for (int i = 0; i < 3; ++i) {
                        if (parts[size_t(i)].empty()) continue;
                        p.hasScale[i] = true;
                        p.scale[i] = static_cast<int16_t>(Number(parts[size_t(i)], where, -32768, 32767));
                    }
                } else {
                    throw SourceError(where + ": scale takes s or x,y,z");
                }
            } else {
                throw SourceError(where + ": \"" + word + "\" is not a known field");
            }
        }
        out.push_back(p);
    }
    return out;
}

// Reads every .txt file of the scenery folder as one square, taking x and z from its name. A
// missing folder means no scenery and is not an error.
std::vector<ScenerySquareSource> ReadScenerySources(const std::string& dir) {
    const fs::path folder = fs::path(dir) / "maps" / "scenery";
    std::vector<ScenerySquareSource> squares;
    if (!fs::is_directory(folder)) return squares;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the order of squares, and which bad file is
    // reported first, repeatable. The order is by path text: 10_2 comes before 9_2.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        const std::string stem = path.stem().string();
        const size_t cut = stem.find('_');
        const std::string xs = stem.substr(0, cut), zs = cut == std::string::npos ? "" : stem.substr(cut + 1);
        auto digits = [](const std::string& s) {
            return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
        };
        // Splitting at the first underscore leaves any further one in zs, so 50_50_1 is refused
        // here as well. This check also matters because stoi alone would accept a number with
        // trailing text.
        if (!digits(xs) || !digits(zs)) throw SourceError(path.string() + ": the file name must be <x>_<z>.txt");
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ScenerySquareSource square;
        square.x = std::stoi(xs);
        square.z = std::stoi(zs);
        try {
            square.placements = ReadScenerySource(text);
        } catch (const SourceError& e) {
            // ReadScenerySource knows only line numbers, so the path is put in front of its
            // message.
            throw SourceError(path.string() + ": " + e.what());
        }
        squares.push_back(std::move(square));
    }
    return squares;
}

namespace {

// Splits a square into its two files by the underwater flag. The main file is always made, even if
// it holds no more than the closing 0; the underwater one exists only when something is in it.
std::map<uint32_t, kx9peer::Bytes> SquareFiles(const ScenerySquareSource& s) {
    std::vector<SceneryPlacementSource> list, under;
    for (const SceneryPlacementSource& p : s.placements) (p.underwater ? under : list).push_back(p);
    std::map<uint32_t, kx9peer::Bytes> files;
    files[kSceneryListFile] = EncodeSceneryFile(list);
    if (!under.empty()) files[kUnderwaterSceneryFile] = EncodeSceneryFile(under);
    return files;
}

}  // namespace

// Merges the encoded squares into archive 5, creating the archive and any group that is absent.
// Groups already there keep their other files.
void AddSceneryGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    const auto squares = ReadScenerySources(dir);
    if (squares.empty()) return;
    auto archive = std::find_if(archives.begin(), archives.end(), [](const auto& a) { return a.id == 5; });
    if (archive == archives.end()) {
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = 5;
        // push_back may move the elements and invalidate iterators, so the iterator is taken
        // again; the same goes for the groups below.
        archive = archives.end() - 1;
    }
    for (const ScenerySquareSource& s : squares) {
        // The group id holds z above the low seven bits and x within them: x 50, z 51 gives 6528 +
        // 50 = 6578.
        const uint32_t groupId = static_cast<uint32_t>(s.z) << 7 | static_cast<uint32_t>(s.x);
        auto group = std::find_if(archive->groups.begin(), archive->groups.end(),
                                  [&](const kx9peer::SourceGroup& g) { return g.id == groupId; });
        if (group == archive->groups.end()) {
            archive->groups.push_back(kx9peer::SourceGroup{});
            group = archive->groups.end() - 1;
            group->id = groupId;
        }
        for (auto& [file, bytes] : SquareFiles(s)) {
            // An existing file is never overwritten. This also catches two sources for one square,
            // such as 1_2.txt and 01_2.txt, whose names parse to the same numbers.
            if (group->files.count(file))
                throw SourceError("group " + std::to_string(groupId) + " of archive 5 has scenery file " +
                                  std::to_string(file) + " already");
            group->files[file] = std::move(bytes);
        }
    }
    // New groups were appended in file name order, so the ascending id order has to be restored at
    // the end.
    std::sort(archive->groups.begin(), archive->groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
}

void WriteScenerySeeds(const std::string& dir, const std::string& out) {
    const fs::path folder = fs::path(out) / "scenery_file";
    fs::create_directories(folder);
    for (const ScenerySquareSource& s : ReadScenerySources(dir))
        for (const auto& [file, bytes] : SquareFiles(s)) {
            const fs::path path =
                folder / (std::to_string(s.x) + "_" + std::to_string(s.z) + "_" + std::to_string(file));
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!f) throw SourceError("cannot write " + path.string());
        }
}

}  // namespace kel::gamedata
