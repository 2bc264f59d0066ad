// Binding a state to a script and letting go of what a run held; calls and
// returns are inline in the header.
#include "script/script_state.h"

namespace kel {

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

void ScriptState::Reset() {
    definition.Reset();
    CacheScript();
    activePrimary.Reset();
    activeSecondary.Reset();
    primaryStorage.ReleaseChains();
    secondaryStorage.ReleaseChains();
    pendingPhrase.reset();
}

void ClientScriptState::Reset() {
    for (SharedRef<ScriptBoundObject>& ref : bound) ref.Reset();
    currentEntity = -1;
    ScriptState::Reset();
}

}  // namespace kel
