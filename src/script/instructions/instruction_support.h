// What the instruction handlers share: popping and pushing through the
// state's checked stacks, string values read in place, and the failure
// answer. A script that pops more than it pushed, or pushes past a stack's
// 1,000 entries, fails with the error status instead of touching memory
// outside the state.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/text/string.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script/script_value.h"

namespace kel::instructions {

inline ScriptStatus* Fail() { return ScriptErrorStatus(); }

// Whether a text of `bytes` may be made; asked before its storage is taken.
inline bool FitsText(size_t bytes) {
    return bytes <= kMaxScriptTextBytes;
}
// The error that ends a run asking for a longer text.
inline ScriptStatus* TextTooLong(size_t bytes) {
    return ScriptErrorStatus("a text of %zu bytes was refused: a script's texts hold at most %zu", bytes,
                             kMaxScriptTextBytes);
}

// The text of a string value; any other value reads as the empty text.
inline std::string_view TextOf(const ScriptValue& value) {
    if (!IsScriptString(value)) return {};
    const PooledString& text = value.AsString();
    return {text.Begin(), text.Length()};
}

// Pops n strings; the texts stay readable in their slots until the next push.
// Entry 0 is the deepest, n - 1 the one that was on top.
inline const ScriptValue* PopValues(ScriptState& state, uint32_t n) {
    if (!state.valueStack.Drop(n)) [[unlikely]]
        return nullptr;
    return &state.valueStack.At(state.valueStack.Depth());
}

inline ScriptValue StringValue(PooledString&& text) {
    ScriptValue value;
    value.FromString(std::move(text));
    value.SetDescriptor(&ValueTypeDescriptor::Text());
    return value;
}

// A text past the bound is refused here too, for builders whose growth is
// small enough to check once the text is made.
inline ScriptStatus* PushString(ScriptState& state, PooledString&& text) {
    if (!FitsText(text.Length())) [[unlikely]]
        return TextTooLong(text.Length());
    return state.valueStack.Push(StringValue(std::move(text))) ? ScriptStatus::Next : Fail();
}

inline ScriptStatus* PushInt(ScriptState& state, int32_t v) {
    return state.intStack.Push(v) ? ScriptStatus::Next : Fail();
}

// Pops ints into the given references, the first named deepest (the order
// the script pushed them); false when the stack holds fewer.
template <typename... Ints>
inline bool PopInts(ScriptState& state, Ints&... out) {
    constexpr uint32_t n = sizeof...(Ints);
    if (state.intStack.Depth() < n) [[unlikely]]
        return false;
    state.intStack.Drop(n);
    uint32_t i = state.intStack.Depth();
    ((out = state.intStack.At(i++)), ...);
    return true;
}

// The top int, replaced in place by one-in/one-out instructions.
inline int32_t* TopInt(ScriptState& state) { return state.intStack.Top(); }

}  // namespace kel::instructions
