// Item container commands over the containers the server keeps in step.
// Variant 0 is a container's own record, variant 1 the other record of the
// same id. Items and parameters read as their empty definitions while the
// registry is not ready.
#include "commands/item_container_commands.h"

#include "defs/registry/object/param_map.h"
#include "defs/types/item_definition.h"
#include "defs/types/param_definition.h"
#include "net/item_containers.h"
#include "commands/component_command_context.h"
#include "script/instructions/definition_command_support.h"

namespace kel {

namespace {

using instructions::IntOf;
using instructions::PopInts;
using instructions::PushInt;
using instructions::RecordOf;

// Looks up the container afresh for each command and returns null if the command context, the
// store or the record is missing. Each caller turns that null into its own pushed default, so a
// new caller must check it too.
const ItemContainer* Find(int32_t id, int32_t variant) {
    ComponentCommandContext* context = ComponentCommands();
    ItemContainerStore* store = context ? context->Containers() : nullptr;
    return store ? store->Find(id, variant) : nullptr;
}

// The slot goes to ItemAt as popped, without a range check here. A missing container pushes -1,
// the same number that marks an empty slot in the loops below.
template <int32_t Variant>
ScriptStatus* GetSlotItem(ScriptClient&, ScriptState& state) {
    int32_t container = 0, slot = 0;
    if (!PopInts(state, container, slot)) return ScriptErrorStatus();
    const ItemContainer* c = Find(container, Variant);
    return PushInt(state, c ? c->ItemAt(slot) : -1);
}

// A missing container reads as a count of 0, not -1 as for the item.
template <int32_t Variant>
ScriptStatus* GetSlotCount(ScriptClient&, ScriptState& state) {
    int32_t container = 0, slot = 0;
    if (!PopInts(state, container, slot)) return ScriptErrorStatus();
    const ItemContainer* c = Find(container, Variant);
    return PushInt(state, c ? c->CountAt(slot) : 0);
}

template <int32_t Variant>
ScriptStatus* CountItem(ScriptClient&, ScriptState& state) {
    int32_t container = 0, item = 0;
    if (!PopInts(state, container, item)) return ScriptErrorStatus();
    const ItemContainer* c = Find(container, Variant);
    // Counts are added as unsigned so that a large total wraps instead of overflowing a signed
    // int, which C++ leaves undefined.
    uint32_t sum = 0;
    // Empty slots hold -1, so asking for item -1 skips the loop and gives 0.
    if (c != nullptr && item != -1)
        for (const ItemSlot& s : c->slots)
            if (s.itemId == item) sum += static_cast<uint32_t>(s.count);
    return PushInt(state, static_cast<int32_t>(sum));
}

// The group number of an item: its opcode-94 value, -1 for none and for an
// item the registry does not hold yet.
int32_t GroupOf(ScriptClient& client, int32_t itemId) {
    const ItemDefinition* item = RecordOf<ItemDefinition>(client, itemId);
    return item == nullptr || item->value94 == ItemDefinition::kNoId ? -1 : item->value94;
}

// Sums the counts of the slots whose item has the given group. With 3 of an item in group 7 and 2
// of an ungrouped item, group 7 gives 3 and group -1 gives 2.
ScriptStatus* CountItemsInGroup(ScriptClient& client, ScriptState& state) {
    int32_t container = 0, group = 0;
    if (!PopInts(state, container, group)) return ScriptErrorStatus();
    const ItemContainer* c = Find(container, 0);
    // Here -1 tells a missing container from one that holds nothing of the group, which gives 0.
    if (c == nullptr) return PushInt(state, -1);
    uint32_t sum = 0;
    // The empty-slot test comes first, since GroupOf may also answer -1 and a query for group -1
    // would otherwise take in empty slots.
    for (const ItemSlot& s : c->slots)
        if (s.itemId != -1 && GroupOf(client, s.itemId) == group) sum += static_cast<uint32_t>(s.count);
    return PushInt(state, static_cast<int32_t>(sum));
}

// ByCount chooses between weighting the parameter by the slot's count and adding it once per
// filled slot. Values 4 (count 3) and 2 (count 1) give 14 with it and 6 without.
template <bool ByCount>
ScriptStatus* SumItemParam(ScriptClient& client, ScriptState& state) {
    int32_t container = 0, param = 0;
    if (!PopInts(state, container, param)) return ScriptErrorStatus();
    const ItemContainer* c = Find(container, 0);
    if (c == nullptr) return PushInt(state, -1);
    const ParamDefinition* definition = RecordOf<ParamDefinition>(client, param);
    // Used for items that don't carry the parameter and for items whose definition is not held; 0
    // if the parameter's own definition is missing.
    const int32_t byDefault = definition ? definition->defaultInt : 0;
    uint32_t sum = 0;
    for (const ItemSlot& s : c->slots) {
        if (s.itemId == -1) continue;
        const ItemDefinition* item = RecordOf<ItemDefinition>(client, s.itemId);
        const AnyValue* held = item && item->Params() ? item->Params()->Find(param) : nullptr;
        // Unsigned arithmetic still works for negative values: -5 times 3 wraps and reads as -15
        // after the cast back.
        const uint32_t v = static_cast<uint32_t>(held ? IntOf(*held) : byDefault);
        if (ByCount)
            sum += v * static_cast<uint32_t>(s.count);
        else if (s.count > 0)
            sum += v;
    }
    return PushInt(state, static_cast<int32_t>(sum));
}

}  // namespace

// The template argument fixes the container variant or the summing mode, so two opcodes can share
// one body. Swapping arguments changes a script's result without any compile error.
void InstallItemContainerCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1024, &GetSlotItem<0>);
    installer.Install(34, &GetSlotItem<1>);
    installer.Install(1145, &GetSlotCount<0>);
    installer.Install(637, &GetSlotCount<1>);
    installer.Install(686, &CountItem<0>);
    installer.Install(1300, &CountItem<1>);
    installer.Install(36, &CountItemsInGroup);
    installer.Install(1360, &SumItemParam<false>);
    installer.Install(1190, &SumItemParam<true>);
}

}  // namespace kel
