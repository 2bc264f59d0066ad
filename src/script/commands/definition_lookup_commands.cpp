// Definition lookup commands. A definition is read while the registry is
// ready; before that each reads the type's empty record. The commands that
// say so wait (their arguments back on the stack) while a record of an
// on-demand type is still on its way.
#include "script/commands/definition_lookup_commands.h"

#include <vector>

#include "defs/types/map_element_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/enum_definition.h"
#include "defs/types/records/small_definitions.h"
#include "net/item_containers.h"
#include "script/commands/component_command_context.h"
#include "script/engine/instructions/definition_command_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::RecordOf;

// Three outcomes share this pair: a record, no record with `waiting` set, and no record with it
// clear. A command suspends only on the second; on the third it answers with its default for a
// missing definition.
template <typename R>
struct Fetched {
    const R* record = nullptr;
    bool waiting = false;  // asked for and still on its way
};

template <typename R>
Fetched<R> Fetch(ScriptClient& client, int32_t id) {
    // Starts as failed, so a null record counts as missing, not as on its way, unless the lookup
    // reports kNotYet. A command therefore can't suspend on a status nobody set.
    LoadStatus status = LoadStatus::kFailed;
    const R* record = RecordOf<R>(client, id, &status);
    // A record in hand wins over the status: `waiting` is true only when there is nothing to read
    // yet.
    return {record, record == nullptr && status == LoadStatus::kNotYet};
}

// Puts the popped ints back, deepest first, and waits for a later tick.
template <typename... Ints>
ScriptStatus* Wait(ScriptState& state, Ints... ints) {
    // The fold pushes from left to right and stops at the first push that fails. Callers name the
    // ints in the order they gave PopInts, so the command finds the same stack when it runs again.
    // They must call this before pushing a result, or the stack would no longer match.
    if (!(state.intStack.Push(ints) && ...)) return ScriptErrorStatus();
    return ScriptStatus::Suspend;
}

// --- container definitions ---

ScriptStatus* GetContainerCapacity(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const InventoryDefinition* d = RecordOf<InventoryDefinition>(client, id);
    // No wait here: a null record answers 0 at once, whatever the reason it is null.
    return PushInt(state, d ? d->size : 0);
}

ScriptStatus* GetContainerMappedValue(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, key = 0;
    if (!PopInts(state, id, key)) return ScriptErrorStatus();
    const InventoryDefinition* d = RecordOf<InventoryDefinition>(client, id);
    // The range test comes before the narrowing cast. Without it key 65536 would wrap to 0 and key
    // -1 to 65535, and each would read the stock of another key.
    return PushInt(state, d && key >= 0 && key <= 0xFFFF ? d->StockOf(static_cast<uint16_t>(key)) : 0);
}

// Capacity minus the occupied slots of the held container; may be negative.
ScriptStatus* GetContainerFreeSlots(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const Fetched<InventoryDefinition> d = Fetch<InventoryDefinition>(client, id);
    if (d.waiting) return Wait(state, id);
    // A missing definition counts as capacity 0 and the container is still looked up, so three
    // occupied slots then give -3.
    const int32_t capacity = d.record ? d.record->size : 0;
    // The context, its store and the container may each be null; any of these ends in the full
    // capacity, as if nothing were held.
    ComponentCommandContext* context = ComponentCommands();
    ItemContainerStore* store = context ? context->Containers() : nullptr;
    const ItemContainer* held = store ? store->Find(id, 0) : nullptr;
    if (held == nullptr) return PushInt(state, capacity);
    int32_t occupied = 0;
    for (const ItemSlot& slot : held->slots)
        if (slot.itemId != -1) ++occupied;
    // Only occupied entries are subtracted, so the length of the held slot list does not matter.
    // With capacity 28 and 5 occupied slots the answer is 23.
    return PushInt(state, capacity - occupied);
}

ScriptStatus* GetEnumEntryCount(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const EnumDefinition* d = RecordOf<EnumDefinition>(client, id);
    return PushInt(state, d ? d->entryCount : 0);
}

// --- chat phrase groups: the group list and the phrase list ---

using PairList = std::vector<ChatPhraseGroupEntry> ChatPhraseGroupDefinition::*;

// The list is a template argument, so one body serves both the group list and the phrase list of
// the same record type.
template <PairList L>
ScriptStatus* GetPairCount(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const Fetched<ChatPhraseGroupDefinition> d = Fetch<ChatPhraseGroupDefinition>(client, id);
    if (d.waiting) return Wait(state, id);
    return PushInt(state, d.record ? static_cast<int32_t>((d.record->*L).size()) : 0);
}

// The entry of an index, null outside the list.
template <PairList L>
const ChatPhraseGroupEntry* EntryAt(const ChatPhraseGroupDefinition* d, int32_t index) {
    // The null test must stay first, since the size is read through `d`. A negative index is
    // refused before the cast to the unsigned size type.
    if (d == nullptr || index < 0 || static_cast<size_t>(index) >= (d->*L).size()) return nullptr;
    return &(d->*L)[static_cast<size_t>(index)];
}

// The byte is pushed sign-extended: a stored 200 reads as -56. A stored 255 reads as -1, the same
// answer as for an index outside the list or a missing record.
template <PairList L>
ScriptStatus* GetPairByte(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, index = 0;
    if (!PopInts(state, id, index)) return ScriptErrorStatus();
    const Fetched<ChatPhraseGroupDefinition> d = Fetch<ChatPhraseGroupDefinition>(client, id);
    if (d.waiting) return Wait(state, id, index);
    const ChatPhraseGroupEntry* e = EntryAt<L>(d.record, index);
    return PushInt(state, e ? static_cast<int8_t>(e->value) : -1);
}

template <PairList L>
ScriptStatus* GetPairId(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, index = 0;
    if (!PopInts(state, id, index)) return ScriptErrorStatus();
    const Fetched<ChatPhraseGroupDefinition> d = Fetch<ChatPhraseGroupDefinition>(client, id);
    if (d.waiting) return Wait(state, id, index);
    const ChatPhraseGroupEntry* e = EntryAt<L>(d.record, index);
    // An id goes out unchanged, with -1 for an index outside the list or a missing record.
    return PushInt(state, e ? e->id : -1);
}

// The id of the first entry whose byte is the low 8 bits of `byte`; -1 at
// once for byte -1.
template <PairList L>
ScriptStatus* FindPairIdByByte(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, byte = 0;
    if (!PopInts(state, id, byte)) return ScriptErrorStatus();
    // Tested before the fetch, so this answer never suspends the script. It also keeps -1 from
    // being cut to 255 and matching an entry with that byte; a search for 255 itself still goes
    // through the list.
    if (byte == -1) return PushInt(state, -1);
    const Fetched<ChatPhraseGroupDefinition> d = Fetch<ChatPhraseGroupDefinition>(client, id);
    if (d.waiting) return Wait(state, id, byte);
    // The cast accepts the signed form that GetPairByte pushes: -56 becomes 200 again and finds
    // the entry. Higher bits are dropped, so 456 also searches for 200.
    if (d.record != nullptr)
        for (const ChatPhraseGroupEntry& e : d.record->*L)
            if (e.value == static_cast<uint8_t>(byte)) return PushInt(state, e.id);
    return PushInt(state, -1);
}

// --- chat phrases: their linked ids and their part kinds ---

using IntList = std::vector<int32_t> ChatPhraseDefinition::*;

template <IntList L>
ScriptStatus* GetPhraseListCount(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const Fetched<ChatPhraseDefinition> d = Fetch<ChatPhraseDefinition>(client, id);
    if (d.waiting) return Wait(state, id);
    // A record with an empty list and a missing record both answer 0.
    return PushInt(state, d.record ? static_cast<int32_t>((d.record->*L).size()) : 0);
}

// --- map elements: -1 without a definition object ---

template <int32_t (*Read)(const MapElementDefinition&)>
ScriptStatus* MapElementValue(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const MapElementDefinition* d = RecordOf<MapElementDefinition>(client, id);
    // `Read` is called only with a record, so the readers below need no null test. Nothing waits
    // here: a record still loading answers -1 like a missing one.
    return PushInt(state, d ? Read(*d) : -1);
}

// The readers are plain functions with one signature, so that each can be a template argument of
// MapElementValue.
int32_t SpriteOf(const MapElementDefinition& d) {
    return d.spriteId;
}
int32_t Byte6Of(const MapElementDefinition& d) {
    return d.value6;
}
int32_t Value19Of(const MapElementDefinition& d) {
    return d.value19;
}

using G = ChatPhraseGroupDefinition;
using P = ChatPhraseDefinition;

}  // namespace

// Binds each opcode number to its handler; every template argument below yields a separate
// function.
void InstallDefinitionLookupCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(674, &GetContainerCapacity);
    installer.Install(444, &GetContainerMappedValue);
    installer.Install(455, &GetContainerFreeSlots);
    installer.Install(1225, &GetEnumEntryCount);
    // Four handlers, installed once for the group list and once for the phrase list. Both lists
    // have the same member-pointer type, so a swapped argument would still compile and read the
    // wrong list.
    installer.Install(939, &GetPairCount<&G::groupEntries>);
    installer.Install(1072, &GetPairByte<&G::groupEntries>);
    installer.Install(988, &GetPairId<&G::groupEntries>);
    installer.Install(1237, &FindPairIdByByte<&G::groupEntries>);
    installer.Install(1404, &GetPairCount<&G::phraseEntries>);
    installer.Install(149, &GetPairByte<&G::phraseEntries>);
    installer.Install(949, &GetPairId<&G::phraseEntries>);
    installer.Install(312, &FindPairIdByByte<&G::phraseEntries>);
    installer.Install(164, &GetPhraseListCount<&P::linkedIds>);
    installer.Install(358, &GetPhraseListCount<&P::dynamicPartKinds>);
    installer.Install(1271, &MapElementValue<&SpriteOf>);
    installer.Install(915, &MapElementValue<&Byte6Of>);
    installer.Install(552, &MapElementValue<&Value19Of>);
}

}  // namespace kel
