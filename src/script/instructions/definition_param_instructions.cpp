// Parameters and texts of definitions by id. A parameter of the string type
// goes to the value stack, any other to the int stack; a definition without
// the parameter gives the parameter's default. A definition or parameter
// that is not there fails the script, except for the chat phrase texts,
// which wait for their record.
#include "script/instructions/definition_param_instructions.h"

#include "defs/types/item_definition.h"
#include "defs/types/npc_definition.h"
#include "defs/types/param_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/requirement_definition.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/scenery_definition.h"
#include "script/instructions/definition_command_support.h"

namespace kel {
namespace {

using namespace instructions;

// One body for all the definition types installed below; Record needs only a Params() that may
// return null. The definition id lies deeper on the stack and the parameter id on top.
template <typename Record>
ScriptStatus* ParamOf(ScriptClient& client, ScriptState& state) {
    int32_t id, param;
    if (!PopInts(state, id, param)) return Fail();
    const ParamDefinition* p = RecordOf<ParamDefinition>(client, param);
    const Record* record = RecordOf<Record>(client, id);
    // Both records are required: without the parameter its type and default are unknown, and a
    // missing definition is not treated as one that merely lacks the parameter.
    if (!p || !record) return Fail();
    // Null both when the record has no parameters at all and when it lacks this one.
    const AnyValue* stored = record->Params() ? record->Params()->Find(param) : nullptr;
    if (p->IsString()) {
        if (stored) return PushValueCopy(state, *stored);
        return PushText(state, std::string_view(p->defaultString.Begin(), p->defaultString.Length()));
    }
    // With a default of 3, a record storing 7 pushes 7 and a record storing nothing pushes 3.
    return PushInt(state, stored ? IntOf(*stored) : p->defaultInt);
}

// Both text commands share this body, and the flag chooses between text2 and text1.
ScriptStatus* RequirementText(ScriptClient& client, ScriptState& state, bool second) {
    int32_t id;
    if (!PopInts(state, id)) return Fail();
    const RequirementDefinition* r = RecordOf<RequirementDefinition>(client, id);
    if (!r) return Fail();
    return PushText(state, second ? r->text2 : r->text1);
}
ScriptStatus* RequirementFirstText(ScriptClient& c, ScriptState& s) { return RequirementText(c, s, false); }
ScriptStatus* RequirementSecondText(ScriptClient& c, ScriptState& s) { return RequirementText(c, s, true); }

ScriptStatus* ItemOption(ScriptClient& client, ScriptState& state, bool ground) {
    int32_t id, n;
    if (!PopInts(state, id, n)) return Fail();
    const ItemDefinition* item = RecordOf<ItemDefinition>(client, id);
    if (!item) return Fail();
    // Checked after the item lookup, so a missing item fails the script for any n, while an option
    // number outside 1 to 5 on an existing item just gives the empty text.
    if (n < 1 || n > 5) return PushText(state, {});
    // Scripts count options from 1 and the item from 0, so 1 reads option 0 and 5 reads option 4.
    // The range check above keeps this from going below zero.
    const size_t i = static_cast<size_t>(n - 1);
    return PushText(state, ground ? item->GroundOption(i) : item->InventoryOption(i));
}
ScriptStatus* ItemInventoryOption(ScriptClient& c, ScriptState& s) { return ItemOption(c, s, false); }
ScriptStatus* ItemGroundOption(ScriptClient& c, ScriptState& s) { return ItemOption(c, s, true); }

ScriptStatus* ItemName(ScriptClient& client, ScriptState& state) {
    int32_t id;
    if (!PopInts(state, id)) return Fail();
    const ItemDefinition* item = RecordOf<ItemDefinition>(client, id);
    if (!item) return Fail();
    return PushText(state, item->Name());
}

// Unlike the handlers above, a missing record suspends the script instead of failing it.
ScriptStatus* ChatPhraseText(ScriptClient& client, ScriptState& state) {
    int32_t id;
    if (!PopInts(state, id)) return Fail();
    const ChatPhraseDefinition* phrase = RecordOf<ChatPhraseDefinition>(client, id);
    if (!phrase) {
        // Puts the popped id back before suspending, so the int stack is as the instruction found
        // it and the instruction can run again from its start. The push has room, since the pop
        // has just freed that slot.
        state.intStack.Push(id);
        return ScriptStatus::Suspend;
    }
    return PushText(state, phrase->JoinedText());
}

ScriptStatus* ChatPhraseGroupText(ScriptClient& client, ScriptState& state) {
    int32_t id;
    if (!PopInts(state, id)) return Fail();
    const ChatPhraseGroupDefinition* group = RecordOf<ChatPhraseGroupDefinition>(client, id);
    if (!group) {
        // The id is restored for the same reason as in ChatPhraseText; without it a repeated run
        // would pop some other value or find too few.
        state.intStack.Push(id);
        return ScriptStatus::Suspend;
    }
    return PushText(state, group->text);
}

}  // namespace

// Each ParamOf line creates a separate handler for its record type, so another type with a
// suitable Params() needs only its own line and opcode here.
void InstallDefinitionParamInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(1071, ParamOf<RequirementDefinition>);
    installer.Install(1354, ParamOf<ItemDefinition>);
    installer.Install(957, ParamOf<SceneryDefinition>);
    installer.Install(297, ParamOf<NpcDefinition>);
    installer.Install(347, ParamOf<SequenceDefinition>);
    installer.Install(1102, ParamOf<ParamSetDefinition>);
    installer.Install(575, RequirementFirstText);
    installer.Install(371, RequirementSecondText);
    installer.Install(1126, ItemInventoryOption);
    installer.Install(117, ItemGroundOption);
    installer.Install(752, ItemName);
    installer.Install(227, ChatPhraseText);
    installer.Install(1292, ChatPhraseGroupText);
}

}  // namespace kel
