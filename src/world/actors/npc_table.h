// The NPCs the client knows, by their 15-bit index, and the list of those
// shown in the server's order. The NPC update's bit section is read into a
// list of changes against the table as it stands and applied after, so a
// damaged packet leaves the table as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/text/bit_reader.h"
#include "world/actors/npc_entity.h"

namespace kel {

struct NpcKept {
    int32_t index;
    uint8_t type;  // 0 kept unchanged, 1 walk, 2 run or slow step, 3 removed; 4 kept for a block
    uint8_t steps[2];
    uint8_t stepCount = 0;
    bool queue = false;
};
struct NpcAddition {
    int32_t index;
    bool place;
    int32_t facing;  // 0..7
    int32_t dx, dz, level, typeId;
    bool queue;
};
struct NpcMoves {
    bool keptRead = false;  // false: the kept count was larger than the list
    uint32_t keptCount = 0;
    std::vector<NpcKept> kept;
    std::vector<NpcAddition> additions;
    void Clear() {
        keptRead = false;
        keptCount = 0;
        kept.clear();
        additions.clear();
    }
};

// A new NPC from the pool of 200, or from the heap once the pool is full;
// either way it goes back where it came from when its last share goes.
std::shared_ptr<NpcEntity> MakeNpcEntity(const ActorServices* services, int32_t index);

// Main thread only.
class NpcTable {
public:
    static constexpr uint32_t kLocalCapacity = 1024;

    std::shared_ptr<NpcEntity> Find(int32_t index) const {
        const auto it = map.find(index);
        return it == map.end() ? nullptr : it->second;
    }
    // The same without a share of the NPC, for a walk that holds the table still.
    NpcEntity* FindPointer(int32_t index) const {
        const auto it = map.find(index);
        return it == map.end() ? nullptr : it->second.get();
    }

    // The bit section of an NPC update against the table as it stands; throws
    // KelException past the payload or beyond the local list's capacity.
    void ReadBitSection(BitReader& bits, NpcMoves& out) const;
    // The type each NPC will have once `moves` is applied (for the blocks' reads).
    int32_t TypeAfter(const NpcMoves& moves, int32_t index) const;
    // Applies the moves: steps, removals, additions relative to the reference
    // tile (the local player's). The indices whose blocks follow go to `updates`.
    void ApplyMoves(const NpcMoves& moves, int32_t clientTick, int32_t refLevel, int32_t refTileX,
                    int32_t refTileZ, std::vector<int32_t>& updates);
    // Removes the NPCs left on the removal list that this update did not keep.
    // Returns how many went.
    int32_t FinishRemovals();
    void Remove(int32_t index);
    void Clear();
    // Calls `visit` with each NPC of the local list, in its order, up to the
    // first listed index the table no longer holds.
    void ForEachActive(const std::function<void(const std::shared_ptr<NpcEntity>&)>& visit) const;
    // Lets every NPC leave the scene and empties the table and its lists.
    void RemoveAll();
    void Reset() { RemoveAll(); }

    const ActorServices* services = nullptr;
    int32_t coordinateWidth = 5;    // bits of the NPC update's relative coordinates
    bool immediateRemoval = false;  // the next NPC update drops the NPCs it does not keep
    int64_t updateCounter = 0;
    std::unordered_map<int32_t, std::shared_ptr<NpcEntity>> map;
    std::vector<int32_t> localList;
    std::vector<int32_t> removals;
};

}  // namespace kel
