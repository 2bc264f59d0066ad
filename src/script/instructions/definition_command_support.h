// What the definition commands share: a record of a type by id while the
// registry is ready, and pushing typed values and texts. A record is null
// while the registry is not ready, when the type has no list, or while the
// record is not there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/script_command_host.h"
#include "script/script_client.h"

namespace kel::instructions {

template <typename Record>
const Record* RecordOf(ScriptClient& client, int32_t id, LoadStatus* status = nullptr) {
    const SharedRef<Definition>* handle = CommandHost().Lookup(client, Record::kType, id, status);
    return handle != nullptr && *handle ? static_cast<const Record*>(handle->Get()) : nullptr;
}

// The text with A-Z lower-cased and every other byte as it is: the chat
// prefixes and the item name search compare texts this way.
inline std::string AsciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline ScriptStatus* PushText(ScriptState& state, std::string_view text) {
    return state.valueStack.Push(ScriptStringValue(text.data(), text.data() + text.size())) ? ScriptStatus::Next
                                                                                            : Fail();
}

// The int a value holds; 0 for a value of another kind.
inline int32_t IntOf(const AnyValue& value) {
    if (value.TypeNumber() == AnyValueTypeIdInt()) return value.AsInt();
    if (value.TypeNumber() == AnyValueTypeId()) return static_cast<int32_t>(value.AsLong());
    return 0;
}

// A copy of a value for the value stack; a text keeps its text descriptor.
inline ScriptStatus* PushValueCopy(ScriptState& state, const AnyValue& value) {
    ScriptValue copy = value;
    if (copy.TypeNumber() == AnyValueTypeIdString()) copy.SetDescriptor(&ValueTypeDescriptor::Text());
    return state.valueStack.Push(std::move(copy)) ? ScriptStatus::Next : Fail();
}

}  // namespace kel::instructions
