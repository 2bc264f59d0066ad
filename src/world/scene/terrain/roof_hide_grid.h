// Roof hiding: when the viewer stands under a roof, the roof area around the
// viewer's tile is flood-filled and its tiles are stamped on every level above
// the viewer with the frame's stamp; the draw tests then leave those tiles
// out. Stamps are never cleared: a new frame's stamp simply stops matching the
// old values. Main thread only (the frame's drawing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

struct MapSquareGrid;

struct TileRect {
    int32_t x = 0;
    int32_t z = 0;
    int32_t width = 0;  // 0: none
    int32_t depth = 0;

    // Grows this rectangle to take in `other`.
    void Include(const TileRect& other);
};

// The fill's visit marks, one byte a tile (bit n for level n) over a 256 x 256
// window around the viewer; a member of the world scene.
struct TileLevelMask {
    static constexpr int32_t kSide = 256;

    int32_t minX = -1;
    int32_t minZ = -1;
    int32_t maxX = -1;
    int32_t maxZ = -1;
    std::array<uint8_t, kSide * kSide> marks;

    // Bounds (vx - 128, vz - 128, vx + 127, vz + 127) and every mark clear.
    void Reset(int32_t viewerTileX, int32_t viewerTileZ);
    // True below the minima; callers keep x < maxX and z < maxZ.
    bool Test(int32_t level, int32_t x, int32_t z) const;
    void Set(int32_t level, int32_t x, int32_t z);
};

// Where the viewer stands: a level and an absolute tile.
struct RoofViewer {
    int32_t level = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
};

class RoofHideGrid {
public:
    static constexpr int32_t kLevels = 4;
    static constexpr int32_t kWindowTiles = 192;  // the 3 x 3 squares around the viewer's square

    RoofHideGrid();

    // Stamps the roof area around the viewer on the levels above it. A stamp
    // that differs from the last one starts afresh over the world scene's grid
    // and around the viewer's square (viewerSquareX, viewerSquareZ); the same
    // stamp adds to what the frame has hidden so far.
    void Update(uint32_t stamp, const RoofViewer& viewer, const MapSquareGrid& sceneGrid, TileLevelMask& mask,
                int32_t viewerSquareX, int32_t viewerSquareZ);

    // A tile with the lower-level flag is tested one level down.
    bool IsHidden(int32_t level, int32_t tileX, int32_t tileZ) const;
    // IsHidden, but false before any stamp, for level -1, or while nothing is hidden.
    bool IsHiddenChecked(int32_t level, int32_t tileX, int32_t tileZ) const;

    uint32_t Stamp() const { return stamp_; }
    int32_t Count() const { return count_; }
    const TileRect& LevelRect(int32_t level) const { return levelRects_[static_cast<size_t>(level)]; }

    // Written by the scene drawing each frame from the "RemoveRoof" setting (2 = on).
    bool enabled = false;

private:
    void Reset(uint32_t stamp, const RoofViewer& viewer, const MapSquareGrid& sceneGrid, TileLevelMask& mask,
               int32_t viewerSquareX, int32_t viewerSquareZ);
    void Fill(const RoofViewer& viewer, TileLevelMask& mask);
    bool InWindow(int32_t tileX, int32_t tileZ) const;
    uint32_t& StampAt(int32_t level, int32_t tileX, int32_t tileZ);

    uint32_t stamp_ = 0;
    int32_t windowSquareMinX_ = 0, windowSquareMaxX_ = 0, windowSquareMinZ_ = 0, windowSquareMaxZ_ = 0;
    int32_t windowMinX_ = 0, windowMinZ_ = 0, windowMaxX_ = 0, windowMaxZ_ = 0;
    int32_t count_ = 0;
    std::array<uint32_t, kLevels * kWindowTiles * kWindowTiles> stamps_;
    std::array<TileRect, kLevels> levelRects_;
    const MapSquareGrid* grid_ = nullptr;
};

}  // namespace kel
