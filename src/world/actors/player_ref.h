// A reference to a player that does not hold the entity: a slot of the
// player table, or a player of its own, and a name it may carry. The local
// player is named this way; the region change points it at its slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kel {

class PlayerEntity;
class PlayerTable;
struct PlayerSlot;

// The one slot that never holds a player, handed out for "no player".
const PlayerSlot& EmptyPlayerSlot();

// Main thread only.
class PlayerRef {
public:
    // The table slot referred to; null before the server gives one.
    PlayerSlot* GetSlot() const;
    // The player: the reference's own when set, else the table slot's; null
    // when there is none or it is out of view.
    std::shared_ptr<PlayerEntity> GetPlayer() const;
    // The reference's own name when set, else the table slot player's name.
    std::string GetName() const;

    PlayerTable* table = nullptr;
    int32_t slotIndex = -1;
    std::shared_ptr<PlayerEntity> explicitPlayer;
    std::string explicitName;

    // What the game server keeps in the local player's record. Values A and
    // B start at -1 so that the first value the server sends is a change.
    int32_t recordValueA = -1, recordValueB = -1;
    int32_t chatValue = 0;  // a signed 24-bit value
    bool freeChatBlocked = false;
    uint8_t byteValueA = 0, byteValueB = 0;
    // The entity the server marks for the player (its value C message): an
    // entity reference number, NPC index + 1 or the complement of a player
    // index; -1 marks player 0 until the server says otherwise.
    int32_t markedEntity = -1;
    uint32_t valueD = 0;
};

}  // namespace kel
