// The two kinds of server-side group the client keeps replicas of, each in
// two slots (A and B): the ranked group (members with ranks, a names list and
// typed values) and the group channel (who is in it now). Snapshots replace a
// slot's record; numbered delta batches change it only when their number is
// the record's next one, so a lost or repeated batch changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_packet_table.h"
#include "net/protocol/var_entries.h"

namespace kel {

class ChangeTracker;

inline constexpr int32_t kGroupChannelSnapshotOpcode = 59, kRankedGroupSnapshotOpcode = 101,
                         kRankedGroupDeltaOpcode = 132, kGroupChannelDeltaOpcode = 146;
// The change tracker's stamps of the two delta batches.
inline constexpr int32_t kRankedGroupStamp = 4, kGroupChannelStamp = 5;
// The rank the owner of a ranked group is given, and the deputy's.
inline constexpr int32_t kOwnerRank = 126, kDeputyRank = 125;

struct RankedGroupMember {
    std::string name;
    int32_t rank = 0;
    int32_t bitWord = 0;
    int32_t extra = 0;
    uint8_t flag = 0;
};

// Main thread only; shared through its handle with the scripts that read it.
class RankedGroup {
public:
    // What a run of delta batches may grow the group to: the batches come
    // one after another without end, each able to add what its packet holds.
    static constexpr size_t kMaxMembers = 2000;
    static constexpr size_t kMaxNames = 2000;
    static constexpr size_t kMaxValues = 8192;

    // The value of a variable id, or fallback when the table holds none.
    const VarValue& FindValue(uint32_t id, const VarValue& fallback) const;
    // Bits low..high of the int value of a variable.
    int32_t ReadBits(uint32_t id, int32_t low, int32_t high) const;
    // The owner is the first of the highest rank and gets the owner's rank;
    // the deputy is the one of rank 125 it overtook, else the first later one.
    void PickOwner();

    int64_t updateNumber = 0;
    uint32_t timeValue = 0;
    std::string name;
    int32_t number = 0;
    bool settingA = false;
    int32_t settingB = 0, settingC = 0, settingD = 0;
    bool settingE = false;
    std::vector<RankedGroupMember> members;
    // Rebuilt from the members by its readers; emptied whenever they change.
    std::vector<int32_t> memberView;
    int32_t ownerIndex = -1;
    int32_t deputyIndex = -1;
    std::vector<std::string> names;
    std::unordered_map<uint32_t, VarValue> values;
};

struct GroupChannelMember {
    int32_t rank = 0;
    int32_t number = 0;
    int64_t id = 0;
    std::string name;
    uint8_t flag = 0;
};

// Main thread only; shared through its handle.
class GroupChannel {
public:
    static constexpr size_t kMaxMembers = 2000;

    uint64_t updateNumber = 0;
    std::vector<GroupChannelMember> members;
    std::vector<int32_t> memberView;  // emptied whenever the members change
    std::string name;
    bool flag = false;
    int32_t valueA = 0, valueB = 0;
};

// The four record slots; slot A is chosen by a first byte of 1, B by any other.
struct GroupRecordHolder {
    SharedRef<RankedGroup> rankedA, rankedB;
    SharedRef<GroupChannel> channelA, channelB;
    // Run when group channel A is replaced.
    std::function<void()> channelAChanged;

    SharedRef<RankedGroup>& Ranked(int32_t slot) { return slot == 1 ? rankedA : rankedB; }
    SharedRef<GroupChannel>& Channel(int32_t slot) { return slot == 1 ? channelA : channelB; }
};

// Reads a ranked group record (the snapshot's form after its slot byte); a
// version outside 1 to 6 or bad flags leave it empty. Members, names and
// values past the group's bounds are read and not kept; answers how many.
size_t DecodeRankedGroup(RankedGroup& group, ByteBuffer& buffer);
// Reads a group channel record; flags without bit 1, or with bit 0, leave it
// empty. Members past the channel's bound are read and not kept; answers how many.
size_t DecodeGroupChannel(GroupChannel& channel, ByteBuffer& buffer);

struct GroupRecordServices {
    GroupRecordHolder* holder = nullptr;
    ChangeTracker* changes = nullptr;
};

void InstallGroupRecordPackets(ServerPacketTable& handlers, GroupRecordServices services);

}  // namespace kel
