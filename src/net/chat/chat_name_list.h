// The friends list and the ignore list, the friend login and logout notices
// waiting to become chat lines, and the chat channel's member roster. Names
// are compared in their canonical form; the social list packets fill these
// and the chat packets and script commands read them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

class ChatHistory;

// A listed name and its former name keep their canonical forms beside them,
// with a key of each (0: the name compares raw), made once by SetListedNames
// when the entry takes its names: every friend flag and chat line compares
// against the lists, so nothing recomputes them.
struct FriendEntry {
    std::string name;
    std::string previousName;
    std::string canonicalName, canonicalPrevious;
    uint32_t nameKey = 0, previousKey = 0;
    int32_t world = 0;  // 0 offline
    std::string worldText;
    int32_t rank = 0;
    int32_t worldByte = -1;
    bool flagA = false;
    bool flagB = false;
    int32_t worldValue = 0;
    std::string extraText;
};

struct IgnoreEntry {
    std::string name;
    std::string previousName;
    std::string canonicalName, canonicalPrevious;
    uint32_t nameKey = 0, previousKey = 0;
    std::string extraText;
    bool flag = false;
};

struct FriendNotice {
    uint64_t queuedAt = 0;  // whole seconds of the monotonic clock
    std::string name;
    int32_t world = 0;  // above 0 logged in, 0 logged out, below 0 neither
};

// The canonical form of a name as text; empty when the name has none.
std::string CanonicalText(std::string_view name, int32_t mode);

// NamesEqual over canonical forms made before: names starting with '#'
// compare as they are; two names without a form are one.
inline bool SameName(std::string_view a, std::string_view canonicalA, std::string_view b,
                     std::string_view canonicalB) {
    if ((!a.empty() && a[0] == '#') || (!b.empty() && b[0] == '#')) return a == b;
    return canonicalA == canonicalB;
}

// The key a name is looked up by: a hash of its canonical form, never 0; 0
// for a name that compares raw (it starts with '#' or has no form).
uint32_t ListedNameKey(std::string_view name, std::string_view canonical);

// An entry takes its names and their canonical forms.
template <typename Entry>
void SetListedNames(Entry& e, std::string name, std::string previousName, int32_t mode) {
    e.canonicalName = CanonicalText(name, mode);
    e.canonicalPrevious = CanonicalText(previousName, mode);
    e.nameKey = ListedNameKey(name, e.canonicalName);
    e.previousKey = ListedNameKey(previousName, e.canonicalPrevious);
    e.name = std::move(name);
    e.previousName = std::move(previousName);
}

// Another entry's names, as SetListedNames gave them.
template <typename Entry>
void CopyListedNames(Entry& to, const Entry& from) {
    to.name = from.name;
    to.previousName = from.previousName;
    to.canonicalName = from.canonicalName;
    to.canonicalPrevious = from.canonicalPrevious;
    to.nameKey = from.nameKey;
    to.previousKey = from.previousKey;
}

// Whether a name (with its canonical form and key) is an entry's name or
// former name.
template <typename Entry>
bool ListedAs(const Entry& e, std::string_view name, std::string_view canonical, uint32_t key) {
    // A name with a key matches by the forms alone: a raw entry name has
    // other bytes, and a name without a form has other bytes or the same form.
    if (key != 0)
        return (e.nameKey == key && e.canonicalName == canonical) ||
               (e.previousKey == key && e.canonicalPrevious == canonical);
    return SameName(name, canonical, e.name, e.canonicalName) ||
           SameName(name, canonical, e.previousName, e.canonicalPrevious);
}

// Main thread only. The name mode is set before the lists fill: the
// entries' canonical forms are made in it.
class ChatNameList {
public:
    static constexpr size_t kMaxEntries = 400;

    // Whether the ignore list holds the name (or has it as a previous name).
    bool Find(std::string_view name) const;
    // Whether the name is the local player's own or on the friends list.
    bool Contains(std::string_view name) const;
    // The friend entry of a name, null when none.
    const FriendEntry* FindFriend(std::string_view name) const;
    // The same with the name's canonical form made (not empty).
    const FriendEntry* FindFriend(std::string_view name, std::string_view canonical) const;

    std::vector<FriendEntry> friends;
    std::vector<IgnoreEntry> ignores;
    std::deque<FriendNotice> notices;
    int32_t friendsState = 0;  // 2 once the server sent the list
    int32_t filterMode2 = 0;
    uint8_t listsReady = 0;  // the server has sent every list
    int32_t nameMode = 1;
    // The local player's name; empty while there is no local player.
    std::function<std::string()> ownName;
};

// The chat line of a notice once more than 5 s have passed: true when it is
// done (filed, or nothing to file) and leaves the queue.
bool UpdateFriendNotice(const FriendNotice& notice, uint64_t nowSeconds, int32_t language,
                        ChatHistory* history);
// Every pending notice in order, from the client tick.
void TickFriendNotices(ChatNameList& names, uint64_t nowSeconds, int32_t language, ChatHistory* history);

struct ChannelMember {
    std::string name;
    std::string canonicalName;
    int32_t world = 0;
    int32_t rank = 0;
    std::string worldText;
};

// The members of the chat channel the player is in, sorted by canonical name.
struct ChannelRoster {
    std::string name;
    std::string title;
    int32_t ownRank = -1;
    int32_t rankSetting = -1;
    std::vector<ChannelMember> members;
    std::function<void()> onChange;

    bool Present() const { return !name.empty(); }
    void SortMembers();
};

}  // namespace kel
