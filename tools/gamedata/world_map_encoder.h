// The world map's area tables (archive 23): per area a file in group 0
// (names, origin, colour, sections) and one in group 1 (the squares and
// zones that belong to it), both with the area id as file id; and in group
// 3 per square its table of zone area ids (file x | z << 7). Their sources
// are <source>/maps/areas.json and <source>/maps/square_areas.json; the
// formats are at the top of world_map_encoder.cpp.
#pragma once

#include <json/json.h>

#include <map>

#include <string>
#include <utility>
#include <vector>

#include "gamedata/map_square_encoder.h"
#include "gamedata/scenery_file_encoder.h"

namespace kel::gamedata {

inline constexpr uint32_t kWorldMapArchive = 23;
inline constexpr uint32_t kMapAreaArchive = 42;
inline constexpr uint32_t kWorldMapTileArchive = 41;

kx9peer::Bytes EncodeWorldMapArea(const Json::Value& area);
// `squares` stands in for "squares": "all".
kx9peer::Bytes EncodeWorldMapLists(const Json::Value& area, const std::vector<MapSquareSource>& squares);
// An area's element list (archive 42, file 0 of the group named as the
// area): a u16 count, then per element its packed place (level << 28 |
// x << 14 | z, u32), its map element (u16) and its restricted flag (u8).
kx9peer::Bytes EncodeMapAreaElements(const Json::Value& elements);

// One painted tile of the overview file: the tile's index in the map
// (z * map width + x), its two colours 0xAARRGGBB, the blend flag and the
// pattern byte (pattern number 1..8, rotation in the top two bits).
struct WorldMapPatternRecord {
    uint32_t index = 0;
    uint32_t colourA = 0, colourB = 0;
    uint8_t blend = 0;
    uint8_t pattern = 0;
};

// The overview file (group 4): the picture's length and bytes, then the
// pattern records, all big-endian.
kx9peer::Bytes EncodeWorldMapOverview(const kx9peer::Bytes& png,
                                      const std::vector<WorldMapPatternRecord>& records);

// An area's picture, one pixel a tile of its map, whole squares: row r is
// map z = origin z + r. Level 0's ground colours, the covers' own colours;
// a cover with a shape is painted as a pattern record instead.
struct WorldMapPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::vector<WorldMapPatternRecord> patterns;
};
WorldMapPicture DrawWorldMapPicture(const Json::Value& area, const std::vector<MapSquareSource>& squares);

// A 16-bit ground colour (hue 6, saturation 3, lightness 7 bits) as 0xRRGGBB.
uint32_t GroundColourRgb(uint16_t hsl);

// A square's zone area ids as runs of {24-bit id, 8-bit length}; the runs
// must cover the 64 zones exactly.
kx9peer::Bytes EncodeSquareAreaTable(const std::vector<std::pair<uint32_t, uint32_t>>& runs);

// The default world's 3 x 3 window as the server's zone grid (region
// packet 9, kind 255): every zone of level 0 copies itself, the other levels
// are empty; squares from (x0, z0), `side` squares a side.
kx9peer::Bytes EncodeIdentityZoneGrid(int32_t x0, int32_t z0, int32_t side);

// One object of a tile in the tile data: its level, loc and shape byte
// (shape | rotation << 6).
struct WorldMapTileObject {
    uint8_t level = 0;
    uint32_t loc = 0;
    uint8_t shape = 10;
};
// One map square of the tile data: its cell flags (byte c is cell column
// c, bit r its row r) and the objects of its tiles by tile (x * 64 + z).
struct WorldMapTileSquare {
    uint8_t x = 0, z = 0;
    uint8_t cellFlags[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::map<uint32_t, std::vector<WorldMapTileObject>> objects;
};
// The tile data (archive 41, file 0 of the group named as the area): two
// empty lists, then one square record a square, each tile's record after
// it, x outer and z inner. A tile with objects names its levels and holds
// per level a value (0), a count and the objects (big smart loc, shape
// byte); a tile without is the one byte 0.
kx9peer::Bytes EncodeWorldMapTiles(const std::vector<WorldMapTileSquare>& squares);
// The squares an area's map covers, from the world under its sections: a
// cell is flagged where the world has ground on level 0; a tile keeps the
// objects the map shows, those whose loc has a map scene ("value102" in
// `locs`, scenery records by id) and walls (shapes 0, 2 and 9) of the
// others. Locs that place only a map element are left to the area's list.
std::vector<WorldMapTileSquare> CollectWorldMapTiles(const Json::Value& area,
                                                     const std::vector<MapSquareSource>& squares,
                                                     const std::vector<ScenerySquareSource>& scenery,
                                                     const std::map<int32_t, Json::Value>& locs);

// The fuzz seeds of the square-area, world-map and zone-record targets:
// each square's area table, each area's two files (a two-byte length of
// the first, then both), and the default world's zone grid.
void WriteWorldMapSeeds(const std::string& dir, const std::string& out);

// Archive 23 from <dir>/maps/areas.json and square_areas.json, nothing when
// neither is there; archive 42 when an area places elements; archive 41,
// a group named as each area with its tile data.
void AddWorldMapGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

}  // namespace kel::gamedata
