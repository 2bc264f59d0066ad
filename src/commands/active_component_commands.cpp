// Active component details. Each runs on the active (or, with operand 1, the
// secondary active) component; without one the run ends with an error.
#include "commands/active_component_commands.h"

#include <memory>
#include <vector>

#include "commands/component_script_ops.h"
#include "script/instructions/instruction_support.h"
#include "ui/op_key_table.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

ScriptStatus* ParentId(const ComponentRef& c, const InterfaceGroupRef&, ScriptClient&, ScriptState& state) {
    if (c->parentIndex == InterfaceComponent::kUnset) return PushInt(state, -1);
    // An interface id of 0xFFFF gives the top half all set.
    return PushInt(state, static_cast<int32_t>(uint32_t{c->interfaceId} << 16 | c->parentIndex));
}

ScriptStatus* DynamicIndex(const ComponentRef& c, const InterfaceGroupRef&, ScriptClient&, ScriptState& state) {
    return PushInt(state, c->dynamicChildSlot == InterfaceComponent::kUnset ? -1 : c->dynamicChildSlot);
}

ScriptStatus* OpKeys(const ComponentRef& c, const InterfaceGroupRef&, ScriptClient&, ScriptState& state) {
    int32_t op = 0, v[10] = {};
    // key1, modifier1 ... key5, modifier5 were pushed after the op.
    if (!PopInts(state, op, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9])) return ScriptErrorStatus();
    std::vector<int32_t> keys, modifiers;
    for (int pair = 0; pair < 5 && v[pair * 2] >= 0; ++pair) {
        keys.insert(keys.begin(), v[pair * 2]);
        modifiers.insert(modifiers.begin(), v[pair * 2 + 1]);
    }
    // Ops 1 to 10; compared as they are, so the bottom of the int range is no overflow.
    if (op < 1 || op > 10) return ScriptErrorStatus();
    if (!c->keyTable) {
        if (keys.empty()) return ScriptStatus::Next;
        c->keyTable = std::make_unique<OpKeyTable>();
    }
    c->keyTable->SetKeys(op - 1, std::move(keys), std::move(modifiers));
    return ScriptStatus::Next;
}

}  // namespace

void InstallActiveComponentCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(463, &ScriptOps::Active<&ParentId>);
    installer.Install(31, &ScriptOps::Active<&DynamicIndex>);
    installer.Install(973, &ScriptOps::Active<&OpKeys>);
}

}  // namespace kel
