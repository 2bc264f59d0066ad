// The view of a world scene's square cells through which every ground height,
// tile flag and object offset query goes. Copied by value: it points at the
// scene's rows and keeps the scene's square bounds, both ends included.
// Main thread only; queries never wait and allocate nothing but the one-time
// offset grid of a terrain.
#pragma once

#include <cstdint>
#include <vector>

#include "cache/load_status.h"
#include "core/math/matrix4.h"

namespace kel {

struct SquareCell;
class MapSquare;
class SceneryChunk;
class TerrainGrids;

// A model-space box, the part of a bounds that ground alignment reads.
struct GroundBox {
    float min[3];
    float max[3];
};

struct MapSquareGrid {
    using Rows = std::vector<std::vector<SquareCell>>;

    // Row i holds square x = minX + i; cell j of a row is square z = minZ + j.
    Rows* rows = nullptr;
    int32_t minX = 0;
    int32_t maxX = -1;
    int32_t minZ = 0;
    int32_t maxZ = -1;

    // The ground at fine (x, z) on a level: 0 and failed outside the grid, -1
    // and not yet while the square (or the neighbour an edge reads) is not in.
    LoadStatus GetGroundHeight(int32_t& height, int32_t level, int32_t x, int32_t z, bool onWaterSurface,
                               int32_t offsetKind) const;
    // The flag byte of an absolute tile: -1 outside the grid or for a missing
    // level grid, 0 while the square has no settled terrain.
    int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const;
    bool IsBridgeTile(int32_t tileX, int32_t tileZ) const;
    // A bridge tile above level 0 is tested one level down.
    bool IsRoofTile(int32_t level, int32_t tileX, int32_t tileZ) const;
    // The highest level below `level` whose tile lies under a roof, 4 when
    // none: what objects standing on the tile keep as their roof level.
    int32_t FindRoofLevelBelow(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Whether an object of `objectLevel` on the tile shows while
    // `drawnLevel` is drawn: a lower-level tile shows its objects on level 0
    // only, a bridge tile one level below their own, a tile outside the grid
    // always.
    bool IsShownOnLevel(int32_t drawnLevel, int32_t objectLevel, int32_t tileX, int32_t tileZ) const;
    // The level things of `level` at fine (x, z) are drawn and stand on: one
    // more on a bridge tile.
    int32_t RenderLevelAt(int32_t level, int32_t x, int32_t z) const;

    // Turns the matrix's rotation rows so that the box's base follows the
    // ground under three of its corners; false, and the matrix unchanged,
    // while a corner's ground is not loaded.
    bool AlignToGround(int32_t level, const GroundBox& box, Matrix4& matrix, int32_t offsetKind) const;

    // Raise (or lower again) the object height offsets over an absolute tile
    // rectangle of up to 64 tiles a side; top counts only when stand is not
    // positive.
    void AddHeightOffsets(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t depth,
                          int32_t stand, int32_t top) const;
    void RemoveHeightOffsets(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t depth,
                             int32_t stand, int32_t top) const;

    // The ground under an actor at float fine (x, z): its level plus one on a
    // bridge tile, on the water surface; the written height whatever the
    // status. -1.0 when the actor has no scene (no grid) or the grid no rows.
    static float ActorGroundHeight(const MapSquareGrid* grid, int32_t level, float x, float z,
                                   int32_t offsetKind);

private:
    const SquareCell* Cell(int32_t squareX, int32_t squareZ) const;
    void ChangeHeightOffsets(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t depth,
                             int32_t stand, int32_t top, int32_t sign) const;
};

// The slot of a square's scenery chunk grid that holds a local tile, for
// MapSquare::GetZoneCell: zones are 8 tiles a side in a square with a zone
// map, 16 without one. A shared empty slot when the grid is empty, or the
// zone lies outside it or below 0.
SceneryChunk* const& SquareZoneCell(const MapSquare& square, int32_t localTileX, int32_t localTileZ);

}  // namespace kel
