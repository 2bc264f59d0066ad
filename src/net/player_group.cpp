// The player group packets: the snapshot, the numbered delta batch and one
// member's variables. A batch is read whole before anything of it applies, so
// a batch cut short changes nothing.
#include "net/player_group.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>

#include "core/memory/shared_block.h"
#include "core/text/string.h"
#include "ui/change_tracker.h"

namespace kel {

namespace {

// Carries out three server packets on one shared group object, reached through the slot pointer in
// the services. InstallPlayerGroupPackets makes one GroupHandlers and binds its three methods to
// their opcodes. Snapshot fills a new PlayerGroupState and puts it in the slot, while Delta and
// MemberVars change the object already there and return Invalid when the slot is empty, so a
// snapshot has to come first. Delta turns its bytes into GroupUpdateRecord objects with Decode
// and, if the batch number fits, runs Apply on them.
constexpr uint16_t kNoVariable = 65535;

std::string ReadText(ByteBuffer& b) {
    String s;
    b.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

bool ValidIndex(int32_t index, size_t count) {
    return index >= 0 && static_cast<size_t>(index) < count;
}

}  // namespace

// The strict comparison keeps the earliest of equals: ranks 3, 7, 7 give index 1.
void PlayerGroupState::ComputeLeader() {
    leaderIndex = -1;
    for (size_t i = 0; i < members.size(); ++i)
        if (leaderIndex < 0 || members[i].rank > members[static_cast<size_t>(leaderIndex)].rank)
            leaderIndex = static_cast<int16_t>(i);
}

void DecodeGroupMember(PlayerGroupMember& member, ByteBuffer& b, bool withName,
                       const GroupDefinitions& defs) {
    member = PlayerGroupMember();
    const std::vector<StatInfo>* table = defs.stats ? defs.stats() : nullptr;
    const size_t statCount = table ? table->size() : 0;
    member.stats.resize(statCount);
    for (size_t i = 0; i < statCount; ++i) {
        // Points into the table itself, so the table must stay in place for as long as members
        // refer to it.
        member.stats[i].definition = &(*table)[i];
        member.stats[i].tenths = true;
        member.stats[i].SetGroupExperience(0);
    }
    if (withName) member.name = ReadText(b);
    const uint8_t flags = b.ReadU8();
    member.flag = (flags & 1) != 0;
    member.present = (flags & 2) != 0;
    const uint8_t n = b.ReadU8();
    // More values than stats: the record stops here, its later fields unset.
    if (n > statCount) return;
    // Stats past n keep the zero set above: with a table of 5 and n of 3, stats 3 and 4 stay at 0.
    for (size_t i = 0; i < n; ++i) member.stats[i].SetGroupExperience(b.ReadU32());
    const uint16_t k = b.ReadU16();
    for (uint16_t i = 0; i < k; ++i) {
        VarEntry entry;
        ReadVarEntry(defs.memberVars, entry, b);
        // Kept apart from vars, so a member update can replace these without touching what the
        // member variables packet wrote.
        member.recordVars.SetValue(entry.id, entry.value);
    }
    member.presenceValue = b.ReadU16();
    member.rank = b.ReadU8();
    member.state = b.ReadU8();
    member.mark = b.ReadU8();
}

void GroupUpdateRecord::Decode(ByteBuffer& b, const GroupDefinitions& defs) {
    switch (kind) {
        case kMemberAdd:
            // A first byte other than 255 means no record follows; Apply then appends the default
            // member, which has no name and no stats.
            if (b.ReadU8() == 255) DecodeGroupMember(member, b, true, defs);
            break;
        case kNameAdd:
            if (b.ReadU8() == 255) text = ReadText(b);
            break;
        case kMemberRemove:
        case kNameRemove:
        case kMemberClearPresent:
            index = b.ReadU16();
            break;
        case kMemberSetRank:
        case kMemberSetState:
        case kMemberSetMark:
            index = b.ReadU16();
            value = b.ReadU8();
            break;
        case kMemberSetPresent:
            index = b.ReadU16();
            value = b.ReadU16();
            break;
        case kAllState2:
        case kAllState3:
            break;
        case kMemberUpdate:
            index = b.ReadU16();
            DecodeGroupMember(member, b, false, defs);
            break;
        case kSetVar: {
            // The id is peeked at first. 65535 stands alone, so its two bytes stay consumed and
            // hasValue stays false; for other ids the position goes back, because ReadVarEntry
            // reads the entry from its start.
            const uint64_t at = b.Position();
            if (b.ReadU16() == kNoVariable) break;
            b.SetPosition(at);
            ReadVarEntry(defs.groupVars, var, b);
            hasValue = true;
            break;
        }
        case kSetVarBits:
            index = b.ReadU16();
            if (index == kNoVariable) {
                index = -1;
                break;
            }
            value = b.ReadU32();
            hasValue = true;
            break;
        default:
            break;
    }
}

void GroupUpdateRecord::Apply(PlayerGroupState& group, const GroupDefinitions& defs) const {
    std::vector<PlayerGroupMember>& members = group.members;
    // Worked out for every kind but used only by the member kinds: kNameRemove checks the index
    // against names, and for kSetVarBits it is a varbit id.
    const bool validMember = ValidIndex(index, members.size());
    switch (kind) {
        case kMemberAdd:
            members.push_back(member);
            group.ComputeLeader();
            break;
        // A removal past the end changes nothing, the leader included: a
        // rank raised earlier in the batch waits for a record that counts.
        case kMemberRemove:
            if (!validMember) break;
            members.erase(members.begin() + index);
            group.ComputeLeader();
            break;
        case kNameAdd:
            group.names.push_back(text);
            // Names have no part in the choice, but the call brings the leader up to date with
            // ranks set earlier in the batch.
            group.ComputeLeader();
            break;
        case kNameRemove:
            if (!ValidIndex(index, group.names.size())) break;
            group.names.erase(group.names.begin() + index);
            group.ComputeLeader();
            break;
        case kMemberSetRank:
            if (validMember) members[static_cast<size_t>(index)].rank = static_cast<uint8_t>(value);
            break;
        case kMemberSetPresent:
            if (validMember) {
                members[static_cast<size_t>(index)].present = true;
                members[static_cast<size_t>(index)].presenceValue = static_cast<uint16_t>(value);
            }
            break;
        case kMemberClearPresent:
            if (validMember) members[static_cast<size_t>(index)].present = false;
            break;
        case kMemberSetState:
            // This kind sets only 0 or 1, so a value of 5 becomes 0. States 2 and 3 come from the
            // two whole-group kinds or from an added member's record.
            if (validMember) members[static_cast<size_t>(index)].state = value == 1 ? 1 : 0;
            break;
        case kAllState2:
        case kAllState3:
            for (PlayerGroupMember& m : members) m.state = kind == kAllState2 ? 2 : 3;
            break;
        case kMemberUpdate:
            if (validMember) {
                PlayerGroupMember& m = members[static_cast<size_t>(index)];
                // Only experience, flag and recordVars are taken over; the presence, rank, state
                // and mark in the record are read but not applied, and the name stays. The loop
                // runs over the member's own stats, so their number is kept and those missing from
                // the record become 0.
                for (size_t i = 0; i < m.stats.size(); ++i)
                    m.stats[i].SetGroupExperience(i < member.stats.size() ? member.stats[i].experience : 0);
                m.flag = member.flag;
                m.recordVars = member.recordVars;
            }
            break;
        case kSetVar:
            if (hasValue) group.vars.SetValue(var.id, var.value);
            break;
        case kSetVarBits: {
            // A varbit the definitions do not know is skipped.
            int32_t base = 0, low = 0, high = 0;
            // hasValue is tested first, so the index of -1 never reaches the lookup, and an empty
            // varBit is not called, which would throw. A varbit on variable 10, bits 4 to 7, with
            // value 9 becomes SetBits(10, 4, 7, 9).
            if (hasValue && defs.varBit && defs.varBit(index, base, low, high))
                group.vars.SetBits(base, low, high, static_cast<int32_t>(value));
            break;
        }
        case kMemberSetMark:
            if (validMember) members[static_cast<size_t>(index)].mark = static_cast<uint8_t>(value);
            break;
        default:
            break;
    }
}

namespace {

class GroupHandlers {
public:
    explicit GroupHandlers(PlayerGroupServices s) : s_(std::move(s)) {}

    PacketResult Snapshot(ByteBuffer& b, int32_t length) {
        Stamp(kGroupStamp);
        // An empty packet means there is no group any more. Only the slot lets go; a reader with
        // its own handle keeps the object.
        if (length == 0) {
            s_.slot->Reset();
            return PacketResult::Done;
        }
        SharedRef<PlayerGroupState> fresh = MakeShared<PlayerGroupState>();
        PlayerGroupState& g = *fresh;
        // Formats past 1 leave the group present but empty.
        if (b.ReadU8() < 2) {
            const uint8_t flags = b.ReadU8();
            g.flag = (flags & 1) != 0;
            const bool withNames = (flags & 4) != 0;
            g.updateNumber = b.ReadU32();
            g.timeMs = b.ReadU64();
            g.name = ReadText(b);
            g.number = b.ReadU16();
            g.extra32 = b.ReadU32();
            g.extra64 = b.ReadU64();
            const uint16_t memberCount = b.ReadU16();
            for (uint16_t i = 0; i < memberCount; ++i) {
                PlayerGroupMember m;
                DecodeGroupMember(m, b, withNames, s_.definitions);
                g.members.push_back(std::move(m));
            }
            const uint16_t nameCount = b.ReadU16();
            for (uint16_t i = 0; i < nameCount; ++i) g.names.push_back(ReadText(b));
            const uint16_t varCount = b.ReadU16();
            for (uint16_t i = 0; i < varCount; ++i) {
                VarEntry entry;
                ReadVarEntry(s_.definitions.groupVars, entry, b);
                g.vars.SetValue(entry.id, entry.value);
            }
        }
        g.ComputeLeader();
        *s_.slot = std::move(fresh);
        return PacketResult::Done;
    }

    PacketResult Delta(ByteBuffer& b) {
        Stamp(kGroupStamp);
        b.ReadU64();
        const uint32_t batch = b.ReadU32();
        std::vector<std::unique_ptr<GroupUpdateRecord>> records;
        // A zero ends the batch. So does a kind above 14, whose length is unknown here; the
        // records before it still count.
        for (uint8_t kind = b.ReadU8(); kind != 0 && kind <= GroupUpdateRecord::kLastKind;
             kind = b.ReadU8()) {
            auto record = std::make_unique<GroupUpdateRecord>();
            record->kind = kind;
            record->Decode(b, s_.definitions);
            records.push_back(std::move(record));
        }
        if (!*s_.slot) return PacketResult::Invalid;
        PlayerGroupState& g = **s_.slot;
        // With updateNumber 8, batches 7 and 9 are dropped without an error, while batch 8 is
        // applied and moves the number to 9.
        if (batch != g.updateNumber) return PacketResult::Done;
        // Order matters, since an index refers to the list as earlier records left it: once member
        // 0 is removed, index 0 is the former member 1.
        for (const auto& record : records) record->Apply(g, s_.definitions);
        ++g.updateNumber;
        return PacketResult::Done;
    }

    PacketResult MemberVars(ByteBuffer& b, int32_t length) {
        Stamp(kGroupMemberVarsStamp);
        const uint16_t index = b.ReadU16();
        const uint8_t clear = b.ReadU8();
        if (!*s_.slot) return PacketResult::Invalid;
        PlayerGroupState& g = **s_.slot;
        if (index >= g.members.size()) return PacketResult::Done;
        PlayerGroupMember& m = g.members[index];
        if (clear == 1) m.vars.Clear();
        // The length includes the three bytes already read, so a packet of length 3 has no
        // entries, and with clear at 1 it just empties vars. Entries are set as they are read,
        // directly in the shared object.
        while (b.Position() < static_cast<uint64_t>(length)) {
            VarEntry entry;
            ReadVarEntry(s_.definitions.memberVars, entry, b);
            m.vars.SetValue(entry.id, entry.value);
        }
        return PacketResult::Done;
    }

private:
    void Stamp(int32_t stamp) {
        if (s_.changes) s_.changes->StampChange(stamp);
    }

    PlayerGroupServices s_;
};

}  // namespace

void InstallPlayerGroupPackets(ServerPacketTable& handlers, PlayerGroupServices services) {
    assert(services.slot);
    // The three lambdas share ownership, so the handlers live until the last of them is gone. The
    // slot is a plain pointer and has to outlive them.
    auto h = std::make_shared<GroupHandlers>(std::move(services));
    handlers.Install(kGroupSnapshotOpcode,
                     [h](ByteBuffer& b, int32_t length, IsaacCipher*) { return h->Snapshot(b, length); });
    handlers.Install(kGroupDeltaOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) { return h->Delta(b); });
    handlers.Install(kGroupMemberVarsOpcode,
                     [h](ByteBuffer& b, int32_t length, IsaacCipher*) { return h->MemberVars(b, length); });
}

}  // namespace kel
