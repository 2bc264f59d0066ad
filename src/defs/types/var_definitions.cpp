// The variable and varpbit records' opcodes.
#include "defs/types/var_definitions.h"

#include "core/diag/kel_exception.h"
#include "defs/registry/object/definition_owner.h"

namespace kel {

namespace {

const VarDomain* DomainOfType(int32_t typeId) {
    for (int32_t slot = 0; slot < VarDomain::kCount; ++slot)
        if (VarDomain::kTypes[slot] == typeId) return VarDomain::At(slot);
    return nullptr;
}

}  // namespace

VarDefinition::VarDefinition(DefinitionOwner* owner, int32_t id) : Definition(owner, id) {
    if (owner) domain = DomainOfType(owner->TypeId());
}

LoadStatus VarDefinition::DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) {
    switch (opcode) {
        case 3: scriptType = ScriptVarType::FindById(buffer.ReadU8()); break;
        case 4: storageClass = buffer.ReadU8(); break;
        case 5: secondaryClass = buffer.ReadU8(); break;
        case 7: usesDomainDefault = false; break;
        case 110: auxValue = buffer.ReadU16(); break;
        default: break;
    }
    return LoadStatus::kReady;
}

const AnyValue& VarDefinition::DefaultValue() const {
    static const VarDomain none(0xFFFFFFFFu, nullptr, false, false, false);
    return (domain ? *domain : none).DefaultValue(scriptType, usesDomainDefault);
}

LoadStatus VarpBitDefinition::DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) {
    switch (opcode) {
        case 1: {
            const VarDomain* domain = VarDomain::ByIndex(buffer.ReadU8());
            const int32_t variable = buffer.ReadBigSmart();
            auto* source = dynamic_cast<VariableSource*>(owner);
            // Not yet while the registry, the domain or the variable is missing:
            // the back-end asks again, and no varpbit goes out without its variable.
            const SharedRef<Definition>* found = source && domain ? source->FindVariable(domain, variable) : nullptr;
            if (!found || !*found) return LoadStatus::kNotYet;
            baseVar = *found;
            return LoadStatus::kReady;
        }
        case 2: {
            const int32_t low = buffer.ReadU8();
            const int32_t high = buffer.ReadU8();
            // An empty range would give a negative width and shift; one past
            // bit 31 has no place in an int.
            if (high < low || high > 31)
                KEL_THROW("varpbit %d has the damaged bit range %d..%d", id, low, high);
            lowBit = low;
            highBit = high;
            return LoadStatus::kReady;
        }
        default: return LoadStatus::kReady;
    }
}

}  // namespace kel
