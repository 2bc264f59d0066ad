// The loopback server's social list payloads in the field order the client
// reads: friend and ignore records, the channel's state and one member, and a
// player option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

inline constexpr int32_t kFriendListUpdate = 46, kIgnoreListUpdate = 174, kChannelState = 23,
                         kChannelMemberUpdate = 2, kSetPlayerOption = 14;

struct FriendRecord {
    bool rename = false;
    std::string name, previousName;
    int32_t world = 0;
    int32_t rank = 0;
    bool flagA = false, flagB = false;
    std::string worldText;  // sent with an online friend, with the two below
    int32_t worldByte = 0;
    uint32_t worldValue = 0;
    std::string extraText;
};
// Records one after another, as one packet carries them.
void AppendFriend(Payload& p, const FriendRecord& r);
// flags bit 0: match by the previous name too; bit 1: the new entry's flag.
void AppendIgnore(Payload& p, int32_t flags, std::string_view name, std::string_view previousName,
                  std::string_view extraText);

struct ChannelMemberRecord {
    std::string name;
    int32_t world = 0;
    int32_t rank = 0;  // -128 removes the member
    std::string worldText;
};
// memberCount 255 with no members: the roster is not sent.
Payload ChannelState(std::string_view title, std::string_view name, int32_t rankSetting,
                     const std::vector<ChannelMemberRecord>& members, bool rosterSent = true);
Payload ChannelMemberUpdate(const ChannelMemberRecord& member);
Payload SetPlayerOption(bool flag, std::string_view text, int32_t number, int32_t value);

}  // namespace gameserver
