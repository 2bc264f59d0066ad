// The world map's area tables from maps/areas.json:
//   [{"id": 0, "name": "Valley", "second": "", "origin": [level, x, z] | null,
//     "colour": 0xRRGGBB (absent: keep the reader's default), "shown": true,
//     "value": 0, "sections": [{"level": 0, "world": [x0, z0, x1, z1],
//     "map": [x0, z0, x1, z1]}],
//     "squares": "all" | [{"x", "z", "fields": [b, b, u16, u16, b]}],
//     "zones": [{"x", "z", "zoneX", "zoneZ", "fields": [b, b, u16, u16, b, b, b]}],
//     "valueA": 1, "valueB": 1}]
// "all" lists every square of the maps folder; unnamed fields default to 0.
#include "gamedata/world_map_encoder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

uint32_t Unsigned(const Json::Value& v, const char* key, uint32_t max) {
    if (!v.isIntegral() || v.asInt64() < 0 || v.asInt64() > max)
        throw SourceError(std::string(key) + ": expected a number 0.." + std::to_string(max));
    return static_cast<uint32_t>(v.asInt64());
}

// Unnamed fields as bytes (1) and u16s (2), zero where not given.
void PutFields(kx9peer::Bytes& out, const Json::Value& fields, std::initializer_list<int> widths) {
    if (!fields.isNull() && (!fields.isArray() || fields.size() != widths.size()))
        throw SourceError("fields: expected " + std::to_string(widths.size()) + " numbers");
    Json::ArrayIndex i = 0;
    for (int w : widths) {
        const uint32_t v = fields.isNull() ? 0 : Unsigned(fields[i], "fields", w == 1 ? 0xFF : 0xFFFF);
        w == 1 ? kx9peer::PutU8(out, v) : kx9peer::PutU16(out, v);
        ++i;
    }
}

void PutRect(kx9peer::Bytes& out, const Json::Value& r, const char* key) {
    if (!r.isArray() || r.size() != 4) throw SourceError(std::string(key) + ": expected [x0, z0, x1, z1]");
    for (const auto& v : r) kx9peer::PutU16(out, Unsigned(v, key, 0xFFFF));
}

}  // namespace

kx9peer::Bytes EncodeWorldMapArea(const Json::Value& area) {
    kx9peer::Bytes out;
    PutField(out, "string", area.get("name", ""));
    PutField(out, "string", area.get("second", ""));
    const Json::Value& origin = area["origin"];
    if (origin.isNull()) {
        kx9peer::PutU32(out, 0xFFFFFFFF);
    } else {
        if (!origin.isArray() || origin.size() != 3) throw SourceError("origin: expected [level, x, z]");
        kx9peer::PutU32(out, Unsigned(origin[0], "origin level", 3) << 28 |
                                 Unsigned(origin[1], "origin x", 0x3FFF) << 14 |
                                 Unsigned(origin[2], "origin z", 0x3FFF));
    }
    kx9peer::PutU32(out, area.isMember("colour") ? Unsigned(area["colour"], "colour", 0xFFFFFF) : 0xFFFFFFFF);
    kx9peer::PutU8(out, area.get("shown", true).asBool() ? 1 : 0);
    kx9peer::PutU8(out, Unsigned(area.get("value", 0), "value", 0xFF));
    const Json::Value& sections = area["sections"];
    if (!sections.isArray() || sections.size() > 255)
        throw SourceError("sections: expected a list of up to 255");
    kx9peer::PutU8(out, sections.size());
    for (const auto& s : sections) {
        kx9peer::PutU8(out, Unsigned(s.get("level", 0), "section level", 3));
        PutRect(out, s["world"], "world");
        PutRect(out, s["map"], "map");
    }
    return out;
}

kx9peer::Bytes EncodeWorldMapLists(const Json::Value& area, const std::vector<MapSquareSource>& squares) {
    kx9peer::Bytes out;
    const Json::Value& list = area["squares"];
    if (list.isString() && list.asString() == "all") {
        kx9peer::PutU16(out, static_cast<uint32_t>(squares.size()));
        for (const auto& s : squares) {
            PutFields(out, Json::Value(), {1, 1, 2, 2, 1});
            kx9peer::PutU16(out, static_cast<uint32_t>(s.x));
            kx9peer::PutU16(out, static_cast<uint32_t>(s.z));
        }
    } else {
        if (!list.isNull() && !list.isArray()) throw SourceError("squares: expected \"all\" or a list");
        kx9peer::PutU16(out, list.size());
        for (const auto& s : list) {
            PutFields(out, s["fields"], {1, 1, 2, 2, 1});
            kx9peer::PutU16(out, Unsigned(s["x"], "square x", 0xFFFF));
            kx9peer::PutU16(out, Unsigned(s["z"], "square z", 0xFFFF));
        }
    }
    const Json::Value& zones = area["zones"];
    if (!zones.isNull() && !zones.isArray()) throw SourceError("zones: expected a list");
    kx9peer::PutU16(out, zones.size());
    for (const auto& z : zones) {
        PutFields(out, z["fields"], {1, 1, 2, 2, 1, 1, 1});
        kx9peer::PutU16(out, Unsigned(z["x"], "zone square x", 0xFFFF));
        kx9peer::PutU16(out, Unsigned(z["z"], "zone square z", 0xFFFF));
        kx9peer::PutU8(out, Unsigned(z["zoneX"], "zoneX", 7));
        kx9peer::PutU8(out, Unsigned(z["zoneZ"], "zoneZ", 7));
    }
    kx9peer::PutU8(out, Unsigned(area.get("valueA", 1), "valueA", 0xFF));
    kx9peer::PutU8(out, Unsigned(area.get("valueB", 1), "valueB", 0xFF));
    return out;
}

void AddWorldMapGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(dir) / "maps" / "areas.json";
    if (!fs::exists(path)) return;
    std::ifstream in(path);
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!Json::parseFromStream(reader, in, &root, &errors)) throw SourceError(path.string() + ": " + errors);
    if (!root.isArray()) throw SourceError(path.string() + ": expected a list of areas");
    if (std::any_of(archives.begin(), archives.end(), [](const auto& a) { return a.id == kWorldMapArchive; }))
        throw SourceError(path.string() + ": archive 23 is given twice");
    const auto squares = ReadMapSources(dir);
    kx9peer::SourceArchive archive;
    archive.id = kWorldMapArchive;
    archive.groups.resize(2);
    archive.groups[0].id = 0;
    archive.groups[1].id = 1;
    for (const auto& area : root) {
        try {
            const uint32_t id = Unsigned(area["id"], "id", 0xFFFF);
            if (archive.groups[0].files.count(id))
                throw SourceError("area " + std::to_string(id) + " is given twice");
            archive.groups[0].files[id] = EncodeWorldMapArea(area);
            archive.groups[1].files[id] = EncodeWorldMapLists(area, squares);
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
    }
    archives.push_back(std::move(archive));
}

}  // namespace kel::gamedata
