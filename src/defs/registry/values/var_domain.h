// The variable domains: each ties a domain index, as scripts and variable-bit
// definitions write it, to the definition type whose list holds its
// variables. The registry's constructor makes the seven, its destructor drops
// them. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/containers/any_value.h"
#include "defs/registry/definition_type_table.h"

namespace kel {

class ScriptVarType;

class VarDomain {
public:
    static constexpr int32_t kCount = 7;

    VarDomain(uint32_t index, const DefinitionTypeRecord* typeRecord, bool flagA, bool flagB, bool hasDefault);

    // The domain of a domain index, or null (an index without a domain).
    static const VarDomain* ByIndex(uint32_t index);
    // The domains in the order of types 60, 61, 62, 65, 66, 67, 80.
    static const VarDomain* At(int32_t slot);
    static void CreateDomains();
    static void DestroyDomains();

    // What an unset variable of this domain reads, given its script type and
    // whether its record left the domain's default on. Domains 0 and 1 give -1
    // for the boolean-like type (id 1), domain 2 also for the plain int type
    // (id 0); every other case reads the script type's default. A variable
    // with no script type reads int 0.
    const AnyValue& DefaultValue(const ScriptVarType* scriptType, bool usesDomainDefault) const;
    // The variable type of slot `slot`.
    static constexpr std::array<int32_t, kCount> kTypes = {60, 61, 62, 65, 66, 67, 80};
    static constexpr std::array<uint32_t, kCount> kIndexes = {0, 1, 2, 5, 6, 7, 9};

    const uint32_t index;
    const DefinitionTypeRecord* const typeRecord;
    const bool flagA;
    const bool flagB;
    const bool hasDefault;
    AnyValue defaultValue;
};

}  // namespace kel
