// The world area that covers a tile: the square's area table (archive 23,
// group 3) gives the area id of the tile's 8 x 8-tile zone, and the world
// area list's key index turns that id into the area's definition.
#pragma once

#include <cstdint>
#include <memory>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/scene/square_area_table.h"

namespace kel {

class WorldAreaDefinition;
class WorldState;

// Main thread only.
class BlockDefinitionList {
public:
    static constexpr int32_t kSquareTiles = 64;
    static constexpr int32_t kBlockTiles = 8;
    // As many tables as the world area list keeps in its cache.
    static constexpr int32_t kTableBudget = 32;

    // The registry, the update client and the archive table are the world
    // state's, read at each lookup: the start-up sets them after it makes it.
    explicit BlockDefinitionList(const WorldState& world) : world_(world) {}

    // The area of tile (x, z): not yet while the world area list or the
    // square's table is loading, failed for a zone with no area (id 0), an
    // id no area carries, or a square without a table.
    LoadStatus GetAt(SharedRef<WorldAreaDefinition>& out, int32_t x, int32_t z);

    // The area id of the zone holding tile (x, z) in its square's table.
    static int32_t AreaIdAt(const SquareAreaTable& table, int32_t x, int32_t z);

private:
    const WorldState& world_;
    std::unique_ptr<SquareAreaTableList> tables_;
};

}  // namespace kel
