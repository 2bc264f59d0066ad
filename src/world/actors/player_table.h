// The player table as far as a region change fills it: 2048 slots, the local
// list and the outside list. Not built yet: the player update that moves and
// shows the players, and their scene nodes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/actors/player_ref.h"

namespace kel {

// Main thread only.
class PlayerTable {
public:
    static constexpr int32_t kSlotCount = 2048;

    // One record of a player block, already read and bounded by the caller.
    struct OutsidePlayer {
        int32_t index;
        int32_t level, squareX, squareZ;
    };
    struct Block {
        int32_t localIndex = -1;
        int32_t level = 0, tileX = 0, tileZ = 0;  // the local player's packed coordinate
        std::vector<OutsidePlayer> outside;
    };

    // Rebuilds the table from a player block: the local player gets a new slot
    // and entity at its tile's centre, every other index a slot in the outside list.
    void CreateFromUpdate(const Block& block, int32_t clientTick) {
        localList.clear();
        outsideList.clear();
        if (block.localIndex <= 0 || block.localIndex >= kSlotCount) return;
        auto local = std::make_unique<PlayerSlot>();
        local->level = block.level;
        local->squareX = block.tileX >> 6;
        local->squareZ = block.tileZ >> 6;
        auto entity = std::make_shared<PlayerEntity>();
        entity->level = block.level;
        entity->fineX = block.tileX * 512 + entity->size * 256;
        entity->fineZ = block.tileZ * 512 + entity->size * 256;
        entity->placedTick = clientTick;
        entity->index = block.localIndex;
        local->entity = std::move(entity);
        slots[static_cast<size_t>(block.localIndex)] = std::move(local);
        localList.push_back(block.localIndex);
        for (const OutsidePlayer& other : block.outside) {
            if (other.index <= 0 || other.index >= kSlotCount || other.index == block.localIndex) continue;
            auto slot = std::make_unique<PlayerSlot>();
            slot->level = other.level;
            slot->squareX = other.squareX;
            slot->squareZ = other.squareZ;
            slots[static_cast<size_t>(other.index)] = std::move(slot);
            outsideList.push_back(other.index);
        }
        ++rebuilds;
    }

    PlayerSlot* Slot(int32_t index) const {
        return index >= 0 && index < kSlotCount ? slots[static_cast<size_t>(index)].get() : nullptr;
    }

    std::array<std::unique_ptr<PlayerSlot>, kSlotCount> slots;
    std::vector<int32_t> localList;
    std::vector<int32_t> outsideList;
    uint32_t rebuilds = 0;
};

}  // namespace kel
