// The map builder against terrain records typed from the file layout's field
// tables, its text source, and the default world kept in the repo.
#include <gtest/gtest.h>
#include "build_paths.h"

#include <map>
#include <set>

#include "gamedata/game_data_source.h"
#include "gamedata/map_square_encoder.h"
#include "gamedata/record_encoders.h"
#include "gamedata/square_lighting_encoder.h"
#include "gamedata/world_map_encoder.h"
#include "peer_test_util.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using kx9peer::testing::Hex;
using kx9peer::testing::ReadBytes;
using kx9peer::testing::RunShell;
using kx9peer::testing::TempDir;
using test::Parse;

std::string RecordHex(const MapTile& t) {
    Bytes out;
    PutTileRecord(out, t);
    return Hex(out.data(), out.size());
}

MapTile Tile() {
    MapTile t;
    t.empty = false;
    return t;
}

TEST(MapSquareEncoderTest, RecordsMatchTheLayoutsBytes) {
    struct Case {
        const char* what;
        MapTile tile;
        const char* hex;
    };
    std::vector<Case> cases;
    {
        MapTile t = Tile();  // the layout's own 8-byte example
        t.spareBits = 0, t.flags = 1, t.water = true, t.height = 0x10, t.waterHeight = 1;
        t.base = 4, t.baseColour = 0x1234, t.waterCover = 2;
        cases.push_back({"water, base, no cover", t, "1210010512340003"});
    }
    {
        MapTile t = Tile();  // and its 6-byte one: a two-byte cover smart
        t.flags = 2, t.cover = 255, t.shape = 7, t.rotation = 1;
        cases.push_back({"cover 255, shape 7 rotation 1", t, "05000081001D"});
    }
    {
        MapTile t;
        t.height = 7;
        cases.push_back({"empty form", t, "0007"});
    }
    {
        MapTile t = Tile();
        t.spareBits = 0, t.height = 2;
        cases.push_back({"no flags still reads the long form", t, "01020000"});
    }
    {
        MapTile t = Tile();
        t.flags = 8 | 16 | 4, t.height = 255;
        cases.push_back({"flags 4, 8 and 16 in bits 3, 5, 6", t, "69FF0000"});
    }
    {
        MapTile t = Tile();
        t.spareBits = 0x80, t.base = 127, t.baseColour = 0xBEEF;
        cases.push_back({"base 127 is a two-byte smart", t, "80008080BEEF00"});
    }
    {
        MapTile t = Tile();
        t.water = true, t.height = 3, t.waterHeight = 1, t.cover = 0, t.shape = 11, t.rotation = 3,
        t.waterBase = 9;
        cases.push_back({"water under a shaped cover has a water base", t, "1103010001002F0A"});
    }
    {
        MapTile t = Tile();
        t.water = true, t.waterCover = 1, t.waterBase = 9;
        cases.push_back({"no cover: no shape, no water base", t, "110000000002"});
    }
    {
        MapTile t = Tile();
        t.cover = 3, t.shape = 12;
        cases.push_back({"shape 12 names no shape", t, "0100000430"});
    }
    for (const auto& c : cases) EXPECT_EQ(RecordHex(c.tile), c.hex) << c.what;
}

TEST(MapSquareEncoderTest, ValuesTheLayoutCannotHoldAreRefused) {
    MapTile t = Tile();
    t.cover = 32767;  // the smart holds 0..32767, the id + 1
    EXPECT_THROW(RecordHex(t), SourceError);
    t = Tile();
    t.base = -2;
    EXPECT_THROW(RecordHex(t), SourceError);
    LevelSection s;
    s.level = 4;
    s.tiles.resize(kGridSide * kGridSide);
    EXPECT_THROW(EncodeTerrainFile({s}), SourceError);
    s.level = 0;
    s.tiles.pop_back();
    EXPECT_THROW(EncodeTerrainFile({s}), SourceError);
}

// A 64-line block of one character, with `c` at tile (x, z).
std::string Rows(char fill, int x = -1, int z = -1, char c = 0) {
    std::string out;
    for (int row = 0; row < 64; ++row) {
        std::string line(64, fill);
        if (row == z) line[x] = c;
        out += line + "\n";
    }
    return out;
}

std::string HeightRows(int x, int z, int v) {
    std::string out;
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 64; ++col) out += (row == z && col == x ? std::to_string(v) : "2") + " ";
        out += "\n";
    }
    return out;
}

// Records of kind 'g' are 4 bytes (01 hh 00 00), the water tile 6.
TEST(MapSquareEncoderTest, SquaresTakeTheirBorderFromTheNeighbours) {
    TileLegend legend;
    ReadTileLegend("tile g\ntile w water=1 wcover=0\n# a comment\ntile e empty\n", legend);
    // Square (10, 20) has a water tile at its (63, 5); its neighbour (11, 20)
    // a height of 9 at its (0, 7), and a level 1 of empty tiles.
    auto west = ReadMapSquareSource(
        "level 0\nheights\n" + HeightRows(63, 5, 4) + "tiles\n" + Rows('g', 63, 5, 'w'), 10, 20, legend);
    auto east = ReadMapSquareSource(
        "level 1\nheights 0\ntiles e\nlevel 0\nheights\n" + HeightRows(0, 7, 9) + "# a comment\ntiles g\n",
        11, 20, legend);
    auto files = EncodeMapSquares({west, east});
    ASSERT_EQ(files.size(), 2u);
    const Bytes& w = files.at(20u << 7 | 10);
    const Bytes& e = files.at(20u << 7 | 11);
    // West: one section, level 0; 4-byte records but the water tile (its
    // east border comes from the east square).
    ASSERT_EQ(w.size(), 1 + 66 * 66 * 4 + 2);
    EXPECT_EQ(w[0], 0);
    auto at = [](int gx, int gz) { return 1 + static_cast<size_t>(gx * 66 + gz) * 4; };
    // The water tile: A, depth 4, surface 1, no base, no cover, water cover 0.
    EXPECT_EQ(Hex(&w[at(64, 6)], 6), "110401000001");
    EXPECT_EQ(Hex(&w[at(64, 7) + 2], 4), "01020000");
    // Grid 65 is the east square's column 0: its height 9 at z 7.
    EXPECT_EQ(Hex(&w[at(65, 8) + 2], 4), "01090000");
    // Outside the world the border repeats the square's own edge tile.
    EXPECT_EQ(Hex(&w[at(0, 0)], 4), "01020000");
    // East: sections in level order, level 1 of 2-byte empty records.
    ASSERT_EQ(e.size(), 1 + 66 * 66 * 4 + 2 + 1 + 66 * 66 * 2);
    EXPECT_EQ(e[0], 0);
    // Its grid 0 is the west square's column 63: the water tile at z 5.
    EXPECT_EQ(Hex(&e[at(0, 6)], 6), "110401000001");
    EXPECT_EQ(e[1 + 66 * 66 * 4 + 2], 1);
    EXPECT_EQ(Hex(&e[2 + 66 * 66 * 4 + 2], 4), "00000000");
}

TEST(MapSquareEncoderTest, WrongSourcesNameTheLine) {
    TileLegend legend;
    ReadTileLegend("tile g base=0\n", legend);
    struct Case {
        std::string text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"heights 0\n", "line 1: \"heights\" before any level"},
        {"level 4\n", "line 1: 4 is out of range 0..3"},
        {"level 0\nheights 0\ntiles x\n", "no tile kind 'x'"},
        {"level 0\nheights 0\n", "level 0 needs both heights and tiles"},
        {"level 0\nheights 0\ntiles\ngg\n", "line 3: expected 64 lines"},
        {"level 0\nheights 300\n", "line 2: 300 is out of range 0..255"},
        {"level 0\ntile q flags=40\n", "line 2 flags: 40 is out of range 0..31"},
        {"level 0\ntile q colour=pink\n", "\"pink\" is not a number"},
        {"tile q cover=32767\n", "line 1 cover: 32767 is out of range -1..32766"},
        {"level 0\nlevel 0\n", "level 0 is given twice"},
        {"tile w water=1\nlevel 1\nheights 0\ntiles w\n", "level 1: water tile 'w' above level 0"},
        {"", "at least one level"},
    };
    for (const auto& c : cases) {
        try {
            ReadMapSquareSource(c.text, 1, 1, legend);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    MapSquareSource far;
    far.x = 128;
    far.levels[0].resize(64 * 64);
    EXPECT_THROW(EncodeMapSquares({far}), SourceError);
}

// Walks a terrain file as the layout reads it: every section whole, the
// file ending after the last.
struct Walk {
    std::vector<uint8_t> levels;
    std::vector<std::vector<uint8_t>> attributes;  // per section, [x * 66 + z]
    std::vector<std::vector<int>> covers;
    std::set<int> coverIds, baseIds;  // water covers and bases too
    std::vector<std::vector<size_t>> offsets;
};
Walk WalkTerrainFile(const Bytes& b) {
    Walk w;
    size_t p = 0;
    auto u8 = [&] {
        if (p >= b.size()) throw std::runtime_error("file ends inside a section");
        return b[p++];
    };
    auto smart = [&]() -> int {
        int v = u8();
        return v < 0x80 ? v : ((v << 8) | u8()) - 0x8000;
    };
    while (p < b.size()) {
        w.levels.push_back(u8());
        auto& attrs = w.attributes.emplace_back();
        auto& covers = w.covers.emplace_back();
        auto& offsets = w.offsets.emplace_back();
        for (int i = 0; i < 66 * 66; ++i) {
            offsets.push_back(p);
            const uint8_t a = u8();
            attrs.push_back(a);
            u8();
            int cover = 0;
            if (a != 0) {
                const bool water = a & 0x10;
                if (water) u8();
                if (const int base = smart(); base != 0) w.baseIds.insert(base - 1), u8(), u8();
                cover = smart();
                if (water)
                    if (const int wc = smart(); wc != 0) w.coverIds.insert(wc - 1);
                if (cover != 0) {
                    w.coverIds.insert(cover - 1);
                    u8();
                    if (water)
                        if (const int wb = smart(); wb != 0) w.baseIds.insert(wb - 1);
                }
            }
            covers.push_back(cover - 1);
        }
    }
    return w;
}

TEST(MapSquareEncoderTest, DefaultWorldHoldsTheSquaresItPromises) {
    auto archives = ReadGameDataSource(kel::gamedata::kDefaultDataDir);
    const kx9peer::SourceArchive* maps = nullptr;
    for (const auto& a : archives)
        if (a.id == kMapArchive) maps = &a;
    ASSERT_NE(maps, nullptr);
    std::set<uint32_t> groups;
    for (const auto& g : maps->groups) groups.insert(g.id);
    std::set<uint32_t> wanted;
    for (uint32_t x = 49; x <= 51; ++x)
        for (uint32_t z = 49; z <= 51; ++z) wanted.insert(z << 7 | x);
    EXPECT_EQ(groups, wanted);
    bool bridge = false, roof = false, body = false, roofAbove = false;
    // Grid indices (x + 1, z + 1) of the tiles that hold the terrain's own water, by square.
    std::map<uint32_t, std::set<int>> terrainWater;
    std::set<int> covers, bases;
    for (const auto& g : maps->groups) {
        // Every square has its terrain; some also have lights, environment and water.
        ASSERT_EQ(g.files.count(kTerrainFile), 1u) << "group " << g.id;
        if (g.files.count(kWaterFile) != 0 && !g.files.at(kWaterFile).empty() &&
            g.files.at(kWaterFile)[0] > 0)
            body = true;
        const Walk w = WalkTerrainFile(g.files.at(kTerrainFile));
        ASSERT_FALSE(w.levels.empty());
        EXPECT_EQ(w.levels[0], 0) << "group " << g.id;
        covers.insert(w.coverIds.begin(), w.coverIds.end());
        bases.insert(w.baseIds.begin(), w.baseIds.end());
        for (size_t s = 0; s < w.levels.size(); ++s) {
            for (int i = 0; i < 66 * 66; ++i) {
                const uint8_t a = w.attributes[s][i];
                const int flags = ((a >> 1) & 7) | (((a >> 5) & 3) << 3);
                if (w.levels[s] == 1 && (flags & 2)) bridge = true;
                if (w.levels[s] == 0 && (a & 0x10)) terrainWater[g.id].insert(i);
                if (w.levels[s] == 0 && (flags & 4)) {
                    roof = true;
                    for (size_t up = 0; up < w.levels.size(); ++up)
                        if (w.levels[up] == 1 && w.covers[up][i] >= 0) roofAbove = true;
                }
            }
        }
    }
    EXPECT_TRUE(bridge) << "no bridge tile on level 1";
    // The lake is a square's water body; the terrain's own water is the pond
    // in the south-west corner alone, tiles 2..4 by 2..4 of square 49_49.
    EXPECT_TRUE(body) << "no lake";
    std::set<int> pond;
    for (int x = 2; x <= 4; ++x)
        for (int z = 2; z <= 4; ++z) pond.insert((x + 1) * 66 + z + 1);
    EXPECT_EQ(terrainWater, (std::map<uint32_t, std::set<int>>{{49u << 7 | 49u, pond}}));
    EXPECT_TRUE(roof) << "no roofed tile on level 0";
    EXPECT_TRUE(roofAbove) << "nothing covers the roofed tiles on level 1";
    EXPECT_EQ(covers, (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(bases, (std::set<int>{3, 4, 5, 6}));
    // Every id the squares name has its definition: bases in group 1 of
    // archive 2, covers in group 4.
    for (const auto& a : archives) {
        if (a.id != 2) continue;
        for (const auto& g : a.groups) {
            if (g.id != 1 && g.id != 4) continue;
            for (int id : g.id == 1 ? bases : covers)
                EXPECT_TRUE(g.files.count(id)) << "group " << g.id << " id " << id;
        }
    }
}

TEST(MapSquareEncoderTest, DefaultMiddleSquaresLandmarksAsTyped) {
    const auto files = EncodeMapSquares(ReadMapSources(kel::gamedata::kDefaultDataDir));
    const Bytes& file = files.at(50u << 7 | 50);
    const Walk w = WalkTerrainFile(file);
    ASSERT_EQ(w.levels, (std::vector<uint8_t>{0, 1}));
    auto record = [&](size_t section, int x, int z, size_t n) {
        const size_t at = w.offsets[section][(x + 1) * 66 + z + 1];
        return Hex(&file[at], n);
    };
    // The lake's middle (16, 32): its bed at the reference (height byte 1),
    // sand base 4 in colour 1C40 under the lake water cover 4 as a full
    // tile, and no water of the terrain's: the lake's water is the square's
    // water body.
    EXPECT_EQ(record(0, 16, 32, 7), "0101051C400500");
    // Above it the bridge: flag 2, height 5 (160 over the bed), planks.
    EXPECT_EQ(record(1, 16, 32, 6), "05050715B800");
    // The house's corner (48, 40): roofed floor, flag 4, cover 6 full tile;
    // its roof on level 1: cover 5, a storey (height byte 0) up.
    EXPECT_EQ(record(0, 48, 40, 7), "09030621600700");
    EXPECT_EQ(record(1, 48, 40, 5), "0100000600");
    // Off the bridge and the roof level 1 is empty.
    EXPECT_EQ(record(1, 32, 32, 2), "0000");
    // The path's shaped west edge at x 35: shape 1 rotation 1.
    EXPECT_EQ(record(0, 35, 0, 7), "01030451280405");
}

TEST(MapSquareEncoderTest, DefaultPondHoldsTheTerrainsWaterAsTyped) {
    const auto files = EncodeMapSquares(ReadMapSources(kel::gamedata::kDefaultDataDir));
    const Bytes& file = files.at(49u << 7 | 49);
    const Walk w = WalkTerrainFile(file);
    ASSERT_EQ(w.levels, (std::vector<uint8_t>{0}));
    auto record = [&](int x, int z, size_t n) {
        const size_t at = w.offsets[0][(x + 1) * 66 + z + 1];
        return Hex(&file[at], n);
    };
    // The pond's middle (3, 3): the water bit, its bed one step (32) under
    // the surface, the surface at height byte 3, sand base 4 in colour 1C40,
    // no cover, the lake water cover 4 as its water cover.
    EXPECT_EQ(record(3, 3, 8), "110103051C400005");
    // Its west shore (1, 3): grass base 3 in colour 5128 at height byte 3,
    // where the surface stands.
    EXPECT_EQ(record(1, 3, 6), "010304512800");
}

TEST(MapSquareEncoderTest, ToolWritesTheMapSeeds) {
    TempDir dir;
    const std::string tools = kel::test_paths::kToolsDir;
    ASSERT_EQ(RunShell(tools + "/myr-build-gamedata --in " + std::string(kel::gamedata::kDefaultDataDir) +
                       " --map-seeds " + (dir / "seeds")),
              0);
    auto squares = EncodeMapSquares(ReadMapSources(kel::gamedata::kDefaultDataDir));
    for (const char* target : {"map_square_file", "tile_grid"})
        EXPECT_EQ(ReadBytes(dir / ("seeds/" + std::string(target) + "/square_50_50")),
                  squares.at(50u << 7 | 50))
            << target;
}

TEST(WorldMapEncoderTest, AreaTablesMatchTheLayoutsBytes) {
    auto hex = [](const Bytes& b) { return Hex(b.data(), b.size()); };
    EXPECT_EQ(hex(EncodeWorldMapArea(Parse(R"({"name": "Ab", "second": "", "origin": [1, 3200, 3264],
        "colour": 1056816, "shown": false, "value": 7,
        "sections": [{"level": 2, "world": [1, 2, 3, 4], "map": [5, 6, 7, 8]}]})"))),
              "416200"
              "00"
              "13200CC0"  // level << 28 | x << 14 | z
              "00102030"  // the colour as given
              "00"
              "07"
              "01"
              "02"
              "0001000200030004"
              "0005000600070008");
    // No origin and no colour are both all ones; shown by default.
    EXPECT_EQ(hex(EncodeWorldMapArea(Parse(R"({"sections": []})"))), "0000FFFFFFFFFFFFFFFF010000");
    EXPECT_EQ(hex(EncodeWorldMapLists(Parse(R"({"squares": [{"x": 50, "z": 49, "fields": [1, 2, 3, 4, 5]}],
        "zones": [{"x": 50, "z": 50, "zoneX": 6, "zoneZ": 5, "fields": [1, 2, 3, 4, 5, 6, 7]}],
        "valueA": 9, "valueB": 0})"),
                                      {})),
              "0001"
              "0102000300040500320031"
              "0001"
              "01020003000405060700320032"
              "0605"
              "0900");
    MapSquareSource square;
    square.x = 3, square.z = 4;
    EXPECT_EQ(hex(EncodeWorldMapLists(Parse(R"({"squares": "all"})"), {square})),
              "0001"
              "0000000000000000030004"
              "0000"
              "0101");
    EXPECT_THROW(EncodeWorldMapLists(Parse(R"({"zones": [{"x": 1, "z": 1, "zoneX": 8, "zoneZ": 0}]})"), {}),
                 SourceError);
    EXPECT_THROW(EncodeWorldMapArea(Parse(R"({"origin": [4, 0, 0], "sections": []})")), SourceError);
    // The area's element list: count, then place, element and restricted flag.
    EXPECT_EQ(hex(EncodeMapAreaElements(Parse(R"([{"level": 1, "x": 3251, "z": 3243, "element": 3},
        {"level": 0, "x": 3170, "z": 3180, "element": 260, "restricted": true}])"))),
              "0002"
              "132CCCAB"  // 1 << 28 | 3251 << 14 | 3243
              "0003"
              "00"
              "03188C6C"
              "0104"
              "01");
    EXPECT_EQ(hex(EncodeMapAreaElements(Parse("[]"))), "0000");
    EXPECT_THROW(EncodeMapAreaElements(Parse(R"([{"level": 4, "x": 0, "z": 0, "element": 0}])")), SourceError);

    // The default set has its valley and a hidden area, both in groups 0 and
    // 1; the valley alone has its picture and overview file (groups 2 and 4).
    bool found = false;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir)) {
        if (a.id != kWorldMapArchive) continue;
        found = true;
        ASSERT_EQ(a.groups.size(), 5u);
        for (const auto& g : a.groups) {
            if (g.id == 0 || g.id == 1) {
                EXPECT_EQ(g.files.size(), 2u) << "group " << g.id;
            }
            if (g.id == 2 || g.id == 4) {
                EXPECT_EQ(g.files.count(0), 1u) << "group " << g.id;
            }
        }
        const Bytes& lists = a.groups[1].files.at(0);
        EXPECT_EQ(lists[0] << 8 | lists[1], 9);  // every square of the world
    }
    EXPECT_TRUE(found) << "no archive 23";
    // The valley places its elements through a map-area group of its name.
    found = false;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir)) {
        if (a.id != kMapAreaArchive) continue;
        found = true;
        ASSERT_EQ(a.groups.size(), 1u);
        EXPECT_EQ(a.groups[0].name, "Myr Valley");
        const Bytes& list = a.groups[0].files.at(0);
        EXPECT_EQ(list.size(), 2u + 3u * 7u);
    }
    EXPECT_TRUE(found) << "no archive 42";
}

TEST(WorldMapEncoderTest, TileDataIsSquareRecordsOfCellFlagsAndTileRecords) {
    WorldMapTileSquare sq;
    sq.x = 50;
    sq.z = 49;
    sq.cellFlags[0] = 0x81;
    sq.cellFlags[7] = 0xFF;
    // Tile (0, 1): two objects on level 0, one on level 1 with a loc past
    // two bytes; tile (63, 63): one object.
    sq.objects[1] = {{0, 6, 0x40}, {1, 0x9000, 10}, {0, 5, 10}};
    sq.objects[4095] = {{0, 7, 0xCA}};
    const Bytes out = EncodeWorldMapTiles({sq});
    ASSERT_EQ(out.size(), 2u + 11u + 4094u + 16u + 6u);
    EXPECT_EQ(Hex(out.data(), 2 + 11 + 1 + 16),
              "0000"              // the two lists, empty
              "003231"            // a square record, square (50, 49)
              "81000000000000FF"  // the columns' row bits
              "00"                // tile (0, 0): nothing
              "13"                // two levels with objects
              "0002000640"        // level 0: value, count, a loc and its shape,
              "00050A"            // and another
              "000180009000"      // level 1: a loc in four bytes
              "0A");
    EXPECT_EQ(Hex(out.data() + out.size() - 6, 6), "1100010007CA");
    for (size_t i = 2 + 11 + 1 + 16; i < out.size() - 6; ++i) ASSERT_EQ(out[i], 0) << "tile byte " << i;
    sq.objects[5] = {{4, 6, 0}};
    EXPECT_THROW(EncodeWorldMapTiles({sq}), SourceError) << "a level past 3";
}

TEST(WorldMapEncoderTest, TheValleysTileDataFlagsItsGroundAndKeepsWallsAndSymbols) {
    const Json::Value area = Parse(R"({"sections": [{"level": 0, "world": [3136, 3136, 3327, 3327],
        "map": [3136, 3136, 3327, 3327]}]})");
    std::map<int32_t, Json::Value> locs;
    locs[5] = Parse(R"({"value102": 0})");
    locs[4] = Parse(R"({"value107": 3})");
    std::vector<ScenerySquareSource> scenery(1);
    scenery[0].x = 50;
    scenery[0].z = 50;
    scenery[0].placements = ReadScenerySource(
        "object 5 0 1 2\n"                // a rock's symbol
        "object 4 0 3 3\n"                // a house: its element comes from the area's list
        "object 6 0 4 5 shape=0 rot=3\n"  // a wall
        "object 6 0 6 6 shape=9 rot=1\n"  // a diagonal wall
        "object 6 0 7 7 shape=3\n"        // a corner that draws nothing
        "object 6 1 8 8 shape=2\n");      // a corner on level 1
    const auto squares =
        CollectWorldMapTiles(area, ReadMapSources(kel::gamedata::kDefaultDataDir), scenery, locs);
    ASSERT_EQ(squares.size(), 9u);
    for (const WorldMapTileSquare& sq : squares) {
        SCOPED_TRACE(std::to_string(sq.x) + "_" + std::to_string(sq.z));
        for (uint8_t column : sq.cellFlags) EXPECT_EQ(column, 0xFF) << "every cell has ground";
        EXPECT_EQ(sq.objects.empty(), !(sq.x == 50 && sq.z == 50));
    }
    const WorldMapTileSquare& middle = squares[4];
    ASSERT_EQ(middle.x, 50);
    ASSERT_EQ(middle.z, 50);
    std::vector<std::string> kept;
    for (const auto& [tile, objects] : middle.objects)
        for (const WorldMapTileObject& o : objects)
            kept.push_back(std::to_string(tile) + ":" + std::to_string(o.level) + "/" +
                           std::to_string(o.loc) + "/" + std::to_string(o.shape));
    EXPECT_EQ(kept, (std::vector<std::string>{"66:0/5/10", "261:0/6/192", "390:0/6/73", "520:1/6/2"}));
    // Out of the world: a map section past its squares has no ground.
    const Json::Value beyond = Parse(R"({"sections": [{"level": 0, "world": [3328, 3136, 3391, 3199],
        "map": [3328, 3136, 3391, 3199]}]})");
    const auto empty = CollectWorldMapTiles(beyond, ReadMapSources(kel::gamedata::kDefaultDataDir), {}, {});
    ASSERT_EQ(empty.size(), 1u);
    for (uint8_t column : empty[0].cellFlags) EXPECT_EQ(column, 0);
}

TEST(WorldMapEncoderTest, SquareAreaTablesAreRunsOfIdAndLength) {
    auto hex = [](const Bytes& b) { return Hex(b.data(), b.size()); };
    EXPECT_EQ(hex(EncodeSquareAreaTable({{100, 40}, {0x010203, 24}})),
              "00006428"
              "01020318");
    EXPECT_EQ(hex(EncodeSquareAreaTable({{7, 64}})), "00000740");
    EXPECT_THROW(EncodeSquareAreaTable({{7, 63}}), SourceError);
    EXPECT_THROW(EncodeSquareAreaTable({{7, 60}, {8, 5}}), SourceError);
    EXPECT_THROW(EncodeSquareAreaTable({{0x1000000, 64}}), SourceError);
    EXPECT_THROW(EncodeSquareAreaTable({{7, 0}, {7, 64}}), SourceError);

    // The default world: every square is all of area 100, the key of the
    // region's world area definition (type 83, id 3).
    std::set<uint32_t> files;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir)) {
        if (a.id == kWorldMapArchive)
            for (const auto& g : a.groups) {
                if (g.id != 3) continue;
                for (const auto& [file, bytes] : g.files) {
                    files.insert(file);
                    EXPECT_EQ(hex(bytes), "00006440") << "file " << file;
                }
            }
        if (a.id != 2) continue;
        for (const auto& g : a.groups) {
            if (g.id == 83) {
                EXPECT_EQ(hex(g.files.at(3)), "0200006400") << "the default world's area, key 100";
            }
            // The lake's water: opcodes 2 (u16), 4 (u16), 6 (colour), 10
            // (u16), 18, 19 and 24 (bytes), then 0.
            if (g.id == 76) {
                EXPECT_EQ(hex(g.files.at(3)),
                          "020140"
                          "0400C0"
                          "062E5A7A"
                          "0A0040"
                          "1210"
                          "1308"
                          "1828"
                          "00");
            }
        }
    }
    std::set<uint32_t> wanted;
    for (uint32_t x = 49; x <= 51; ++x)
        for (uint32_t z = 49; z <= 51; ++z) wanted.insert(x | z << 7);
    EXPECT_EQ(files, wanted);
}

TEST(WorldMapEncoderTest, IdentityZoneGridAsThePacketLaysItOut) {
    const Bytes grid = EncodeIdentityZoneGrid(49, 49, 3);
    // Kind 255, width 5, check 133; centre zone 404 little-endian with the
    // low byte plus 128; base zones 392, 392; 24 x 24 zones.
    EXPECT_EQ(Hex(grid.data(), 13),
              "FF0585"
              "1401"
              "1401"
              "0188"
              "0188"
              "1818");
    // Level 0's first zone: bit 1, then zone (392, 392) rotation 0 in 26 bits.
    EXPECT_EQ(Hex(grid.data() + 13, 3), "8C4188");
    // 576 zones of 27 bits on level 0, 3 x 576 empty bits on the others.
    EXPECT_EQ(grid.size(), 13u + (576 * 27 + 3 * 576) / 8);
    EXPECT_THROW(EncodeIdentityZoneGrid(127, 0, 2), SourceError);
}

TEST(WorldMapEncoderTest, ToolWritesTheWorldMapSeeds) {
    TempDir dir;
    const std::string tools = kel::test_paths::kToolsDir;
    ASSERT_EQ(RunShell(tools + "/myr-build-gamedata --in " + std::string(kel::gamedata::kDefaultDataDir) +
                       " --map-seeds " + (dir / "seeds")),
              0);
    const Bytes table = ReadBytes(dir / "seeds/square_area_table/square_50_50");
    EXPECT_EQ(Hex(table.data(), table.size()), "00006440");
    const Bytes area = ReadBytes(dir / "seeds/world_map_data/area_1");
    ASSERT_GE(area.size(), 2u);
    EXPECT_EQ(area.size(), 2u + (area[0] << 8 | area[1]) + 6) << "the hidden area's lists are 6 bytes";
    EXPECT_EQ(ReadBytes(dir / "seeds/zone_record/default_world_identity"), EncodeIdentityZoneGrid(49, 49, 3));
}

TEST(WorldMapEncoderTest, TheOverviewFileIsThePicturesLengthBytesAndPatternRecords) {
    const Bytes png = {0x89, 0x50};
    WorldMapPatternRecord r;
    r.index = 0x141;
    r.colourA = 0xFF102030;
    r.colourB = 0x80405060;
    r.blend = 1;
    r.pattern = 0x41;
    const Bytes out = EncodeWorldMapOverview(png, {r});
    EXPECT_EQ(Hex(out.data(), out.size()),
              "00000002"
              "8950"
              "00000141"
              "FF102030"
              "80405060"
              "01"
              "41");
}

TEST(WorldMapEncoderTest, GroundColoursComeFromHueSaturationAndLightness) {
    // Lightness 0 is black whatever the hue, full lightness white; a grey
    // (saturation 0) keeps its three channels within one of each other.
    EXPECT_EQ(GroundColourRgb(0), 0x000000u);
    EXPECT_EQ(GroundColourRgb(0xFC00 | 127) & 0xF0F0F0u, 0xF0F0F0u);
    const uint32_t grey = GroundColourRgb(64);
    EXPECT_LE(std::abs(int((grey >> 16) & 255) - int(grey & 255)), 24);
    // The default world's grass (hue 20, saturation 2, lightness 40) is green.
    const uint32_t grass = GroundColourRgb(0x5128);
    EXPECT_GT((grass >> 8) & 255, (grass >> 16) & 255);
    EXPECT_GT((grass >> 8) & 255, grass & 255);
}

TEST(WorldMapEncoderTest, TheDefaultValleysPictureCoversItsSquaresWithTheShapedPathAsPatterns) {
    const Json::Value area = Parse(R"({"sections": [{"level": 0, "world": [3136, 3136, 3327, 3327],
        "map": [3136, 3136, 3327, 3327]}]})");
    const WorldMapPicture pic = DrawWorldMapPicture(area, ReadMapSources(kel::gamedata::kDefaultDataDir));
    EXPECT_EQ(pic.width, 192u);
    EXPECT_EQ(pic.height, 192u);
    ASSERT_EQ(pic.rgba.size(), 192u * 192u * 4u);
    EXPECT_FALSE(pic.patterns.empty());
    for (const WorldMapPatternRecord& p : pic.patterns) {
        EXPECT_LT(p.index, 192u * 192u);
        EXPECT_GE(p.pattern & 63, 1);
        EXPECT_LE(p.pattern & 63, 8);
    }
}

}  // namespace
}  // namespace kel::gamedata
