// The seven domains and their index.
#include "defs/registry/values/var_domain.h"

#include <memory>

#include "defs/registry/values/script_var_type.h"

namespace kel {

namespace {

// One static array owns the seven domains, which are created and dropped together. A slot is a
// place in that array, while a domain index is the number kept in the domain, and the two part
// after slot 2: slot 3 holds index 5, slot 6 index 9. Between DestroyDomains and the next
// CreateDomains both lookups give null.
std::array<std::unique_ptr<VarDomain>, VarDomain::kCount>& Domains() {
    static std::array<std::unique_ptr<VarDomain>, VarDomain::kCount> domains;
    return domains;
}

}  // namespace

VarDomain::VarDomain(uint32_t index, const DefinitionTypeRecord* typeRecord, bool flagA, bool flagB,
                     bool hasDefault)
    : index(index), typeRecord(typeRecord), flagA(flagA), flagB(flagB), hasDefault(hasDefault) {
    if (hasDefault) {
        defaultValue.AssignInt(-1);
        defaultValue.SetDescriptor(&ValueTypeDescriptor::Integer());
    }
}

void VarDomain::CreateDomains() {
    // Both arrays run in slot order, in step with kTypes and kIndexes. Slots 0 to 2 alone get a
    // domain default.
    constexpr bool kFlagA[kCount] = {true, false, true, true, true, true, true};
    constexpr bool kFlagB[kCount] = {true, true, true, true, true, false, true};
    for (int32_t i = 0; i < kCount; ++i)
        Domains()[i] = std::make_unique<VarDomain>(kIndexes[i], &TypeRecordOf(kTypes[i]), kFlagA[i], kFlagB[i], i < 3);
}

void VarDomain::DestroyDomains() {
    for (auto& domain : Domains()) domain.reset();
}

const VarDomain* VarDomain::ByIndex(uint32_t index) {
    for (const auto& domain : Domains())
        if (domain && domain->index == index) return domain.get();
    return nullptr;
}

const AnyValue& VarDomain::DefaultValue(const ScriptVarType* scriptType, bool usesDomainDefault) const {
    if (!scriptType) {
        // Static because the function returns a reference, which must outlive the call.
        static const AnyValue zero = [] {
            AnyValue v;
            v.AssignInt(0);
            v.SetDescriptor(&ValueTypeDescriptor::Integer());
            return v;
        }();
        return zero;
    }
    // With the domain default on, script type 0 reads -1 in domain 2, but in domain 0 it falls
    // through to its own default, 0.
    if (hasDefault && usesDomainDefault) {
        const bool booleanLike = scriptType->id == 1;
        const bool plainInt = scriptType->id == 0;
        if (index <= 1 && booleanLike) return defaultValue;
        if (index == 2 && (booleanLike || plainInt)) return defaultValue;
    }
    return scriptType->defaultValue;
}

const VarDomain* VarDomain::At(int32_t slot) {
    return slot >= 0 && slot < kCount ? Domains()[slot].get() : nullptr;
}

}  // namespace kel
