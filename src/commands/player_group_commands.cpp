// Player group commands over the client's group replica. Without a group, or
// with a member, stat or name index outside its list, the run ends with an
// error and nothing is pushed: the replica is never read outside itself.
#include "commands/player_group_commands.h"

#include <string_view>

#include "net/player_group.h"
#include "commands/component_command_context.h"
#include "script/instructions/definition_command_support.h"
#include "web/login_replies.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::PushText;

// Answers script questions about the client's current player group by reading the replica and
// pushing one number or text. Handlers fetch the group anew on each call through the component
// command context, pop their arguments if they have some, and push the answer. Missing pieces
// travel as null: a lost context, an absent group or a position outside a list becomes a null
// pointer in the small lookup helpers, and the handler turns it into the error status. The replica
// is only read here, through const pointers. The install function at the end ties opcode numbers
// to the handlers.
const PlayerGroupState* Group() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->PlayerGroup() : nullptr;
}

// The result points into the vector itself, so use it before the list can change. With three
// elements, 0 to 2 give an element, while 3 and -1 give null.
template <typename T>
const T* At(const std::vector<T>& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)]
                                                                  : nullptr;
}

// The member the popped index names; null (an error) without one.
const PlayerGroupMember* PoppedMember(ScriptState& state) {
    int32_t index = 0;
    const PlayerGroupState* group = Group();
    // The pop comes first in the test, so the index leaves the stack even when there is no group.
    if (!PopInts(state, index) || group == nullptr) return nullptr;
    return At(group->members, index);
}

// Here a missing group is an answer, not an error, and so is a missing context: both push 0.
ScriptStatus* HasPlayerGroup(ScriptClient&, ScriptState& state) {
    return PushInt(state, Group() ? 1 : 0);
}

ScriptStatus* GetName(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    return group ? PushText(state, group->name) : ScriptErrorStatus();
}

ScriptStatus* GetFlag(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    return group ? PushInt(state, group->flag ? 1 : 0) : ScriptErrorStatus();
}

// Value A is the group's number, value B its leader's index, both 16-bit.
ScriptStatus* GetValueA(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    // The cast keeps the low 16 bits as a signed number, so 65535 reads as -1.
    return group ? PushInt(state, static_cast<int16_t>(group->number)) : ScriptErrorStatus();
}

ScriptStatus* GetValueB(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    return group ? PushInt(state, group->leaderIndex) : ScriptErrorStatus();
}

ScriptStatus* IsValueB(ScriptClient&, ScriptState& state) {
    int32_t value = 0;
    const PlayerGroupState* group = Group();
    if (!PopInts(state, value) || group == nullptr) return ScriptErrorStatus();
    // Compared as a full int, so 65539 does not match a leader index of 3 although their low 16
    // bits agree.
    return PushInt(state, group->leaderIndex == value ? 1 : 0);
}

ScriptStatus* GetTimeMinutes(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    // Whole minutes, rounded down: 150000 ms gives 2. The division comes before the narrowing to
    // 32 bits.
    return group ? PushInt(state, static_cast<int32_t>(group->timeMs / 60000)) : ScriptErrorStatus();
}

// Unsigned throughout, as the clock and the group's time are: a time ahead
// of the clock wraps rather than going negative.
ScriptStatus* GetAgeSeconds(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    // This check also covers the context used below, since a group is only reached through one.
    if (group == nullptr) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    const LoginInfo* login = context->LoginData();
    const auto offset = static_cast<uint64_t>(login ? login->timeOffset : 0);
    const auto now = static_cast<uint64_t>(context->SteadyMilliseconds());
    // With the clock at 100000, a group time of 40000 and an offset of 10000, this pushes 50.
    // Without login data the offset counts as 0.
    return PushInt(state, static_cast<int32_t>((now - group->timeMs - offset) / 1000));
}

// 2 and 3 are set for every member at once, so the first member tells.
ScriptStatus* GetMemberState(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    if (group == nullptr) return ScriptErrorStatus();
    // Must come before front(), which is undefined on an empty vector.
    if (group->members.empty()) return PushInt(state, 0);
    const int32_t first = group->members.front().state;
    if (first == 2 || first == 3) return PushInt(state, first);
    // One member at 0 decides the answer: states 1, 0, 1 push 0, while 1, 1 push 1.
    for (const PlayerGroupMember& m : group->members)
        if (m.state == 0) return PushInt(state, 0);
    return PushInt(state, 1);
}

ScriptStatus* GetMemberCount(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    return group ? PushInt(state, static_cast<int32_t>(group->members.size())) : ScriptErrorStatus();
}

ScriptStatus* GetMemberName(ScriptClient&, ScriptState& state) {
    const PlayerGroupMember* m = PoppedMember(state);
    return m ? PushText(state, m->name) : ScriptErrorStatus();
}

int32_t FlagOf(const PlayerGroupMember& m) {
    return m.flag ? 1 : 0;
}
int32_t PresentOf(const PlayerGroupMember& m) {
    return m.present ? 1 : 0;
}
// Narrowed to signed 16 bits, as the group's number is.
int32_t PresenceValueOf(const PlayerGroupMember& m) {
    return static_cast<int16_t>(m.presenceValue);
}
int32_t RankOf(const PlayerGroupMember& m) {
    return m.rank;
}
int32_t StateOf(const PlayerGroupMember& m) {
    return m.state;
}
int32_t MarkOf(const PlayerGroupMember& m) {
    return m.mark;
}

// The reader is a template argument, so each instance has the plain handler signature that Install
// is given. Another int field needs just a reader and an install line.
template <int32_t (*Read)(const PlayerGroupMember&)>
ScriptStatus* GetMemberInt(ScriptClient&, ScriptState& state) {
    const PlayerGroupMember* m = PoppedMember(state);
    return m ? PushInt(state, Read(*m)) : ScriptErrorStatus();
}

ScriptStatus* GetMemberStat(ScriptClient&, ScriptState& state) {
    int32_t index = 0, stat = 0, which = 0;
    const PlayerGroupState* group = Group();
    if (!PopInts(state, index, stat, which) || group == nullptr) return ScriptErrorStatus();
    const PlayerGroupMember* m = At(group->members, index);
    // A null member skips the stat lookup, so a bad member index and a bad stat index end in the
    // same error below.
    const StatEntry* entry = m ? At(m->stats, stat) : nullptr;
    if (entry == nullptr) return ScriptErrorStatus();
    // Only 1 selects the level; 0, 2 or a negative value reads the experience.
    return PushInt(state, static_cast<int32_t>(which == 1 ? entry->level : entry->experience));
}

ScriptStatus* GetNameCount(ScriptClient&, ScriptState& state) {
    const PlayerGroupState* group = Group();
    return group ? PushInt(state, static_cast<int32_t>(group->names.size())) : ScriptErrorStatus();
}

ScriptStatus* GetNameEntry(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    const PlayerGroupState* group = Group();
    if (!PopInts(state, index) || group == nullptr) return ScriptErrorStatus();
    // Names are a list of their own, bounded by their own count rather than by the member count.
    const std::string* text = At(group->names, index);
    return text ? PushText(state, *text) : ScriptErrorStatus();
}

}  // namespace

// The handlers are local to this source file, so this is where they become reachable from outside.
// Each number appears once in the list.
void InstallPlayerGroupCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1148, &HasPlayerGroup);
    installer.Install(446, &GetName);
    installer.Install(239, &GetFlag);
    installer.Install(467, &GetValueA);
    installer.Install(1375, &GetValueB);
    installer.Install(1143, &IsValueB);
    installer.Install(102, &GetTimeMinutes);
    installer.Install(561, &GetAgeSeconds);
    installer.Install(1346, &GetMemberState);
    installer.Install(1279, &GetMemberCount);
    installer.Install(406, &GetMemberName);
    installer.Install(551, &GetMemberInt<&FlagOf>);
    installer.Install(363, &GetMemberInt<&PresentOf>);
    installer.Install(1117, &GetMemberInt<&PresenceValueOf>);
    installer.Install(694, &GetMemberInt<&RankOf>);
    installer.Install(252, &GetMemberInt<&StateOf>);
    installer.Install(800, &GetMemberInt<&MarkOf>);
    installer.Install(257, &GetMemberStat);
    installer.Install(306, &GetNameCount);
    installer.Install(862, &GetNameEntry);
}

}  // namespace kel
