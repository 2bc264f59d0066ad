// Member commands. The select commands copy a handle of the client's record
// into the run's slot, so a record the server replaces mid-run stays as the
// run first saw it. Reading an empty slot, or an index outside its lists,
// ends the run with an error.
#include "commands/member_commands.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::TextOf;

// Indexes into the run's bound array. The select commands write these slots and Settings() and
// List() read them back, so both sides must use the same numbers.
constexpr size_t kListSlot = 3, kSettingsSlot = 4;
constexpr uint32_t kRankedGroupDomain = 7;

// Turns a value in its stored form into the typed value scripts read. A kind not handled here
// comes back as a default-built AnyValue with no descriptor set; RankedGroupStore::Find filters
// out Empty entries before calling.
AnyValue AnyValueOf(const VarValue& v) {
    AnyValue out;
    switch (v.kind) {
        case VarValueKind::Int:
            // Int and Long share one integer field, so the Int case narrows it to 32 bits.
            out.AssignInt(static_cast<int32_t>(v.integer));
            out.SetDescriptor(&ValueTypeDescriptor::Integer());
            break;
        case VarValueKind::Long:
            out.Assign(v.integer);
            out.SetDescriptor(&ValueTypeDescriptor::Long());
            break;
        case VarValueKind::String:
            out.FromStringRange(v.text.data(), v.text.data() + v.text.size());
            out.SetDescriptor(&ValueTypeDescriptor::Text());
            break;
        default:
            break;
    }
    return out;
}

// Null when there is no command context or the context has no group records. ListOf and SettingsOf
// turn that into an empty reference, which the select commands answer with 0.
GroupRecordHolder* Holder() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->GroupRecords() : nullptr;
}

// Member list n and settings n are the holder's slots A (0) and B (1).
SharedRef<GroupChannel> ListOf(int32_t which) {
    // The holder is asked again on each call, so a HeldChannelView follows a replaced channel,
    // while SelectList keeps the reference it got.
    GroupRecordHolder* holder = Holder();
    if (holder == nullptr) return {};
    // Every value other than 0 reads slot B.
    return which == 0 ? holder->channelA : holder->channelB;
}
SharedRef<RankedGroup> SettingsOf(int32_t which) {
    GroupRecordHolder* holder = Holder();
    if (holder == nullptr) return {};
    return which == 0 ? holder->rankedA : holder->rankedB;
}

// Pushes 1 when a channel was bound and 0 otherwise. On 0 the slot is left as it was, so a list
// selected earlier in the run is still the one being read.
template <int32_t Which>
ScriptStatus* SelectList(ScriptClient&, ScriptState& state) {
    auto* slots = dynamic_cast<ClientScriptState*>(&state);
    SharedRef<GroupChannel> list = ListOf(Which);
    if (slots == nullptr || !list) return PushInt(state, 0);
    slots->bound[kListSlot] = MakeShared<ContextMemberList>(std::move(list));
    return PushInt(state, 1);
}

// Follows the same 1 or 0 contract as SelectList. A failed select changes neither the slot nor the
// domain-7 entry, so the two keep naming the same earlier group.
template <int32_t Which>
ScriptStatus* SelectSettings(ScriptClient&, ScriptState& state) {
    auto* slots = dynamic_cast<ClientScriptState*>(&state);
    SharedRef<RankedGroup> settings = SettingsOf(Which);
    if (slots == nullptr || !settings) return PushInt(state, 0);
    SharedRef<ContextMemberSettings> bound = MakeShared<ContextMemberSettings>(std::move(settings));
    // From now on the run's domain-7 variables read this group.
    if (auto* node = state.primaryStorage.FindOrInsert(kRankedGroupDomain).node)
        node->value = bound->Storage();
    // The move comes last because the lines above still use bound. The store handed to the
    // domain-7 entry is a member of this object, and the slot's reference is what keeps it alive
    // after the command returns.
    slots->bound[kSettingsSlot] = std::move(bound);
    return PushInt(state, 1);
}

// Null when the state is not a ClientScriptState, the slot is empty, or it holds an object of
// another type; callers treat all three as an error. The pointer is borrowed from the slot and
// must not be kept past a new select.
RankedGroup* Settings(ScriptState& state) {
    auto* slots = dynamic_cast<ClientScriptState*>(&state);
    if (slots == nullptr) return nullptr;
    auto* bound = dynamic_cast<ContextMemberSettings*>(slots->bound[kSettingsSlot].Get());
    return bound ? bound->settings.Get() : nullptr;
}

GroupChannel* List(ScriptState& state) {
    auto* slots = dynamic_cast<ClientScriptState*>(&state);
    if (slots == nullptr) return nullptr;
    auto* bound = dynamic_cast<ContextMemberList*>(slots->bound[kListSlot].Get());
    return bound ? bound->list.Get() : nullptr;
}

// ---------------------------------------------------------------- member settings

int32_t Value1(const RankedGroup& g) {
    return static_cast<int32_t>(g.timeValue);
}
int32_t Value2(const RankedGroup& g) {
    return g.number;
}
int32_t Value3(const RankedGroup& g) {
    return g.settingB;
}
int32_t Value4(const RankedGroup& g) {
    return g.settingC;
}
int32_t Value5(const RankedGroup& g) {
    return g.settingD;
}
int32_t Byte1(const RankedGroup& g) {
    return g.settingA ? 1 : 0;
}
int32_t Byte2(const RankedGroup& g) {
    return g.settingE ? 1 : 0;
}
// Counts the separate names list, the one ListText indexes, not the members.
int32_t EntryCount(const RankedGroup& g) {
    return static_cast<int32_t>(g.names.size());
}
int32_t MemberCount(const RankedGroup& g) {
    return static_cast<int32_t>(g.members.size());
}

// The reader is a template argument, so each field gets its own plain handler function to install.
// Without selected settings nothing is pushed and the run ends with an error.
template <int32_t (*Read)(const RankedGroup&)>
ScriptStatus* GetSettingsWord(ScriptClient&, ScriptState& state) {
    const RankedGroup* g = Settings(state);
    return g ? PushInt(state, Read(*g)) : ScriptErrorStatus();
}

// Joins the missing group and the bad index into one null, so callers need a single test. With 3
// members, 0 to 2 are valid and 3 gives null.
const RankedGroupMember* MemberAt(const RankedGroup* g, int32_t index) {
    if (g == nullptr || index < 0 || static_cast<size_t>(index) >= g->members.size()) return nullptr;
    return &g->members[static_cast<size_t>(index)];
}

int32_t ValueA(const RankedGroupMember& m) {
    return m.rank;
}
int32_t ValueC(const RankedGroupMember& m) {
    return m.extra;
}
int32_t ByteD(const RankedGroupMember& m) {
    return m.flag;
}

template <int32_t (*Read)(const RankedGroupMember&)>
ScriptStatus* GetMemberWord(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const RankedGroupMember* m = MemberAt(Settings(state), index);
    return m ? PushInt(state, Read(*m)) : ScriptErrorStatus();
}

// Pushes bits low to high of the member's word, both ends included, shifted down to bit 0. For a
// word of 0xB6 with low 2 and high 5, the mask is 63, the masked word 54, and the result 54 >> 2 =
// 13.
ScriptStatus* GetMemberBitField(ScriptClient&, ScriptState& state) {
    int32_t index = 0, low = 0, high = 0;
    if (!PopInts(state, index, low, high)) return ScriptErrorStatus();
    const RankedGroupMember* m = MemberAt(Settings(state), index);
    // A low above high is not an error: the mask then has no bits left after the shift, so low 5
    // with high 2 gives 0.
    if (m == nullptr || low < 0 || low > 31 || high < 0 || high > 31) return ScriptErrorStatus();
    // Bit 31 needs its own case, since high + 1 would be 32 and shifting a 32-bit value by its
    // full width is undefined.
    const uint32_t mask = high == 31 ? 0xFFFFFFFFu : (1u << (high + 1)) - 1u;
    return PushInt(state, static_cast<int32_t>((static_cast<uint32_t>(m->bitWord) & mask) >> low));
}

// Pops a text; false when the stack holds none.
bool PopText(ScriptState& state, std::string& text) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return false;
    text = std::string(TextOf(*v));
    return true;
}

// Exact, case-sensitive comparison from the front: the first of several equal names wins, and -1
// means no match.
template <typename Members>
int32_t IndexOfName(const Members& members, const std::string& name) {
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// An unknown name is a normal answer of -1; only an empty stack or missing settings end the run.
ScriptStatus* FindMemberByName(ScriptClient&, ScriptState& state) {
    std::string name;
    if (!PopText(state, name)) return ScriptErrorStatus();
    const RankedGroup* g = Settings(state);
    return g ? PushInt(state, IndexOfName(g->members, name)) : ScriptErrorStatus();
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 must pass
    // through unsigned char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name index: member indexes in byte order of their lower-cased names.
// Rebuilt only when the member count changed, so a rename alone keeps the
// order it had.
const std::vector<int32_t>& NameOrder(RankedGroup& g) {
    // The order is stored on the group record itself, so whoever shares the record also shares
    // this order.
    if (g.memberView.size() == g.members.size()) return g.memberView;
    std::vector<std::pair<std::string, int32_t>> keyed;
    keyed.reserve(g.members.size());
    for (size_t i = 0; i < g.members.size(); ++i)
        keyed.emplace_back(Lower(g.members[i].name), static_cast<int32_t>(i));
    // Names equal after lower-casing keep their member order: Bob, alice, bob at 0, 1, 2 give 1,
    // 0, 2.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Refilling from empty leaves one index per member, which is the size match the test at the
    // top relies on.
    g.memberView.clear();
    for (const auto& [name, index] : keyed) g.memberView.push_back(index);
    return g.memberView;
}

// Maps a place in the name order to a member index, which the member word commands then accept.
ScriptStatus* GetMemberByNameOrder(ScriptClient&, ScriptState& state) {
    int32_t rank = 0;
    if (!PopInts(state, rank)) return ScriptErrorStatus();
    RankedGroup* g = Settings(state);
    if (g == nullptr) return ScriptErrorStatus();
    const std::vector<int32_t>& order = NameOrder(*g);
    if (rank < 0 || static_cast<size_t>(rank) >= order.size()) return ScriptErrorStatus();
    return PushInt(state, order[static_cast<size_t>(rank)]);
}

// ---------------------------------------------------------------- member list

int32_t ListCount(const GroupChannel& c) {
    return static_cast<int32_t>(c.members.size());
}
int32_t ListValue1(const GroupChannel& c) {
    return c.valueA;
}
int32_t ListValue2(const GroupChannel& c) {
    return c.valueB;
}

template <int32_t (*Read)(const GroupChannel&)>
ScriptStatus* GetListWord(ScriptClient&, ScriptState& state) {
    const GroupChannel* c = List(state);
    return c ? PushInt(state, Read(*c)) : ScriptErrorStatus();
}

ScriptStatus* FindListEntryByName(ScriptClient&, ScriptState& state) {
    std::string name;
    if (!PopText(state, name)) return ScriptErrorStatus();
    const GroupChannel* c = List(state);
    return c ? PushInt(state, IndexOfName(c->members, name)) : ScriptErrorStatus();
}

}  // namespace

// Gives the variable's default when there is no group, no entry for the id, or an entry marked
// Empty.
const AnyValue& RankedGroupStore::Find(const VarDefinition& variable) const {
    if (group_ == nullptr) return variable.DefaultValue();
    const auto found = group_->values.find(static_cast<uint32_t>(variable.Id()));
    if (found == group_->values.end() || found->second.kind == VarValueKind::Empty)
        return variable.DefaultValue();
    // The group's table holds the wire form; the converted copy is kept so
    // that the reference outlives this call, and is remade on every read as
    // the server may have changed the entry.
    auto& table = const_cast<HashTable<int32_t, AnyValue>&>(values);
    // There is one slot per variable id, so reading the same variable again overwrites what an
    // earlier reference shows. A caller that needs the old value must copy it.
    AnyValue& slot = table.FindOrInsert(variable.Id()).node->value;
    slot = AnyValueOf(found->second);
    return slot;
}

// An Empty entry counts as held here, although Find answers it with the default.
bool RankedGroupStore::Holds(int32_t id) const {
    return group_ != nullptr && group_->values.count(static_cast<uint32_t>(id)) != 0;
}

size_t GroupChannelView::MemberCount() const {
    const GroupChannel* c = Held();
    return c ? c->members.size() : 0;
}

// Checks neither the channel nor the index: the caller must first see that index is below
// MemberCount(), which is 0 without a channel.
ScriptChannelMember GroupChannelView::Member(size_t index) const {
    const GroupChannelMember& m = Held()->members[index];
    return {m.rank, m.number, m.name};
}

// A view into the channel's own name, not a copy, so it must not outlive the channel or a change
// of the name.
std::string_view GroupChannelView::Text() const {
    const GroupChannel* c = Held();
    return c ? std::string_view(c->name) : std::string_view();
}

std::vector<int32_t>& GroupChannelView::SortedView() {
    GroupChannel* c = Held();
    // The fallback vector belongs to this view, so a valid reference can be returned even without
    // a channel.
    return c ? c->memberView : noView_;
}

GroupChannel* HeldChannelView::Held() const {
    // The reference from ListOf ends with this statement; the returned pointer owns nothing and
    // relies on the holder keeping the channel.
    return ListOf(which_).Get();
}

namespace {

const std::string* At(const std::vector<std::string>& list, int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < list.size() ? &list[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

// Reads settings without a null test, as SelectSettings builds this object only once it has found
// a group.
const std::string* ContextMemberSettings::RecordText(int32_t i) const {
    const std::vector<RankedGroupMember>& members = settings->members;
    return i >= 0 && static_cast<size_t>(i) < members.size() ? &members[static_cast<size_t>(i)].name
                                                             : nullptr;
}

const std::string* ContextMemberSettings::ListText(int32_t i) const {
    return At(settings->names, i);
}

// The numbers are the opcodes the handlers answer to. 93 and 1278 select lists A and B, 197 and 49
// settings A and B; the other commands fail while their slot is empty.
void InstallMemberCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(93, &SelectList<0>);
    installer.Install(1278, &SelectList<1>);
    installer.Install(197, &SelectSettings<0>);
    installer.Install(49, &SelectSettings<1>);
    installer.Install(1098, &GetSettingsWord<&Value1>);
    installer.Install(479, &GetSettingsWord<&Value2>);
    installer.Install(1335, &GetSettingsWord<&Value3>);
    installer.Install(1275, &GetSettingsWord<&Value4>);
    installer.Install(1329, &GetSettingsWord<&Value5>);
    installer.Install(904, &GetSettingsWord<&Byte1>);
    installer.Install(1188, &GetSettingsWord<&Byte2>);
    installer.Install(108, &GetSettingsWord<&EntryCount>);
    installer.Install(616, &GetSettingsWord<&MemberCount>);
    installer.Install(1017, &GetMemberWord<&ValueA>);
    installer.Install(1106, &GetMemberWord<&ValueC>);
    installer.Install(177, &GetMemberWord<&ByteD>);
    installer.Install(232, &GetMemberBitField);
    installer.Install(1018, &FindMemberByName);
    installer.Install(59, &GetMemberByNameOrder);
    // From here on the commands read the list in slot 3, so selecting settings alone does not
    // serve them.
    installer.Install(505, &GetListWord<&ListCount>);
    installer.Install(207, &GetListWord<&ListValue1>);
    installer.Install(858, &GetListWord<&ListValue2>);
    installer.Install(422, &FindListEntryByName);
}

}  // namespace kel
