// Name look-ups of the social lists and the friend notices' chat lines.
#include "net/chat/chat_name_list.h"

#include <algorithm>

#include "core/text/canonical_name.h"
#include "core/text/fnv1_hash.h"
#include "core/text/localised_text.h"
#include "net/chat_history.h"

namespace kel {

// Answers whether a name is ignored, befriended or the player's own, and turns queued friend
// notices into chat lines. Each look-up makes the canonical form and the key of the asked name
// once, then walks a list and lets ListedAs compare them with the forms stored in the entries.
// Both sides must therefore be made with the same name mode. TickFriendNotices drops the notices
// that UpdateFriendNotice reports as done.
std::string CanonicalText(std::string_view name, int32_t mode) {
    const PooledString c = CanonicalName::FromText(name.data(), name.size(), mode);
    return std::string(c.CStr(), c.Length());
}

uint32_t ListedNameKey(std::string_view name, std::string_view canonical) {
    if (canonical.empty() || (!name.empty() && name[0] == '#')) return 0;
    // Setting the low bit keeps the hash off 0, the mark of a raw name. Two names can share a key,
    // so ListedAs compares the forms as well.
    return Fnv1Hash32(canonical.data(), canonical.size()) | 1u;
}

bool ChatNameList::Find(std::string_view name) const {
    const std::string canonical = CanonicalText(name, nameMode);
    if (canonical.empty()) return false;
    const uint32_t key = ListedNameKey(name, canonical);
    for (const IgnoreEntry& e : ignores)
        if (ListedAs(e, name, canonical, key)) return true;
    return false;
}

bool ChatNameList::Contains(std::string_view name) const {
    const std::string canonical = CanonicalText(name, nameMode);
    if (canonical.empty()) return false;
    // Without a local player the answer is false, even for a listed friend.
    const std::string own = ownName ? ownName() : std::string();
    if (own.empty()) return false;
    if (SameName(name, canonical, own, CanonicalText(own, nameMode))) return true;
    return FindFriend(name, canonical) != nullptr;
}

const FriendEntry* ChatNameList::FindFriend(std::string_view name) const {
    const std::string canonical = CanonicalText(name, nameMode);
    return canonical.empty() ? nullptr : FindFriend(name, canonical);
}

const FriendEntry* ChatNameList::FindFriend(std::string_view name, std::string_view canonical) const {
    const uint32_t key = ListedNameKey(name, canonical);
    for (const FriendEntry& e : friends)
        if (ListedAs(e, name, canonical, key)) return &e;
    return nullptr;
}

bool UpdateFriendNotice(const FriendNotice& notice, uint64_t nowSeconds, int32_t language,
                        ChatHistory* history) {
    // A notice queued at 100 still waits at 105 and is done at 106.
    if (notice.queuedAt + 5 >= nowSeconds) return false;
    const LocalisedText::Id text =
        notice.world > 0 ? LocalisedText::kHasLoggedIn : LocalisedText::kHasLoggedOut;
    // A world below 0, or no history, files nothing, yet the notice still counts as done.
    if (notice.world >= 0 && history)
        history->Add(5, 0, {}, {}, {}, notice.name + LocalisedText::Get(text, language), nullptr);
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
    // Members with equal canonical names keep their present order.
    std::stable_sort(members.begin(), members.end(), [](const ChannelMember& a, const ChannelMember& b) {
        return a.canonicalName < b.canonicalName;
    });
}

}  // namespace kel
