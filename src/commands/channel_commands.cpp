// Chat channel commands over the client's channel roster, name lookups over
// its name lists, and the menu's groups. Requests go out only over a
// connected link; the roster changes only by the server's answers.
#include "commands/channel_commands.h"

#include <string>
#include <string_view>

#include "core/text/canonical_name.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "commands/component_command_context.h"
#include "commands/social_command_support.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"
#include "ui/mini_menu.h"

namespace kel {

namespace {

using instructions::PacketPayload;
using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::PushText;
using instructions::TextOf;
using social_commands::AddMessage;
using social_commands::SendName;
using social_commands::Text;
using social_commands::WithoutIcon;

// Joining and leaving share one packet number; the payload tells them apart, a name for joining
// and nothing for leaving.
constexpr uint16_t kJoinOrLeavePacket = 92, kUserActionPacket = 32, kTextRequestPacket = 120;
constexpr int32_t kJoinMessageType = 15, kNoChannelType = 33, kNoUserType = 30;

ComponentCommandContext* Context() { return ComponentCommands(); }

// Handed out as const, since the commands here only read the roster. It is null without a context
// or a roster, so callers test it.
const ChannelRoster* Roster() {
    ComponentCommandContext* context = Context();
    return context ? context->ChatChannel() : nullptr;
}

// A member of the channel the player is in; null outside it or the list.
const ChannelMember* MemberAt(int32_t index) {
    const ChannelRoster* roster = Roster();
    // The sign is tested before the cast to an unsigned size. With three members, indexes 0 to 2
    // pass and 3 is refused.
    if (roster == nullptr || !roster->Present() || index < 0 || static_cast<size_t>(index) >= roster->members.size())
        return nullptr;
    // Points into the roster's own list, so use it within the command and do not keep it.
    return &roster->members[static_cast<size_t>(index)];
}

ScriptStatus* GetChannelName(ScriptClient&, ScriptState& state) {
    const ChannelRoster* roster = Roster();
    // Unlike the member commands, this does not ask whether the roster is present; it answers the
    // name the roster holds, or an empty text without a roster.
    return PushText(state, roster ? std::string_view(roster->name) : std::string_view());
}

ScriptStatus* GetChannelText(ScriptClient&, ScriptState& state) {
    const ChannelRoster* roster = Roster();
    return PushText(state, roster ? std::string_view(roster->title) : std::string_view());
}

// Without a roster the answer is -1, not the 0 that the count and the member values fall back to.
template <int32_t ChannelRoster::*Field>
ScriptStatus* GetChannelValue(ScriptClient&, ScriptState& state) {
    const ChannelRoster* roster = Roster();
    return PushInt(state, roster ? roster->*Field : -1);
}

ScriptStatus* GetChannelMemberCount(ScriptClient&, ScriptState& state) {
    const ChannelRoster* roster = Roster();
    // A roster that is not present counts as empty, whatever its list still holds. This agrees
    // with MemberAt, which then refuses each index.
    return PushInt(state, roster && roster->Present() ? static_cast<int32_t>(roster->members.size()) : 0);
}

// A bad index answers 0, which a script cannot tell from a member whose value is 0; it should
// bound its loop by the member count.
template <int32_t ChannelMember::*Field>
ScriptStatus* GetMemberInt(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const ChannelMember* m = MemberAt(index);
    return PushInt(state, m ? m->*Field : 0);
}

// Two opcodes read the name: each has its own instantiation.
template <std::string ChannelMember::*Field, int Opcode>
ScriptStatus* GetMemberText(ScriptClient&, ScriptState& state) {
    // The Opcode parameter is not used in the body; it only makes the instantiations distinct.
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const ChannelMember* m = MemberAt(index);
    return PushText(state, m ? std::string_view(m->*Field) : std::string_view());
}

void Report(int32_t type, LocalisedText::Id text) {
    AddMessage(type, Text(text));
}

ScriptStatus* JoinChannel(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    // An empty name is answered at once with a message to the player, and no request goes out.
    const std::string name(TextOf(*v));
    if (name.empty())
        Report(kJoinMessageType, LocalisedText::kChannelDoesNotExist);
    else
        SendName(kJoinOrLeavePacket, name);
    return ScriptStatus::Next;
}

ScriptStatus* LeaveChannel(ScriptClient&, ScriptState&) {
    // An empty payload under the join packet's number is the request to leave.
    PacketPayload().SendAs(kJoinOrLeavePacket);
    return ScriptStatus::Next;
}

// Being outside a channel is tested before the name, so an empty name outside one reports type 33
// and not 30. Both cases show the same text and differ only in their message type. Only a name
// given inside a channel is sent.
ScriptStatus* SendChannelUserAction(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    const std::string name(TextOf(*v));
    const ChannelRoster* roster = Roster();
    if (roster == nullptr || !roster->Present())
        Report(kNoChannelType, LocalisedText::kUserNotInChannel);
    else if (name.empty())
        Report(kNoUserType, LocalisedText::kUserNotInChannel);
    else
        SendName(kUserActionPacket, name);
    return ScriptStatus::Next;
}

// --- name lookups ---

bool Equal(std::string_view a, const std::string& b, int32_t mode) {
    // Lengths are passed along with the pointers, as a string view need not end in a zero.
    return NamesEqual(a.data(), a.size(), b.data(), b.size(), mode);
}

// -1 when none, or when the name has nothing to compare.
int32_t IgnoredIndex(std::string_view name) {
    ComponentCommandContext* context = Context();
    const ChatNameList* names = context ? context->ChatNames() : nullptr;
    if (names == nullptr) return -1;
    // The icon is removed before the canonical form is made, so both forms handed to SameName come
    // from the same bare name.
    name = WithoutIcon(name);
    const std::string canonical = CanonicalText(name, names->nameMode);
    // Leaving here keeps a blank name from being compared with the entries at all, so it cannot
    // match one whose canonical name is empty too.
    if (canonical.empty()) return -1;
    // The first match in list order wins, and its zero-based position is the answer.
    for (size_t i = 0; i < names->ignores.size(); ++i)
        if (SameName(name, canonical, names->ignores[i].name, names->ignores[i].canonicalName))
            return static_cast<int32_t>(i);
    return -1;
}

ScriptStatus* FindIgnored(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    return PushInt(state, IgnoredIndex(TextOf(*v)));
}

ScriptStatus* IsIgnored(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    // Compared with -1 and not with 0, because 0 is the first entry of the list and a real match.
    return PushInt(state, IgnoredIndex(TextOf(*v)) != -1 ? 1 : 0);
}

ScriptStatus* IsFriendOrSelf(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    ComponentCommandContext* context = Context();
    const ChatNameList* names = context ? context->ChatNames() : nullptr;
    const std::string_view name = WithoutIcon(TextOf(*v));
    // A missing name list leaves the canonical name empty, so the single test below covers both
    // that and a name with nothing to compare. From there on names is known not to be null.
    const std::string canonical = names != nullptr ? CanonicalText(name, names->nameMode) : std::string();
    if (canonical.empty()) return PushInt(state, 0);
    // The source of the player's own name may be unset. An empty own name is then skipped, so it
    // does not count as a match.
    const std::string own = names->ownName ? names->ownName() : std::string();
    bool found = !own.empty() && Equal(name, own, names->nameMode);
    // Does not run at all when the name is the player's own, and stops at the first friend that
    // matches.
    for (size_t i = 0; !found && i < names->friends.size(); ++i)
        found = SameName(name, canonical, names->friends[i].name, names->friends[i].canonicalName);
    return PushInt(state, found ? 1 : 0);
}

// --- the menu's groups, counted from the last ---

ScriptStatus* GetMenuGroup(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    ComponentCommandContext* context = Context();
    const MiniMenu* menu = context ? context->Menu() : nullptr;
    const size_t count = menu ? menu->entryGroups.size() : 0;
    // The range is tested before the subtraction, which is unsigned and would wrap otherwise. With
    // four groups, index 0 reads slot 3, index 3 reads slot 0, and index 4 gives no group.
    const MenuEntryGroup* group = index >= 0 && static_cast<size_t>(index) < count
                                      ? menu->entryGroups[count - 1 - static_cast<size_t>(index)].get()
                                      : nullptr;
    // The entry count goes first and the label after it, so the label ends on top. A missing group
    // still pushes both, 0 and an empty text, so the script can pop two values either way. If the
    // first push fails, the label is not tried.
    if (PushInt(state, group ? static_cast<int32_t>(group->entries.size()) : 0) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushText(state, group ? std::string_view(group->label) : std::string_view());
}

// --- text requests: the texts in the order pushed, then the flag byte ---

ScriptStatus* SendTexts(std::string_view a, std::string_view b, std::string_view c, int32_t flagByte) {
    // Both commands write the same layout, three texts and then the byte, in exactly this order.
    // The two-text command sends an empty third text and does not shorten the packet.
    PacketPayload p;
    p.Text(a);
    p.Text(b);
    p.Text(c);
    p.U8(flagByte);
    p.SendAs(kTextRequestPacket);
    return ScriptStatus::Next;
}

ScriptStatus* SendThreeTexts(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    // The depth is tested before the flag is taken, so a stack that is too shallow fails with
    // nothing popped.
    if (state.valueStack.Depth() < 3 || !PopInts(state, flag)) return ScriptErrorStatus();
    const ScriptValue* v = PopValues(state, 3);
    // The byte carries two facts: 2 is added for the three-text form and 1 for a set flag. Three
    // texts therefore send 2 or 3, and two texts 0 or 1. Only a flag of exactly 1 counts as set.
    return SendTexts(TextOf(v[0]), TextOf(v[1]), TextOf(v[2]), flag == 1 ? 3 : 2);
}

ScriptStatus* SendTwoTexts(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    if (state.valueStack.Depth() < 2 || !PopInts(state, flag)) return ScriptErrorStatus();
    const ScriptValue* v = PopValues(state, 2);
    return SendTexts(TextOf(v[0]), TextOf(v[1]), {}, flag == 1 ? 1 : 0);
}

}  // namespace

void InstallChannelCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(749, &GetChannelName);
    installer.Install(1276, &GetChannelText);
    installer.Install(532, &GetChannelValue<&ChannelRoster::ownRank>);
    installer.Install(213, &GetChannelValue<&ChannelRoster::rankSetting>);
    installer.Install(1019, &GetChannelMemberCount);
    installer.Install(1194, &GetMemberInt<&ChannelMember::world>);
    installer.Install(196, &GetMemberInt<&ChannelMember::rank>);
    // The number given here merely fills the template parameter; 300 and 867 below are the pair
    // that share one field.
    installer.Install(678, &GetMemberText<&ChannelMember::worldText, 678>);
    installer.Install(300, &GetMemberText<&ChannelMember::name, 300>);
    installer.Install(867, &GetMemberText<&ChannelMember::name, 867>);
    installer.Install(548, &JoinChannel);
    installer.Install(926, &LeaveChannel);
    installer.Install(419, &SendChannelUserAction);
    installer.Install(15, &FindIgnored);
    installer.Install(728, &IsIgnored);
    installer.Install(407, &IsFriendOrSelf);
    installer.Install(335, &GetMenuGroup);
    installer.Install(756, &SendThreeTexts);
    installer.Install(887, &SendTwoTexts);
}

}  // namespace kel
