// The runners under every component command: the active form acts on the
// run's active (or, with operand 1, secondary active) component, the by-id
// form pops a component id first and puts it back when the operation asks to
// run again. And the hook setters' reading of a hook description off the
// stacks: script id, arguments by signature ('s' value, 'l' long, else int),
// a trailing 'Y' with a count of trigger ids, the signature on top.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/containers/any_value.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "ui/interface_component.h"
#include "ui/interface_group.h"

namespace kel {

class ScriptClient;

using ComponentOperation = ScriptStatus* (*)(const ComponentRef& component, const InterfaceGroupRef& group,
                                             ScriptClient& client, ScriptState& state);
using HookTableOperation = ScriptStatus* (*)(const ComponentRef& component, ScriptClient& client,
                                             ScriptState& state);

namespace ScriptOps {

// A missing component ends the run with an error, nothing changed.
ScriptStatus* OnActiveComponent(ScriptClient& client, ScriptState& state, ComponentOperation operation);
ScriptStatus* OnComponentById(ScriptClient& client, ScriptState& state, ComponentOperation operation);

// The two handlers of one operation, for the opcode tables.
template <ComponentOperation Op>
ScriptStatus* Active(ScriptClient& client, ScriptState& state) {
    return OnActiveComponent(client, state, Op);
}
template <ComponentOperation Op>
ScriptStatus* ById(ScriptClient& client, ScriptState& state) {
    return OnComponentById(client, state, Op);
}

// An active-form opcode and its by-id twin.
struct PairedCommand {
    uint16_t active;
    uint16_t byId;
    ScriptHandler activeHandler;
    ScriptHandler byIdHandler;
};
void InstallPairs(ScriptOpcodeInstaller& installer, std::span<const PairedCommand> commands);
// The two opcodes of one operation, for the command tables.
template <ComponentOperation Op>
constexpr PairedCommand Paired(uint16_t active, uint16_t byId) {
    return PairedCommand{active, byId, &Active<Op>, &ById<Op>};
}

// Whether changes to the component go into the change log: a component of
// an interface file whose group is tracked.
bool IsTracked(const InterfaceComponent& component, const InterfaceGroup* group);
// Records (kind, id) as changed by a script when the component is tracked.
void RecordScriptChange(const InterfaceComponent& component, const InterfaceGroup* group, int32_t kind,
                        int32_t id);

}  // namespace ScriptOps

ScriptStatus* SetComponentHook(ScriptClient& client, ScriptState& state, HookTableOperation operation);
ScriptStatus* SetComponentHookById(ScriptClient& client, ScriptState& state, HookTableOperation operation);

// Pops the arguments the signature names, then the script id. False when the
// stacks hold fewer than it names.
struct BuiltHook {
    int32_t scriptId = -2;
    std::vector<AnyValue> arguments;
};
bool BuildHookArguments(std::string_view signature, ScriptState& state, BuiltHook& hook);
// Kinds with a trigger list (18..23).
ScriptStatus* ReadHookFromScriptStack(ComponentHookTable& table, int32_t kind, std::vector<int32_t>& triggers,
                                      ScriptState& state);
ScriptStatus* ReadSimpleHookFromScriptStack(ComponentHookTable& table, int32_t kind, ScriptState& state);

}  // namespace kel
