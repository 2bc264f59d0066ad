// Item definition queries. Each pops the item id and reads the definition
// the registry holds; while there is none (registry not ready, record still
// on its way) the id goes back and the run waits for a later tick.
#include "commands/item_definition_commands.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/item_definition.h"
#include "script/instructions/definition_command_support.h"
#include "script/script_client.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::RecordOf;

constexpr uint16_t kNone = ItemDefinition::kNoId;

int32_t ByteOrNone(uint8_t v) {
    return v == 0xFF ? -1 : v;
}
int32_t ShortOrNone(uint16_t v) {
    return v == kNone ? -1 : v;
}

// The linked item of a pair when it makes the base (template and link set)
// or the variant (link set, no template); the item's own id otherwise.
int32_t PairBase(const ItemDefinition& item, uint16_t linked, uint16_t templ) {
    return templ != kNone && linked != kNone ? linked : item.Id();
}
int32_t PairVariant(const ItemDefinition& item, uint16_t linked, uint16_t templ) {
    return templ == kNone && linked != kNone ? linked : item.Id();
}

// The registry's defaults stand in for an item without its own value.
int32_t ValueOrDefault(ScriptClient& client, const ItemDefinition& item) {
    if (item.flag43 != 0) return item.value43;
    const DefinitionRegistry* registry = client.Registry();
    if (registry == nullptr) return 0;
    return item.gated != 0 ? registry->itemDefaultGated : registry->itemDefaultPlain;
}

template <int32_t (*Read)(ScriptClient&, const ItemDefinition&)>
ScriptStatus* ItemQuery(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ItemDefinition* item = RecordOf<ItemDefinition>(client, id);
    if (item == nullptr) {
        if (!state.intStack.Push(id)) return ScriptErrorStatus();
        return ScriptStatus::Suspend;
    }
    return PushInt(state, Read(client, *item));
}

#define MYR_ITEM(name, expr)                                      \
    int32_t name(ScriptClient& client, const ItemDefinition& i) { \
        (void)client;                                             \
        return (expr);                                            \
    }

MYR_ITEM(OwnId, i.Id())
MYR_ITEM(ModeOne, i.stackMode == 1 ? 1 : 0)
MYR_ITEM(ModeTwo, i.stackMode == 2 ? 1 : 0)
MYR_ITEM(Value12, i.cost)
MYR_ITEM(Byte13, ByteOrNone(i.byte13))
MYR_ITEM(Byte14, ByteOrNone(i.byte14))
MYR_ITEM(Byte27, ByteOrNone(i.byte27))
MYR_ITEM(Flag15, i.flag15 != 0 ? 1 : 0)
MYR_ITEM(Flag16, i.gated != 0 ? 1 : 0)
MYR_ITEM(Flag168, i.flag168 != 0 ? 1 : 0)
MYR_ITEM(HasValue43, i.flag43 != 0 ? 1 : 0)
MYR_ITEM(Value43OrDefault, ValueOrDefault(client, i))
MYR_ITEM(Value94, ShortOrNone(i.value94))
MYR_ITEM(Value163, ShortOrNone(i.splitCount))
MYR_ITEM(BaseA, PairBase(i, i.notedLinked, i.notedTemplate))
MYR_ITEM(VariantA, PairVariant(i, i.notedLinked, i.notedTemplate))
MYR_ITEM(BaseB, PairBase(i, i.splitLinked, i.splitTemplate))
MYR_ITEM(VariantB, PairVariant(i, i.splitLinked, i.splitTemplate))

#undef MYR_ITEM

// Entry n - 1 of the list for 1 <= n <= its length; -1 otherwise, and also
// while the definition is not there.
ScriptStatus* GetItemListEntry(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, n = 0;
    if (!PopInts(state, id, n)) return ScriptErrorStatus();
    const ItemDefinition* item = RecordOf<ItemDefinition>(client, id);
    return PushInt(state, item ? item->OptionValueB(n) : -1);
}

}  // namespace

void InstallItemDefinitionCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(396, &ItemQuery<OwnId>);
    installer.Install(133, &ItemQuery<ModeOne>);
    installer.Install(281, &ItemQuery<ModeTwo>);
    installer.Install(336, &ItemQuery<Value12>);
    installer.Install(229, &ItemQuery<Byte13>);
    installer.Install(269, &ItemQuery<Byte14>);
    installer.Install(976, &ItemQuery<Byte27>);
    installer.Install(205, &ItemQuery<Flag15>);
    installer.Install(311, &ItemQuery<Flag16>);
    installer.Install(895, &ItemQuery<Flag168>);
    installer.Install(759, &ItemQuery<HasValue43>);
    installer.Install(658, &ItemQuery<Value43OrDefault>);
    installer.Install(683, &ItemQuery<Value94>);
    installer.Install(570, &ItemQuery<Value163>);
    installer.Install(805, &ItemQuery<BaseA>);
    installer.Install(697, &ItemQuery<VariantA>);
    installer.Install(262, &ItemQuery<BaseB>);
    installer.Install(866, &ItemQuery<VariantB>);
    installer.Install(1015, &GetItemListEntry);
}

}  // namespace kel
