// Resolving player references.
#include "world/actors/player_ref.h"

#include "world/actors/player_table.h"

namespace kel {

// Resolves a player reference on each call, preferring the reference's own player or name and
// falling back to the table slot.
const PlayerSlot& EmptyPlayerSlot() {
    static const PlayerSlot empty;
    return empty;
}

PlayerSlot* PlayerRef::GetSlot() const {
    // An index of -1 means no slot and never reaches the table.
    return table && slotIndex != -1 ? table->Slot(slotIndex) : nullptr;
}

std::shared_ptr<PlayerEntity> PlayerRef::GetPlayer() const {
    if (explicitPlayer) return explicitPlayer;
    const PlayerSlot* slot = GetSlot();
    return slot ? slot->player : nullptr;
}

std::string PlayerRef::GetName() const {
    if (!explicitName.empty()) return explicitName;
    const PlayerSlot* slot = GetSlot();
    return slot && slot->player ? slot->player->playerName : explicitName;
}

}  // namespace kel
