// The world map's two archive files: the overview file (the area's picture
// and the painted tiles of each square) and the tile data (cell flags and the
// scenery of each tile). Both come from outside and fail with a
// KelException naming where they end early; nothing is read past their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

struct WorldMapPattern {
    uint8_t x = 0, z = 0;
    uint8_t colourA[4] = {0, 0, 0, 0};  // R, G, B, A
    uint8_t colourB[4] = {0, 0, 0, 0};
    bool blend = false;
    uint8_t pattern = 0;
};

// The overview file (archive 23, group 4): the picture and the pattern
// records of each square. Throws KelException on data that ends early.
struct WorldMapOverview {
    int32_t width = 0, height = 0, squaresX = 0, squaresZ = 0;
    std::vector<uint8_t> pixels;  // RGBA, image row r = map row z = r
    std::vector<std::vector<WorldMapPattern>> patterns;
};
// `mapWidth` is the state's width in tiles, which the records' indexes use.
void DecodeWorldMapOverview(const uint8_t* data, size_t size, int32_t mapWidth, WorldMapOverview& out);

// The tile data of archive 41: the cell flags of cells x by cells z (origin
// tiles given) and the objects found. Throws KelException on data that ends early.
struct WorldMapObject {
    int32_t level = 0, x = 0, z = 0, id = 0, shape = 0;
};
void DecodeWorldMapTiles(const uint8_t* data, size_t size, int32_t originX, int32_t originZ, int32_t cellsX,
                         int32_t cellsZ, std::vector<uint8_t>& cellFlags,
                         std::vector<WorldMapObject>& objects);

}  // namespace kel
