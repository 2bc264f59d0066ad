// The light, environment and water files of the map squares.
//
// <source>/maps/square_lighting.json: {"squares": [{"x": 50, "z": 50,
//   "lights": [...], "water": [...], "environment": {...}}, ...]}
// A square entry writes only the files it names.
#include "gamedata/square_lighting_encoder.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

// Reads a whole number, or gives the fallback when the key is absent. A key set to null counts as
// present and is refused. Messages name only the key; EncodeSquareLighting puts the square in
// front of those from the file encoders.
int64_t Integer(const Json::Value& v, const char* key, int64_t fallback, int64_t min, int64_t max) {
    if (!v.isMember(key)) return fallback;
    const Json::Value& x = v[key];
    // isIntegral also accepts a number written as 5.0, but not 5.5.
    if (!x.isIntegral()) throw SourceError(std::string(key) + " is not a whole number");
    const int64_t n = x.asInt64();
    if (n < min || n > max) throw SourceError(std::string(key) + " out of range: " + std::to_string(n));
    return n;
}

// As with Integer, only an absent key gives the fallback; text or null under the key is an error.
float Real(const Json::Value& v, const char* key, float fallback) {
    if (!v.isMember(key)) return fallback;
    if (!v[key].isNumeric()) throw SourceError(std::string(key) + " is not a number");
    return v[key].asFloat();
}

// A list of n numbers, or the fallback when the source leaves it out.
std::vector<float> Reals(const Json::Value& v, const char* key, std::vector<float> fallback) {
    // The fallback does double duty: its length is the count the source must match, and being a
    // copy, it takes the values read and is returned. Changing the length of a default therefore
    // changes the file layout.
    if (!v.isMember(key)) return fallback;
    const Json::Value& list = v[key];
    if (!list.isArray() || list.size() != fallback.size())
        throw SourceError(std::string(key) + " needs " + std::to_string(fallback.size()) + " numbers");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) fallback[i] = list[i].asFloat();
    return fallback;
}

// Stores the bit pattern of the float, not a rounded number: 1.0 goes out as 0x3F800000.
void PutFloat(kx9peer::Bytes& out, float f) {
    kx9peer::PutU32(out, std::bit_cast<uint32_t>(f));
}

// No count is written; a reader has to know the length from the layout, and Reals holds each list
// to it.
void PutFloats(kx9peer::Bytes& out, const std::vector<float>& fs) {
    for (float f : fs) PutFloat(out, f);
}

}  // namespace

// Writes a count and then the lights one after another. Their lengths differ with the radius and
// the type, so a reader can reach a light only by walking through those before it.
kx9peer::Bytes EncodeLightFile(const Json::Value& lights) {
    // The count is stored in one byte, hence the limit.
    if (!lights.isArray() || lights.size() > 255) throw SourceError("lights: a list of at most 255");
    kx9peer::Bytes out;
    kx9peer::PutU8(out, lights.size());
    for (const Json::Value& l : lights) {
        const int64_t level = Integer(l, "level", 0, 0, 7);
        const bool above = l.get("allAbove", false).asBool();
        const bool below = l.get("allBelow", false).asBool();
        // The level takes the low three bits and the two flags the next two: level 2 with allAbove
        // gives 0x0A.
        kx9peer::PutU8(out, static_cast<uint32_t>(level | (above ? 0x08 : 0) | (below ? 0x10 : 0)));
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(l, "x", 0, 0, 0xFFFF)));
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(l, "z", 0, 0, 0xFFFF)));
        // The order in the file is x, z, y, with the height last.
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(l, "y", 0, 0, 0xFFFF)));
        const int64_t r = Integer(l, "radius", 0, 0, 10);
        kx9peer::PutU8(out, static_cast<uint32_t>(r));
        // One row for the centre and one for each step of the radius on both sides: radius 2 gives
        // 5 rows, the largest radius 21. No row count is stored, as it follows from the radius
        // written just before.
        const int64_t w = 2 * r + 1;
        if (l.isMember("rows")) {
            const Json::Value& rows = l["rows"];
            if (!rows.isArray() || static_cast<int64_t>(rows.size()) != w)
                throw SourceError("light rows: " + std::to_string(w) + " (start, length) pairs");
            for (const Json::Value& row : rows) {
                if (!row.isArray() || row.size() != 2) throw SourceError("light row: a (start, length) pair");
                // Only the low byte of each number is kept, so 256 would be stored as 0.
                kx9peer::PutU8(out, row[0].asUInt() & 0xFF);
                kx9peer::PutU8(out, row[1].asUInt() & 0xFF);
            }
        } else {
            // Without rows each one starts at 0 and runs the full width, which covers the whole
            // square: radius 2 writes (0, 5) five times.
            for (int64_t i = 0; i < w; ++i) {
                kx9peer::PutU8(out, 0);
                kx9peer::PutU8(out, static_cast<uint32_t>(w));
            }
        }
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(l, "colour", 0, 0, 0xFFFF)));
        const int64_t type = Integer(l, "type", 0, 0, 31);
        const int64_t phase = Integer(l, "phase", 0, 0, 7);
        // Type has the low five bits and phase the top three: type 31 with phase 2 gives 31 | 64 =
        // 95.
        kx9peer::PutU8(out, static_cast<uint32_t>(type | phase << 5));
        // The mask keeps the two's complement form of a negative value, so -1 is stored as 0xFFFF.
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(l, "value", 0, -32768, 32767)) & 0xFFFF);
        // Only type 31 carries this extra field. For other types a "wave" in the source is
        // ignored, and writing it would shift the lights after this one.
        if (type == 31) kx9peer::PutU16(out, static_cast<uint32_t>(Integer(l, "wave", 0, 0, 0xFFFF)));
    }
    return out;
}

// Unlike the lights, each body has the same fields in the same order, so all bodies take equal
// space after the count byte.
kx9peer::Bytes EncodeWaterFile(const Json::Value& bodies) {
    if (!bodies.isArray() || bodies.size() > 255) throw SourceError("water: a list of at most 255");
    kx9peer::Bytes out;
    kx9peer::PutU8(out, bodies.size());
    for (const Json::Value& b : bodies) {
        const std::vector<float> tile = Reals(b, "tile", {0, 0});
        const std::vector<float> size = Reals(b, "size", {1, 1});
        for (float v : {tile[0], tile[1], size[0], size[1]}) {
            // The range is tested first because converting a float that does not fit an int32_t is
            // undefined. The last test then refuses fractions such as 1.5.
            if (v < -128 || v > 127 || v != static_cast<float>(static_cast<int32_t>(v)))
                throw SourceError("water tile and size: whole numbers -128..127");
            // Stored as a signed byte: -3 becomes 0xFD.
            kx9peer::PutU8(out, static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF);
        }
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(b, "height", 0, -32768, 32767)) & 0xFFFF);
        PutFloats(out, Reals(b, "axis", {0, 1, 0}));
        PutFloat(out, Real(b, "turn", 0.0f));
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(b, "value", 0, 0, 0xFFFF)));
        const std::vector<float> flow = Reals(b, "flow", {0, 0});
        for (float v : flow) {
            if (v < -128 || v > 127) throw SourceError("water flow: bytes -128..127");
            // Flow may have a fraction here, and the cast drops it toward zero: 1.7 and 1.2 are
            // both stored as 1.
            kx9peer::PutU8(out, static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF);
        }
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(b, "definition", 0, 0, 0xFFFF)));
    }
    return out;
}

// The file has no tags or presence bits, so the order of the calls below is the layout, and an
// item that is left out is written with its default. An empty object still gives a complete file.
kx9peer::Bytes EncodeEnvironmentFile(const Json::Value& e) {
    if (!e.isObject()) throw SourceError("environment: an object of items");
    kx9peer::Bytes out;
    auto u8 = [&](const char* key, int64_t d) { kx9peer::PutU8(out, static_cast<uint32_t>(Integer(e, key, d, 0, 255))); };
    auto u16 = [&](const char* key, int64_t d) {
        kx9peer::PutU16(out, static_cast<uint32_t>(Integer(e, key, d, 0, 0xFFFF)));
    };
    // Takes a number already read, since the direction comes from floats and the ids from Integer;
    // negative values keep their two's complement form.
    auto s16 = [&](int64_t v) { kx9peer::PutU16(out, static_cast<uint32_t>(v) & 0xFFFF); };
    auto rgb = [&](const char* key, int64_t d) {
        // A 24-bit colour in a 32-bit field, so the top byte is 0.
        kx9peer::PutU32(out, static_cast<uint32_t>(Integer(e, key, d, 0, 0xFFFFFF)));
    };
    // One full byte per flag, 0 or 1; the flags are not packed as they are in the light file.
    auto flag = [&](const char* key, bool d) { kx9peer::PutU8(out, e.get(key, d).asBool() ? 1 : 0); };
    rgb("colourA", 0xFFFFFF);
    // The stored y is the negated one.
    const std::vector<float> direction = Reals(e, "directionA", {-50, 60, -60});
    s16(static_cast<int64_t>(direction[0]));
    // The default 60 is stored as -60, that is 0xFFC4. Fractions are dropped toward zero in all
    // three parts.
    s16(static_cast<int64_t>(-direction[1]));
    s16(static_cast<int64_t>(direction[2]));
    // Fixed point with eight fraction bits, rounded by the added half: 1.15234375 becomes 295, and
    // 1.2 is 307.2 before rounding and becomes 307.
    for (float f : Reals(e, "factorsA", {1.15234375f, 0.69921875f, 1.2f}))
        kx9peer::PutU16(out, static_cast<uint32_t>(f * 256.0f + 0.5f));
    PutFloat(out, Real(e, "scaleA", 1.0f));
    rgb("colourB", 0xC8C0A8);
    u16("valueB", 0);
    flag("enabledB", true);
    PutFloats(out, Reals(e, "parametersB", {0, 32, 8, 0}));
    flag("enabledC", true);
    PutFloats(out, Reals(e, "parametersC", {0.00001f, 17500, 8, 1.5f}));
    PutFloats(out, Reals(e, "vector3", {0.6f, 0.6f, 0.6f}));
    PutFloats(out, Reals(e, "vector1", {0.3f, 0.3f, 0.3f}));
    PutFloats(out, Reals(e, "vector2", {0.3f, 0.3f, 0.5f}));
    PutFloats(out, Reals(e, "parametersD", {0, 1, 1, 1, 1, 0.8f, 0.8f, 40}));
    rgb("colourE1", 0xFFB37F);
    rgb("colourE2", 0x060606);
    flag("enabledF", true);
    u8("valueF", 3);
    PutFloats(out, Reals(e, "animatedF", {0.01f, 1.5f, 0.55f, 3.0f, 0.5f}));
    PutFloats(out, Reals(e, "valuesG", {0, 0, 0, 0, 0, 0}));
    // The default -1 is stored as 0xFFFF.
    s16(Integer(e, "idH1", -1, -32768, 32767));
    s16(Integer(e, "idH2", -1, -32768, 32767));
    flag("enabledH", false);
    for (int pair = 0; pair < 2; ++pair) {
        s16(Integer(e, "id", -1, -32768, 32767));
        PutFloat(out, Real(e, "weight", 0.0f));
    }
    return out;
}

// Gives the files by group and then by file number. Both maps are ordered, so the result does not
// depend on the order of the squares in the source. A root without "squares" gives an empty
// result.
std::map<uint32_t, std::map<uint32_t, kx9peer::Bytes>> EncodeSquareLighting(const Json::Value& root) {
    std::map<uint32_t, std::map<uint32_t, kx9peer::Bytes>> groups;
    for (const Json::Value& square : root["squares"]) {
        const int64_t x = Integer(square, "x", -1, 0, 127);
        const int64_t z = Integer(square, "z", -1, 0, 255);
        // x fills the low seven bits and z lies above them, so squares in range never share a
        // group: x 50, z 50 gives 6400 + 50 = 6450.
        const uint32_t group = static_cast<uint32_t>(z << 7 | x);
        const std::string where = "square " + std::to_string(x) + "_" + std::to_string(z) + ": ";
        try {
            // A square listed twice lands in the same entry. Different files are merged, and a
            // file given again replaces the earlier one.
            auto& files = groups[group];
            if (square.isMember("lights")) files[kLightFile] = EncodeLightFile(square["lights"]);
            if (square.isMember("water")) files[kWaterFile] = EncodeWaterFile(square["water"]);
            if (square.isMember("environment"))
                files[kEnvironmentFile] = EncodeEnvironmentFile(square["environment"]);
        } catch (const SourceError& e) {
            throw SourceError(where + e.what());
        }
    }
    return groups;
}

namespace {

// Returns false when the source is absent, which callers take as nothing to do. A file that exists
// but does not parse is an error and carries the parser's message.
bool ReadSource(const std::string& dir, Json::Value& root) {
    const fs::path path = fs::path(dir) / "maps" / "square_lighting.json";
    if (!fs::exists(path)) return false;
    std::ifstream in(path);
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!Json::parseFromStream(reader, in, &root, &errors)) throw SourceError(path.string() + ": " + errors);
    return true;
}

}  // namespace

void AddSquareLightingGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    Json::Value root;
    if (!ReadSource(dir, root)) return;
    auto archive = std::find_if(archives.begin(), archives.end(),
                                [](const kx9peer::SourceArchive& a) { return a.id == 5; });
    if (archive == archives.end()) {
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = 5;
        archive = archives.end() - 1;
    }
    // The temporary map lives for the whole loop and is not const, so the encoded bytes can be
    // moved out of it below.
    for (auto& [groupId, files] : EncodeSquareLighting(root)) {
        // A group may already hold other files of the same square, so the new files go into it
        // instead of into a second group with the same id.
        auto group = std::find_if(archive->groups.begin(), archive->groups.end(),
                                  [id = groupId](const kx9peer::SourceGroup& g) { return g.id == id; });
        if (group == archive->groups.end()) {
            archive->groups.push_back(kx9peer::SourceGroup{});
            // push_back may have moved the groups, so the iterator is set again before it is used.
            group = archive->groups.end() - 1;
            group->id = groupId;
        }
        for (auto& [file, bytes] : files) {
            // A file the archive already has is never overwritten; two sources for one file stop
            // the build.
            if (group->files.count(file))
                throw SourceError("group " + std::to_string(groupId) + " of archive 5 has file " +
                                  std::to_string(file) + " already");
            group->files[file] = std::move(bytes);
        }
    }
    // New groups were appended at the end, so order by id is restored once everything is in.
    std::sort(archive->groups.begin(), archive->groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
}

// Writes the same bytes that go into the archive, one seed per encoded file, and leaves the
// archives alone.
void WriteSquareLightingSeeds(const std::string& dir, const std::string& out) {
    Json::Value root;
    if (!ReadSource(dir, root)) return;
    // Covers the three kinds EncodeSquareLighting produces. A new kind needs an entry here too, or
    // at() below throws.
    const std::map<uint32_t, const char*> targets{
        {kLightFile, "square_light_file"}, {kEnvironmentFile, "square_environment_file"}, {kWaterFile, "water_body_file"}};
    for (const auto& [group, files] : EncodeSquareLighting(root))
        for (const auto& [file, bytes] : files) {
            const fs::path folder = fs::path(out) / targets.at(file);
            fs::create_directories(folder);
            // The group number is enough for a unique name, because each kind of file has its own
            // folder. A seed from an earlier run is overwritten.
            const fs::path name = folder / ("group_" + std::to_string(group));
            std::ofstream f(name, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // A failed open leaves the stream in a failed state as well, so this one test covers
            // both opening and writing.
            if (!f) throw SourceError("cannot write " + name.string());
        }
}

}  // namespace kel::gamedata
