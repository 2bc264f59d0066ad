// The definition classes of every loaded type, with their type id and the
// route their objects come from. The types decoded in records/ come in by
// their headers; the classes below do not decode their fields yet: each reads
// its file's opcode stream to the closing 0, taking every opcode as one
// without operands, so every definition of a file decodes to its defaults.
#pragma once

#include <cstdint>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/db_definitions.h"
#include "defs/types/records/enum_definition.h"
#include "defs/types/records/lighting_definitions.h"
#include "defs/types/records/requirement_definition.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/records/spot_effect_definition.h"
#include "defs/types/records/world_area_definition.h"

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

MYR_PENDING_DEFINITION(Type1Definition, 1, 128);
MYR_PENDING_DEFINITION(SceneryDefinition, 6, kThreadBlockPools);
MYR_PENDING_DEFINITION(NpcDefinition, 9, kThreadBlockPools);
MYR_PENDING_DEFINITION(ItemDefinition, 10, kThreadBlockPools);
MYR_PENDING_DEFINITION(ParamDefinition, 11, 640);
MYR_PENDING_DEFINITION(MapElementDefinition, 36, 2048);
MYR_PENDING_DEFINITION(VarpBitDefinition, 69, 8192);

#undef MYR_PENDING_DEFINITION

// One class for the seven variable types; the list tells the domain apart.
class VarDefinition final : public PendingDefinition<60, kThreadBlockPools> {
public:
    using PendingDefinition::PendingDefinition;
    // What the client does with the variable; 0 until the records are decoded.
    int32_t clientCode = 0;
};

}  // namespace kel
