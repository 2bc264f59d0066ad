// The catalogue of script variable types: each has an id, a legacy type
// character, one of the four base value kinds and a default value. Built by the
// registry's constructor, emptied by its destructor, so a registry made again
// after a restart finds its own entries; read-only in between. Main thread.
#pragma once

#include <cstdint>

#include "core/containers/any_value.h"
#include "core/containers/value_type_descriptor.h"

namespace kel {

class ScriptVarType {
public:
    ScriptVarType(int32_t id, uint8_t legacyChar, const ValueTypeDescriptor& baseType, const AnyValue& defaultValue)
        : id(id), legacyChar(legacyChar), baseType(&baseType), defaultValue(defaultValue) {}

    // Null when the catalogue has no entry (or does not exist).
    static const ScriptVarType* FindById(int32_t id);
    static const ScriptVarType* FindByChar(uint8_t legacyChar);
    // The entries other code names directly: ids 0, 1 and 36.
    static const ScriptVarType* PlainInt() { return FindById(0); }
    static const ScriptVarType* Int1() { return FindById(1); }
    static const ScriptVarType* String() { return FindById(36); }

    // Builds the 98 entries and their two indexes; drops a catalogue built before.
    static void BuildCatalogue();
    static void DestroyCatalogue();
    static uint32_t CatalogueSize();

    const int32_t id;
    const uint8_t legacyChar;
    const ValueTypeDescriptor* const baseType;
    const AnyValue defaultValue;
};

}  // namespace kel
