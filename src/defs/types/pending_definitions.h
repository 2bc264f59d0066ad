// The definition classes of every loaded type, with their type id and the
// route their objects come from. Their own fields and opcodes are not decoded
// yet: each reads its file's opcode stream to the closing 0, taking every
// opcode as one without operands, so every definition of a file decodes to
// its defaults.
#pragma once

#include <cstdint>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/types/param_definition.h"
#include "defs/types/var_definitions.h"

namespace kel {

template <int32_t TypeIdValue, int32_t PoolCapacity>
class PendingDefinition : public Definition {
public:
    static constexpr int32_t kType = TypeIdValue;
    static constexpr int32_t kPoolCapacity = PoolCapacity;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override {
        (void)buffer;
        (void)opcode;
        return LoadStatus::kReady;
    }
};

#define MYR_PENDING_DEFINITION(Name, TypeIdValue, PoolCapacity)                         \
    class Name final : public PendingDefinition<TypeIdValue, PoolCapacity> {           \
    public:                                                                            \
        using PendingDefinition::PendingDefinition;                                    \
    }

MYR_PENDING_DEFINITION(BodyKitDefinition, 3, 32);
MYR_PENDING_DEFINITION(FloorDefinition, 4, 128);
MYR_PENDING_DEFINITION(InventoryDefinition, 5, 32);
MYR_PENDING_DEFINITION(EnumDefinition, 8, 128);
MYR_PENDING_DEFINITION(SequenceDefinition, 12, kThreadBlockPools);
MYR_PENDING_DEFINITION(SpotEffectDefinition, 13, 256);
MYR_PENDING_DEFINITION(ParamSetDefinition, 26, kThreadBlockPools);
MYR_PENDING_DEFINITION(ChatPhraseDefinition, 27, 8);
MYR_PENDING_DEFINITION(ChatPhraseGroupDefinition, 28, 8);
MYR_PENDING_DEFINITION(EnvironmentDefinition, 29, 16);
MYR_PENDING_DEFINITION(LightPatternDefinition, 31, 32);
MYR_PENDING_DEFINITION(AnimationSetDefinition, 32, 96);
MYR_PENDING_DEFINITION(CursorDefinition, 33, 64);
MYR_PENDING_DEFINITION(MapMarkerDefinition, 34, 32);
MYR_PENDING_DEFINITION(RequirementDefinition, 35, 320);
MYR_PENDING_DEFINITION(DbTableDefinition, 40, 4);
MYR_PENDING_DEFINITION(DbRowDefinition, 41, 128);
MYR_PENDING_DEFINITION(ActorLabelDefinition, 46, 32);
MYR_PENDING_DEFINITION(ActorOverlayDefinition, 72, 32);
MYR_PENDING_DEFINITION(LightingDefinition, 76, 16);
MYR_PENDING_DEFINITION(SequenceMaskDefinition, 77, 64);

#undef MYR_PENDING_DEFINITION

// Type 83: the world map areas. `key` is the field the list's key index maps.
class WorldAreaDefinition final : public PendingDefinition<83, 1024> {
public:
    using PendingDefinition::PendingDefinition;
    uint32_t key = 0;
};

}  // namespace kel
