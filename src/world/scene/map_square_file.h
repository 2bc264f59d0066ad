// The map-square terrain file (file 5 of group z << 7 | x in archive 5): level
// sections of 66 x 66 tile records that run to the end of the data. Every read
// goes through ByteBuffer's bounds checks; a damaged file throws a KelException
// naming the archive, the group and the offset, and the square fails alone.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel {

constexpr int32_t kMapSquareArchive = 5;
constexpr int32_t kMapSquareTerrainFile = 5;
constexpr int32_t kMapSquareLevels = 4;
// The square's 64 tiles a side and a one-tile border taken from each neighbour.
constexpr int32_t kTileGridSide = 66;
// Shapes 0..11 have a mesher in the terrain tile table; 12..63 have none.
constexpr int32_t kTileShapeCount = 12;
constexpr int8_t kNoTileShape = -1;

// One grid point of one level as the file gives it.
struct TileEntry {
    uint8_t tileFlags = 0;
    uint8_t waterFlag = 0;
    uint8_t heightByte = 0;
    uint8_t waterHeightByte = 0;
    int32_t baseId = -1;
    uint16_t baseColour = 0;
    int32_t coverId = -1;
    uint8_t coverRotation = 0;
    int32_t waterBaseId = -1;
    int32_t waterCoverId = -1;
    // A shape of the terrain tile table, or kNoTileShape (also for a cover
    // whose shape number has no mesher).
    int8_t coverShape = kNoTileShape;
    // The shape number the file gave, 0..63, kept so that a shape without a
    // mesher can be told from a tile without a cover.
    uint8_t coverShapeNumber = 0;
};

using TileLevelGrid = std::vector<std::vector<TileEntry>>;

// The four level grids of one file; a level without a section stays empty.
struct SquareTileData {
    std::array<TileLevelGrid, kMapSquareLevels> levels;
};

// The definition ids one file names, per level.
struct MapSquareFileIds {
    std::array<std::set<int32_t>, kMapSquareLevels> baseIds;
    std::array<std::set<int32_t>, kMapSquareLevels> coverIds;
};

// Reads a whole file into `data` (from position 0; the position moves). `group` only names the
// square in the error. Throws KelException on a level byte above 3 or data
// that ends inside a section; `data` may then hold part of the file.
void ReadTileFile(ByteBuffer& buffer, SquareTileData& data, int32_t group);

// Walks the same layout and collects the base and cover ids per level;
// throws as ReadTileFile does.
void ScanTileFileIds(ByteBuffer& buffer, MapSquareFileIds& ids, int32_t group);

}  // namespace kel
