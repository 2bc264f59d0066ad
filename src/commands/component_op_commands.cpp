// Component op commands. Every operation pops all its arguments first; op
// key commands that find no table, or an op number outside 1..10 where the
// op names a slot, end the run with what they popped gone. A parameter equal
// to its definition's default is never stored: readers fall back to the
// default, so storing it would only cost memory.
#include "commands/component_op_commands.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/component_command_context.h"
#include "commands/component_script_ops.h"
#include "defs/types/param_definition.h"
#include "net/chat/chat_name_list.h"
#include "net/player_group.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/script_command_host.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

using Ref = const ComponentRef&;
using Group = const InterfaceGroupRef&;

constexpr int32_t kFriendsLoaded = 2;
// What a component's op subject is, stored beside its name. No subject needs a value of its own,
// 255, because 0 already means a friend.
constexpr uint8_t kFriend = 0, kGroupMember = 1, kGroupList = 2, kFirstMemberList = 3, kOtherMemberList = 4,
                  kChannelMember = 5, kNoSubject = 255;

// Leaves the enclosing handler when the pop fails, before anything on the component has changed.
#define MYR_POP(...) \
    if (!PopInts(state, __VA_ARGS__)) return ScriptErrorStatus()

// Scripts count ops from 1, the key table's slots count from 0. Callers check here first and then
// subtract one, so op 1 is slot 0 and op 10 is slot 9.
bool IsOp(int32_t op) {
    return op >= 1 && op <= 10;
}

// --- menu name, cursors ---

ScriptStatus* SetMenuName(Ref c, Group, ScriptClient&, ScriptState& state) {
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    // Copied into the component's own string, so the name does not depend on the popped value.
    c->menuName = std::string(instructions::TextOf(*popped));
    return ScriptStatus::Next;
}

ScriptStatus* GetMenuName(Ref c, Group, ScriptClient&, ScriptState& state) {
    return instructions::PushText(state, c->menuName);
}

ScriptStatus* SetOpBaseCursor(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t cursor = 0;
    MYR_POP(cursor);
    // Keeps the low 16 bits, so a script's -1 is stored as 65535.
    c->opBaseCursor = static_cast<uint16_t>(cursor);
    return ScriptStatus::Next;
}

ScriptStatus* SetTargetCursors(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t entryCursor = 0, targetCursor = 0;
    MYR_POP(entryCursor, targetCursor);
    // The second argument goes to targetModeCursor and the first to targetModeCode; keep the
    // pairing when touching either line.
    c->targetModeCursor = static_cast<uint16_t>(targetCursor);
    c->targetModeCode = static_cast<uint16_t>(entryCursor);
    return ScriptStatus::Next;
}

// --- op subject ---

void SetSubject(Ref c, std::string name, uint8_t kind) {
    // Name and kind are written together, here alone, so that the kind always describes the name
    // beside it.
    c->opDataText = std::move(name);
    c->opDataByte = kind;
}

ScriptStatus* ClearOpSubject(Ref c, Group, ScriptClient&, ScriptState&) {
    SetSubject(c, {}, kNoSubject);
    return ScriptStatus::Next;
}

// The friend's name while the friends list is loaded.
bool FriendName(int32_t index, std::string& name) {
    ComponentCommandContext* context = ComponentCommands();
    const ChatNameList* names = context ? context->ChatNames() : nullptr;
    // While the list is in any other state, its entries are not used, even if some are there. On
    // false, name is left as it was.
    if (names == nullptr || names->friendsState != kFriendsLoaded || index < 0 ||
        static_cast<size_t>(index) >= names->friends.size())
        return false;
    name = names->friends[static_cast<size_t>(index)].name;
    return true;
}

bool NameAt(const std::vector<std::string>& list, int32_t index, std::string& name) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return false;
    name = list[static_cast<size_t>(index)];
    return true;
}

ScriptStatus* SetOpSubjectFriend(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    MYR_POP(index);
    std::string name;
    // On failure the previous subject stays; the script gets no error and the argument is gone
    // from the stack.
    if (FriendName(index, name)) SetSubject(c, std::move(name), kFriend);
    return ScriptStatus::Next;
}

ScriptStatus* SetOpSubjectGroupEntry(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t index = 0, list = 0;
    MYR_POP(index, list);
    ComponentCommandContext* context = ComponentCommands();
    const PlayerGroupState* group = context ? context->PlayerGroup() : nullptr;
    if (group == nullptr || index < 0) return ScriptStatus::Next;
    // An index outside the group's lists leaves the subject as it was.
    if (list == 1) {
        // List 1 takes the name from the member records; any other list number takes it from the
        // group's plain name list and gets the other kind.
        if (static_cast<size_t>(index) < group->members.size())
            SetSubject(c, group->members[static_cast<size_t>(index)].name, kGroupMember);
    } else if (std::string name; NameAt(group->names, index, name)) {
        SetSubject(c, std::move(name), kGroupList);
    }
    return ScriptStatus::Next;
}

ScriptStatus* SetOpSubjectMember(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    MYR_POP(index);
    // The member list the run has selected; none, or an index outside it,
    // changes nothing.
    ScriptChannel* list = CommandHost().CurrentChannel(state);
    // The index is tested for being negative before it is cast, and the list for null before it is
    // asked for its count.
    if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->MemberCount())
        return ScriptStatus::Next;
    // The lists are compared by identity to tell whether the selected one is channel 0. If there
    // is no channel 0, the subject gets the other kind.
    const ScriptChannel* first = CommandHost().Channel(0);
    const uint8_t kind = first && list->Identity() == first->Identity() ? kFirstMemberList : kOtherMemberList;
    SetSubject(c, list->Member(static_cast<size_t>(index)).name, kind);
    return ScriptStatus::Next;
}

// A member of the chat channel the client is in.
ScriptStatus* SetOpSubjectChannelMember(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    MYR_POP(index);
    ComponentCommandContext* context = ComponentCommands();
    const ChannelRoster* channel = context ? context->ChatChannel() : nullptr;
    // A roster may exist without being present, so both are tested before its members are read.
    if (channel != nullptr && channel->Present() && index >= 0 &&
        static_cast<size_t>(index) < channel->members.size())
        SetSubject(c, channel->members[static_cast<size_t>(index)].name, kChannelMember);
    return ScriptStatus::Next;
}

// --- op keys ---

ScriptStatus* SetKeyRepeat(Ref c, int32_t slot, int32_t interval, int32_t delay) {
    // Does not create the table, unlike the commands that set a key: a script must give the
    // component a key before it sets a repeat, or its run ends with an error.
    OpKeyTable* table = c->keyTable.get();
    if (table == nullptr) return ScriptErrorStatus();
    table->repeatIntervals[static_cast<size_t>(slot)] = interval;
    table->firstRepeatDelays[static_cast<size_t>(slot)] = delay;
    return ScriptStatus::Next;
}

ScriptStatus* SetOpKeyRepeat(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t op = 0, interval = 0, delay = 0;
    MYR_POP(op, interval, delay);
    // Must come before the subtraction below, because SetKeyRepeat indexes its arrays without
    // checking the slot.
    if (!IsOp(op)) return ScriptErrorStatus();
    return SetKeyRepeat(c, op - 1, interval, delay);
}

ScriptStatus* SetTargetKeyRepeat(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t interval = 0, delay = 0;
    MYR_POP(interval, delay);
    // The target slot is no op number, so it bypasses the 1 to 10 check and is passed as a slot
    // directly.
    return SetKeyRepeat(c, OpKeyTable::kTargetSlot, interval, delay);
}

// A key held now does not fire (again) until it has been let go.
ScriptStatus* HoldKey(Ref c, int32_t slot) {
    OpKeyTable* table = c->keyTable.get();
    if (table == nullptr) return ScriptErrorStatus();
    // The largest int stands for a time that is not reached, which blocks the slot until something
    // writes an earlier tick.
    table->nextAllowedTicks[static_cast<size_t>(slot)] = INT_MAX;
    return ScriptStatus::Next;
}

ScriptStatus* HoldOpKey(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t op = 0;
    MYR_POP(op);
    if (!IsOp(op)) return ScriptErrorStatus();
    return HoldKey(c, op - 1);
}

ScriptStatus* HoldTargetKey(Ref c, Group, ScriptClient&, ScriptState&) {
    return HoldKey(c, OpKeyTable::kTargetSlot);
}

ScriptStatus* SetTargetKey(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t keyCode = 0, modifier = 0;
    MYR_POP(keyCode, modifier);
    // Setting a key is what brings the table into being; from then on the repeat and hold commands
    // find one.
    if (!c->keyTable) c->keyTable = std::make_unique<OpKeyTable>();
    // The key and its modifier are passed as lists of one entry each.
    c->keyTable->SetKeys(OpKeyTable::kTargetSlot, {keyCode}, {modifier});
    return ScriptStatus::Next;
}

void SetCharKey(Ref c, int32_t slot, int32_t character) {
    if (!c->keyTable) {
        // A character of 0 or less on a component without a table has nothing to change, so no
        // table is allocated for it. With a table in place the value is passed on.
        if (character <= 0) return;
        c->keyTable = std::make_unique<OpKeyTable>();
    }
    c->keyTable->SetCharKey(slot, character);
}

ScriptStatus* SetOpCharKey(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t op = 0, character = 0;
    MYR_POP(op, character);
    if (!IsOp(op)) return ScriptErrorStatus();
    SetCharKey(c, op - 1, character);
    return ScriptStatus::Next;
}

ScriptStatus* SetTargetCharKey(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t character = 0;
    MYR_POP(character);
    SetCharKey(c, OpKeyTable::kTargetSlot, character);
    return ScriptStatus::Next;
}

// --- parameters ---

// The parameter's definition while the registry is ready; null reads as the
// empty definition (default 0, default text empty).
const ParamDefinition* ParamOf(ScriptClient& client, int32_t id) {
    return instructions::RecordOf<ParamDefinition>(client, id);
}

// Creates the map on the first stored parameter, so components without parameters carry just a
// null pointer.
void StoreParam(InterfaceComponent& c, int32_t id, const AnyValue& value) {
    if (!c.params) {
        c.params = std::make_unique<ParamMap>();
        c.params->Reserve(4);
    }
    ParamMap::InsertResult result = c.params->Insert(id, value);
    // Insert leaves an existing entry as it is and reports it, so the new value has to be written
    // over it here.
    if (!result.inserted) result.entry->value = value;
}

void EraseParam(InterfaceComponent& c, int32_t id) {
    // The map itself stays, even when its last entry goes.
    if (c.params) c.params->Erase(id);
}

ScriptStatus* SetParam(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t id = 0, value = 0;
    MYR_POP(id, value);
    const ParamDefinition* definition = ParamOf(client, id);
    // Erasing matters, not just skipping the store: with a default of 5 and 7 held, setting 5 must
    // remove the 7 or readers would still get it. Setting 0 in that case is stored, since 0 is not
    // the default.
    if (value == (definition ? definition->defaultInt : 0)) {
        EraseParam(*c, id);
        return ScriptStatus::Next;
    }
    AnyValue stored;
    stored.AssignInt(value);
    StoreParam(*c, id, stored);
    return ScriptStatus::Next;
}

ScriptStatus* SetStringParam(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    MYR_POP(id);
    // The id is popped as an int and the text separately; if the text is missing, the run fails
    // with the id already gone.
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    const std::string_view text = instructions::TextOf(*popped);
    const ParamDefinition* definition = ParamOf(client, id);
    // This view points into the definition's string and is used just for the comparison below.
    const std::string_view byDefault =
        definition ? std::string_view(definition->defaultString.Begin(), definition->defaultString.Length())
                   : std::string_view();
    if (text == byDefault) {
        EraseParam(*c, id);
        return ScriptStatus::Next;
    }
    // The text is a view of the popped value, so it is copied into a string of its own before it
    // is stored in the map.
    PooledString copy;
    copy.AssignRange(text.data(), text.data() + text.size());
    AnyValue stored;
    stored.AssignString(copy);
    StoreParam(*c, id, stored);
    return ScriptStatus::Next;
}

// The component's own value, else the definition's default, as the
// definition's type says: a text on the string stack, else an int.
ScriptStatus* GetParam(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    MYR_POP(id);
    const ParamDefinition* definition = ParamOf(client, id);
    const AnyValue* held = c->params ? c->params->Find(id) : nullptr;
    // The definition decides what is pushed, not the held value. If the parameter is a text but an
    // int is held, the held value is passed over and the default text is pushed.
    if (definition != nullptr && definition->IsString()) {
        if (held != nullptr && held->TypeNumber() == AnyValueTypeIdString())
            return instructions::PushValueCopy(state, *held);
        return instructions::PushText(
            state, std::string_view(definition->defaultString.Begin(), definition->defaultString.Length()));
    }
    // Reads as a chain: the held value if there is one, else the definition's default, else 0 when
    // there is no definition either.
    return PushInt(state, held ? instructions::IntOf(*held) : definition ? definition->defaultInt : 0);
}

#undef MYR_POP

// GetParam is not listed because it has just an active opcode; the installer below adds it on its
// own.
const ScriptOps::PairedCommand kOpCommands[] = {
    ScriptOps::Paired<SetMenuName>(1084, 132),
    ScriptOps::Paired<GetMenuName>(757, 787),
    ScriptOps::Paired<SetOpBaseCursor>(290, 79),
    ScriptOps::Paired<SetTargetCursors>(594, 1302),
    ScriptOps::Paired<ClearOpSubject>(188, 68),
    ScriptOps::Paired<SetOpSubjectFriend>(938, 490),
    ScriptOps::Paired<SetOpSubjectGroupEntry>(1390, 563),
    ScriptOps::Paired<SetOpSubjectMember>(156, 599),
    ScriptOps::Paired<SetOpSubjectChannelMember>(1405, 506),
    ScriptOps::Paired<SetOpKeyRepeat>(1144, 496),
    ScriptOps::Paired<SetTargetKeyRepeat>(294, 304),
    ScriptOps::Paired<HoldOpKey>(1219, 1243),
    ScriptOps::Paired<HoldTargetKey>(593, 469),
    ScriptOps::Paired<SetTargetKey>(750, 544),
    ScriptOps::Paired<SetOpCharKey>(965, 64),
    ScriptOps::Paired<SetTargetCharKey>(703, 770),
    ScriptOps::Paired<SetParam>(738, 408),
    ScriptOps::Paired<SetStringParam>(152, 284),
};

// The int parameter's second active opcode: its own slot, the same effect.
ScriptStatus* SetParamSecondActive(ScriptClient& client, ScriptState& state) {
    // Runs the same active form as opcode 738, so a change to SetParam reaches both opcodes.
    return ScriptOps::Active<SetParam>(client, state);
}

}  // namespace

void InstallComponentOpCommands(ScriptOpcodeInstaller& installer) {
    // The table covers the commands with two forms; the two single opcodes must be installed one
    // by one after it.
    ScriptOps::InstallPairs(installer, kOpCommands);
    // The second active opcode of the int parameter has no by-id form.
    installer.Install(86, &SetParamSecondActive);
    installer.Install(1248, &ScriptOps::Active<GetParam>);
}

}  // namespace kel
