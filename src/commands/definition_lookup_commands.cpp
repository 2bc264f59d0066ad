// Definition lookup commands. A definition is read while the registry is
// ready; before that each reads the type's empty record. The commands that
// say so wait (their arguments back on the stack) while a record of an
// on-demand type is still on its way.
#include "commands/definition_lookup_commands.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/component_command_context.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/db_definitions.h"
#include "defs/types/records/enum_definition.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/type_lists.h"
#include "defs/types/var_definitions.h"
#include "net/item_containers.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/script_command_host.h"
#include "ui/text/markup_text_helpers.h"
#include "ui/text/text_layout.h"
#include "world/actors/actor.h"
#include "world/actors/camera/camera_system.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::PushText;
using instructions::RecordOf;
using instructions::TextOf;

template <typename R>
struct Fetched {
    const R* record = nullptr;
    bool waiting = false;  // asked for and still on its way
};

template <typename R>
Fetched<R> Fetch(ScriptClient& client, int32_t id) {
    LoadStatus status = LoadStatus::kFailed;
    const R* record = RecordOf<R>(client, id, &status);
    return {record, record == nullptr && status == LoadStatus::kNotYet};
}

// Puts the popped ints back, deepest first, and waits for a later tick.
template <typename... Ints>
ScriptStatus* Wait(ScriptState& state, Ints... ints) {
    if (!(state.intStack.Push(ints) && ...)) return ScriptErrorStatus();
    return ScriptStatus::Suspend;
}

// --- container definitions ---

ScriptStatus* GetContainerCapacity(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const InventoryDefinition* d = RecordOf<InventoryDefinition>(client, id);
    return PushInt(state, d ? d->size : 0);
}

ScriptStatus* GetContainerMappedValue(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, key = 0;
    if (!PopInts(state, id, key)) return ScriptErrorStatus();
    const InventoryDefinition* d = RecordOf<InventoryDefinition>(client, id);
    return PushInt(state, d && key >= 0 && key <= 0xFFFF ? d->StockOf(static_cast<uint16_t>(key)) : 0);
}

// Capacity minus the occupied slots of the held container; may be negative.
ScriptStatus* GetContainerFreeSlots(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const Fetched<InventoryDefinition> d = Fetch<InventoryDefinition>(client, id);
    if (d.waiting) return Wait(state, id);
    const int32_t capacity = d.record ? d.record->size : 0;
    ComponentCommandContext* context = ComponentCommands();
    ItemContainerStore* store = context ? context->Containers() : nullptr;
    const ItemContainer* held = store ? store->Find(id, 0) : nullptr;
    if (held == nullptr) return PushInt(state, capacity);
    int32_t occupied = 0;
    for (const ItemSlot& slot : held->slots)
        if (slot.itemId != -1) ++occupied;
    return PushInt(state, capacity - occupied);
}

// A bit field of a slot's parameters: the field's variable is the parameter
// id. No container, a slot without parameters or a field the registry
// cannot give yet read 0.
template <int32_t Variant>
ScriptStatus* GetContainerSlotVarbit(ScriptClient& client, ScriptState& state) {
    int32_t container = 0, slot = 0, varbit = 0;
    if (!PopInts(state, container, slot, varbit)) return ScriptErrorStatus();
    const VarpBitDefinition* bits = RecordOf<VarpBitDefinition>(client, varbit);
    ComponentCommandContext* context = ComponentCommands();
    ItemContainerStore* store = context ? context->Containers() : nullptr;
    const ItemContainer* held = store ? store->Find(container, Variant) : nullptr;
    if (bits == nullptr || bits->Variable() == nullptr || held == nullptr || slot < 0 ||
        static_cast<size_t>(slot) >= held->slotParams.size())
        return PushInt(state, 0);
    const auto value = static_cast<uint32_t>(held->ParamAt(slot, bits->Variable()->Id(), 0));
    return PushInt(state, static_cast<int32_t>((value >> (bits->lowBit & 31)) & bits->Mask()));
}

ScriptStatus* GetEnumEntryCount(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const EnumDefinition* d = RecordOf<EnumDefinition>(client, id);
    return PushInt(state, d ? d->entryCount : 0);
}

// The sequence's whole length: the sum of its frame durations.
ScriptStatus* GetType12Value(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const SequenceDefinition* d = RecordOf<SequenceDefinition>(client, id);
    return PushInt(state, d ? d->totalDuration : 0);
}

// The table a database row belongs to; -1, as in the empty row, when there
// is no row.
ScriptStatus* GetType41Number(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const DbRowDefinition* d = RecordOf<DbRowDefinition>(client, id);
    return PushInt(state, d ? d->tableId : -1);
}

// An int field of a table's default tuple 0, or of a row's tuple 0, for a
// column; 0 when the record has no such field or it is not an int.
int32_t ColumnInt(const AnyValue* v) {
    return v != nullptr && v->TypeNumber() == AnyValueTypeIdInt() ? v->AsInt() : 0;
}

int32_t TableDefault(const DbTableDefinition* table, uint32_t column, uint32_t field) {
    if (table == nullptr || column >= table->columns.Size() || column >= table->defaults.Size()) return 0;
    const size_t n = table->columns[column].size();
    if (field >= n || field >= table->defaults[column].size()) return 0;
    return ColumnInt(&table->defaults[column][field]);
}

// A column key (table << 8 | column) read against one row: the row's own
// value of the column, else the table's default, over the divisor the
// table keeps beside that default. A zero divisor reads 0.
ScriptStatus* GetScaledTableValue(ScriptClient& client, ScriptState& state) {
    int32_t rowId = 0, packed = 0;
    if (!PopInts(state, rowId, packed)) return ScriptErrorStatus();
    const DbRowDefinition* row = RecordOf<DbRowDefinition>(client, rowId);
    const DbTableDefinition* table = RecordOf<DbTableDefinition>(client, packed >> 8);
    const auto column = static_cast<uint32_t>(packed & 0xFF);
    const auto divisor = static_cast<uint32_t>(TableDefault(table, column, 1));
    if (divisor == 0) return PushInt(state, 0);
    int32_t numerator = row ? ColumnInt(row->Field(column, 0, 0)) : 0;
    if (numerator == 0) numerator = TableDefault(table, column, 0);
    return PushInt(state, static_cast<int32_t>(static_cast<uint32_t>(numerator) / divisor));
}

// --- the NPCs' own variables ---

// A variable of the NPC domain as the NPC the world holds at `index` has it,
// or a bit field of one; an NPC the world does not hold, a variable or bit
// field that names nothing, and a variable of a kind the stacks do not carry
// end the run.
constexpr int32_t kNpcVariableType = 61;

ScriptStatus* GetEntityVariable(ScriptClient& client, ScriptState& state) {
    int32_t index = 0, kind = 0, var = 0;
    if (!PopInts(state, index, kind, var)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* world = context ? context->Cameras() : nullptr;
    const std::shared_ptr<Actor> npc = world ? world->FindActor(true, index) : nullptr;
    if (!npc) return ScriptErrorStatus();
    const auto stored = [&](int32_t id) -> const ActorVariable* {
        auto it = npc->variables.find(id);
        return it == npc->variables.end() ? nullptr : &it->second;
    };
    if (kind == 1) {
        const SharedRef<Definition>* handle = CommandHost().Lookup(client, kNpcVariableType, var, nullptr);
        const VarDefinition* variable = handle ? DefinitionAs<VarDefinition>(*handle) : nullptr;
        if (variable == nullptr) return ScriptErrorStatus();
        const ValueTypeDescriptor* base = variable->BaseType();
        const AnyValue& fallback = variable->DefaultValue();
        const ActorVariable* v = stored(var);
        if (base == &ValueTypeDescriptor::Integer()) {
            if (v && std::holds_alternative<int32_t>(*v)) return PushInt(state, std::get<int32_t>(*v));
            return PushInt(state, instructions::IntOf(fallback));
        }
        if (base == &ValueTypeDescriptor::Long()) {
            int64_t value = 0;
            if (v && std::holds_alternative<int64_t>(*v))
                value = std::get<int64_t>(*v);
            else if (fallback.TypeNumber() == AnyValueTypeId())
                value = fallback.AsLong();
            return state.longStack.Push(value) ? ScriptStatus::Next : ScriptErrorStatus();
        }
        if (base == &ValueTypeDescriptor::Text()) {
            if (v && std::holds_alternative<std::string>(*v))
                return PushText(state, std::get<std::string>(*v));
            if (fallback.TypeNumber() == AnyValueTypeIdString())
                return PushText(state,
                                std::string_view(fallback.AsString().Begin(), fallback.AsString().Length()));
            return PushText(state, "");
        }
        return ScriptErrorStatus();
    }
    const VarpBitDefinition* bits = RecordOf<VarpBitDefinition>(client, var);
    const VarDefinition* variable = bits ? bits->Variable() : nullptr;
    if (variable == nullptr) return ScriptErrorStatus();
    const ActorVariable* v = stored(variable->Id());
    const auto value = static_cast<uint32_t>(v && std::holds_alternative<int32_t>(*v)
                                                 ? std::get<int32_t>(*v)
                                                 : instructions::IntOf(variable->DefaultValue()));
    // Both shifts wrap at 32, so a field of all 32 bits reads 0.
    const uint32_t mask = (1u << (static_cast<uint32_t>(bits->highBit - bits->lowBit + 1) & 31u)) - 1u;
    return PushInt(state,
                   static_cast<int32_t>((value >> (static_cast<uint32_t>(bits->lowBit) & 31u)) & mask));
}

// --- chat phrase search ---

// The phrases whose text holds the given text, ignoring case, sorted by
// text; flag 1 searches the second archive's phrases, else the first's.
// More than 50 matches give -1 and no list. The search waits, nothing
// popped, until every phrase is in the index, so that it never answers from
// part.
ScriptStatus* SearchChatPhrases(ScriptClient& client, ScriptState& state) {
    const auto* phrases = dynamic_cast<const ChatPhraseDefinitionList*>(
        CommandHost().TypeListOf(client, ChatPhraseDefinition::kType));
    if (phrases == nullptr || !phrases->IndexComplete()) return ScriptStatus::Suspend;
    int32_t flag = 0;
    if (!PopInts(state, flag)) return ScriptErrorStatus();
    const ScriptValue* text = PopValues(state, 1);
    if (text == nullptr) return ScriptErrorStatus();
    const std::string wanted(TextOf(*text));
    return PushInt(state, CommandHost().phraseSearch.Find(phrases->phraseIndex, wanted.c_str(), flag == 1));
}

ScriptStatus* RewindChatPhraseResults(ScriptClient&, ScriptState&) {
    CommandHost().phraseSearch.cursor = 0;
    return ScriptStatus::Next;
}

// Past the last result it keeps answering -1 until a rewind or a new search.
ScriptStatus* NextChatPhraseResult(ScriptClient&, ScriptState& state) {
    DefinitionTextSearch& search = CommandHost().phraseSearch;
    const I32Vector& results = search.Results();
    const auto at = static_cast<size_t>(search.cursor);
    if (search.cursor < 0 || at >= results.Size()) return PushInt(state, -1);
    ++search.cursor;
    return PushInt(state, results[at]);
}

// The animation set's most likely idle animation: the first of the largest
// weight; the standing animation when it has no idles.
ScriptStatus* GetType32WeightiestValue(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const AnimationSetDefinition* d = RecordOf<AnimationSetDefinition>(client, id);
    if (d == nullptr) return PushInt(state, -1);
    if (d->idleIds.empty()) return PushInt(state, d->stand);
    size_t best = 0;
    for (size_t i = 1; i < d->idleIds.size() && i < d->idleWeights.size(); ++i)
        if (static_cast<uint32_t>(d->idleWeights[i]) > static_cast<uint32_t>(d->idleWeights[best])) best = i;
    return PushInt(state, d->idleIds[best]);
}

// --- chat phrase groups: the group list and the phrase list ---

using PairList = std::vector<ChatPhraseGroupEntry> ChatPhraseGroupDefinition::*;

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
    if (d == nullptr || index < 0 || static_cast<size_t>(index) >= (d->*L).size()) return nullptr;
    return &(d->*L)[static_cast<size_t>(index)];
}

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
    return PushInt(state, e ? e->id : -1);
}

// The id of the first entry whose byte is the low 8 bits of `byte`; -1 at
// once for byte -1.
template <PairList L>
ScriptStatus* FindPairIdByByte(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, byte = 0;
    if (!PopInts(state, id, byte)) return ScriptErrorStatus();
    if (byte == -1) return PushInt(state, -1);
    const Fetched<ChatPhraseGroupDefinition> d = Fetch<ChatPhraseGroupDefinition>(client, id);
    if (d.waiting) return Wait(state, id, byte);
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
    return PushInt(state, d.record ? static_cast<int32_t>((d.record->*L).size()) : 0);
}

// --- map elements: -1 without a definition object ---

template <int32_t (*Read)(const MapElementDefinition&)>
ScriptStatus* MapElementValue(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const MapElementDefinition* d = RecordOf<MapElementDefinition>(client, id);
    return PushInt(state, d ? Read(*d) : -1);
}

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

// --- fonts and the text measured with them ---

// The loaded font of the id; null (the run's error) when none is loaded.
const FontMetrics* FontOf(ScriptClient& client, int32_t fontId) {
    DefinitionRegistry* registry = client.Registry();
    const SharedRef<FontMetrics>* font = registry ? registry->fonts.Find(fontId) : nullptr;
    return font != nullptr && *font ? font->Get() : nullptr;
}

ScriptStatus* GetFontMetrics(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const FontMetrics* font = FontOf(client, id);
    if (font == nullptr) return ScriptErrorStatus();
    for (int32_t v : {font->baseline, int32_t{font->metrics[2]}, int32_t{font->metrics[3]},
                      int32_t{font->metrics[0]}, int32_t{font->metrics[1]}})
        if (PushInt(state, v) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

ScriptStatus* GetTextWidth(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    const ScriptValue* text =
        state.valueStack.Depth() >= 1 && PopInts(state, id) ? PopValues(state, 1) : nullptr;
    const FontMetrics* font = text ? FontOf(client, id) : nullptr;
    if (font == nullptr) return ScriptErrorStatus();
    const std::string_view t = TextOf(*text);
    return PushInt(state, MeasureTextWithImages(t.data(), static_cast<int32_t>(t.size()), *font));
}

// The font, the width to wrap to and the text; null font: the run's error.
const FontMetrics* PopWrapped(ScriptClient& client, ScriptState& state, int32_t& width, std::string& text) {
    int32_t id = 0;
    if (state.valueStack.Depth() < 1 || !PopInts(state, width, id)) return nullptr;
    text = std::string(TextOf(*PopValues(state, 1)));
    return FontOf(client, id);
}

ScriptStatus* GetWrappedTextWidth(ScriptClient& client, ScriptState& state) {
    int32_t width = 0;
    std::string text;
    const FontMetrics* font = PopWrapped(client, state, width, text);
    if (font == nullptr) return ScriptErrorStatus();
    return PushInt(state,
                   MeasureWrappedTextWidth(text.data(), static_cast<int32_t>(text.size()), width, *font));
}

ScriptStatus* CountWrappedTextLines(ScriptClient& client, ScriptState& state) {
    int32_t width = 0;
    std::string text;
    const FontMetrics* font = PopWrapped(client, state, width, text);
    if (font == nullptr) return ScriptErrorStatus();
    return PushInt(state, CountWrappedLines(text, width, *font));
}

// A line past the last (or below 0) is the empty text.
ScriptStatus* GetWrappedTextLine(ScriptClient& client, ScriptState& state) {
    int32_t line = 0;
    if (!PopInts(state, line)) return ScriptErrorStatus();
    int32_t width = 0;
    std::string text;
    const FontMetrics* font = PopWrapped(client, state, width, text);
    if (font == nullptr) return ScriptErrorStatus();
    return PushText(state, GetWrappedLine(text, width, *font, static_cast<uint32_t>(line)));
}

}  // namespace

void InstallDefinitionLookupCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1101, &GetFontMetrics);
    installer.Install(1403, &GetTextWidth);
    installer.Install(137, &GetWrappedTextWidth);
    installer.Install(692, &CountWrappedTextLines);
    installer.Install(370, &GetWrappedTextLine);
    installer.Install(674, &GetContainerCapacity);
    installer.Install(444, &GetContainerMappedValue);
    installer.Install(455, &GetContainerFreeSlots);
    installer.Install(567, &GetContainerSlotVarbit<0>);
    installer.Install(414, &GetContainerSlotVarbit<1>);
    installer.Install(1225, &GetEnumEntryCount);
    installer.Install(1136, &GetType12Value);
    installer.Install(999, &GetType41Number);
    installer.Install(218, &GetScaledTableValue);
    installer.Install(92, &GetEntityVariable);
    installer.Install(854, &SearchChatPhrases);
    installer.Install(598, &RewindChatPhraseResults);
    installer.Install(830, &NextChatPhraseResult);
    installer.Install(1261, &GetType32WeightiestValue);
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
