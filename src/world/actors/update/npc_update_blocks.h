// An NPC's update block: the mask, then the fields of its bits in their fixed
// order. The block is read whole into a list of changes before any of them is
// applied, so a block cut short changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "world/actors/npc_entity.h"
#include "world/actors/update/update_block_reader.h"

namespace kel {

struct NpcHeadIconsChange {
    std::array<int32_t, 8> sprites, frames;
};
struct NpcTypeChange {
    int32_t typeId;
};
struct NpcCustomisationChange {
    bool body;
    bool remove;
    NpcModelCustomisation record;
};
struct NpcAnimationSetChange {
    int32_t id;
};
struct NpcFacePointChange {
    int32_t x, z;
};
struct NpcLevelColourChange {
    int32_t value;
};
struct NpcCombatLevelChange {
    int32_t value;  // -1: the definition's own
};
struct NpcFlagChange {
    bool value;
};
struct NpcValuePairsChange {
    struct Entry {
        int32_t index, first, second;
    };
    std::vector<Entry> entries;
};
struct NpcNameChange {
    std::string name;
};
struct OverheadTextChange {
    std::string text;
};

using NpcChange = std::variant<SpotEffectBlock, ForcedMoveBlock, NpcHeadIconsChange, NpcTypeChange, TintBlock,
                               NpcCustomisationChange, NpcAnimationSetChange, NpcFacePointChange,
                               NpcLevelColourChange, NpcCombatLevelChange, TargetBlock, NpcFlagChange,
                               AnimationBlock, NpcValuePairsChange, NpcNameChange, VariablesBlock,
                               OverheadTextChange, HitsBlock>;

struct NpcUpdateBlock {
    uint32_t mask = 0;
    std::vector<NpcChange> changes;
};

// Reads one block at the packet's position and leaves it behind the block.
// typeId is the NPC's type as the packet left it so far: its recolour and
// retexture counts say how many customisation values follow. Throws KelException
// when the block runs past the packet or names a value kind that does not exist.
NpcUpdateBlock ReadNpcUpdateBlock(ByteBuffer& packet, int32_t typeId, const ActorServices* services);

// Applies a read block at a client tick and server cycle.
void ApplyNpcUpdateBlock(NpcEntity& npc, const NpcUpdateBlock& block, int32_t tick, uint32_t cycle,
                         uint64_t nowMs, uint64_t overheadMs);

}  // namespace kel
