// The loopback server's group payloads in the field order the client reads:
// the player group's snapshot, delta records and member variables, and the
// ranked groups' and group channels' snapshots and delta records. Variables
// are sent as ints: the server knows no definitions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;
using IntVars = std::vector<std::pair<uint16_t, int32_t>>;

inline constexpr int32_t kGroupSnapshot = 40, kGroupDelta = 187, kGroupMemberVars = 159,
                         kGroupChannelSnapshot = 59, kRankedGroupSnapshot = 101, kRankedGroupDelta = 132,
                         kGroupChannelDelta = 146;

struct GroupMember {
    std::string name;
    uint8_t flags = 0;  // bit 0 flag, bit 1 present
    std::vector<uint32_t> experience;
    IntVars vars;
    uint16_t presenceValue = 0;
    uint8_t rank = 0, state = 0, mark = 0;
};
void AppendGroupMember(Payload& p, const GroupMember& m, bool withName);

struct GroupSnapshotRecord {
    uint8_t format = 0;
    uint8_t flags = 4;  // bit 0 flag, bit 2 members carry names
    uint32_t updateNumber = 0;
    uint64_t timeMs = 0;
    std::string name;
    uint16_t number = 0;
    uint32_t extra32 = 0;
    uint64_t extra64 = 0;
    std::vector<GroupMember> members;
    std::vector<std::string> names;
    IntVars vars;
};
Payload GroupSnapshot(const GroupSnapshotRecord& g);
// The records end with the 0 kind byte this appends.
Payload GroupDelta(uint32_t batch, const Payload& records);
// Kind 1; null sends a marker of 0 and no member.
void GroupMemberAdd(Payload& p, const GroupMember* m);
// Kind 3; null sends a marker of 0 and no text.
void GroupNameAdd(Payload& p, const std::string* name);
// Kinds 2, 4 and 7: an index alone.
void GroupIndexRecord(Payload& p, uint8_t kind, uint16_t index);
// Kinds 5, 8 and 14 (a uint8 value) and 6 (a uint16 value).
void GroupIndexValueRecord(Payload& p, uint8_t kind, uint16_t index, uint32_t value);
// Kinds 9 and 10, which carry nothing.
void GroupKindRecord(Payload& p, uint8_t kind);
void GroupMemberUpdate(Payload& p, uint16_t index, const GroupMember& m);
// Kind 12; id 65535 carries no value.
void GroupSetVar(Payload& p, uint16_t id, int32_t value);
// Kind 13; id 65535 carries no value.
void GroupSetVarBits(Payload& p, uint16_t id, uint32_t value);
Payload GroupMemberVars(uint16_t index, bool clear, const IntVars& vars);

struct RankedMember {
    std::string name;
    int8_t rank = 0;
    uint32_t number = 0;
    uint16_t extra = 0;
    bool flag = false;
};
struct RankedSetting {
    uint32_t id = 0;
    uint8_t type = 0;  // 0 int, 1 long, 2 text, 3 none
    int64_t value = 0;
    std::string text;
};
struct RankedGroupRecord {
    uint8_t version = 6;
    uint8_t flags = 2;
    uint32_t id = 0;
    uint32_t time = 0;
    std::string name;
    uint32_t extra = 0;
    bool flagA = false;
    int8_t a = 0, b = 0, c = 0;
    bool flagB = false;
    std::vector<RankedMember> members;
    std::vector<std::string> names;
    std::vector<RankedSetting> settings;
};
// Null sends the slot byte alone, which empties the slot.
Payload RankedGroupSnapshot(uint8_t slot, const RankedGroupRecord* g);
Payload RankedGroupDelta(uint8_t slot, uint32_t batch, const Payload& records);
// Kinds 1 and 3 (marker, text) and 13 (marker, text, extra).
void RankedTextRecord(Payload& p, uint8_t kind, std::string_view text, uint8_t marker = 255);
void RankedMemberAddExtra(Payload& p, std::string_view name, uint16_t extra, uint8_t marker = 255);
void RankedSetRank(Payload& p, uint16_t index, int8_t rank);
void RankedSettings(Payload& p, bool flagA, int8_t a, int8_t b, int8_t c, bool flagB);
// Kinds 5 and 6: an index alone.
void RankedIndexRecord(Payload& p, uint8_t kind, uint16_t index);
// Kind 7 (a member index) and 11 (a value key): a value into bits first..last.
void RankedBits(Payload& p, uint8_t kind, uint32_t indexOrKey, uint32_t value, uint8_t first, uint8_t last);
void RankedIntValue(Payload& p, uint32_t key, uint32_t value);
void RankedLongValue(Payload& p, uint32_t key, uint64_t value);
void RankedTextValue(Payload& p, uint32_t key, std::string_view text);
void RankedName(Payload& p, std::string_view name, uint32_t number);
void RankedMemberFlag(Payload& p, uint16_t index, bool flag);

struct ChannelMember {
    std::string name;
    int8_t rank = 0;
    uint16_t number = 0;
    uint64_t id = 0;  // only the delta records carry it
    bool flag = false;
};
struct GroupChannelRecord {
    uint8_t flags = 6;  // bit 1 always, bit 2: a version byte follows
    uint8_t version = 3;
    uint64_t id = 0;
    std::string name;
    bool flag = false;
    int8_t a = 0, b = 0;
    std::vector<ChannelMember> members;
};
Payload GroupChannelSnapshot(uint8_t slot, const GroupChannelRecord* c);
Payload GroupChannelDelta(uint8_t slot, uint64_t batch, const Payload& records);
void ChannelMemberAdd(Payload& p, const ChannelMember& m, uint8_t marker = 255);
void ChannelMemberRemove(Payload& p, uint16_t index, uint8_t marker = 255);
void ChannelSettings(Payload& p, std::string_view name, bool flag, int8_t a, int8_t b);
void ChannelMemberSet(Payload& p, uint16_t index, const ChannelMember& m);

}  // namespace gameserver
