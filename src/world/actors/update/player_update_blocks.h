// A player's update block: the mask, then the fields of its bits in their
// fixed order. Read whole (appearance included) before anything is applied,
// so a block cut short changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/containers/vector.h"
#include "world/actors/player_entity.h"
#include "world/actors/update/player_appearance.h"
#include "world/actors/update/update_block_reader.h"

namespace kel {

struct PlayerHeadIconsChange {
    std::vector<uint8_t> bytes;
};
struct PlayerAppearanceChange {
    std::vector<uint8_t> bytes;
    std::shared_ptr<PlayerAppearance> appearance;  // decoded
};
struct PlayerTextChange {
    std::string text;
    bool chatAlways;  // the chat bit's line, added when flags bit 0 is set
    int32_t flags;
};
struct PlayerFacingChange {
    float angle;
};
struct PlayerStatusFlagChange {
    bool value;
};
struct PlayerStatusValueChange {
    int32_t value;
};

using PlayerChange =
    std::variant<PlayerHeadIconsChange, TargetBlock, TintBlock, PlayerAppearanceChange, HitsBlock,
                 PlayerTextChange, AnimationBlock, SpotEffectBlock, ForcedMoveBlock, PlayerFacingChange,
                 PlayerStatusFlagChange, VariablesBlock, PlayerStatusValueChange>;

// Room for two changes in place: most blocks carry one or two, and a full
// update reads a block for every player.
using PlayerChanges = InlineVector<PlayerChange, 2>;

struct PlayerUpdateBlock {
    uint32_t mask = 0;
    PlayerChanges changes;
};

// A chat line a block asks for: the caller adds it to the chat history.
struct PlayerChatLine {
    int32_t flags;
    std::string displayName, playerName, name, text;
};

// Reads one block at the packet's position; throws KelException when it runs
// past the packet. deferred: the appearance waits for its server cycle.
PlayerUpdateBlock ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                        uint32_t cycle);
// The same into a block the caller keeps, which then holds this block's
// changes alone (none when the block is cut short): a full update reads a
// block for every player, and each would otherwise be built and dropped.
void ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred, uint32_t cycle,
                           PlayerUpdateBlock& block);
// The two bytes the player update puts ahead of each block, which the client
// has no use for, then the block: the update's walk over its blocks reads
// both in one go. Throws KelException when the two bytes are not there.
void ReadPrefixedPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                   uint32_t cycle, PlayerUpdateBlock& block);

struct PlayerBlockContext {
    int32_t tick = 0;
    uint32_t cycle = 0;
    uint64_t nowMs = 0, overheadMs = 0;
    bool isLocal = false;
    const ActorServices* services = nullptr;
    std::vector<PlayerChatLine>* chat = nullptr;
};

// Applies a read block; the slot's copies of the appearance and head-icon
// buffers are written by the caller, which owns the slot.
void ApplyPlayerUpdateBlock(PlayerEntity& player, const PlayerUpdateBlock& block,
                            const PlayerBlockContext& c);

}  // namespace kel
