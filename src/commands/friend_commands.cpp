// Friend, ignore and chat history commands over the client's name lists and
// chat history. Reads out of range or before the lists arrive give the
// defaults; the list itself changes only by removals and the server's packets.
#include "commands/friend_commands.h"

#include <string>
#include <string_view>

#include "core/text/canonical_name.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "commands/component_command_context.h"
#include "commands/social_command_support.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"
#include "web/login_replies.h"

namespace kel {

namespace {

using instructions::PacketPayload;
using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::PushText;
using instructions::TextOf;
using social_commands::AddMessage;
using social_commands::History;
using social_commands::SendName;
using social_commands::Text;
using social_commands::WithoutIcon;

// The one friendsState value at which list entries may be read. GetCount reports the other states
// as negative numbers, and LoadedNames turns them into null.
constexpr int32_t kLoaded = 2;
constexpr int32_t kGameMessage = 4;
// Three of these go out through SendName with the name alone. The add-ignore packet also carries a
// flag byte, so AddIgnore builds its body by hand.
constexpr uint16_t kAddFriendPacket = 85, kAddIgnorePacket = 13, kRemoveFriendPacket = 35, kRemoveIgnorePacket = 47;

// Null while there is no command context or it has no name list, so callers test the result before
// they use it.
ChatNameList* Names() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->ChatNames() : nullptr;
}

// The gate for every read by index. Ignore entries pass through it too, so friendsState decides
// for both lists.
const ChatNameList* LoadedNames() {
    const ChatNameList* names = Names();
    return names && names->friendsState == kLoaded ? names : nullptr;
}

// The result points into the vector itself, so it holds only until that list next changes. Callers
// read from it at once and do not keep it.
template <typename Entry>
const Entry* At(const std::vector<Entry>& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)] : nullptr;
}

const FriendEntry* FriendAt(int32_t index) {
    const ChatNameList* names = LoadedNames();
    return names ? At(names->friends, index) : nullptr;
}

const IgnoreEntry* IgnoreAt(int32_t index) {
    const ChatNameList* names = LoadedNames();
    return names ? At(names->ignores, index) : nullptr;
}

// -2 before the server starts sending, -1 while it sends.
template <bool Friends>
ScriptStatus* GetCount(ScriptClient&, ScriptState& state) {
    const ChatNameList* names = Names();
    // A missing list counts as state 0, so the return below is taken before names is dereferenced.
    // State 0 gives -2, state 1 gives -1, and state 2 with three friends gives 3. A loaded but
    // empty list gives 0.
    const int32_t listState = names ? names->friendsState : 0;
    if (listState != kLoaded) return PushInt(state, listState == 0 ? -2 : -1);
    return PushInt(state, static_cast<int32_t>(Friends ? names->friends.size() : names->ignores.size()));
}

// The field is a template argument, so one body serves each int field installed below. A bad index
// gives 0, which a script cannot tell from a stored 0.
template <int32_t FriendEntry::*Field>
ScriptStatus* GetFriendInt(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const FriendEntry* e = FriendAt(index);
    return PushInt(state, e ? e->*Field : 0);
}

template <bool FriendEntry::*Field>
ScriptStatus* GetFriendFlag(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const FriendEntry* e = FriendAt(index);
    return PushInt(state, e && e->*Field ? 1 : 0);
}

// Find picks the list (FriendAt or IgnoreAt) and with it the loaded check and the range check. An
// index without an entry gives the empty text, not an error.
template <typename Entry, std::string Entry::*Field, const Entry* (*Find)(int32_t)>
ScriptStatus* GetEntryText(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const Entry* e = Find(index);
    return PushText(state, e ? std::string_view(e->*Field) : std::string_view());
}

// Two texts are pushed whether or not the entry exists, so the script finds the same stack depth
// either way. The name goes first, which leaves the previous name on top.
template <typename Entry, const Entry* (*Find)(int32_t)>
ScriptStatus* GetEntryNames(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const Entry* e = Find(index);
    if (PushText(state, e ? std::string_view(e->name) : std::string_view()) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushText(state, e ? std::string_view(e->previousName) : std::string_view());
}

ScriptStatus* GetIgnoreValueA(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const IgnoreEntry* e = IgnoreAt(index);
    return PushInt(state, e && e->flag ? 1 : 0);
}

// Exact names; a rank icon in front of the asked name does not count.
ScriptStatus* FindFriend(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    const std::string_view name = WithoutIcon(TextOf(*v));
    // This goes through Names, not LoadedNames, so the search also runs in other list states. An
    // index found then still reads as defaults from the commands that use FriendAt. The first of
    // several equal names wins.
    const ChatNameList* names = Names();
    if (names != nullptr)
        for (size_t i = 0; i < names->friends.size(); ++i)
            if (names->friends[i].name == name) return PushInt(state, static_cast<int32_t>(i));
    return PushInt(state, -1);
}

ScriptStatus* GetServerByte(ScriptClient&, ScriptState& state) {
    const ChatNameList* names = Names();
    return PushInt(state, names ? names->filterMode2 : 0);
}

void GameMessage(const std::string& text) { AddMessage(kGameMessage, text); }

// Chooses only the wording of the list-full messages. The limit tested is
// ChatNameList::kMaxEntries in both cases. Without login data the answer is false.
bool LargeLists() {
    ComponentCommandContext* context = ComponentCommands();
    const LoginInfo* login = context ? context->LoginData() : nullptr;
    return login && login->flag40;
}

bool IsOwnName(const ChatNameList* names, const std::string& name) {
    // ownName is a callback that may be unset, in which case the own name stays empty and nothing
    // matches it. The empty test below also keeps a null names from being dereferenced, since a
    // null list leaves own empty.
    const std::string own = names && names->ownName ? names->ownName() : std::string();
    return !own.empty() && NamesEqual(name.data(), name.size(), own.data(), own.size(), names->nameMode);
}

// Checks run in a fixed order (full list, own name, already a friend, ignored) and the first that
// fails gives the only message. Nothing is added locally: success just sends the request. Without
// a name list the checks are passed over and the request still goes out. An empty name ends
// quietly.
ScriptStatus* AddFriend(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    const std::string name(TextOf(*v));
    if (name.empty()) return ScriptStatus::Next;
    const ChatNameList* names = Names();
    if (names && names->friends.size() >= ChatNameList::kMaxEntries) {
        GameMessage(
            Text(LargeLists() ? LocalisedText::kFriendsListFull400 : LocalisedText::kFriendsListFull200));
        return ScriptStatus::Next;
    }
    if (IsOwnName(names, name)) {
        GameMessage(Text(LocalisedText::kCannotAddSelfFriend));
        return ScriptStatus::Next;
    }
    if (names && names->FindFriend(name)) {
        GameMessage(name + Text(LocalisedText::kAlreadyOnFriendsList));
        return ScriptStatus::Next;
    }
    // Find searches the ignore list, while FindFriend above searches the friends. A name must
    // leave one list before it can join the other.
    if (names && names->Find(name)) {
        GameMessage(Text(LocalisedText::kPleaseRemove) + name + Text(LocalisedText::kFromIgnoreListFirst));
        return ScriptStatus::Next;
    }
    SendName(kAddFriendPacket, name);
    return ScriptStatus::Next;
}

// The server hears the name with the command's flag byte after it.
template <int32_t Flag>
ScriptStatus* AddIgnore(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    const std::string name(TextOf(*v));
    if (name.empty()) return ScriptStatus::Next;
    const ChatNameList* names = Names();
    if (names && names->ignores.size() >= ChatNameList::kMaxEntries) {
        GameMessage(
            Text(LargeLists() ? LocalisedText::kIgnoreListFull400 : LocalisedText::kIgnoreListFull100));
        return ScriptStatus::Next;
    }
    // A name that has text but an empty canonical form is dropped without a message. Mode 1 stands
    // in when there is no list to give one. The full-list check comes earlier, so a full list is
    // reported even for such a name.
    if (CanonicalName::FromText(name.data(), name.size(), names ? names->nameMode : 1).Length() == 0)
        return ScriptStatus::Next;
    if (IsOwnName(names, name)) {
        GameMessage(Text(LocalisedText::kCannotAddSelfIgnore));
        return ScriptStatus::Next;
    }
    // The ignore list is checked before the friends, the reverse of AddFriend, so each command
    // tests its own list first.
    if (names && names->Find(name)) {
        GameMessage(name + Text(LocalisedText::kAlreadyOnIgnoreList));
        return ScriptStatus::Next;
    }
    if (names && names->FindFriend(name)) {
        GameMessage(Text(LocalisedText::kPleaseRemove) + name + Text(LocalisedText::kFromFriendsListFirst));
        return ScriptStatus::Next;
    }
    PacketPayload p;
    p.Text(name);
    p.U8(Flag);
    p.SendAs(kAddIgnorePacket);
    return ScriptStatus::Next;
}

template <typename Entry>
bool RemoveByName(std::vector<Entry>& list, std::string_view name, int32_t mode) {
    // Worked out once, as the asked name stays the same while SameName compares both its plain and
    // canonical forms with each entry.
    const std::string canonical = CanonicalText(name, mode);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (SameName(name, canonical, it->name, it->canonicalName)) {
            // Erasing invalidates the iterator, so the loop must end here, and only the first
            // match goes. Later entries move down: with index 1 removed, the old index 2 is read
            // as 1.
            list.erase(it);
            return true;
        }
    return false;
}

// Unlike the add commands, this changes the local list first and then tells the server. A name
// that is not on the list causes neither a change notice nor a packet.
template <bool Friends>
ScriptStatus* RemoveName(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    const std::string name(TextOf(*v));
    ChatNameList* names = Names();
    // The null test has to come first, because the canonical check reads nameMode from the list.
    if (names == nullptr || name.empty() ||
        CanonicalName::FromText(name.data(), name.size(), names->nameMode).Length() == 0)
        return ScriptStatus::Next;
    const bool removed = Friends ? RemoveByName(names->friends, name, names->nameMode)
                                 : RemoveByName(names->ignores, name, names->nameMode);
    if (!removed) return ScriptStatus::Next;
    // The context is not null here, since Names got the list through it. Ignore removals raise
    // this same notice.
    ComponentCommands()->FriendListChanged();
    SendName(Friends ? kRemoveFriendPacket : kRemoveIgnorePacket, name);
    return ScriptStatus::Next;
}

// --- the chat history ---

template <bool Previous>
ScriptStatus* GetNeighbourMessage(ScriptClient&, ScriptState& state) {
    // An unknown id and a missing history both give -1. GetNewestChatMessage supplies an id to
    // start walking from.
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ChatHistory* history = History();
    const ChatMessage* m = history ? history->Find(id) : nullptr;
    return PushInt(state, m ? (Previous ? m->prevId : m->nextId) : -1);
}

ScriptStatus* GetNewestChatMessage(ScriptClient&, ScriptState& state) {
    const ChatHistory* history = History();
    return PushInt(state, history ? history->NewestId() : -1);
}

ScriptStatus* CountChatMessages(ScriptClient&, ScriptState& state) {
    int32_t type = 0;
    if (!PopInts(state, type)) return ScriptErrorStatus();
    const ChatHistory* history = History();
    return PushInt(state, history ? history->CountOfType(type) : 0);
}

// The filter packet's first byte, negated, is word A; its second word B.
template <int Mode>
ScriptStatus* GetChatFilter(ScriptClient&, ScriptState& state) {
    const ChatHistory* history = History();
    return PushInt(state, history ? history->modes[Mode] : 0);
}

ScriptStatus* ClearChatHistory(ScriptClient&, ScriptState&) {
    if (ChatHistory* history = History()) history->Clear();
    return ScriptStatus::Next;
}

}  // namespace

// Each number ties a script opcode to one command, so a changed number changes what existing
// scripts run. The bool arguments differ in meaning: for GetCount and RemoveName true is the
// friends and false the ignores, while for GetNeighbourMessage true is the previous message.
void InstallFriendCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(337, &GetCount<true>);
    installer.Install(327, &GetCount<false>);
    installer.Install(1398, &GetEntryNames<FriendEntry, &FriendAt>);
    installer.Install(1096, &GetEntryText<FriendEntry, &FriendEntry::worldText, &FriendAt>);
    installer.Install(834, &GetEntryText<FriendEntry, &FriendEntry::extraText, &FriendAt>);
    installer.Install(656, &GetFriendInt<&FriendEntry::world>);
    installer.Install(258, &GetFriendInt<&FriendEntry::rank>);
    installer.Install(704, &GetFriendInt<&FriendEntry::worldByte>);
    installer.Install(418, &GetFriendFlag<&FriendEntry::flagA>);
    installer.Install(476, &GetFriendFlag<&FriendEntry::flagB>);
    installer.Install(30, &GetFriendInt<&FriendEntry::worldValue>);
    installer.Install(173, &FindFriend);
    installer.Install(1415, &GetServerByte);
    // Pushes the name alone, where the next opcode pushes the name and the previous name. Swapping
    // the two would leave scripts with the wrong stack depth.
    installer.Install(943, &GetEntryText<IgnoreEntry, &IgnoreEntry::name, &IgnoreAt>);
    installer.Install(458, &GetEntryNames<IgnoreEntry, &IgnoreAt>);
    installer.Install(118, &GetEntryText<IgnoreEntry, &IgnoreEntry::extraText, &IgnoreAt>);
    installer.Install(813, &GetIgnoreValueA);
    installer.Install(344, &AddFriend);
    installer.Install(992, &RemoveName<true>);
    installer.Install(1062, &RemoveName<false>);
    installer.Install(1201, &AddIgnore<1>);
    installer.Install(268, &AddIgnore<0>);
    installer.Install(4, &GetNeighbourMessage<true>);
    installer.Install(1253, &GetNeighbourMessage<false>);
    installer.Install(1382, &GetNewestChatMessage);
    installer.Install(1258, &CountChatMessages);
    // The argument is an index into the history's modes array, and the two opcodes are listed with
    // index 1 first.
    installer.Install(452, &GetChatFilter<1>);
    installer.Install(1169, &GetChatFilter<0>);
    installer.Install(1306, &ClearChatHistory);
}

}  // namespace kel
