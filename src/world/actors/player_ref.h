// Not built yet: the local player reference. Until the actors exist it points
// at no slot, so there is no local player.
#pragma once

#include "core/memory/shared_ref.h"

namespace kel {

// One slot of the player table; its player may be absent.
struct PlayerSlot {
    SharedRef<void> player;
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
