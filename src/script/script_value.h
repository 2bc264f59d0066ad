// The typed value of scripts: an AnyValue whose descriptor is its base type
// (int, long, string or the tagged position). The value stack and the value
// locals hold these; an empty one has no descriptor and no payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/any_value.h"
#include "core/containers/value_type_descriptor.h"
#include "core/text/string.h"

namespace kel {

using ScriptValue = AnyValue;

// The longest text a script may make or a script file may carry, in bytes:
// the longest a server packet can hand a script (a 16-bit length). Past it a
// script is broken or hostile, and a doubling join would reach gigabytes in a
// few dozen instructions.
inline constexpr size_t kMaxScriptTextBytes = 65535;

inline ScriptValue ScriptIntValue(int32_t value) {
    ScriptValue made;
    made.AssignInt(value);
    made.SetDescriptor(&ValueTypeDescriptor::Integer());
    return made;
}

inline ScriptValue ScriptLongValue(int64_t value) {
    ScriptValue made;
    made.Assign(value);
    made.SetDescriptor(&ValueTypeDescriptor::Long());
    return made;
}

inline ScriptValue ScriptStringValue(const char* first, const char* last) {
    ScriptValue made;
    made.FromStringRange(first, last);
    made.SetDescriptor(&ValueTypeDescriptor::Text());
    return made;
}

inline bool IsScriptInt(const ScriptValue& v) { return v.Descriptor() == &ValueTypeDescriptor::Integer(); }
inline bool IsScriptLong(const ScriptValue& v) { return v.Descriptor() == &ValueTypeDescriptor::Long(); }
inline bool IsScriptString(const ScriptValue& v) { return v.Descriptor() == &ValueTypeDescriptor::Text(); }

}  // namespace kel
