// Component command runners and the hook setters' stack reading.
#include "commands/component_script_ops.h"

#include "commands/component_command_context.h"
#include "script/component_change_log.h"
#include "script/instructions/instruction_support.h"
#include "ui/component_handles.h"
#include "ui/interface_cache.h"

namespace kel {

namespace {

// Not owned here, and null until it is set. The users in these commands test for null and then
// skip layout, events or logging, so the owner must set it back to null before the context goes
// away.
ComponentCommandContext* g_context = nullptr;

// The component named by `id` and its group; empty when there is none.
bool LookUp(int32_t id, ComponentRef& component, InterfaceGroupRef& group) {
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr || id == -1) return false;
    LoadStatus status = LoadStatus::kFailed;
    component = cache->GetComponent(status, id);
    if (!component) return false;
    // The upper 16 bits of an id name the interface: 327683 is 5 * 65536 + 3, so the group is 5.
    // Success depends on the component alone, and the group can be empty even then.
    group = cache->GetGroup(status, id >> 16, 1);
    return true;
}

bool ActivePair(ScriptState& state, ComponentRef& component, InterfaceGroupRef& group) {
    ActiveComponent& active = state.Active();
    component = FromSharedRef(active.component);
    if (!component) return false;
    group = FromSharedRef(active.group);
    // An active component may be stored without its group, which is then looked up by interface
    // id. If that finds nothing the pair is still accepted, so operations must test the group
    // before using it.
    if (!group)
        if (InterfaceCache* cache = ComponentInterfaces()) {
            LoadStatus status = LoadStatus::kFailed;
            group = cache->GetGroup(status, component->interfaceId, 0);
        }
    return true;
}

// Pops the component id, runs `run` on it and puts the id back when the
// operation asks to run again: the instruction must find it where it was.
template <typename Run>
ScriptStatus* RunById(ScriptState& state, Run run) {
    int32_t id = 0;
    // The id lies on top of the operation's own arguments, so it has to come off first. An id that
    // names no component ends in an error before the operation runs.
    if (!state.intStack.Pop(id)) return ScriptErrorStatus();
    ComponentRef component;
    InterfaceGroupRef group;
    if (!LookUp(id, component, group)) return ScriptErrorStatus();
    ScriptStatus* status = run(component, group);
    // The id goes back last and so lands on top again. An operation that suspends must therefore
    // have put back its own arguments before it returns.
    if (status->code == ScriptStatus::kSuspend && !state.intStack.Push(id)) return ScriptErrorStatus();
    return status;
}

}  // namespace

ComponentCommandContext* ComponentCommands() { return g_context; }
void SetComponentCommandContext(ComponentCommandContext* context) { g_context = context; }

namespace ScriptOps {

ScriptStatus* OnActiveComponent(ScriptClient& client, ScriptState& state, ComponentOperation operation) {
    ComponentRef component;
    InterfaceGroupRef group;
    if (!ActivePair(state, component, group)) return ScriptErrorStatus();
    return operation(component, group, client, state);
}

ScriptStatus* OnComponentById(ScriptClient& client, ScriptState& state, ComponentOperation operation) {
    return RunById(state, [&](const ComponentRef& component, const InterfaceGroupRef& group) {
        return operation(component, group, client, state);
    });
}

// Both forms of a command are installed together. The table is only read during this call and no
// pointer to it is kept here.
void InstallPairs(ScriptOpcodeInstaller& installer, std::span<const PairedCommand> commands) {
    for (const PairedCommand& command : commands) {
        installer.Install(command.active, command.activeHandler);
        installer.Install(command.byId, command.byIdHandler);
    }
}

// Tracked means a static component with a real index, in a group whose flag is 0. A null group
// does not rule a component out.
bool IsTracked(const InterfaceComponent& component, const InterfaceGroup* group) {
    return component.dynamicChildSlot == InterfaceComponent::kUnset && component.componentIndex != InterfaceComponent::kUnset &&
           (group == nullptr || group->flag == 0);
}

void RecordScriptChange(const InterfaceComponent& component, const InterfaceGroup* group, int32_t kind,
                        int32_t id) {
    if (!IsTracked(component, group)) return;
    ComponentCommandContext* context = ComponentCommands();
    ComponentChangeLog* log = context ? context->ChangeLog() : nullptr;
    if (log == nullptr) return;
    // The entry is found by kind and id together, so a colour change and a text change of one
    // component are held apart.
    log->MarkPending(log->GetOrAdd(kind, id));
}

}  // namespace ScriptOps

ScriptStatus* SetComponentHook(ScriptClient& client, ScriptState& state, HookTableOperation operation) {
    ComponentRef component;
    InterfaceGroupRef group;
    if (!ActivePair(state, component, group)) return ScriptErrorStatus();
    // The table is made on the first hook set, before the operation that will fill it, so
    // components without hooks carry none.
    if (!component->hooks) component->hooks = std::make_unique<ComponentHookTable>();
    return operation(component, client, state);
}

ScriptStatus* SetComponentHookById(ScriptClient& client, ScriptState& state, HookTableOperation operation) {
    return RunById(state, [&](const ComponentRef& component, const InterfaceGroupRef&) {
        if (!component->hooks) component->hooks = std::make_unique<ComponentHookTable>();
        return operation(component, client, state);
    });
}

bool BuildHookArguments(std::string_view signature, ScriptState& state, BuiltHook& hook) {
    // The stacks must hold what the signature names, the script id included,
    // before the list is made: a long signature must not cost its length.
    uint32_t values = 0, longs = 0, ints = 1;
    // Every character other than 's' and 'l' counts as an int. The signature "iis" needs one value
    // and three ints, the third being the script id. Testing inside the loop stops at the first
    // character the stacks cannot cover.
    for (const char c : signature) {
        if (c == 's')
            ++values;
        else if (c == 'l')
            ++longs;
        else
            ++ints;
        if (values > state.valueStack.Depth() || longs > state.longStack.Depth() ||
            ints > state.intStack.Depth())
            return false;
    }
    std::vector<AnyValue> arguments(signature.size());
    // Runs backwards because the last argument was pushed last. With "ii" and the ints 900, 5, 7,
    // the 7 goes to index 1, the 5 to index 0, and 900 is left as the script id.
    for (size_t i = signature.size(); i-- > 0;) {
        const char c = signature[i];
        if (c == 's') {
            if (!state.valueStack.Pop(arguments[i])) return false;
        } else if (c == 'l') {
            int64_t value = 0;
            if (!state.longStack.Pop(value)) return false;
            arguments[i] = ScriptLongValue(value);
        } else {
            int32_t value = 0;
            if (!state.intStack.Pop(value)) return false;
            arguments[i] = ScriptIntValue(value);
        }
    }
    int32_t scriptId = 0;
    if (!state.intStack.Pop(scriptId)) return false;
    // An id of -1 removes the hook. The arguments were popped all the same, which keeps the stacks
    // balanced, and are then thrown away.
    if (scriptId == -1) {
        hook = {ComponentHookTable::kNoScript, {}};
    } else {
        hook.scriptId = scriptId;
        hook.arguments = std::move(arguments);
    }
    return true;
}

namespace {

// Pops the signature and, after a trailing 'Y', the count; the text stays in
// the popped slot, read in place: nothing is pushed before the hook is built,
// and the pops below it never reach its slot.
bool PopSignature(ScriptState& state, std::string_view& signature, bool& hasTriggers, int32_t& count) {
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return false;
    signature = instructions::TextOf(*popped);
    hasTriggers = !signature.empty() && signature.back() == 'Y';
    count = 0;
    if (hasTriggers) {
        // The marker must go before the signature is read, or it would be counted as one more int
        // argument.
        signature.remove_suffix(1);
        if (!state.intStack.Pop(count)) return false;
    }
    return true;
}

ScriptStatus* Store(ComponentHookTable& table, int32_t kind, std::string_view signature, ScriptState& state) {
    BuiltHook hook;
    // The table is touched only after the whole hook has been built, so a failed read leaves the
    // old hook in place.
    if (!BuildHookArguments(signature, state, hook)) return ScriptErrorStatus();
    table.Set(kind, hook.scriptId, hook.arguments);
    return ScriptStatus::Next;
}

}  // namespace

ScriptStatus* ReadHookFromScriptStack(ComponentHookTable& table, int32_t kind, std::vector<int32_t>& triggers,
                                      ScriptState& state) {
    std::string_view signature;
    bool hasTriggers = false;
    int32_t count = 0;
    if (!PopSignature(state, signature, hasTriggers, count)) return ScriptErrorStatus();
    if (hasTriggers && count >= 1) {
        // Checked before the list is resized, so a huge count fails without claiming memory, and
        // the pops below cannot run out.
        if (state.intStack.Depth() < static_cast<uint32_t>(count)) return ScriptErrorStatus();
        triggers.resize(static_cast<size_t>(count));
        // For "iY" and the ints 900, 5, 11, 12, 2 the count is 2, the triggers become 11 and 12 in
        // that order, and Store then takes 5 as the argument and 900 as the script id.
        for (size_t i = triggers.size(); i-- > 0;) state.intStack.Pop(triggers[i]);
    }
    return Store(table, kind, signature, state);
}

ScriptStatus* ReadSimpleHookFromScriptStack(ComponentHookTable& table, int32_t kind, ScriptState& state) {
    std::string_view signature;
    bool hasTriggers = false;
    int32_t count = 0;
    if (!PopSignature(state, signature, hasTriggers, count)) return ScriptErrorStatus();
    // These kinds keep no trigger list: ids given anyway are dropped so the
    // stacks stay balanced.
    if (hasTriggers && count >= 1 && !state.intStack.Drop(static_cast<uint32_t>(count)))
        return ScriptErrorStatus();
    return Store(table, kind, signature, state);
}

}  // namespace kel
