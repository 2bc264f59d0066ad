// Not built yet: the local player reference and the player entity. Until the
// actors exist an entity is only a place (level and fine position) with no
// scene node, model or animation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory/shared_ref.h"

namespace kel {

// The player standing in a slot: where it was placed, nothing drawn.
struct PlayerEntity {
    int32_t level = 0;
    int32_t fineX = 0, fineZ = 0;  // 512 units a tile
    int32_t size = 1;              // in tiles
    int32_t placedTick = 0;
    int32_t index = -1;  // its slot in the player table
    float height = 0;    // what the camera's focus stands on
};

// One slot of the player table; its player may be absent.
struct PlayerSlot {
    SharedRef<void> player;
    std::shared_ptr<PlayerEntity> entity;  // the region change's local player
    int32_t level = 0, squareX = 0, squareZ = 0;
    int32_t speedCode = 0;
};

// The one slot that never holds a player, handed out for "no player".
inline const PlayerSlot& EmptyPlayerSlot() {
    static const PlayerSlot empty;
    return empty;
}

// Main thread only.
class PlayerRef {
public:
    // The slot the local player is in; null before the server gives one.
    PlayerSlot* GetSlot() const { return slot; }

    PlayerSlot* slot = nullptr;
};

}  // namespace kel
