// The social list packets: the friends list and the ignore list, the chat
// channel's roster and one member of it, and the right-click menu's player
// options. Lists never grow past 400 entries; counts and option numbers from
// the wire are checked before anything is sized or indexed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "net/chat/chat_name_list.h"
#include "net/protocol/server_packet_table.h"

namespace kel {

class ChangeTracker;

inline constexpr int32_t kFriendListUpdateOpcode = 46, kIgnoreListUpdateOpcode = 174, kChannelStateOpcode = 23,
                         kChannelMemberUpdateOpcode = 2, kSetPlayerOptionOpcode = 14;

struct PlayerOption {
    std::string text;  // empty hides the option
    int32_t value = -1;
    bool flag = false;
};

struct SocialPacketServices {
    ChatNameList* names = nullptr;
    ChannelRoster* channel = nullptr;
    ChangeTracker* changes = nullptr;
    std::array<PlayerOption, 8>* playerOptions = nullptr;
    // The world the client is on; friends there come first.
    std::function<int32_t()> currentWorld;
    // The local player's name, empty while there is none.
    std::function<std::string()> localName;
    // Whole seconds of the monotonic clock, for the notices.
    std::function<uint64_t()> nowSeconds;
    // Every active player looks again whether it is a friend.
    std::function<void()> refreshFriendFlags;
};

void InstallSocialPackets(ServerPacketTable& handlers, SocialPacketServices services);

}  // namespace kel
