// The world map's area tables from maps/areas.json:
//   [{"id": 0, "name": "Valley", "second": "", "origin": [level, x, z] | null,
//     "colour": 0xRRGGBB (absent: keep the reader's default), "shown": true,
//     "value": 0, "sections": [{"level": 0, "world": [x0, z0, x1, z1],
//     "map": [x0, z0, x1, z1]}],
//     "squares": "all" | [{"x", "z", "fields": [b, b, u16, u16, b]}],
//     "zones": [{"x", "z", "zoneX", "zoneZ", "fields": [b, b, u16, u16, b, b, b]}],
//     "valueA": 1, "valueB": 1}]
// "all" lists every square of the maps folder; unnamed fields default to 0.
// "picture": true also writes the area's picture (group 2, a PNG) and its
// overview file (group 4) from the squares' level 0.
// "elements": [{"level": 0, "x": 3251, "z": 3243, "element": 3,
// "restricted": false}] places map elements in the area: the map-area
// archive (42) gets a group named as the area with their list in file 0.
// Every area also gets its tile data (archive 41, a group named as the
// area): the cells and scenery of the world under its sections, read from
// the squares, maps/scenery and the scenery records of 16.json.
//
// The square area tables from maps/square_areas.json:
//   {"area": 100, "squares": {"50_50": [[100, 40], [7, 24]]}}
// Every square of the maps folder gets one run of "area" (a 24-bit world
// area key), unless "squares" gives its runs [id, zones]; the runs of a
// square cover its 64 zones, zone x major.
#include "gamedata/world_map_encoder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gamedata/image_encoders.h"
#include "gamedata/record_encoders.h"

#include <png.h>

#include <cmath>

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

kx9peer::Bytes EncodeMapAreaElements(const Json::Value& elements) {
    if (!elements.isArray() || elements.size() > 0xFFFF) throw SourceError("elements: expected a list");
    kx9peer::Bytes out;
    kx9peer::PutU16(out, elements.size());
    for (const auto& e : elements) {
        kx9peer::PutU32(out, Unsigned(e["level"], "element level", 3) << 28 |
                                 Unsigned(e["x"], "element x", 0x3FFF) << 14 |
                                 Unsigned(e["z"], "element z", 0x3FFF));
        kx9peer::PutU16(out, Unsigned(e["element"], "element", 0xFFFF));
        kx9peer::PutU8(out, e.get("restricted", false).asBool() ? 1 : 0);
    }
    return out;
}

uint32_t GroundColourRgb(uint16_t hsl) {
    const double h = ((hsl >> 10) & 63) / 64.0 + 1.0 / 128.0;
    const double sat = ((hsl >> 7) & 7) / 8.0 + 1.0 / 16.0;
    const double l = (hsl & 127) / 128.0;
    const double q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat;
    const double p = 2 * l - q;
    auto channel = [&](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(channel(h + 1.0 / 3)) << 16 | byte(channel(h)) << 8 | byte(channel(h - 1.0 / 3));
}

kx9peer::Bytes EncodeWorldMapOverview(const kx9peer::Bytes& png,
                                      const std::vector<WorldMapPatternRecord>& records) {
    kx9peer::Bytes out;
    kx9peer::PutU32(out, static_cast<uint32_t>(png.size()));
    out.insert(out.end(), png.begin(), png.end());
    for (const WorldMapPatternRecord& r : records) {
        kx9peer::PutU32(out, r.index);
        kx9peer::PutU32(out, r.colourA);
        kx9peer::PutU32(out, r.colourB);
        kx9peer::PutU8(out, r.blend);
        kx9peer::PutU8(out, r.pattern);
    }
    return out;
}

namespace {

// The covers' own colours on the map: stone path, lake water, roof, floor.
uint32_t CoverRgb(int32_t cover) {
    switch (cover) {
        case 3:
            return 0x8A8578;
        case 4:
            return 0x2C5A8C;
        case 5:
            return 0x6E2A1E;
        case 6:
            return 0x7A5A3A;
        default:
            return 0x808080;
    }
}

}  // namespace

WorldMapPicture DrawWorldMapPicture(const Json::Value& area, const std::vector<MapSquareSource>& squares) {
    // Map bounds out to whole squares, as the client sets its map up.
    int32_t minX = 1 << 30, minZ = 1 << 30, maxX = -1, maxZ = -1;
    const Json::Value& sections = area["sections"];
    for (const auto& s : sections) {
        const Json::Value& m = s["map"];
        minX = std::min(minX, m[0].asInt());
        minZ = std::min(minZ, m[1].asInt());
        maxX = std::max(maxX, m[2].asInt());
        maxZ = std::max(maxZ, m[3].asInt());
    }
    WorldMapPicture pic;
    if (maxX < 0) return pic;
    const int32_t ox = minX / 64 * 64, oz = minZ / 64 * 64;
    pic.width = static_cast<uint32_t>(maxX / 64 * 64 - ox + 64);
    pic.height = static_cast<uint32_t>(maxZ / 64 * 64 - oz + 64);
    pic.rgba.assign(size_t(pic.width) * pic.height * 4, 0);
    for (size_t i = 0; i < pic.rgba.size(); i += 4) pic.rgba[i + 3] = 255;
    auto tileAt = [&](int32_t gx, int32_t gz) -> const MapTile* {
        for (const MapSquareSource& sq : squares) {
            if (sq.x != gx / 64 || sq.z != gz / 64) continue;
            auto level = sq.levels.find(0);
            if (level == sq.levels.end()) return nullptr;
            return &level->second[size_t(gx % 64) * 64 + size_t(gz % 64)];
        }
        return nullptr;
    };
    for (const auto& s : sections) {
        const Json::Value& w = s["world"];
        const Json::Value& m = s["map"];
        for (int32_t mz = m[1].asInt(); mz <= m[3].asInt(); ++mz)
            for (int32_t mx = m[0].asInt(); mx <= m[2].asInt(); ++mx) {
                const MapTile* t = tileAt(mx - m[0].asInt() + w[0].asInt(), mz - m[1].asInt() + w[1].asInt());
                if (t == nullptr || t->empty) continue;
                const uint32_t ground = GroundColourRgb(t->baseColour);
                uint32_t rgb = ground;
                const int32_t cover = t->water && t->waterCover >= 0 ? t->waterCover : t->cover;
                const uint32_t index =
                    static_cast<uint32_t>(mz - oz) * pic.width + static_cast<uint32_t>(mx - ox);
                if (cover >= 0 && t->shape > 0 && t->shape <= 8) {
                    // A shaped cover: the ground under it, the cover in the pattern.
                    WorldMapPatternRecord r;
                    r.index = index;
                    r.colourA = 0xFF000000u | ground;
                    r.colourB = 0xFF000000u | CoverRgb(cover);
                    r.pattern = static_cast<uint8_t>(t->shape | (t->rotation & 3) << 6);
                    pic.patterns.push_back(r);
                } else if (cover >= 0) {
                    rgb = CoverRgb(cover);
                }
                uint8_t* px = &pic.rgba[size_t(index) * 4];
                px[0] = static_cast<uint8_t>(rgb >> 16);
                px[1] = static_cast<uint8_t>(rgb >> 8);
                px[2] = static_cast<uint8_t>(rgb);
            }
    }
    return pic;
}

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

kx9peer::Bytes EncodeSquareAreaTable(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    kx9peer::Bytes out;
    uint32_t zones = 0;
    for (const auto& [id, length] : runs) {
        if (id > 0xFFFFFF)
            throw SourceError("square area: id " + std::to_string(id) + " needs more than 24 bits");
        if (length == 0 || length > 64) throw SourceError("square area: a run covers 1..64 zones");
        zones += length;
        kx9peer::PutU8(out, id >> 16);
        kx9peer::PutU16(out, id & 0xFFFF);
        kx9peer::PutU8(out, length);
    }
    if (zones != 64)
        throw SourceError("square area: the runs cover " + std::to_string(zones) + " zones, not 64");
    return out;
}

namespace {

// One or two bytes below 0x7FFF, else four with the top bit set.
void PutBigSmart(kx9peer::Bytes& out, uint32_t value) {
    if (value < 0x7FFF)
        kx9peer::PutU16(out, value);
    else if (value <= 0x7FFFFFFF)
        kx9peer::PutU32(out, value | 0x80000000u);
    else
        throw SourceError("tile data: loc " + std::to_string(value) + " out of range");
}

bool ShownAsWall(uint8_t shape) {
    return shape == 0 || shape == 2 || shape == 9;
}

}  // namespace

kx9peer::Bytes EncodeWorldMapTiles(const std::vector<WorldMapTileSquare>& squares) {
    kx9peer::Bytes out{0, 0};
    for (const WorldMapTileSquare& sq : squares) {
        kx9peer::PutU8(out, 0);
        kx9peer::PutU8(out, sq.x);
        kx9peer::PutU8(out, sq.z);
        out.insert(out.end(), sq.cellFlags, sq.cellFlags + 8);
        for (uint32_t tile = 0; tile < 4096; ++tile) {
            const auto found = sq.objects.find(tile);
            if (found == sq.objects.end() || found->second.empty()) {
                kx9peer::PutU8(out, 0);
                continue;
            }
            const std::vector<WorldMapTileObject>& objects = found->second;
            uint8_t levels = 1;
            for (const WorldMapTileObject& o : objects) {
                if (o.level > 3) throw SourceError("tile data: level " + std::to_string(o.level));
                levels = std::max<uint8_t>(levels, static_cast<uint8_t>(o.level + 1));
            }
            kx9peer::PutU8(out, 0x11u | static_cast<uint32_t>(levels - 1) << 1);
            for (uint8_t level = 0; level < levels; ++level) {
                kx9peer::PutU8(out, 0);
                std::vector<const WorldMapTileObject*> here;
                for (const WorldMapTileObject& o : objects)
                    if (o.level == level) here.push_back(&o);
                if (here.size() > 255) throw SourceError("tile data: more than 255 objects on a tile");
                kx9peer::PutU8(out, static_cast<uint32_t>(here.size()));
                for (const WorldMapTileObject* o : here) {
                    PutBigSmart(out, o->loc);
                    kx9peer::PutU8(out, o->shape);
                }
            }
        }
    }
    return out;
}

std::vector<WorldMapTileSquare> CollectWorldMapTiles(const Json::Value& area,
                                                     const std::vector<MapSquareSource>& squares,
                                                     const std::vector<ScenerySquareSource>& scenery,
                                                     const std::map<int32_t, Json::Value>& locs) {
    auto ground = [&](int32_t wx, int32_t wz) {
        for (const MapSquareSource& sq : squares) {
            if (sq.x != wx / 64 || sq.z != wz / 64) continue;
            const auto level = sq.levels.find(0);
            return level != sq.levels.end() && !level->second[size_t(wx % 64) * 64 + size_t(wz % 64)].empty;
        }
        return false;
    };
    auto shown = [&](const SceneryPlacementSource& p) {
        const auto loc = locs.find(p.id);
        if (loc != locs.end() && loc->second.isMember("value102")) return true;
        return ShownAsWall(p.shape);
    };
    std::map<std::pair<int32_t, int32_t>, WorldMapTileSquare> out;
    for (const auto& s : area["sections"]) {
        const Json::Value& w = s["world"];
        const Json::Value& m = s["map"];
        if (!w.isArray() || !m.isArray() || w.size() != 4 || m.size() != 4)
            throw SourceError("sections: expected world and map rectangles");
        const int32_t dx = w[0].asInt() - m[0].asInt(), dz = w[1].asInt() - m[1].asInt();
        for (int32_t mx = m[0].asInt(); mx <= m[2].asInt(); ++mx)
            for (int32_t mz = m[1].asInt(); mz <= m[3].asInt(); ++mz) {
                if (mx / 64 > 255 || mz / 64 > 255) throw SourceError("sections: map square past 255");
                WorldMapTileSquare& sq = out[{mx / 64, mz / 64}];
                sq.x = static_cast<uint8_t>(mx / 64);
                sq.z = static_cast<uint8_t>(mz / 64);
                const int32_t wx = mx + dx, wz = mz + dz;
                if (ground(wx, wz))
                    sq.cellFlags[(mx % 64) / 8] |= static_cast<uint8_t>(1u << ((mz % 64) / 8));
                for (const ScenerySquareSource& src : scenery) {
                    if (src.x != wx / 64 || src.z != wz / 64) continue;
                    for (const SceneryPlacementSource& p : src.placements) {
                        if (p.x != wx % 64 || p.z != wz % 64 || !shown(p)) continue;
                        sq.objects[static_cast<uint32_t>(mx % 64) * 64 + static_cast<uint32_t>(mz % 64)]
                            .push_back(
                                WorldMapTileObject{p.level, static_cast<uint32_t>(p.id),
                                                   static_cast<uint8_t>(p.shape | (p.rotation & 3) << 6)});
                    }
                }
            }
    }
    std::vector<WorldMapTileSquare> list;
    for (auto& [key, sq] : out) list.push_back(std::move(sq));
    return list;
}

namespace {

Json::Value ReadJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!Json::parseFromStream(reader, in, &root, &errors)) throw SourceError(path.string() + ": " + errors);
    return root;
}

void AddSquareAreaGroup(const std::filesystem::path& path, const std::vector<MapSquareSource>& squares,
                        kx9peer::SourceArchive& archive) {
    const Json::Value root = ReadJson(path);
    try {
        if (!root.isObject()) throw SourceError("expected {\"area\": id, \"squares\": {...}}");
        const uint32_t area = Unsigned(root["area"], "area", 0xFFFFFF);
        const Json::Value& given = root["squares"];
        if (!given.isNull() && !given.isObject()) throw SourceError("squares: expected {\"<x>_<z>\": runs}");
        kx9peer::SourceGroup group;
        group.id = 3;
        for (const auto& s : squares) {
            const std::string name = std::to_string(s.x) + "_" + std::to_string(s.z);
            std::vector<std::pair<uint32_t, uint32_t>> runs{{area, 64}};
            if (given.isMember(name)) {
                runs.clear();
                for (const auto& run : given[name]) {
                    if (!run.isArray() || run.size() != 2) throw SourceError(name + ": a run is [id, zones]");
                    runs.emplace_back(Unsigned(run[0], "id", 0xFFFFFF), Unsigned(run[1], "zones", 64));
                }
            }
            try {
                group.files[static_cast<uint32_t>(s.x) | static_cast<uint32_t>(s.z) << 7] =
                    EncodeSquareAreaTable(runs);
            } catch (const SourceError& e) {
                throw SourceError(name + ": " + e.what());
            }
        }
        archive.groups.push_back(std::move(group));
    } catch (const SourceError& e) {
        throw SourceError(path.string() + ": " + e.what());
    }
}

void AddAreaGroups(const std::filesystem::path& path, const std::vector<MapSquareSource>& squares,
                   kx9peer::SourceArchive& archive) {
    const Json::Value root = ReadJson(path);
    if (!root.isArray()) throw SourceError(path.string() + ": expected a list of areas");
    kx9peer::SourceGroup areaGroup, listGroup;
    areaGroup.id = 0;
    listGroup.id = 1;
    for (const auto& area : root) {
        try {
            const uint32_t id = Unsigned(area["id"], "id", 0xFFFF);
            if (areaGroup.files.count(id))
                throw SourceError("area " + std::to_string(id) + " is given twice");
            areaGroup.files[id] = EncodeWorldMapArea(area);
            listGroup.files[id] = EncodeWorldMapLists(area, squares);
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
    }
    archive.groups.push_back(std::move(areaGroup));
    archive.groups.push_back(std::move(listGroup));
    kx9peer::SourceGroup pictureGroup, overviewGroup;
    pictureGroup.id = 2;
    overviewGroup.id = 4;
    for (const auto& area : root) {
        if (!area.get("picture", false).asBool()) continue;
        const uint32_t id = Unsigned(area["id"], "id", 0xFFFF);
        const WorldMapPicture pic = DrawWorldMapPicture(area, squares);
        if (pic.width == 0) continue;
        const kx9peer::Bytes png = EncodePng(pic.width, pic.height, pic.rgba, PNG_COLOR_TYPE_RGB, 8);
        pictureGroup.files[id] = png;
        overviewGroup.files[id] = EncodeWorldMapOverview(png, pic.patterns);
    }
    if (!pictureGroup.files.empty()) {
        archive.groups.push_back(std::move(pictureGroup));
        archive.groups.push_back(std::move(overviewGroup));
    }
}

// The scenery records of <dir>/16.json by id (group << 8 | file).
std::map<int32_t, Json::Value> ReadSceneryRecords(const std::string& dir) {
    std::map<int32_t, Json::Value> out;
    const std::filesystem::path path = std::filesystem::path(dir) / "16.json";
    if (!std::filesystem::exists(path)) return out;
    const Json::Value root = ReadJson(path);
    for (const auto& group : root["groups"])
        for (const auto& file : group["files"])
            if (file.isMember("scenery"))
                out[group["id"].asInt() << 8 | file["id"].asInt()] = file["scenery"];
    return out;
}

void AddTileGroups(const std::string& dir, const std::filesystem::path& path,
                   const std::vector<MapSquareSource>& squares,
                   std::vector<kx9peer::SourceArchive>& archives) {
    const auto scenery = ReadScenerySources(dir);
    const auto locs = ReadSceneryRecords(dir);
    kx9peer::SourceArchive tiles;
    tiles.id = kWorldMapTileArchive;
    for (const auto& area : ReadJson(path)) {
        kx9peer::SourceGroup group;
        group.id = static_cast<uint32_t>(tiles.groups.size());
        group.name = area["name"].asString();
        try {
            group.files[0] = EncodeWorldMapTiles(CollectWorldMapTiles(area, squares, scenery, locs));
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": area " + group.name + ": " + e.what());
        }
        tiles.groups.push_back(std::move(group));
    }
    if (tiles.groups.empty()) return;
    if (std::any_of(archives.begin(), archives.end(),
                    [](const auto& a) { return a.id == kWorldMapTileArchive; }))
        throw SourceError(path.string() + ": archive 41 is given twice");
    archives.push_back(std::move(tiles));
}

}  // namespace

void AddWorldMapGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(dir) / "maps" / "areas.json";
    const fs::path squareAreas = fs::path(dir) / "maps" / "square_areas.json";
    if (!fs::exists(path) && !fs::exists(squareAreas)) return;
    if (std::any_of(archives.begin(), archives.end(), [](const auto& a) { return a.id == kWorldMapArchive; }))
        throw SourceError(path.string() + ": archive 23 is given twice");
    const auto squares = ReadMapSources(dir);
    kx9peer::SourceArchive archive;
    archive.id = kWorldMapArchive;
    if (fs::exists(path)) AddAreaGroups(path, squares, archive);
    if (fs::exists(squareAreas)) AddSquareAreaGroup(squareAreas, squares, archive);
    archives.push_back(std::move(archive));
    if (!fs::exists(path)) return;
    kx9peer::SourceArchive areaLists;
    areaLists.id = kMapAreaArchive;
    for (const auto& area : ReadJson(path)) {
        if (!area.isMember("elements")) continue;
        kx9peer::SourceGroup group;
        group.id = static_cast<uint32_t>(areaLists.groups.size());
        group.name = area["name"].asString();
        try {
            group.files[0] = EncodeMapAreaElements(area["elements"]);
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": area " + group.name + ": " + e.what());
        }
        areaLists.groups.push_back(std::move(group));
    }
    if (!areaLists.groups.empty()) {
        if (std::any_of(archives.begin(), archives.end(),
                        [](const auto& a) { return a.id == kMapAreaArchive; }))
            throw SourceError(path.string() + ": archive 42 is given twice");
        archives.push_back(std::move(areaLists));
    }
    AddTileGroups(dir, path, squares, archives);
}

// Bit fields most significant bit first, as the region packet packs them.
kx9peer::Bytes EncodeIdentityZoneGrid(int32_t x0, int32_t z0, int32_t side) {
    if (x0 < 0 || z0 < 0 || side < 1 || side > 31 || (x0 + side) * 8 > 1024 || (z0 + side) * 8 > 2048)
        throw SourceError("zone grid: squares out of the map");
    kx9peer::Bytes out{0xFF, 5, 133};
    // Centre zones little-endian, the low byte plus 128.
    const uint32_t centreX = static_cast<uint32_t>((x0 + side / 2) * 8 + 4);
    const uint32_t centreZ = static_cast<uint32_t>((z0 + side / 2) * 8 + 4);
    for (uint32_t c : {centreX, centreZ}) {
        kx9peer::PutU8(out, (c + 128) & 0xFF);
        kx9peer::PutU8(out, c >> 8);
    }
    kx9peer::PutU16(out, static_cast<uint32_t>(x0 * 8));
    kx9peer::PutU16(out, static_cast<uint32_t>(z0 * 8));
    kx9peer::PutU8(out, static_cast<uint32_t>(side * 8));
    kx9peer::PutU8(out, static_cast<uint32_t>(side * 8));
    size_t bit = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0) out.push_back(0);
            if ((value >> i) & 1u) out.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    };
    for (int level = 0; level < 4; ++level)
        for (int column = 0; column < side * 8; ++column)
            for (int row = 0; row < side * 8; ++row) {
                if (level != 0) {
                    put(0, 1);
                    continue;
                }
                const uint32_t zoneX = static_cast<uint32_t>(x0 * 8 + column);
                const uint32_t zoneZ = static_cast<uint32_t>(z0 * 8 + row);
                put(1, 1);
                put(zoneX << 14 | zoneZ << 3, 26);
            }
    return out;
}

void WriteWorldMapSeeds(const std::string& dir, const std::string& out) {
    namespace fs = std::filesystem;
    auto write = [](const fs::path& path, const kx9peer::Bytes& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw SourceError("cannot write " + path.string());
    };
    std::vector<kx9peer::SourceArchive> archives;
    AddWorldMapGroups(dir, archives);
    for (const auto& archive : archives)
        for (const auto& group : archive.groups) {
            // The world map files' target reads tile data after a first even byte.
            if (archive.id == kWorldMapTileArchive) {
                kx9peer::Bytes seed{0};
                const kx9peer::Bytes& bytes = group.files.at(0);
                seed.insert(seed.end(), bytes.begin(), bytes.end());
                write(fs::path(out) / "world_map_files" / ("tiles_area_" + std::to_string(group.id)), seed);
                continue;
            }
            if (archive.id != kWorldMapArchive) continue;
            if (group.id == 3)
                for (const auto& [file, bytes] : group.files)
                    write(fs::path(out) / "square_area_table" /
                              ("square_" + std::to_string(file & 0x7F) + "_" + std::to_string(file >> 7)),
                          bytes);
            if (group.id != 0) continue;
            const auto lists = std::find_if(archive.groups.begin(), archive.groups.end(),
                                            [](const kx9peer::SourceGroup& g) { return g.id == 1; });
            for (const auto& [file, bytes] : group.files) {
                kx9peer::Bytes seed;
                kx9peer::PutU16(seed, static_cast<uint32_t>(bytes.size()));
                seed.insert(seed.end(), bytes.begin(), bytes.end());
                if (lists != archive.groups.end() && lists->files.count(file)) {
                    const kx9peer::Bytes& list = lists->files.at(file);
                    seed.insert(seed.end(), list.begin(), list.end());
                }
                write(fs::path(out) / "world_map_data" / ("area_" + std::to_string(file)), seed);
            }
        }
    const auto squares = ReadMapSources(dir);
    if (squares.empty()) return;
    int32_t x0 = squares.front().x, z0 = squares.front().z, x1 = x0, z1 = z0;
    for (const auto& s : squares) {
        x0 = std::min(x0, s.x), z0 = std::min(z0, s.z);
        x1 = std::max(x1, s.x), z1 = std::max(z1, s.z);
    }
    write(fs::path(out) / "zone_record" / "default_world_identity",
          EncodeIdentityZoneGrid(x0, z0, std::max(x1 - x0, z1 - z0) + 1));
}

}  // namespace kel::gamedata
