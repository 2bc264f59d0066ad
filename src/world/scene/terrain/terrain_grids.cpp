// Heights, tile flags and object offsets of one terrain. Integer arithmetic
// only, at most four grid elements a height: these run for every actor, the
// camera and every placed object each frame.
#include "world/scene/terrain/terrain_grids.h"

#include <algorithm>

namespace kel {

void TerrainGrids::TakeLevels(const std::array<std::shared_ptr<LevelRecord>, kLevels>& levels) {
    for (int32_t level = 0; level < kLevels; ++level) {
        const std::shared_ptr<LevelRecord>& record = levels[static_cast<size_t>(level)];
        // A missing record leaves that level's grids untouched. Starting from empty grids with
        // records for levels 0 and 2, levelCount becomes 3 and level 1 answers as missing through
        // its null grid.
        if (!record) continue;
        SetLevel(level, record->groundHeights, record->tileFlags);
        if (level == 0) SetWaterSurface(record->waterSurface);
    }
}

void TerrainGrids::SetLevel(int32_t level, std::shared_ptr<const HeightGrid> heights,
                            std::shared_ptr<const FlagGrid> flags) {
    if (level < 0 || level >= kLevels) return;
    heightGrids[static_cast<size_t>(level)] = std::move(heights);
    tileFlagGrids[static_cast<size_t>(level)] = std::move(flags);
    // The count only grows here, so the order in which levels are set does not matter.
    levelCount = std::max(levelCount, level + 1);
}

void TerrainGrids::TakeRows(HeightRows& cached, const std::shared_ptr<const HeightGrid>& grid) {
    // The shared pointer is kept beside the raw row pointers because it keeps the rows they point
    // to alive.
    cached.grid = grid;
    // Full means exactly kGridSide rows of exactly kGridSide heights each; one odd row clears it.
    // A null grid gives false and null rows throughout.
    cached.full = grid && grid->size() == static_cast<size_t>(kGridSide);
    for (size_t i = 0; i < cached.rows.size(); ++i) {
        const bool present = grid && i < grid->size();
        cached.full = cached.full && present && (*grid)[i].size() == static_cast<size_t>(kGridSide);
        cached.rows[i] = present ? (*grid)[i].data() : nullptr;
    }
}

// The same answer for a grid of another shape: every read is checked.
LoadStatus TerrainGrids::CheckedHeight(int32_t& height, const HeightGrid& grid, int32_t level, int32_t localX,
                                       int32_t localZ, int32_t offsetKind, bool previous) const {
    // A gap in a previous terrain is reported as not yet available, a gap in any other as a
    // failure.
    const LoadStatus missing = previous ? LoadStatus::kNotYet : LoadStatus::kFailed;
    // A tile is 512 units wide. The shift rounds down, so negative positions work too: -100 gives
    // tile -1 with fx 412.
    const int32_t tileX = localX >> 9;
    const int32_t tileZ = localZ >> 9;
    const int32_t fx = localX & 511;
    const int32_t fz = localZ & 511;
    const size_t ix = static_cast<size_t>(tileX + 1);
    const size_t iz = static_cast<size_t>(tileZ + 1);
    // The next row is needed only off a grid line, so a point exactly on the last line still gets
    // a height. The sign tests are separate because a negative index cast to size_t could wrap
    // back to 0 once 1 is added.
    if (tileX + 1 < 0 || tileZ + 1 < 0 || ix + (fx != 0) >= grid.size()) {
        height = -1;
        return missing;
    }
    const std::vector<int32_t>& row = grid[ix];
    // When fx is 0 this is the same row again, so the size test below needs no special case.
    const std::vector<int32_t>& next = grid[ix + (fx != 0)];
    if (iz + (fz != 0) >= row.size() || iz + (fz != 0) >= next.size()) {
        height = -1;
        return missing;
    }
    // Blends along x first, then along z: heights 100 and 200 at fx 128 give (100 * 384 + 200 *
    // 128) / 512 = 125. If the far edge gives 225, fz 256 makes 175.
    int32_t a = row[iz];
    if (fx != 0) a = (a * (512 - fx) + next[iz] * fx) / 512;
    int32_t result = a;
    if (fz != 0) {
        int32_t b = row[iz + 1];
        if (fx != 0) b = (b * (512 - fx) + next[iz + 1] * fx) / 512;
        result = (a * (512 - fz) + b * fz) / 512;
    }
    if (offsetKind != height_offset_kind::kNone)
        result += GetObjectHeightOffset(level, tileX, tileZ, offsetKind);
    height = result;
    // Missing heights are written as -1, so a previous terrain that yields exactly -1, offset
    // included, counts as having no answer yet.
    return previous && result == -1 ? LoadStatus::kNotYet : LoadStatus::kReady;
}

int32_t TerrainGrids::GetTileFlags(int32_t level, int32_t localTileX, int32_t localTileZ) const {
    if (level < 0 || level >= levelCount) return -1;
    const FlagGrid* grid = tileFlagGrids[static_cast<size_t>(level)].get();
    if (grid == nullptr) return -1;
    // Tested while the values are still signed, before the casts to size_t.
    if (localTileX < kFirstFlagTile || localTileZ < kFirstFlagTile) return -1;
    const size_t ix = static_cast<size_t>(localTileX + 1);
    const size_t iz = static_cast<size_t>(localTileZ + 1);
    if (ix >= grid->size()) return -1;
    const std::vector<uint8_t>& row = (*grid)[ix];
    if (iz >= row.size()) return -1;
    // A real flag byte is 0 to 255, so it cannot be confused with the -1 for a missing tile.
    return row[iz];
}

std::span<ObjectHeightOffset> TerrainGrids::GetObjectHeightOffsets(int32_t level) {
    // The table for all levels is made on first use and not reallocated by later calls here, so
    // spans handed out earlier stay valid.
    if (heightOffsetLevels == 0) {
        heightOffsets.assign(static_cast<size_t>(kLevels * kSquareTiles * kSquareTiles),
                             ObjectHeightOffset{});
        heightOffsetLevels = kLevels;
    }
    const int32_t clamped = std::clamp(level, 0, kLevels - 1);
    return std::span<ObjectHeightOffset>(heightOffsets.data() + clamped * kSquareTiles * kSquareTiles,
                                         static_cast<size_t>(kSquareTiles * kSquareTiles));
}

int32_t TerrainGrids::GetObjectHeightOffset(int32_t level, int32_t localTileX, int32_t localTileZ,
                                            int32_t offsetKind) const {
    // Until the first offset is requested for writing, heightOffsetLevels is 0 and every query
    // gives 0.
    if (level < 0 || level >= heightOffsetLevels) return 0;
    // Tiles outside the square borrow the nearest edge tile's offset, so border tile -1 reads tile
    // 0.
    const int32_t x = std::clamp(localTileX, 0, kSquareTiles - 1);
    const int32_t z = std::clamp(localTileZ, 0, kSquareTiles - 1);
    const ObjectHeightOffset& entry =
        heightOffsets[static_cast<size_t>((level * kSquareTiles + x) * kSquareTiles + z)];
    if (offsetKind == height_offset_kind::kStand) return entry.stand;
    if (offsetKind == height_offset_kind::kStandOrTop) return std::max<int32_t>(entry.stand, entry.top);
    return 0;
}

void TerrainGrids::AddHeightOffsets(int32_t level, int32_t x0, int32_t z0, int32_t x1, int32_t z1,
                                    int16_t stand, int16_t top) {
    // Needed because GetObjectHeightOffsets clamps the level, and a bad one would add its offsets
    // to the lowest or highest level.
    if (level < 0 || level >= kLevels) return;
    std::span<ObjectHeightOffset> offsets = GetObjectHeightOffsets(level);
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    // The far edges are exclusive. A footprint wholly outside the square leaves an empty range and
    // changes nothing.
    x1 = std::min(x1, kSquareTiles);
    z1 = std::min(z1, kSquareTiles);
    for (int32_t x = x0; x < x1; ++x) {
        for (int32_t z = z0; z < z1; ++z) {
            ObjectHeightOffset& entry = offsets[static_cast<size_t>(x * kSquareTiles + z)];
            // Sums wrap at 16 bits, so adding the negated value undoes an earlier call even if the
            // total wrapped: 30000 + 10000 is stored as -25536, and adding -10000 brings back
            // 30000.
            entry.stand =
                static_cast<int16_t>(static_cast<uint16_t>(entry.stand) + static_cast<uint16_t>(stand));
            entry.top = static_cast<int16_t>(static_cast<uint16_t>(entry.top) + static_cast<uint16_t>(top));
        }
    }
}

}  // namespace kel
