// The block definitions' lookup, which would say what covers each 8 x 8-tile
// block of a map square. Nothing in the game data gives a per-square block
// table to fill it from, so the list is never ready and every lookup
// answers not yet.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

struct BlockDefinition {
    int32_t id = 0;
};

// The block ids of one map square: 8 x 8 blocks, x major; 0 for none.
struct BlockTable {
    std::array<int32_t, 64> ids{};
};

// Main thread only.
class BlockDefinitionList {
public:
    static constexpr int32_t kType = 83;
    static constexpr int32_t kSquareTiles = 64;
    static constexpr int32_t kBlockTiles = 8;

    virtual ~BlockDefinitionList() = default;

    // The definition of the block that holds tile (x, z): not yet while the
    // list or the square's table is loading, failed for a block without one.
    LoadStatus GetAt(SharedRef<BlockDefinition>& out, int32_t x, int32_t z) {
        assert(x >= 0 && z >= 0);
        if (!Ready()) return LoadStatus::kNotYet;
        const BlockTable* table = nullptr;
        const LoadStatus status = TableOf(x / kSquareTiles, z / kSquareTiles, table);
        if (status != LoadStatus::kReady) return status;
        assert(table != nullptr);
        const int32_t perSide = kSquareTiles / kBlockTiles;
        const int32_t id = table->ids[(x / kBlockTiles) % perSide * perSide + (z / kBlockTiles) % perSide];
        if (id == 0) return LoadStatus::kFailed;
        SharedRef<BlockDefinition> found = Find(id);
        if (!found) return LoadStatus::kFailed;
        out = found;
        return LoadStatus::kReady;
    }

protected:
    // What the loaded list supplies: whether it is ready, the block table of
    // map square (squareX, squareZ) with its status, and a definition by id
    // (empty when the list has none of that id).
    virtual bool Ready() const { return false; }
    virtual LoadStatus TableOf(int32_t, int32_t, const BlockTable*&) { return LoadStatus::kNotYet; }
    virtual SharedRef<BlockDefinition> Find(int32_t) { return SharedRef<BlockDefinition>(); }
};

}  // namespace kel
