// Name look-ups of the social lists and the friend notices' chat lines.
#include "net/chat/chat_name_list.h"

#include <algorithm>

#include "core/text/canonical_name.h"
#include "net/chat_history.h"

namespace kel {

namespace {

bool Usable(std::string_view name, int32_t mode) {
    return CanonicalName::FromText(name.data(), name.size(), mode).Length() != 0;
}

bool Equal(std::string_view a, const std::string& b, int32_t mode) {
    return NamesEqual(a.data(), a.size(), b.data(), b.size(), mode);
}

}  // namespace

bool ChatNameList::Find(std::string_view name) const {
    if (!Usable(name, nameMode)) return false;
    for (const IgnoreEntry& e : ignores)
        if (Equal(name, e.name, nameMode) || Equal(name, e.previousName, nameMode)) return true;
    return false;
}

bool ChatNameList::Contains(std::string_view name) const {
    if (!Usable(name, nameMode)) return false;
    const std::string own = ownName ? ownName() : std::string();
    if (own.empty()) return false;
    if (Equal(name, own, nameMode)) return true;
    return FindFriend(name) != nullptr;
}

const FriendEntry* ChatNameList::FindFriend(std::string_view name) const {
    if (!Usable(name, nameMode)) return nullptr;
    for (const FriendEntry& e : friends)
        if (Equal(name, e.name, nameMode) || Equal(name, e.previousName, nameMode)) return &e;
    return nullptr;
}

bool UpdateFriendNotice(const FriendNotice& notice, uint64_t nowSeconds, int32_t language, ChatHistory* history) {
    if (notice.queuedAt + 5 >= nowSeconds) return false;
    static const char* const kIn[7] = {" has logged in.", " loggt sich ein.", " s'est connecté.", " entrou no jogo.",
                                       "",                "",                 " se ha conectado."};
    static const char* const kOut[7] = {" has logged out.", " loggt sich aus.", " s'est déconnecté.",
                                        " saiu do jogo.",   "",                 "",
                                        " se ha desconectado."};
    const int32_t slot = language >= 0 && language < 7 ? language : 0;
    if (notice.world >= 0 && history)
        history->Add(5, 0, {}, {}, {}, notice.name + (notice.world > 0 ? kIn[slot] : kOut[slot]), nullptr);
    return true;
}

void TickFriendNotices(ChatNameList& names, uint64_t nowSeconds, int32_t language, ChatHistory* history) {
    for (auto it = names.notices.begin(); it != names.notices.end();) {
        if (UpdateFriendNotice(*it, nowSeconds, language, history))
            it = names.notices.erase(it);
        else
            ++it;
    }
}

void ChannelRoster::SortMembers() {
    std::stable_sort(members.begin(), members.end(),
                     [](const ChannelMember& a, const ChannelMember& b) { return a.canonicalName < b.canonicalName; });
}

}  // namespace kel
