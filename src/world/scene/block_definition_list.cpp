// The world area lookup by tile; see block_definition_list.h.
#include "world/scene/block_definition_list.h"

#include "cache/client/archive_table.h"
#include "defs/registry/backends/definition_backend.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/world_area_definition.h"
#include "defs/types/type_lists.h"
#include "world/scene/world_state.h"

namespace kel {

// Turns a tile into its world area through steps that can each end the lookup: the definition list
// must be loaded, the square's table ready, the zone's id nonzero, and the id known to the list.
// The out reference is written only on kReady. Zones are numbered by x first: tile (3210, 3424) is
// in zone (401, 428), which is (1, 4) inside its square, so the index is 1 * 8 + 4 = 12.
int32_t BlockDefinitionList::AreaIdAt(const SquareAreaTable& table, int32_t x, int32_t z) {
    constexpr int32_t perSide = kSquareTiles / kBlockTiles;
    return table.areaIds[static_cast<size_t>(x / kBlockTiles % perSide * perSide + z / kBlockTiles % perSide)];
}

LoadStatus BlockDefinitionList::GetAt(SharedRef<WorldAreaDefinition>& out, int32_t x, int32_t z) {
    const DefinitionRegistry* registry = world_.definitions;
    auto* areas = registry != nullptr
                      ? dynamic_cast<WorldAreaDefinitionList*>(registry->TypeList(WorldAreaDefinition::kType))
                      : nullptr;
    // The key index is filled once the whole type has loaded.
    if (areas == nullptr || areas->Backend() == nullptr || !areas->Backend()->IsLoaded())
        return LoadStatus::kNotYet;
    // Division truncates toward zero, so without this test tile -5 would land in square 0, and x =
    // -9 would give AreaIdAt a negative index.
    if (x < 0 || z < 0) return LoadStatus::kFailed;
    // Made by the first lookup that gets this far, then reused. When the cache or archive is
    // absent nothing is stored, so a later call tries again.
    if (!tables_) {
        const ArchiveDescriptor* worldMap =
            world_.archiveTable != nullptr ? world_.archiveTable->Get(kWorldMapArchive) : nullptr;
        if (world_.cache == nullptr || worldMap == nullptr) return LoadStatus::kFailed;
        tables_ = std::make_unique<SquareAreaTableList>(world_.cache, worldMap, kTableBudget);
    }
    SharedRef<SquareAreaTable> table;
    const LoadStatus status = tables_->Get(table, x / kSquareTiles, z / kSquareTiles);
    if (status != LoadStatus::kReady) return status;
    const int32_t areaId = AreaIdAt(*table, x, z);
    if (areaId == 0) return LoadStatus::kFailed;
    const int32_t id = areas->IdOfKey(static_cast<uint32_t>(areaId));
    if (id < 0) return LoadStatus::kFailed;
    const SharedRef<Definition>* found = areas->Backend()->Get(id, nullptr);
    if (found == nullptr || !*found) return LoadStatus::kFailed;
    // The type's list holds only world areas.
    ControlBlock* block = found->Block();
    // The added count is the one that out takes over through Adopt; the backend keeps its own.
    if (block != nullptr) block->AddRef();
    out = SharedRef<WorldAreaDefinition>::Adopt(block, static_cast<WorldAreaDefinition*>(found->Get()));
    return LoadStatus::kReady;
}

}  // namespace kel
