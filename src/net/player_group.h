// The player group replica: the one named group the server keeps the client
// informed about, its members with their stats and variables, its names and
// its group variables. A snapshot replaces the whole object, so a reader that
// still holds the old handle keeps a consistent copy; a numbered batch of
// delta records changes it in place only when its number is the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_packet_table.h"
#include "net/protocol/var_entries.h"

namespace kel {

class ChangeTracker;

inline constexpr int32_t kGroupSnapshotOpcode = 40, kGroupDeltaOpcode = 187, kGroupMemberVarsOpcode = 159;
// The change tracker's stamps: the group, and one member's variables.
inline constexpr int32_t kGroupStamp = 7, kGroupMemberVarsStamp = 8;

struct PlayerGroupMember {
    std::vector<StatEntry> stats;  // one per stat of the table when decoded; none for an empty member
    std::string name;
    bool flag = false;
    uint16_t presenceValue = 0;
    bool present = false;
    uint8_t rank = 0;  // the leader has the greatest
    int32_t state = 0;
    uint8_t mark = 0;
    VarDomainStore vars;        // written by the member variables packet
    VarDomainStore recordVars;  // carried in the member record
};

// Main thread only; shared through its handle with the scripts that read it.
class PlayerGroupState {
public:
    // The first member of the greatest rank, -1 without members.
    void ComputeLeader();

    uint64_t timeMs = 0;
    std::string name;
    bool flag = false;
    uint16_t number = 0;
    VarDomainStore vars;  // group variables and the variables group varbits address
    std::vector<PlayerGroupMember> members;
    std::vector<std::string> names;
    int16_t leaderIndex = -1;
    uint32_t updateNumber = 0;  // the number of the next batch accepted
    uint32_t extra32 = 0;
    uint64_t extra64 = 0;
};

// What the group packets need of the definitions. Every lookup may be empty:
// no stat table means members carry no stats; an unknown variable makes the
// packet malformed, for its value cannot be read past.
struct GroupDefinitions {
    std::function<const std::vector<StatInfo>*()> stats;
    VarKindLookup memberVars;  // variable domain 0
    VarKindLookup groupVars;   // variable domain 6
    // A varbit's base variable and bit range; false when there is none.
    std::function<bool(int32_t id, int32_t& baseId, int32_t& low, int32_t& high)> varBit;
};

// Reads one member record; withName says whether the record starts with one.
void DecodeGroupMember(PlayerGroupMember& member, ByteBuffer& buffer, bool withName,
                       const GroupDefinitions& defs);

// One change of a delta batch: decoded whole before the batch is applied.
struct GroupUpdateRecord {
    enum Kind : uint8_t {
        kMemberAdd = 1,
        kMemberRemove = 2,
        kNameAdd = 3,
        kNameRemove = 4,
        kMemberSetRank = 5,
        kMemberSetPresent = 6,
        kMemberClearPresent = 7,
        kMemberSetState = 8,
        kAllState2 = 9,
        kAllState3 = 10,
        kMemberUpdate = 11,
        kSetVar = 12,
        kSetVarBits = 13,
        kMemberSetMark = 14,
    };
    static constexpr uint8_t kLastKind = kMemberSetMark;

    uint8_t kind = 0;
    int32_t index = 0;
    uint32_t value = 0;
    bool hasValue = false;  // kinds 12 and 13: false for the id that carries none
    PlayerGroupMember member;
    std::string text;
    VarEntry var;

    void Decode(ByteBuffer& buffer, const GroupDefinitions& defs);
    void Apply(PlayerGroupState& group, const GroupDefinitions& defs) const;
};

struct PlayerGroupServices {
    SharedRef<PlayerGroupState>* slot = nullptr;  // empty while there is no group
    ChangeTracker* changes = nullptr;
    GroupDefinitions definitions;
};

void InstallPlayerGroupPackets(ServerPacketTable& handlers, PlayerGroupServices services);

}  // namespace kel
