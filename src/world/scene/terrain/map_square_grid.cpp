// Queries over the scene's square cells. A position on a square's first or
// last fine unit whose own square has no terrain yet is answered from the
// neighbour that shares the edge, so that the ground stays continuous while
// squares stream in.
#include "world/scene/terrain/map_square_grid.h"

#include <algorithm>

#include "core/math/vec3f.h"
#include "world/scene/map_square.h"
#include "world/scene/square_cell.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/terrain/terrain_grids.h"

namespace kel {
namespace {

constexpr int32_t kSquareUnits = TerrainGrids::kSquareUnits;
constexpr int32_t kSquareTiles = TerrainGrids::kSquareTiles;

// True only when the cell has a square whose terrain exists and is not marked empty. Otherwise
// GetGroundHeight tries the neighbour at an edge.
bool AnswersForItself(const SquareCell& cell) {
    const MapSquare* square = cell.square.Get();
    return square != nullptr && square->terrain != nullptr && square->terrain->empty == 0;
}

// The neighbour an edge coordinate reads when its own square cannot answer.
void PickEdge(int32_t square, int32_t local, int32_t& pickedSquare, int32_t& pickedLocal) {
    // The picked pair names the same world position from the other side of the edge. Local 0
    // becomes kSquareUnits in the square before, and the last unit becomes -1 in the square after.
    // Any other coordinate stays in its own square.
    pickedSquare = square;
    pickedLocal = local;
    if (local == 0) {
        pickedSquare = square - 1;
        pickedLocal = kSquareUnits;
    } else if (local == kSquareUnits - 1) {
        pickedSquare = square + 1;
        pickedLocal = -1;
    }
}

}  // namespace

[[gnu::always_inline]] inline const SquareCell* MapSquareGrid::Cell(int32_t squareX, int32_t squareZ) const {
    // The range test must precede the subtractions below, since a negative difference would turn
    // into a huge size_t.
    if (rows == nullptr || squareX < minX || squareX > maxX || squareZ < minZ || squareZ > maxZ)
        return nullptr;
    const size_t dx = static_cast<size_t>(squareX - minX);
    const size_t dz = static_cast<size_t>(squareZ - minZ);
    // The row sizes are tested as well, so a range wider than the stored cells answers null
    // instead of reading past them.
    if (dx >= rows->size()) return nullptr;
    const std::vector<SquareCell>& row = (*rows)[dx];
    if (dz >= row.size()) return nullptr;
    return &row[dz];
}

// The square's own terrain is asked first, then the neighbour at an edge, then the own square
// again if that neighbour has failed. When no square can be asked, the height is still written: 0
// outside the grid, -1 inside it.
LoadStatus MapSquareGrid::GetGroundHeight(int32_t& height, int32_t level, int32_t x, int32_t z,
                                          bool onWaterSurface, int32_t offsetKind) const {
    const int32_t sx = x / kSquareUnits;
    const int32_t sz = z / kSquareUnits;
    const int32_t lx = x % kSquareUnits;
    const int32_t lz = z % kSquareUnits;
    const SquareCell* own = Cell(sx, sz);
    if (own == nullptr) {
        height = 0;
        return LoadStatus::kFailed;
    }
    if (AnswersForItself(*own)) {
        if (own->status == LoadStatus::kFailed) {
            height = -1;
            return LoadStatus::kFailed;
        }
        return own->square->GetGroundHeight(height, level, lx, lz, onWaterSurface, offsetKind);
    }
    int32_t px, plx, pz, plz;
    // The axes are picked separately, so a position in a square's corner reads the diagonal
    // neighbour. Away from the edges both calls keep the own square.
    PickEdge(sx, lx, px, plx);
    PickEdge(sz, lz, pz, plz);
    const SquareCell* picked = Cell(px, pz);
    // At the rim of the grid there is no neighbour, so the own cell is used, and its local
    // coordinates must be restored with it.
    if (picked == nullptr) {
        picked = own;
        plx = lx;
        plz = lz;
    }
    // A failed neighbour will not supply the height, so the own cell decides: failed if it failed
    // too, not yet if it has no square, otherwise whatever its square answers.
    if (picked->status == LoadStatus::kFailed) {
        height = -1;
        if (own->status == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (!own->square) return LoadStatus::kNotYet;
        return own->square->GetGroundHeight(height, level, lx, lz, onWaterSurface, offsetKind);
    }
    if (!picked->square) {
        height = -1;
        return LoadStatus::kNotYet;
    }
    return picked->square->GetGroundHeight(height, level, plx, plz, onWaterSurface, offsetKind);
}

int32_t MapSquareGrid::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const {
    // -1 means outside the grid, while 0 is also the answer for a square whose terrain is not
    // settled. Callers must test for -1 before they look at single bits.
    if (rows == nullptr || rows->empty()) return -1;
    const SquareCell* cell = Cell(tileX >> 6, tileZ >> 6);
    if (cell == nullptr) return -1;
    if (!cell->square) return 0;
    const TerrainData* terrain = cell->square->SettledTerrain();
    if (terrain == nullptr) return 0;
    // Tile 3210 lies in square 50 (3210 >> 6) at local tile 10 (3210 & 63).
    return terrain->grids.GetTileFlags(level, tileX & 63, tileZ & 63);
}

bool MapSquareGrid::IsBridgeTile(int32_t tileX, int32_t tileZ) const {
    // The bridge flag is read from level 1, whatever level the caller works on. Cast to a byte, -1
    // would have every bit set, hence the test before the cast.
    const int32_t flags = GetTileFlags(1, tileX, tileZ);
    return flags != -1 && HasTileFlag(static_cast<uint8_t>(flags), TileFlag::Bridge);
}

bool MapSquareGrid::IsRoofTile(int32_t level, int32_t tileX, int32_t tileZ) const {
    // On a bridge tile the flags come from one level down: level 2 reads level 1.
    if (level > 0 && IsBridgeTile(tileX, tileZ)) --level;
    const int32_t flags = GetTileFlags(level, tileX, tileZ);
    return flags != -1 && HasTileFlag(static_cast<uint8_t>(flags), TileFlag::Roof);
}

// Searches downwards, so the nearest roof wins. 4 lies above the highest level and means none was
// found, which is also the answer for level 0.
int32_t MapSquareGrid::FindRoofLevelBelow(int32_t level, int32_t tileX, int32_t tileZ) const {
    for (int32_t n = level - 1; n >= 0; --n)
        if (IsRoofTile(n, tileX, tileZ)) return n;
    return 4;
}

bool MapSquareGrid::IsShownOnLevel(int32_t drawnLevel, int32_t objectLevel, int32_t tileX,
                                   int32_t tileZ) const {
    const int32_t flags = GetTileFlags(objectLevel, tileX, tileZ);
    // Outside the grid there are no flags to hide anything, so the object is shown.
    if (flags == -1) return true;
    const uint8_t bits = static_cast<uint8_t>(flags);
    // This flag outranks the bridge rule. On a bridge tile without it, an object on level 1 shows
    // when level 0 is drawn.
    if (HasTileFlag(bits, TileFlag::LowerLevel)) return drawnLevel == 0;
    if (objectLevel > 0 && HasTileFlag(bits, TileFlag::Bridge)) return objectLevel - 1 == drawnLevel;
    return objectLevel == drawnLevel;
}

int32_t MapSquareGrid::RenderLevelAt(int32_t level, int32_t x, int32_t z) const {
    return IsBridgeTile(x / 512, z / 512) ? level + 1 : level;
}

float MapSquareGrid::ActorGroundHeight(const MapSquareGrid* grid, int32_t level, float x, float z,
                                       int32_t offsetKind) {
    // An actor without a scene has no ground to stand on yet.
    if (grid == nullptr || grid->rows == nullptr || grid->rows->empty()) return -1.0f;
    // The level must be raised before the height is read: an actor on level 0 at a bridge tile
    // takes the ground of level 1.
    if (grid->IsBridgeTile(static_cast<int32_t>(x / 512.0f), static_cast<int32_t>(z / 512.0f))) ++level;
    int32_t height = 0;
    grid->GetGroundHeight(height, level, static_cast<int32_t>(x), static_cast<int32_t>(z), true, offsetKind);
    return static_cast<float>(height);
}

// Tilts the matrix to the plane through the ground under three bottom corners of the box. False
// means a square is still loading, and the matrix is then unchanged, so the call can be repeated.
bool MapSquareGrid::AlignToGround(int32_t level, const GroundBox& box, Matrix4& matrix,
                                  int32_t offsetKind) const {
    Vec3f corners[3] = {
        Vec3f::Transform({box.min[0], box.min[1], box.min[2]}, matrix),
        Vec3f::Transform({box.min[0], box.min[1], box.max[2]}, matrix),
        Vec3f::Transform({box.max[0], box.min[1], box.min[2]}, matrix),
    };
    for (Vec3f& corner : corners) {
        int32_t height = 0;
        const LoadStatus status = GetGroundHeight(height, level, static_cast<int32_t>(corner.x),
                                                  static_cast<int32_t>(corner.z), false, offsetKind);
        // Only a wait stops the work. A failed corner goes on with the height the grid wrote.
        if (status == LoadStatus::kNotYet) return false;
        corner.y = static_cast<float>(height);
    }
    // a runs along the box's z edge and b along its x edge. Their cross product n points up: on
    // flat ground a = (0, 0, 1) and b = (1, 0, 0) give n = (0, 1, 0).
    Vec3f a{corners[1].x - corners[0].x, corners[1].y - corners[0].y, corners[1].z - corners[0].z};
    Vec3f b{corners[2].x - corners[0].x, corners[2].y - corners[0].y, corners[2].z - corners[0].z};
    Vec3f n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const auto normalised = [](const Vec3f& v) {
        const float s = Vec3InverseLength(v);
        return Vec3f{v.x * s, v.y * s, v.z * s};
    };
    // The rows are the new x, y and z axes at unit length, so any scale they held is lost. The
    // fourth row is not touched.
    const Vec3f rows3[3] = {normalised(b), normalised(n), normalised(a)};
    for (int r = 0; r < 3; ++r) {
        matrix.At(r, 0) = rows3[r].x;
        matrix.At(r, 1) = rows3[r].y;
        matrix.At(r, 2) = rows3[r].z;
        matrix.At(r, 3) = 0.0f;
    }
    return true;
}

void MapSquareGrid::AddHeightOffsets(int32_t level, int32_t tileX, int32_t tileZ, int32_t width,
                                     int32_t depth, int32_t stand, int32_t top) const {
    ChangeHeightOffsets(level, tileX, tileZ, width, depth, stand, top, 1);
}

// Takes off what AddHeightOffsets put on, so it needs the same arguments as that call.
void MapSquareGrid::RemoveHeightOffsets(int32_t level, int32_t tileX, int32_t tileZ, int32_t width,
                                        int32_t depth, int32_t stand, int32_t top) const {
    ChangeHeightOffsets(level, tileX, tileZ, width, depth, stand, top, -1);
}

void MapSquareGrid::ChangeHeightOffsets(int32_t level, int32_t tileX, int32_t tileZ, int32_t width,
                                        int32_t depth, int32_t stand, int32_t top, int32_t sign) const {
    if ((stand == 0 && top == 0) || level < 0 || level > 3) return;
    // A stand height replaces the top: things stand on the decoration, not on
    // the model under it.
    if (stand > 0) top = 0;
    // The sign comes after the choice between stand and top. Applied earlier, a removal with stand
    // 30 would test -30 > 0, keep the top and subtract a height that was never added.
    stand *= sign;
    top *= sign;
    const int32_t sx = tileX / kSquareTiles;
    const int32_t sz = tileZ / kSquareTiles;
    const SquareCell* own = Cell(sx, sz);
    if (own == nullptr) return;
    const int32_t lx = tileX % kSquareTiles;
    const int32_t lz = tileZ % kSquareTiles;
    const int32_t ex = lx + width;
    const int32_t ez = lz + depth;
    const auto s16 = static_cast<int16_t>(static_cast<uint16_t>(stand));
    const auto t16 = static_cast<int16_t>(static_cast<uint16_t>(top));
    // Adds to one square's part of the footprint; a null cell or one without terrain is passed
    // over.
    const auto apply = [&](const SquareCell* cell, int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
        if (cell == nullptr || !cell->square || cell->square->terrain == nullptr) return;
        cell->square->terrain->grids.AddHeightOffsets(level, x0, z0, x1, z1, s16, t16);
    };
    // The footprint is split at the square's edge. With 64 tiles to a square, local tile 63 and
    // width 2 give ex 65: the end is 64 here and 1 in the next square.
    apply(own, lx, lz, std::min(ex, kSquareTiles), std::min(ez, kSquareTiles));
    const SquareCell* plusX = ex > kSquareTiles && sx + 1 <= maxX ? Cell(sx + 1, sz) : nullptr;
    const SquareCell* plusZ = ez > kSquareTiles && sz + 1 <= maxZ ? Cell(sx, sz + 1) : nullptr;
    // If the footprint does not cross the edge, the cell is null and apply returns before it uses
    // the negative end.
    apply(plusX, 0, lz, std::min(ex - kSquareTiles, kSquareTiles), std::min(ez, kSquareTiles));
    apply(plusZ, lx, 0, std::min(ex, kSquareTiles), std::min(ez - kSquareTiles, kSquareTiles));
    // The diagonal square gets its part only when both side neighbours hold a square.
    if (plusX != nullptr && plusX->square && plusZ != nullptr && plusZ->square)
        apply(Cell(sx + 1, sz + 1), 0, 0, std::min(ex - kSquareTiles, kSquareTiles),
              std::min(ez - kSquareTiles, kSquareTiles));
}

// Returns a reference to the slot itself, valid only while sceneryChunks keeps its storage. The
// static null slot gives out-of-range tiles something lasting to refer to.
SceneryChunk* const& SquareZoneCell(const MapSquare& square, int32_t localTileX, int32_t localTileZ) {
    static SceneryChunk* const kEmptySlot = nullptr;
    if (localTileX < 0 || localTileZ < 0) return kEmptySlot;
    // Chunks span 8 tiles with a zone map and 16 without: local tile 20 is in chunk 2 or chunk 1.
    const int32_t zoneShift = square.zoneMap ? 3 : 4;
    const size_t zx = static_cast<size_t>(localTileX >> zoneShift);
    const size_t zz = static_cast<size_t>(localTileZ >> zoneShift);
    if (zx >= square.sceneryChunks.size() || zz >= square.sceneryChunks[zx].size()) return kEmptySlot;
    return square.sceneryChunks[zx][zz];
}

}  // namespace kel
