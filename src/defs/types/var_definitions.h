// Variable definitions (types 60, 61, 62, 65, 66, 67, 80: one class, the list
// tells the domain) and varpbit definitions (type 69: a bit range inside one
// variable). A varpbit is only handed out once its variable resolved, and one
// whose range is empty or runs past bit 31 fails to decode as damaged.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/registry/values/var_domain.h"

namespace kel {

class VarDefinition final : public Definition {
public:
    static constexpr int32_t kType = 60;
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;

    // The domain comes from the owning list's type.
    VarDefinition(DefinitionOwner* owner, int32_t id);
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    // The value an unset variable reads.
    const AnyValue& DefaultValue() const;
    // The kind of value the variable holds; null without a script type.
    const ValueTypeDescriptor* BaseType() const { return scriptType ? scriptType->baseType : nullptr; }

    const VarDomain* domain = nullptr;
    const ScriptVarType* scriptType = nullptr;
    // 0, 1 or 2: how the client-variable store keeps the value.
    int32_t storageClass = 0;
    int32_t secondaryClass = 0;
    int32_t auxValue = 0;
    bool usesDomainDefault = true;
};

// What a varpbit's list answers for opcode 1: the variable of a domain and
// id, or null (or an empty handle) while it cannot be had.
class VariableSource {
public:
    virtual ~VariableSource() = default;
    virtual const SharedRef<Definition>* FindVariable(const VarDomain* domain, int32_t id) = 0;
};

class VarpBitDefinition final : public Definition {
public:
    static constexpr int32_t kType = 69;
    static constexpr int32_t kPoolCapacity = 8192;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    const VarDefinition* Variable() const { return DefinitionAs<VarDefinition>(baseVar); }
    int32_t Width() const { return highBit - lowBit + 1; }
    // The field's largest value; a field of all 32 bits has every bit set.
    uint32_t Mask() const { return Width() >= 32 ? 0xFFFFFFFFu : (1u << Width()) - 1; }

    SharedRef<Definition> baseVar;
    int32_t lowBit = 0;
    int32_t highBit = 0;
};

}  // namespace kel
