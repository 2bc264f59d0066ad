// Parameter definitions (type 11): a parameter id's value type and default.
// Records carry parameter values in their parameter maps; readers fall back to
// the defaults here when a record has none.
#pragma once

#include <cstdint>

#include "core/text/string.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/registry/values/script_var_type.h"

namespace kel {

class ParamDefinition final : public Definition {
public:
    static constexpr int32_t kType = 11;
    static constexpr int32_t kPoolCapacity = 640;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    // A string parameter holds text; any other type holds an int.
    bool IsString() const { return type != nullptr && type == ScriptVarType::String(); }

    // Null when the record names no type or one the catalogue lacks.
    const ScriptVarType* type = nullptr;
    int32_t defaultInt = 0;
    PooledString defaultString;
    // Cleared by opcode 4: the item list keeps such parameters when it strips gated items.
    uint8_t gated = 1;
};

}  // namespace kel
