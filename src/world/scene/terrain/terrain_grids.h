// The grids a square's terrain answers ground queries from: per level the
// 66 x 66 heights and tile flags (index = local tile + 1, a one-tile border
// from the neighbours), the level-0 water surface, and the object height
// offsets that scenery adds. The decoded grids are shared with the level
// records, never copied. Main thread only once the terrain holds them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cache/load_status.h"
#include "world/scene/level_record.h"

namespace kel {

// What a height query adds of the objects standing on the tile.
namespace height_offset_kind {
constexpr int32_t kNone = 0;
constexpr int32_t kStand = 1;
constexpr int32_t kStandOrTop = 2;  // the larger of the two
}  // namespace height_offset_kind

// The offsets of one tile: the stand heights of ground decorations and the
// model tops of scenery that others stand on.
struct ObjectHeightOffset {
    int16_t stand = 0;
    int16_t top = 0;
};

class TerrainGrids {
public:
    static constexpr int32_t kLevels = 4;
    static constexpr int32_t kSquareTiles = 64;
    static constexpr int32_t kGridSide = kSquareTiles + 2;
    static constexpr int32_t kSquareUnits = 0x8000;
    static constexpr int32_t kTileUnits = 512;
    // The lowest local tile a flag query reads: -1 is the border index 0,
    // which holds the lower neighbour's flags as the file carries them.
    static constexpr int32_t kFirstFlagTile = -1;

    using HeightGrid = TileGrid<int32_t>;
    using FlagGrid = TileGrid<uint8_t>;

    // Takes each decoded level's height and flag grid and level 0's water
    // surface; a level without a record keeps no grid.
    void TakeLevels(const std::array<std::shared_ptr<LevelRecord>, kLevels>& levels);
    // Sets one level's grids (the terrain build synthesises missing levels);
    // the level count grows to cover it.
    void SetLevel(int32_t level, std::shared_ptr<const HeightGrid> heights,
                  std::shared_ptr<const FlagGrid> flags);
    void SetWaterSurface(std::shared_ptr<const HeightGrid> surface) { waterSurface = std::move(surface); }

    // The height at square-local fine (localX, localZ), -1..0x8000, of one
    // terrain. `previous` says the terrain is a square's previous one, whose
    // missing grids and heights of exactly -1 answer not yet instead of failed.
    LoadStatus GetGroundHeight(int32_t& height, int32_t level, int32_t localX, int32_t localZ,
                               bool onWaterSurface, int32_t offsetKind, bool previous) const;

    // The flag byte at local tile (x, z), read at grid index tile + 1; -1 for a
    // negative level, a level without a grid, or an index outside the grid.
    int32_t GetTileFlags(int32_t level, int32_t localTileX, int32_t localTileZ) const;

    // The level's 64 x 64 offsets, [x * 64 + z]; makes all four levels, zeroed,
    // on first use.
    std::span<ObjectHeightOffset> GetObjectHeightOffsets(int32_t level);
    // 0 for a level outside the offsets made so far; tiles clamped to 0..63;
    // kind 1 the stand offset, kind 2 the larger of stand and top.
    int32_t GetObjectHeightOffset(int32_t level, int32_t localTileX, int32_t localTileZ,
                                  int32_t offsetKind) const;
    // Adds stand and top (16-bit wrap) over local tiles [x0, x1) x [z0, z1) of
    // a level 0..3; a negative pair removes them.
    void AddHeightOffsets(int32_t level, int32_t x0, int32_t z0, int32_t x1, int32_t z1, int16_t stand,
                          int16_t top);

    int32_t LevelCount() const { return levelCount; }
    int32_t HeightOffsetLevels() const { return heightOffsetLevels; }

    std::array<std::shared_ptr<const HeightGrid>, kLevels> heightGrids;
    std::shared_ptr<const HeightGrid> waterSurface;
    std::array<std::shared_ptr<const FlagGrid>, kLevels> tileFlagGrids;
    int32_t levelCount = 0;
    // 0 until the first offset is asked for, then kLevels.
    int32_t heightOffsetLevels = 0;
    std::vector<ObjectHeightOffset> heightOffsets;

private:
    // The row starts of one height grid, taken on the first query after the
    // grid changed (the grids are public and the terrain build sets them).
    // The grid is held so that its address cannot come back for another one.
    struct HeightRows {
        std::shared_ptr<const HeightGrid> grid;
        std::array<const int32_t*, kGridSide> rows{};
        bool full = false;  // kGridSide rows of kGridSide heights
    };
    const HeightRows& RowsOf(size_t slot, const std::shared_ptr<const HeightGrid>& grid) const {
        HeightRows& cached = heightRows_[slot];
        if (cached.grid != grid) TakeRows(cached, grid);
        return cached;
    }
    static void TakeRows(HeightRows& cached, const std::shared_ptr<const HeightGrid>& grid);
    LoadStatus CheckedHeight(int32_t& height, const HeightGrid& grid, int32_t level, int32_t localX,
                             int32_t localZ, int32_t offsetKind, bool previous) const;

    // Levels 0..3, then the water surface. Main thread only, as every query.
    mutable std::array<HeightRows, kLevels + 1> heightRows_;
};

// Inline: the hot path of every actor, camera and placed object each frame.
[[gnu::always_inline]] inline LoadStatus TerrainGrids::GetGroundHeight(int32_t& height, int32_t level,
                                                                       int32_t localX, int32_t localZ,
                                                                       bool onWaterSurface,
                                                                       int32_t offsetKind,
                                                                       bool previous) const {
    // A previous terrain is only standing in until the new one settles: what
    // it lacks is "not yet", never a failure of the square.
    const LoadStatus missing = previous ? LoadStatus::kNotYet : LoadStatus::kFailed;
    if (level < 0 || level >= levelCount) {
        height = -1;
        return missing;
    }
    const bool surface = level == 0 && onWaterSurface;
    const std::shared_ptr<const HeightGrid>& grid =
        surface ? waterSurface : heightGrids[static_cast<size_t>(level)];
    if (!grid || grid->empty()) {
        height = -1;
        return missing;
    }
    const HeightRows& cached = RowsOf(surface ? kLevels : static_cast<size_t>(level), grid);
    if (!cached.full) return CheckedHeight(height, *grid, level, localX, localZ, offsetKind, previous);
    // Floor division: local -1 is tile -1 (index 0) at fraction 511.
    const int32_t tileX = localX >> 9;
    const int32_t tileZ = localZ >> 9;
    const int32_t fx = localX & 511;
    const int32_t fz = localZ & 511;
    const int32_t ix = tileX + 1;
    const int32_t iz = tileZ + 1;
    // Past the far edge only fraction 0 is allowed, which reads no further element.
    if (ix < 0 || iz < 0 || ix + (fx != 0) >= kGridSide || iz + (fz != 0) >= kGridSide) {
        height = -1;
        return missing;
    }
    const int32_t* h0 = cached.rows[static_cast<size_t>(ix)] + iz;
    const int32_t* h1 = cached.rows[static_cast<size_t>(ix + (fx != 0))] + iz;
    int32_t a = h0[0];
    if (fx != 0) a = (a * (512 - fx) + h1[0] * fx) / 512;
    int32_t result = a;
    if (fz != 0) {
        int32_t b = h0[1];
        if (fx != 0) b = (b * (512 - fx) + h1[1] * fx) / 512;
        result = (a * (512 - fz) + b * fz) / 512;
    }
    if (offsetKind != height_offset_kind::kNone)
        result += GetObjectHeightOffset(level, tileX, tileZ, offsetKind);
    height = result;
    return previous && result == -1 ? LoadStatus::kNotYet : LoadStatus::kReady;
}

}  // namespace kel
