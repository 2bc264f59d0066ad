// Binding a state to a script, sizing its locals, and the call frames.
#include "script/engine/script_state.h"

#include <algorithm>

namespace kel {

namespace {

template <typename T>
void SizeTo(std::vector<T>& locals, int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // Growth doubles so that a slot serving many scripts settles quickly.
    if (locals.capacity() < n) locals.reserve(std::max<size_t>(n, std::max<size_t>(1, locals.capacity() * 2)));
    locals.resize(n);
}

}  // namespace

void ScriptState::CacheScript() {
    const ScriptDefinition* script = definition.Get();
    opcodes_ = script ? script->opcodes.data() : nullptr;
    operands_ = script ? script->operands.data() : nullptr;
    instructionCount_ = script ? script->InstructionCount() : 0;
}

void ScriptState::SizeLocals() {
    const ScriptDefinition* script = definition.Get();
    SizeTo(intLocals, script ? script->intLocalCount : 0);
    SizeTo(valueLocals, script ? script->stringLocalCount : 0);
    SizeTo(longLocals, script ? script->longLocalCount : 0);
}

void ScriptState::Bind(const SharedRef<ScriptDefinition>& script) {
    definition = script;
    CacheScript();
    SizeLocals();
    intStack.Clear();
    valueStack.Clear();
    longStack.Clear();
    pc = -1;
    callDepth = 0;
}

bool ScriptState::EnterCall(const SharedRef<ScriptDefinition>& callee) {
    if (callDepth >= kMaxFrames) return false;
    ScriptFrame& frame = frames[callDepth++];
    // The frame slot still holds the script last called at this depth: when
    // that is the callee again (loops, recursion) no count changes at all;
    // otherwise the old callee's reference goes with the assignment.
    frame.definition.Swap(definition);
    if (definition.Get() != callee.Get()) definition = callee;
    frame.returnPc = pc;
    frame.intLocals.swap(intLocals);
    frame.valueLocals.swap(valueLocals);
    frame.longLocals.swap(longLocals);
    CacheScript();
    SizeLocals();
    pc = -1;
    return true;
}

bool ScriptState::ReturnFromCall() {
    if (callDepth == 0) return false;
    ScriptFrame& frame = frames[--callDepth];
    // The callee's script and locals stay in the slot until a later call
    // at this depth reuses them.
    definition.Swap(frame.definition);
    pc = frame.returnPc;
    frame.returnPc = -1;
    intLocals.swap(frame.intLocals);
    valueLocals.swap(frame.valueLocals);
    longLocals.swap(frame.longLocals);
    CacheScript();
    return true;
}

void ScriptState::Reset() {
    definition.Reset();
    CacheScript();
    activePrimary.Reset();
    activeSecondary.Reset();
    primaryStorage.ReleaseChains();
    secondaryStorage.ReleaseChains();
    auxiliary.reset();
}

void ClientScriptState::Reset() {
    for (SharedRef<ScriptBoundObject>& ref : bound) ref.Reset();
    ScriptState::Reset();
}

}  // namespace kel
