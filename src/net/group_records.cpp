// The ranked group and group channel records: their snapshot decoders and the
// delta batches that keep them current. A batch is read whole into records
// before any of it applies.
#include "net/group_records.h"

#include <cassert>
#include <memory>
#include <utility>

#include "core/diag/log_limiter.h"
#include "core/memory/shared_block.h"
#include "core/text/string.h"
#include "ui/change_tracker.h"

namespace kel {

namespace {

// Must open the records that add a member or a name, and close a channel removal; with another
// value Decode answers false and the record is dropped.
constexpr uint8_t kMarker = 255;

std::string ReadText(ByteBuffer& b) {
    String s;
    b.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

// The cast makes the top bit a sign: byte 0xFF gives -1, byte 126 stays 126.
int32_t ReadS8(ByteBuffer& b) {
    return static_cast<int8_t>(b.ReadU8());
}

bool ValidIndex(int32_t index, size_t count) {
    return index >= 0 && static_cast<size_t>(index) < count;
}

// Puts the low bits of value into bits first to last of old and keeps the rest. Old 0xFF, value 2,
// first 4, last 5: the width is 2, the mask 0x30, and the result 0xCF | 0x20 = 0xEF.
uint32_t ReplaceBits(uint32_t old, uint32_t value, int32_t first, int32_t last) {
    // Both arrive as whole bytes. Cutting them to 0 to 31 keeps the shifts defined, as a 32-bit
    // value may not be shifted by 32 or more.
    first &= 31;
    last &= 31;
    if (last < first) return old;
    const int32_t width = last - first + 1;
    // The full width needs its own case because 1u << 32 is undefined.
    const uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << first;
    return (old & ~mask) | ((value << first) & mask);
}

// One ranked group change, by its kind byte 1 to 14.
struct RankedGroupRecord {
    // Decides which of the fields below Decode fills and Apply reads; the rest keep their
    // defaults.
    uint8_t kind = 0;
    // A position in the members, or in the names for kind 6.
    int32_t index = 0;
    int32_t rank = 0;
    uint32_t key = 0;
    uint32_t value = 0;
    int64_t longValue = 0;
    // The bit range of kinds 7 and 11, both ends included.
    int32_t first = 0, last = 0;
    int32_t a = 0, b = 0, c = 0;
    bool flagA = false, flagB = false;
    std::string text;

    // False when the record's marker is not 255: only the marker was read.
    bool Decode(ByteBuffer& p) {
        switch (kind) {
            case 1:
            case 3:
                if (p.ReadU8() != kMarker) return false;
                text = ReadText(p);
                return true;
            case 13:
                if (p.ReadU8() != kMarker) return false;
                text = ReadText(p);
                value = p.ReadU16();
                return true;
            case 2:
                index = p.ReadU16();
                rank = ReadS8(p);
                return true;
            case 4:
                // Only a byte of exactly 1 is true; 2 or 255 reads as false.
                flagA = p.ReadU8() == 1;
                a = ReadS8(p);
                b = ReadS8(p);
                c = ReadS8(p);
                flagB = p.ReadU8() == 1;
                return true;
            case 5:
            case 6:
                index = p.ReadU16();
                return true;
            case 7:
            case 11:
                // Both kinds carry the same bit change and differ in the target: kind 7 names a
                // member by a 16-bit index, kind 11 a value by its 32-bit id.
                if (kind == 7)
                    index = p.ReadU16();
                else
                    key = p.ReadU32();
                value = p.ReadU32();
                first = p.ReadU8();
                last = p.ReadU8();
                return true;
            case 8:
                key = p.ReadU32();
                value = p.ReadU32();
                return true;
            case 9:
                key = p.ReadU32();
                longValue = static_cast<int64_t>(p.ReadU64());
                return true;
            case 10:
                key = p.ReadU32();
                text = ReadText(p);
                return true;
            case 12:
                text = ReadText(p);
                value = p.ReadU32();
                return true;
            case 14:
                index = p.ReadU16();
                flagA = p.ReadU8() == 1;
                return true;
            default:
                return false;
        }
    }

    // False when the record would pass a bound of the group; it then changes nothing.
    bool Apply(RankedGroup& g) const {
        std::vector<RankedGroupMember>& members = g.members;
        // Checked when the record is applied, not when it is read, because earlier records of the
        // same batch may have added or removed members.
        const bool valid = ValidIndex(index, members.size());
        // Kinds 8 to 11 write the table through operator[], which inserts a missing key, so the
        // bound is tested before that. A full table still takes a key it already holds, since that
        // does not make it grow.
        if (kind >= 8 && kind <= 11 && g.values.size() >= RankedGroup::kMaxValues && !g.values.contains(key))
            return false;
        switch (kind) {
            case 1:
            case 13:
                // An empty name is skipped rather than refused: the break leads to true, so the
                // caller does not count it.
                if (text.empty()) break;
                if (members.size() >= RankedGroup::kMaxMembers) return false;
                // The values after the name are rank, bitWord, extra and flag. The rank is 126
                // while ownerIndex is -1 and 0 otherwise; only kind 13 brings an extra value.
                members.push_back({text, g.ownerIndex == -1 ? kOwnerRank : 0, 0,
                                   kind == 13 ? static_cast<int32_t>(value) : 0, 0});
                g.memberView.clear();
                break;
            case 2:
                if (!valid) break;
                members[static_cast<size_t>(index)].rank = rank;
                // PickOwner may overwrite the rank just stored: a sole member set to rank 5 ends
                // up with 126.
                g.PickOwner();
                break;
            case 3:
                if (text.empty()) break;
                if (g.names.size() >= RankedGroup::kMaxNames) return false;
                g.names.push_back(text);
                break;
            case 4:
                g.settingA = flagA;
                g.settingB = a;
                g.settingC = b;
                g.settingD = c;
                g.settingE = flagB;
                break;
            case 5:
                if (!valid) break;
                members.erase(members.begin() + index);
                g.memberView.clear();
                // Erasing moves the later members down by one, so both stored indices have to be
                // found again. The batch's later records count by the new positions.
                g.PickOwner();
                break;
            case 6:
                if (ValidIndex(index, g.names.size())) g.names.erase(g.names.begin() + index);
                break;
            case 7:
                if (valid) {
                    int32_t& word = members[static_cast<size_t>(index)].bitWord;
                    // The word is stored signed, but the masks and shifts run on its unsigned
                    // form, so the top bit is handled like the others.
                    word = static_cast<int32_t>(ReplaceBits(static_cast<uint32_t>(word), value, first, last));
                }
                break;
            case 8:
                g.values[key] = VarValue::Int(static_cast<int32_t>(value));
                break;
            case 9: {
                VarValue v;
                // The kind has to be set along with the number: ReadBits and kind 11 look at it
                // before they use integer.
                v.kind = VarValueKind::Long;
                v.integer = longValue;
                g.values[key] = v;
                break;
            }
            case 10: {
                VarValue v;
                v.kind = VarValueKind::String;
                v.text = text;
                g.values[key] = v;
                break;
            }
            case 11: {
                const auto it = g.values.find(key);
                // A missing value, or one that is not an Int, counts as 0 and is replaced by an
                // Int. Over a stored Long, value 3 at bits 0 to 1 leaves the Int 3.
                const uint32_t old = it != g.values.end() && it->second.kind == VarValueKind::Int
                                         ? static_cast<uint32_t>(it->second.integer)
                                         : 0;
                g.values[key] = VarValue::Int(static_cast<int32_t>(ReplaceBits(old, value, first, last)));
                break;
            }
            case 12:
                g.name = text;
                g.number = static_cast<int32_t>(value);
                break;
            case 14:
                if (valid) members[static_cast<size_t>(index)].flag = flagA ? 1 : 0;
                break;
            default:
                break;
        }
        return true;
    }
};

// One group channel change, by its kind byte 1, 3, 4 or 5.
struct GroupChannelRecord {
    uint8_t kind = 0;
    int32_t index = 0;
    // The whole member to store for kinds 1 and 5; kind 4 borrows only its name, as the new name
    // of the channel.
    GroupChannelMember member;
    bool flag = false;
    int32_t a = 0, b = 0;

    bool Decode(ByteBuffer& p) {
        switch (kind) {
            case 1:
                if (p.ReadU8() != kMarker) return false;
                member.name = ReadText(p);
                member.number = p.ReadU16();
                member.rank = ReadS8(p);
                // This kind carries no flag byte, so an appended member keeps flag 0; kind 5 does
                // bring one.
                member.id = static_cast<int64_t>(p.ReadU64());
                return true;
            case 3:
                // The marker comes last: the bytes before it are read either way.
                index = p.ReadU16();
                // Read only to step over it, like the first byte of kind 5.
                p.ReadU8();
                return p.ReadU8() == kMarker;
            case 4:
                member.name = ReadText(p);
                flag = p.ReadU8() == 1;
                a = ReadS8(p);
                b = ReadS8(p);
                return true;
            case 5:
                p.ReadU8();
                index = p.ReadU16();
                member.rank = ReadS8(p);
                member.number = p.ReadU16();
                member.id = static_cast<int64_t>(p.ReadU64());
                member.name = ReadText(p);
                member.flag = p.ReadU8() == 1 ? 1 : 0;
                return true;
            default:
                return false;
        }
    }

    // False when the record would pass the channel's bound; it then changes nothing.
    bool Apply(GroupChannel& c) const {
        switch (kind) {
            case 1:
                if (c.members.size() >= GroupChannel::kMaxMembers) return false;
                c.members.push_back(member);
                c.memberView.clear();
                break;
            case 3:
                // An index out of range changes nothing and still answers true, so it is not
                // reported as a refusal.
                if (!ValidIndex(index, c.members.size())) break;
                c.members.erase(c.members.begin() + index);
                c.memberView.clear();
                break;
            case 4:
                c.name = member.name;
                c.flag = flag;
                c.valueA = a;
                c.valueB = b;
                break;
            case 5:
                if (ValidIndex(index, c.members.size())) c.members[static_cast<size_t>(index)] = member;
                break;
            default:
                break;
        }
        return true;
    }
};

// ChannelDelta stops at the first kind outside this set. It has to match the cases of Decode: a
// kind let in here without a case there would have its fields read as further kinds.
bool ChannelKind(uint8_t kind) {
    return kind == 1 || kind == 3 || kind == 4 || kind == 5;
}

}  // namespace

// Answers a reference, not a copy: either into the table, good until that entry is erased, or
// fallback itself, which must then outlive the use of the result.
const VarValue& RankedGroup::FindValue(uint32_t id, const VarValue& fallback) const {
    const auto it = values.find(id);
    return it == values.end() ? fallback : it->second;
}

int32_t RankedGroup::ReadBits(uint32_t id, int32_t low, int32_t high) const {
    static const VarValue zero = VarValue::Int(0);
    const VarValue& v = FindValue(id, zero);
    // A missing id and a value that is not an Int both read as a word of zero bits.
    const uint32_t word = v.kind == VarValueKind::Int ? static_cast<uint32_t>(v.integer) : 0;
    const int32_t width = high - low + 1;
    // A backward range or one outside bits 0 to 31 gives 0. Word 0xEF with low 4 and high 5 has
    // width 2 and mask 3, so the answer is 0xE & 3 = 2.
    if (low < 0 || width <= 0 || high > 31) return 0;
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return static_cast<int32_t>((word >> low) & mask);
}

// One pass finds both roles, and the strict comparison lets the first of equal ranks win. Ranks
// 125, 10, 126 give owner 2 and deputy 0; ranks 100, 125 give owner 1 and no deputy, and that
// member's rank becomes 126.
void RankedGroup::PickOwner() {
    ownerIndex = -1;
    deputyIndex = -1;
    // Without members both indices stay -1, which is what an add record tests to give the owner's
    // rank.
    if (members.empty()) return;
    int32_t best = members[0].rank;
    int32_t owner = 0;
    for (size_t i = 1; i < members.size(); ++i) {
        const int32_t r = members[i].rank;
        if (r > best) {
            // best still holds the rank of the member being overtaken, so this test must come
            // before it is replaced.
            if (best == kDeputyRank) deputyIndex = owner;
            best = r;
            owner = static_cast<int32_t>(i);
        } else if (deputyIndex == -1 && r == kDeputyRank) {
            // May be replaced later by an overtaken leader: with ranks 125, 125, 126 the deputy is
            // first 1, then 0 once the third member takes the lead.
            deputyIndex = static_cast<int32_t>(i);
        }
    }
    ownerIndex = owner;
    members[static_cast<size_t>(owner)].rank = kOwnerRank;
}

// Fields are read strictly in wire order, and newer versions add some: the bit word from 2, the
// values from 3, the number from 4, extra from 5 and the member flag from 6. Members and names are
// appended to what the group holds, so it should be a fresh one.
size_t DecodeRankedGroup(RankedGroup& g, ByteBuffer& p) {
    const uint8_t version = p.ReadU8();
    if (version < 1 || version > 6) return 0;
    const uint8_t flags = p.ReadU8();
    // Bit 1 must be set and bit 0 clear: flags 2 and 6 pass, 0, 1 and 3 do not. Nothing of the
    // group has been written yet.
    if ((flags & 2) == 0 || (flags & 1) != 0) return 0;
    size_t refused = 0;
    // The record id is the number the next delta batch must carry.
    g.updateNumber = p.ReadU32();
    const uint32_t time = p.ReadU32();
    // Only versions 1 to 3 are shifted, and a time of 0 stays 0: 100 becomes 16912900 in version 3
    // and stays 100 in version 4.
    g.timeValue = version <= 3 && time != 0 ? time + 16912800u : time;
    // Both counts come well ahead of their lists, with the name and the settings in between.
    const uint16_t memberCount = p.ReadU16();
    const uint8_t nameCount = p.ReadU8();
    g.name = ReadText(p);
    g.number = version >= 4 ? static_cast<int32_t>(p.ReadU32()) : 0;
    g.settingA = p.ReadU8() == 1;
    g.settingB = ReadS8(p);
    g.settingC = ReadS8(p);
    g.settingD = ReadS8(p);
    g.settingE = p.ReadU8() == 1;
    for (uint16_t i = 0; i < memberCount; ++i) {
        RankedGroupMember m;
        m.name = ReadText(p);
        m.rank = ReadS8(p);
        if (version >= 2) m.bitWord = static_cast<int32_t>(p.ReadU32());
        if (version >= 5) m.extra = p.ReadU16();
        if (version >= 6) m.flag = p.ReadU8() == 1 ? 1 : 0;
        // The bound is tested after the member has been read in full, so the buffer stands at the
        // next one even when this one is not kept.
        if (g.members.size() < RankedGroup::kMaxMembers)
            g.members.push_back(std::move(m));
        else
            ++refused;
    }
    // A uint8 count: the names never pass the group's bound here.
    for (uint8_t i = 0; i < nameCount; ++i) g.names.push_back(ReadText(p));
    if (version >= 3) {
        g.values.clear();
        const uint16_t count = p.ReadU16();
        for (uint16_t i = 0; i < count; ++i) {
            const uint32_t word = p.ReadU32();
            // The top two bits give the type and the low 30 the id: 0x40000005 is a Long under id
            // 5, 0x80000005 a String under id 5.
            const uint32_t id = word & 0x3FFFFFFF;
            VarValue v;
            switch (word >> 30) {
                case 0:
                    v = VarValue::Int(static_cast<int32_t>(p.ReadU32()));
                    break;
                case 1:
                    v.kind = VarValueKind::Long;
                    v.integer = static_cast<int64_t>(p.ReadU64());
                    break;
                case 2:
                    v.kind = VarValueKind::String;
                    v.text = ReadText(p);
                    break;
                // Type 3 reads no payload and stores a default VarValue under the id.
                default:
                    break;
            }
            // A repeated id replaces the earlier value and passes even when the table is full. The
            // payload has been read by now, so skipping the entry keeps the buffer in step.
            if (g.values.size() >= RankedGroup::kMaxValues && !g.values.contains(id)) {
                ++refused;
                continue;
            }
            g.values[id] = std::move(v);
        }
    }
    // Needs the complete member list, and may change the rank the packet gave the owner.
    g.PickOwner();
    return refused;
}

// Appends to the members already there, so the snapshot handler passes a fresh channel. With bad
// flags it returns before writing anything.
size_t DecodeGroupChannel(GroupChannel& c, ByteBuffer& p) {
    const uint8_t flags = p.ReadU8();
    if ((flags & 2) == 0 || (flags & 1) != 0) return 0;
    size_t refused = 0;
    // Bit 2 says that a version byte follows. Without it version 2 is assumed, whose members have
    // no flag byte: flags 2 go straight on, flags 6 read the version first.
    const uint8_t version = (flags & 4) != 0 ? p.ReadU8() : 2;
    // Eight bytes are stepped over; the number after them is the one ChannelDelta compares its
    // batch with.
    p.ReadU64();
    c.updateNumber = p.ReadU64();
    c.name = ReadText(p);
    c.flag = p.ReadU8() == 1;
    c.valueA = ReadS8(p);
    c.valueB = ReadS8(p);
    const uint16_t count = p.ReadU16();
    for (uint16_t i = 0; i < count; ++i) {
        GroupChannelMember m;
        m.name = ReadText(p);
        m.rank = ReadS8(p);
        m.number = p.ReadU16();
        if (version > 2) m.flag = p.ReadU8() == 1 ? 1 : 0;
        if (c.members.size() < GroupChannel::kMaxMembers)
            c.members.push_back(std::move(m));
        else
            ++refused;
    }
    return refused;
}

namespace {

// Holds what the four packet handlers share. Each stamps the change tracker and then picks a slot
// by the first byte; snapshots put a new record into the slot, deltas change the held one in
// place.
class GroupRecordHandlers {
public:
    explicit GroupRecordHandlers(GroupRecordServices s) : s_(std::move(s)) {}

    PacketResult RankedSnapshot(ByteBuffer& p, int32_t length) {
        Stamp(kRankedGroupStamp);
        const int32_t slot = p.ReadU8();
        // A reference to the holder's own handle, so the reset and the move below act on the slot
        // itself.
        SharedRef<RankedGroup>& held = s_.holder->Ranked(slot);
        // A packet of the slot byte alone empties the slot.
        if (length == 1) {
            held.Reset();
            return PacketResult::Done;
        }
        // Decoded into a new record and moved in afterwards: whoever still shares the old handle
        // keeps the old group as it was, and the decoder gets the empty lists it needs.
        SharedRef<RankedGroup> fresh = MakeShared<RankedGroup>();
        const size_t refused = DecodeRankedGroup(*fresh, p);
        held = std::move(fresh);
        if (refused > 0)
            Refusals().Log(
                "Server packet 101 (RankedGroupSnapshot): %zu entries would pass the group's bounds "
                "(%zu members, %zu values); refused",
                refused, RankedGroup::kMaxMembers, RankedGroup::kMaxValues);
        return PacketResult::Done;
    }

    PacketResult ChannelSnapshot(ByteBuffer& p, int32_t length) {
        Stamp(kGroupChannelStamp);
        const int32_t slot = p.ReadU8();
        SharedRef<GroupChannel>& held = s_.holder->Channel(slot);
        if (length == 1) {
            held.Reset();
            return PacketResult::Done;
        }
        SharedRef<GroupChannel> fresh = MakeShared<GroupChannel>();
        const size_t refused = DecodeGroupChannel(*fresh, p);
        held = std::move(fresh);
        if (refused > 0)
            Refusals().Log(
                "Server packet 59 (GroupChannelSnapshot): %zu members would pass the channel's %zu; "
                "refused",
                refused, GroupChannel::kMaxMembers);
        // Runs after the move, so the callback finds the new channel in place. Emptying the slot
        // has returned above and does not get here.
        if (slot == 1 && s_.holder->channelAChanged) s_.holder->channelAChanged();
        return PacketResult::Done;
    }

    PacketResult RankedDelta(ByteBuffer& p) {
        // Stamped before the batch number is compared, so a batch that is then ignored still
        // leaves a stamp.
        Stamp(kRankedGroupStamp);
        const int32_t slot = p.ReadU8();
        p.ReadU64();
        const int32_t batch = static_cast<int32_t>(p.ReadU32());
        std::vector<std::unique_ptr<RankedGroupRecord>> records;
        // The next kind is read at the end of the body. A byte outside 1 to 14, such as 0, ends
        // the batch.
        for (uint8_t kind = p.ReadU8(); kind >= 1 && kind <= 14;) {
            auto record = std::make_unique<RankedGroupRecord>();
            record->kind = kind;
            // A record with a wrong marker is left out, and the loop goes on with the byte after
            // that marker as the next kind.
            if (record->Decode(p)) records.push_back(std::move(record));
            kind = p.ReadU8();
        }
        const SharedRef<RankedGroup>& held = s_.holder->Ranked(slot);
        if (!held || static_cast<int64_t>(batch) != held->updateNumber) return PacketResult::Done;
        int32_t refused = 0;
        // Applied in the order read, unlike the channel's batch, so an index means the position
        // that the earlier records have left.
        for (const auto& record : records)
            if (!record->Apply(*held)) ++refused;
        // Goes up once for the batch, not for each record, and also when some were refused;
        // otherwise the following batch would no longer match.
        ++held->updateNumber;
        // Every next batch may pass the bounds again: through the limiter.
        if (refused > 0)
            Refusals().Log(
                "Server packet 132 (RankedGroupDelta): %d records would pass the group's bounds "
                "(%zu members, %zu names, %zu values); refused",
                refused, RankedGroup::kMaxMembers, RankedGroup::kMaxNames, RankedGroup::kMaxValues);
        return PacketResult::Done;
    }

    PacketResult ChannelDelta(ByteBuffer& p) {
        Stamp(kGroupChannelStamp);
        const int32_t slot = p.ReadU8();
        p.ReadU64();
        const uint64_t batch = p.ReadU64();
        std::vector<std::unique_ptr<GroupChannelRecord>> records;
        for (uint8_t kind = p.ReadU8(); ChannelKind(kind);) {
            auto record = std::make_unique<GroupChannelRecord>();
            record->kind = kind;
            if (record->Decode(p)) records.push_back(std::move(record));
            kind = p.ReadU8();
        }
        const SharedRef<GroupChannel>& held = s_.holder->Channel(slot);
        if (!held || batch != held->updateNumber) return PacketResult::Done;
        // Last decoded first: an update of an index runs before an append of
        // the same batch.
        int32_t refused = 0;
        // Running backwards also matters for removals: with index 1 and then index 4 in the batch,
        // 4 is erased first, so 1 still means the same member.
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (!(*it)->Apply(*held)) ++refused;
        ++held->updateNumber;
        if (refused > 0)
            Refusals().Log(
                "Server packet 146 (GroupChannelDelta): %d members would pass the channel's %zu; "
                "refused",
                refused, GroupChannel::kMaxMembers);
        return PacketResult::Done;
    }

private:
    void Stamp(int32_t stamp) {
        // The tracker may be null, in which case no stamp is made.
        if (s_.changes) s_.changes->StampChange(stamp);
    }

    GroupRecordServices s_;
};

}  // namespace

void InstallGroupRecordPackets(ServerPacketTable& handlers, GroupRecordServices services) {
    // The handlers use the holder without a test of their own, so it must be set and must outlive
    // them.
    assert(services.holder);
    // The four lambdas share this one object, which lives until the last of them is destroyed.
    auto h = std::make_shared<GroupRecordHandlers>(std::move(services));
    handlers.Install(kRankedGroupSnapshotOpcode, [h](ByteBuffer& p, int32_t length, IsaacCipher*) {
        return h->RankedSnapshot(p, length);
    });
    handlers.Install(kGroupChannelSnapshotOpcode, [h](ByteBuffer& p, int32_t length, IsaacCipher*) {
        return h->ChannelSnapshot(p, length);
    });
    handlers.Install(kRankedGroupDeltaOpcode,
                     [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->RankedDelta(p); });
    handlers.Install(kGroupChannelDeltaOpcode,
                     [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->ChannelDelta(p); });
}

}  // namespace kel
