// Hook commands: kinds 18..23 read a trigger list, the others not.
#include "commands/component_hook_commands.h"

#include <array>
#include <cstdint>

#include "commands/component_script_ops.h"

namespace kel {

namespace {

// Kind is a template argument, so each hook kind becomes a plain function whose address fits in
// the opcode table. Active and ById hand that function to the shared runners, which find the
// component and call it.
template <int32_t Kind>
ScriptStatus* SetHook(const ComponentRef& component, ScriptClient&, ScriptState& state) {
    // Dereferenced without a check: the runner must have put a hook table on the component before
    // this body runs.
    ComponentHookTable& table = *component->hooks;
    // The branch is settled at compile time, so watchLists is indexed just with 0 to 5: kind 18
    // takes list 0 and kind 23 takes list 5.
    if constexpr (Kind >= 18 && Kind <= 23)
        return ReadHookFromScriptStack(table, Kind, table.watchLists[Kind - 18], state);
    else
        return ReadSimpleHookFromScriptStack(table, Kind, state);
}

template <int32_t Kind>
ScriptStatus* Active(ScriptClient& client, ScriptState& state) {
    return SetComponentHook(client, state, &SetHook<Kind>);
}

template <int32_t Kind>
ScriptStatus* ById(ScriptClient& client, ScriptState& state) {
    return SetComponentHookById(client, state, &SetHook<Kind>);
}

// Shares the signature of SetHook so that the same runners can call it. Afterwards the hooks
// pointer is null, so readers must test it.
ScriptStatus* ClearHooks(const ComponentRef& component, ScriptClient&, ScriptState&) {
    component->hooks.reset();
    return ScriptStatus::Next;
}

ScriptStatus* ClearComponentHooks(ScriptClient& client, ScriptState& state) {
    // The table the runner makes is dropped at once.
    return SetComponentHook(client, state, &ClearHooks);
}

ScriptStatus* ClearComponentHooksById(ScriptClient& client, ScriptState& state) {
    return SetComponentHookById(client, state, &ClearHooks);
}

#define MYR_HOOK(kind, active, byId) \
    ScriptOps::PairedCommand { active, byId, &Active<kind>, &ById<kind> }

// The size counts the clearing pair plus 46 kinds; 17, 29, 35 and 36 have no entry. Change it with
// the list: too small fails to compile, too large leaves trailing entries that name no command.
constexpr std::array<ScriptOps::PairedCommand, 47> kHookCommands = {{
    {355, 333, &ClearComponentHooks, &ClearComponentHooksById},
    MYR_HOOK(0, 1396, 1372),  MYR_HOOK(1, 776, 603),    MYR_HOOK(2, 423, 508),    MYR_HOOK(3, 1026, 721),
    MYR_HOOK(4, 219, 695),    MYR_HOOK(5, 606, 316),    MYR_HOOK(6, 13, 883),     MYR_HOOK(7, 1388, 1200),
    MYR_HOOK(8, 1355, 604),   MYR_HOOK(9, 877, 1181),   MYR_HOOK(10, 386, 251),   MYR_HOOK(11, 487, 652),
    MYR_HOOK(12, 276, 1040),  MYR_HOOK(13, 1298, 1420), MYR_HOOK(14, 167, 832),   MYR_HOOK(15, 1400, 684),
    MYR_HOOK(16, 607, 955),   MYR_HOOK(18, 361, 48),    MYR_HOOK(19, 978, 602),   MYR_HOOK(20, 1005, 1333),
    MYR_HOOK(21, 605, 1081),  MYR_HOOK(22, 847, 528),   MYR_HOOK(23, 1330, 342),  MYR_HOOK(24, 897, 537),
    MYR_HOOK(25, 1021, 63),   MYR_HOOK(26, 1393, 785),  MYR_HOOK(27, 716, 495),   MYR_HOOK(28, 1168, 171),
    MYR_HOOK(30, 763, 626),   MYR_HOOK(31, 911, 497),   MYR_HOOK(32, 38, 794),    MYR_HOOK(33, 1009, 1373),
    MYR_HOOK(34, 986, 411),   MYR_HOOK(37, 906, 662),   MYR_HOOK(38, 1408, 799),  MYR_HOOK(39, 1289, 1303),
    MYR_HOOK(40, 559, 1193),  MYR_HOOK(41, 820, 1093),  MYR_HOOK(42, 515, 1285),  MYR_HOOK(43, 1048, 403),
    MYR_HOOK(44, 131, 1166),  MYR_HOOK(45, 8, 9),       MYR_HOOK(46, 174, 288),   MYR_HOOK(47, 1204, 122),
    MYR_HOOK(48, 465, 985),   MYR_HOOK(49, 346, 557),
}};

#undef MYR_HOOK

}  // namespace

void InstallComponentHookCommands(ScriptOpcodeInstaller& installer) {
    ScriptOps::InstallPairs(installer, kHookCommands);
}

}  // namespace kel
