// The roof fill: breadth first over the 8-connected roof tiles around the
// viewer, stamping each tile it reaches (and every tile touching the area) on
// the levels above the viewer. The queue lives on the stack of the call for
// its first 4,096 tiles and spills to the heap after that.
#include "world/scene/terrain/roof_hide_grid.h"

#include <algorithm>
#include <vector>

#include "world/scene/level_record.h"
#include "world/scene/terrain/map_square_grid.h"

namespace kel {
namespace {

struct QueuedTile {
    int32_t x;
    int32_t z;
};

// First in, first out: a ring on the stack, then a heap tail that is drained
// only once the ring is empty, so the order holds across the spill.
class TileQueue {
public:
    static constexpr size_t kInline = 4096;

    bool Empty() const { return ringCount_ == 0 && spillHead_ == spill_.size(); }
    void Push(QueuedTile tile) {
        if (ringCount_ < kInline && spillHead_ == spill_.size()) {
            ring_[(ringHead_ + ringCount_) % kInline] = tile;
            ++ringCount_;
        } else {
            spill_.push_back(tile);
        }
    }
    QueuedTile Pop() {
        if (ringCount_ > 0) {
            QueuedTile tile = ring_[ringHead_];
            ringHead_ = (ringHead_ + 1) % kInline;
            --ringCount_;
            return tile;
        }
        return spill_[spillHead_++];
    }

private:
    QueuedTile ring_[kInline];
    size_t ringHead_ = 0;
    size_t ringCount_ = 0;
    std::vector<QueuedTile> spill_;
    size_t spillHead_ = 0;
};

}  // namespace

void TileRect::Include(const TileRect& other) {
    if (other.x < x) {
        width += x - other.x;
        x = other.x;
    }
    if (other.z < z) {
        depth += z - other.z;
        z = other.z;
    }
    if (x + width < other.x + other.width) width = other.x + other.width - x;
    if (z + depth < other.z + other.depth) depth = other.z + other.depth - z;
}

void TileLevelMask::Reset(int32_t viewerTileX, int32_t viewerTileZ) {
    minX = viewerTileX - kSide / 2;
    minZ = viewerTileZ - kSide / 2;
    maxX = viewerTileX + kSide / 2 - 1;
    maxZ = viewerTileZ + kSide / 2 - 1;
    marks.fill(0);
}

bool TileLevelMask::Test(int32_t level, int32_t x, int32_t z) const {
    if (x < minX || z < minZ) return true;
    return (marks[static_cast<size_t>((x - minX) * kSide + (z - minZ))] >> level & 1) != 0;
}

void TileLevelMask::Set(int32_t level, int32_t x, int32_t z) {
    if (x < minX || z < minZ) return;
    marks[static_cast<size_t>((x - minX) * kSide + (z - minZ))] |= static_cast<uint8_t>(1u << level);
}

RoofHideGrid::RoofHideGrid() {
    stamps_.fill(0);
}

bool RoofHideGrid::InWindow(int32_t tileX, int32_t tileZ) const {
    return tileX >= windowMinX_ && tileX < windowMaxX_ && tileZ >= windowMinZ_ && tileZ < windowMaxZ_;
}

uint32_t& RoofHideGrid::StampAt(int32_t level, int32_t tileX, int32_t tileZ) {
    return stamps_[static_cast<size_t>((level * kWindowTiles + (tileX - windowMinX_)) * kWindowTiles +
                                       (tileZ - windowMinZ_))];
}

void RoofHideGrid::Reset(uint32_t stamp, const RoofViewer& viewer, const MapSquareGrid& sceneGrid,
                         TileLevelMask& mask, int32_t viewerSquareX, int32_t viewerSquareZ) {
    grid_ = &sceneGrid;
    stamp_ = stamp;
    windowSquareMinX_ = viewerSquareX - 1;
    windowSquareMaxX_ = viewerSquareX + 1;
    windowSquareMinZ_ = viewerSquareZ - 1;
    windowSquareMaxZ_ = viewerSquareZ + 1;
    windowMinX_ = (viewerSquareX - 1) * 64;
    windowMinZ_ = (viewerSquareZ - 1) * 64;
    windowMaxX_ = (viewerSquareX + 2) * 64;
    windowMaxZ_ = (viewerSquareZ + 2) * 64;
    count_ = 0;
    levelRects_.fill(TileRect{});
    mask.Reset(viewer.tileX, viewer.tileZ);
}

void RoofHideGrid::Update(uint32_t stamp, const RoofViewer& viewer, const MapSquareGrid& sceneGrid,
                          TileLevelMask& mask, int32_t viewerSquareX, int32_t viewerSquareZ) {
    if (stamp != stamp_ || grid_ == nullptr)
        Reset(stamp, viewer, sceneGrid, mask, viewerSquareX, viewerSquareZ);
    if (!grid_->IsRoofTile(viewer.level, viewer.tileX, viewer.tileZ)) return;
    Fill(viewer, mask);
}

void RoofHideGrid::Fill(const RoofViewer& viewer, TileLevelMask& mask) {
    const int32_t level = viewer.level;
    TileQueue queue;
    queue.Push({viewer.tileX, viewer.tileZ});
    while (!queue.Empty()) {
        const QueuedTile tile = queue.Pop();
        const int32_t x = tile.x;
        const int32_t z = tile.z;
        const bool roof = grid_->IsRoofTile(level, x, z);
        for (int32_t i = level + 1; i < kLevels; ++i) {
            if (x >= mask.maxX || z >= mask.maxZ || x < mask.minX || z < mask.minZ || mask.Test(i, x, z))
                continue;
            const int32_t flags = grid_->GetTileFlags(i, x, z);
            // Such a tile goes with the level below and is never hidden for its own.
            if (flags != -1 && HasTileFlag(static_cast<uint8_t>(flags), TileFlag::LowerLevel)) continue;
            if (stamp_ != 0 && InWindow(x, z)) {
                StampAt(i, x, z) = stamp_;
                ++count_;
                if (roof) {
                    TileRect& rect = levelRects_[static_cast<size_t>(i)];
                    if (rect.width == 0)
                        rect = TileRect{x, z, 1, 1};
                    else
                        rect.Include(TileRect{x, z, 1, 1});
                }
            }
            mask.Set(i, x, z);
        }
        // A tile off the roof is stamped where it touches the area but does not spread.
        if (!roof) continue;
        static constexpr int32_t kSteps[8][2] = {{-1, 0}, {-1, 1},  {0, 1},  {1, 1},
                                                 {1, 0},  {-1, -1}, {0, -1}, {1, -1}};
        for (const auto& step : kSteps) {
            const int32_t nx = x + step[0];
            const int32_t nz = z + step[1];
            if (nx >= mask.maxX || nz >= mask.maxZ || mask.Test(level, nx, nz)) continue;
            // A diagonal is reached through a roof tile beside it when there is one.
            if (step[0] != 0 && step[1] != 0 &&
                (grid_->IsRoofTile(level, x, nz) || grid_->IsRoofTile(level, nx, z)))
                continue;
            mask.Set(level, nx, nz);
            queue.Push({nx, nz});
        }
    }
}

bool RoofHideGrid::IsHidden(int32_t level, int32_t tileX, int32_t tileZ) const {
    if (grid_ != nullptr && level > 0) {
        const int32_t flags = grid_->GetTileFlags(level, tileX, tileZ);
        if (flags != -1 && HasTileFlag(static_cast<uint8_t>(flags), TileFlag::LowerLevel)) --level;
    }
    if (!InWindow(tileX, tileZ) || level < 0 || level >= kLevels) return false;
    return stamps_[static_cast<size_t>((level * kWindowTiles + (tileX - windowMinX_)) * kWindowTiles +
                                       (tileZ - windowMinZ_))] == stamp_;
}

bool RoofHideGrid::IsHiddenChecked(int32_t level, int32_t tileX, int32_t tileZ) const {
    if (stamp_ == 0 || level == -1 || count_ <= 0) return false;
    return IsHidden(level, tileX, tileZ);
}

}  // namespace kel
