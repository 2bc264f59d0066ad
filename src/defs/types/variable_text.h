// The text form of a typed value, as the debug displays and the dynamic parts
// of quick-chat phrases show it: the value types that refer to definitions
// show the definition's name, every other type its decimal number. Rows 0, 6,
// 7, 11 and 16 name an item through the registry's item list (which applies
// the world's content gate); rows 1 and 10 name an NPC through the registry's
// lookup. Main thread only: it reads the registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "defs/types/value_type_rows.h"

namespace kel {

class DefinitionRegistry;

// While the registry is not ready, or holds no such definition, the name is
// that of the empty default definition: an empty text.
std::string FormatVariableValue(DefinitionRegistry* registry, const ValueTypeRow& type, int32_t value);

}  // namespace kel
