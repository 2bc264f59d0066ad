// Map squares of a game-data set: a readable text source per square (height
// and tile maps per level, tile kinds named in a legend) in, the square's
// terrain file (archive 5, group z << 7 | x, file 5) out. Written from the
// terrain file layout alone, apart from the client's decoder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

inline constexpr uint32_t kMapArchive = 5;
inline constexpr uint32_t kTerrainFile = 5;
inline constexpr int kSquareTiles = 64;
inline constexpr int kGridSide = kSquareTiles + 2;  // a border tile on each side

// One tile record of the terrain file.
struct MapTile {
    bool empty = true;         // the two-byte form: attributes 0, then the height byte
    uint8_t height = 0;        // height byte, or the depth byte under water
    uint8_t flags = 0;         // the 5-bit tile flags
    uint8_t spareBits = 0x01;  // attribute bits 0 and 7, which carry nothing but keep A non-zero
    bool water = false;
    uint8_t waterHeight = 0;
    int32_t base = -1;
    uint16_t baseColour = 0;
    int32_t cover = -1;
    uint8_t shape = 0;  // 0..63; 12 and up name no shape
    uint8_t rotation = 0;
    int32_t waterCover = -1;
    int32_t waterBase = -1;  // written only when the tile has a cover
};

// The attributes byte of a record that is not empty.
uint8_t TileAttributes(const MapTile& tile);

// Appends one record. Throws SourceError for a value the layout cannot hold.
void PutTileRecord(kx9peer::Bytes& out, const MapTile& tile);

// One level section: the level and its 66 x 66 records, index [x * 66 + z],
// index = tile coordinate + 1.
struct LevelSection {
    uint8_t level = 0;
    std::vector<MapTile> tiles;
};
kx9peer::Bytes EncodeTerrainFile(const std::vector<LevelSection>& sections);

// A square's source: per level present, its 64 x 64 own tiles [x * 64 + z].
struct MapSquareSource {
    int32_t x = 0;
    int32_t z = 0;
    std::map<uint8_t, std::vector<MapTile>> levels;
};

// Legend of tile kinds by their character.
using TileLegend = std::map<char, MapTile>;

// Reads legend lines ("tile <c> key=value...") into `legend`.
void ReadTileLegend(const std::string& text, TileLegend& legend);

// Reads one square's text (format at the top of map_square_encoder.cpp).
MapSquareSource ReadMapSquareSource(const std::string& text, int32_t x, int32_t z, TileLegend legend);

// The squares' terrain files, each level's border taken from the
// neighbouring squares (the square's own edge tile where there is none).
// Keyed by group.
std::map<uint32_t, kx9peer::Bytes> EncodeMapSquares(const std::vector<MapSquareSource>& squares);

// Every square of <dir>/maps (<x>_<z>.txt, legend.txt shared) as its group
// of archive 5. Nothing when the folder is absent.
std::vector<MapSquareSource> ReadMapSources(const std::string& dir);
void AddMapGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

// The fuzz seeds of the map-square and tile-grid targets: each square's
// terrain file in <out>/map_square and <out>/tile_grid.
void WriteMapSeeds(const std::string& dir, const std::string& out);

}  // namespace kel::gamedata
