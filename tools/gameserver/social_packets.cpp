// Social list payloads, written from the wire layout, not from the client's readers.
#include "gameserver/social_packets.h"

#include "gameserver/chat_packets.h"

namespace gameserver {

namespace {

// Lays out friend, ignore, channel and option payloads field by field, high byte first. The Append
// functions add to the caller's payload, so several records can share one packet, while the others
// return a whole payload. The number helpers keep just the low bits, which is how negative ranks
// go out as single bytes.
void U8(Payload& p, uint32_t v) { p.push_back(static_cast<uint8_t>(v)); }
// 0x1234 goes as 0x12, 0x34; U8 cuts off the higher bits.
void U16(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
void U32(Payload& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}

void AppendMember(Payload& p, const ChannelMemberRecord& m) {
    PutStr(p, m.name);
    U8(p, 0);
    U16(p, static_cast<uint32_t>(m.world));
    U8(p, static_cast<uint32_t>(m.rank));
    // Rank -128, sent as byte 0x80, removes the member, and its record ends here without a world
    // text.
    if (m.rank != -128) PutStr(p, m.worldText);
}

}  // namespace

void AppendFriend(Payload& p, const FriendRecord& r) {
    U8(p, r.rename ? 1 : 0);
    PutStr(p, r.name);
    PutStr(p, r.previousName);
    U16(p, static_cast<uint32_t>(r.world));
    U8(p, static_cast<uint32_t>(r.rank));
    // flagB is bit 0 and flagA bit 1, so flagA alone gives 2 and both give 3.
    U8(p, (r.flagB ? 1u : 0u) | (r.flagA ? 2u : 0u));
    // World 0 means offline. The three fields are then left out altogether, not sent empty, and
    // extraText follows at once.
    if (r.world != 0) {
        PutStr(p, r.worldText);
        U8(p, static_cast<uint32_t>(r.worldByte));
        U32(p, r.worldValue);
    }
    PutStr(p, r.extraText);
}

void AppendIgnore(Payload& p, int32_t flags, std::string_view name, std::string_view previousName,
                  std::string_view extraText) {
    U8(p, static_cast<uint32_t>(flags));
    PutStr(p, name);
    PutStr(p, previousName);
    PutStr(p, extraText);
}

Payload ChannelState(std::string_view title, std::string_view name, int32_t rankSetting,
                     const std::vector<ChannelMemberRecord>& members, bool rosterSent) {
    Payload p;
    PutStr(p, title);
    U8(p, 0);
    PutStr(p, name);
    U8(p, static_cast<uint32_t>(rankSetting));
    if (!rosterSent) {
        // 255 takes the place of the member count, so a roster that is sent must stay below 255
        // members.
        U8(p, 255);
        return p;
    }
    U8(p, static_cast<uint32_t>(members.size()));
    for (const ChannelMemberRecord& m : members) AppendMember(p, m);
    return p;
}

Payload ChannelMemberUpdate(const ChannelMemberRecord& member) {
    Payload p;
    AppendMember(p, member);
    return p;
}

Payload SetPlayerOption(bool flag, std::string_view text, int32_t number, int32_t value) {
    Payload p;
    U8(p, flag ? 128 : 0);
    PutStr(p, text);
    // The number goes as 128 minus itself, cut to a byte: 1 gives 127 and 200 gives 184.
    U8(p, static_cast<uint32_t>(128 - number));
    // Every negative value becomes 0xFFFF, the same bytes as 65535.
    U16(p, value < 0 ? 0xFFFF : static_cast<uint32_t>(value));
    return p;
}

}  // namespace gameserver
