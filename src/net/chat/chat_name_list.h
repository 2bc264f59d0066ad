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

struct FriendEntry {
    std::string name;
    std::string previousName;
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
    std::string extraText;
    bool flag = false;
};

struct FriendNotice {
    uint64_t queuedAt = 0;  // whole seconds of the monotonic clock
    std::string name;
    int32_t world = 0;  // above 0 logged in, 0 logged out, below 0 neither
};

// Main thread only.
class ChatNameList {
public:
    static constexpr size_t kMaxEntries = 400;

    // Whether the ignore list holds the name (or has it as a previous name).
    bool Find(std::string_view name) const;
    // Whether the name is the local player's own or on the friends list.
    bool Contains(std::string_view name) const;
    // The friend entry of a name, null when none.
    const FriendEntry* FindFriend(std::string_view name) const;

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
