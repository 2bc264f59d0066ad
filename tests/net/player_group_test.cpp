// The player group packets with payloads from the loopback server's
// encoders: the snapshot and its leader, member stats and variables; the
// delta batches taken only in number order, each record kind's change, and a
// batch cut short that changes nothing; one member's variables.
#include <gtest/gtest.h>

#include <cstring>

#include "gameserver/group_packets.h"
#include "net/player_group.h"
#include "ui/change_tracker.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Runs the handlers of opcodes 40, 187 and 159 on encoded payloads, with no link in between.
// Opcode 40 fills or empties slot_, and the other two change the group they find there. The
// handlers hold pointers to slot_ and changes_ and ask for stats_ when they need it, so a test
// sees each effect by reading these members after Send.
class PlayerGroupPackets : public ::testing::Test {
protected:
    void SetUp() override {
        // Thresholds 0, 2, 100 and 200,000,000: experience 0 is level 2.
        stats_.push_back({99, 1, {0, 2, 100, 200000000}});
        // The second stat is the same as the first, so that a member can carry a value for one
        // stat and none for the other, and both can be checked against one set of thresholds. A
        // level is 1 plus the thresholds reached: a looked-up value of 2 reaches 0 and 2, which
        // gives level 3.
        stats_.push_back({99, 1, {0, 2, 100, 200000000}});
        PlayerGroupServices s;
        // The handlers get the address of the slot, not a group, because a snapshot puts a new
        // group into it and an empty payload leaves it empty.
        s.slot = &slot_;
        s.changes = &changes_;
        s.definitions.stats = [this] { return &stats_; };
        // Variables below 100 hold ints; the others are unknown.
        auto ints = [](int32_t id) -> std::optional<VarValueKind> {
            // The kind tells the reader how to read the value that follows an id, so an id without
            // one stops the whole batch, as id 500 does further down.
            if (id < 100) return VarValueKind::Int;
            return std::nullopt;
        };
        s.definitions.memberVars = ints;
        s.definitions.groupVars = ints;
        // Varbit 5 is bits 4..7 of variable 9.
        s.definitions.varBit = [](int32_t id, int32_t& base, int32_t& low, int32_t& high) {
            // Returning false leaves the three output values unset; the handler then has to skip
            // the record.
            if (id != 5) return false;
            base = 9;
            low = 4;
            high = 7;
            return true;
        };
        InstallPlayerGroupPackets(handlers_, std::move(s));
        // Puts the tracker at a tick of its own, so that a stamp of 42 can only come from a packet
        // handled after this.
        changes_.Advance(42);
    }
    // Calls the handler directly and lets its exceptions through, so a test can tell a refused
    // packet (Invalid) from one that could not be read (KelException). The opcode must have an
    // installed handler, since the result of the lookup is dereferenced unchecked.
    PacketResult Send(int32_t opcode, const gs::Payload& payload) {
        ByteBuffer b(payload.size());
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        return (*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr);
    }
    // Leaves all but the name and rank at their defaults. With no experience values, a member's
    // stats come out as for experience 0.
    static gs::GroupMember Member(const std::string& name, uint8_t rank) {
        gs::GroupMember m;
        m.name = name;
        m.rank = rank;
        return m;
    }
    // A group of three members of ranks 3, 7, 7, update number 5.
    void Snapshot() {
        gs::GroupSnapshotRecord g;
        g.name = "Lake crew";
        // The first delta to apply after this must carry 5; applying it moves the group on to 6.
        g.updateNumber = 5;
        g.members = {Member("ann", 3), Member("bob", 7), Member("cy", 7)};
        // A failed ASSERT leaves only this helper, not the test that called it, so the test runs
        // on with whatever the slot holds.
        ASSERT_EQ(Send(40, gs::GroupSnapshot(g)), PacketResult::Done);
        ASSERT_TRUE(slot_);
    }
    PacketResult Delta(uint32_t batch, const gs::Payload& records) {
        return Send(187, gs::GroupDelta(batch, records));
    }
    // Needs a filled slot. The reference belongs to the current group object: a later snapshot
    // replaces that object, so call this again after sending opcode 40.
    PlayerGroupState& Group() { return *slot_; }

    std::vector<StatInfo> stats_;
    SharedRef<PlayerGroupState> slot_;
    ChangeTracker changes_;
    // Declared last, so it is destroyed first, while the slot, tracker and stats its handlers
    // point to still exist.
    ServerPacketTable handlers_;
};

TEST_F(PlayerGroupPackets, SnapshotReadsEveryFieldAndPicksTheFirstOfTheGreatestRank) {
    gs::GroupSnapshotRecord g;
    g.flags = 5;
    g.updateNumber = 77;
    // Eight different bytes, so a wrong byte order or swapped halves would change the value.
    g.timeMs = 0x0102030405060708ull;
    g.name = "Lake crew";
    g.number = 513;
    g.extra32 = 0xDEADBEEF;
    g.extra64 = 9;
    gs::GroupMember a = Member("ann", 3);
    a.flags = 3;
    // The first value lies 5 above the cap of 2,000,000,000. Experience is held in tenths and
    // looked up divided by ten with the rest dropped: 25 becomes 2, which just reaches the second
    // threshold.
    a.experience = {2000000005u, 25};
    a.vars = {{4, -6}};
    a.presenceValue = 300;
    // Above 127, so a read as a signed byte would give -56.
    a.state = 200;
    a.mark = 9;
    g.members = {a, Member("bob", 7), Member("cy", 7)};
    g.names = {"north", "south"};
    g.vars = {{8, 123}};
    ASSERT_EQ(Send(40, gs::GroupSnapshot(g)), PacketResult::Done);
    ASSERT_TRUE(slot_);
    const PlayerGroupState& s = Group();
    EXPECT_EQ(changes_.stamps[kGroupStamp].tick, 42);
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.updateNumber, 77u);
    EXPECT_EQ(s.timeMs, 0x0102030405060708ull);
    EXPECT_EQ(s.name, "Lake crew");
    EXPECT_EQ(s.number, 513);
    EXPECT_EQ(s.extra32, 0xDEADBEEFu);
    EXPECT_EQ(s.extra64, 9u);
    ASSERT_EQ(s.members.size(), 3u);
    EXPECT_EQ(s.leaderIndex, 1) << "ranks 3, 7, 7: the first 7";
    const PlayerGroupMember& m = s.members[0];
    EXPECT_EQ(m.name, "ann");
    EXPECT_TRUE(m.flag);
    EXPECT_TRUE(m.present);
    ASSERT_EQ(m.stats.size(), 2u);
    EXPECT_EQ(m.stats[0].experience, 2000000000u) << "capped";
    EXPECT_EQ(m.stats[0].level, 5u) << "looked up as 200,000,000";
    EXPECT_EQ(m.stats[0].currentLevel, 5u) << "a member's current level is its level";
    EXPECT_EQ(m.stats[1].experience, 25u);
    EXPECT_EQ(m.stats[1].level, 3u) << "looked up as 2";
    EXPECT_EQ(m.stats[1].currentLevel, 3u);
    EXPECT_EQ(m.recordVars.Find(4, VarValue()), VarValue::Int(-6));
    EXPECT_EQ(m.presenceValue, 300);
    EXPECT_EQ(m.rank, 3);
    EXPECT_EQ(m.state, 200);
    EXPECT_EQ(m.mark, 9);
    EXPECT_EQ(s.members[1].stats[0].level, 2u) << "no experience values: the level of 0";
    EXPECT_EQ(s.members[1].stats[0].currentLevel, 2u);
    EXPECT_EQ(s.names, (std::vector<std::string>{"north", "south"}));
    EXPECT_EQ(s.vars.Find(8, VarValue()), VarValue::Int(123));
}

TEST_F(PlayerGroupPackets, SnapshotFormsThatLeaveTheSlotEmptyOrTheGroupEmpty) {
    Snapshot();
    // A second reference keeps the first group alive. It must still have its three members after
    // the next snapshot, which shows that a snapshot builds a new group and does not refill the
    // old one.
    const SharedRef<PlayerGroupState> old = slot_;
    gs::GroupSnapshotRecord g;
    g.format = 1;
    g.name = "Again";
    ASSERT_EQ(Send(40, gs::GroupSnapshot(g)), PacketResult::Done);
    EXPECT_EQ(Group().name, "Again") << "format 1 reads like 0";
    EXPECT_EQ(Group().leaderIndex, -1) << "no members";
    EXPECT_EQ(old->members.size(), 3u) << "a reader of the old group keeps it whole";

    // The record still has the name "Again", yet the group comes out with no name and number 0.
    g.format = 2;
    ASSERT_EQ(Send(40, gs::GroupSnapshot(g)), PacketResult::Done);
    ASSERT_TRUE(slot_) << "format 2: present but empty";
    EXPECT_EQ(Group().name, "");
    EXPECT_EQ(Group().updateNumber, 0u);

    ASSERT_EQ(Send(40, {}), PacketResult::Done);
    EXPECT_FALSE(slot_) << "an empty payload removes the group";
    EXPECT_EQ(Send(159, gs::GroupMemberVars(0, true, {})), PacketResult::Invalid);
    // Batch 0 would be the next one for a fresh group, but with no group in the slot the packet is
    // refused and none is made.
    EXPECT_EQ(Delta(0, {}), PacketResult::Invalid);
}

TEST_F(PlayerGroupPackets, AMemberWithMoreValuesThanStatsStopsAtItsCount) {
    gs::GroupSnapshotRecord g;
    gs::GroupMember m = Member("ann", 3);
    m.experience = {1, 2, 3};
    g.members = {m};
    gs::Payload p = gs::GroupSnapshot(g);
    // What follows the count byte is read as the rest of the packet: end the
    // packet there with the name and variable counts.
    const size_t afterCount = p.size() - (3 * 4 + 2 + 2 + 3) - (2 + 2);
    // Drops the last 23 bytes: 12 for three experience values of 4 bytes, 7 for the member's later
    // fields and 4 for the two counts. The head then ends right at the experience count of 3,
    // which is more than the two stats, and the four zero bytes stand for two empty lists.
    gs::Payload head(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(afterCount));
    head.insert(head.end(), {0, 0, 0, 0});
    ASSERT_EQ(Send(40, head), PacketResult::Done);
    ASSERT_EQ(Group().members.size(), 1u);
    // The encoder was given rank 3, but reading of the member stopped before its rank.
    EXPECT_EQ(Group().members[0].rank, 0) << "later fields keep their initial values";
    EXPECT_EQ(Group().members[0].name, "ann");
}

// One batch's records and what each must leave.
TEST_F(PlayerGroupPackets, DeltaRecordsChangeTheGroupAsTheirKindSays) {
    // One row: records appends to an empty payload, and check looks at the group after that
    // payload was sent as batch 5 on a fresh snapshot.
    struct Case {
        const char* what;
        std::function<void(gs::Payload&)> records;
        std::function<void(const PlayerGroupState&)> check;
    };
    const gs::GroupMember dee = Member("dee", 9);
    const std::string extraName = "east";
    const std::vector<Case> cases = {
        {"6 then 7: absent, value kept",
         [](gs::Payload& p) {
             gs::GroupIndexValueRecord(p, 6, 0, 777);
             gs::GroupIndexRecord(p, 7, 0);
         },
         [](const PlayerGroupState& g) {
             EXPECT_FALSE(g.members[0].present);
             EXPECT_EQ(g.members[0].presenceValue, 777);
         }},
        {"5 does not move the leader, a later 3 does",
         [](gs::Payload& p) { gs::GroupIndexValueRecord(p, 5, 0, 50); },
         [](const PlayerGroupState& g) {
             EXPECT_EQ(g.members[0].rank, 50);
             EXPECT_EQ(g.leaderIndex, 1);
         }},
        {"5 then 3",
         [&](gs::Payload& p) {
             // Raising ann to 50 alone leaves bob as leader; adding a name then has the leader
             // worked out again, and it moves from 1 to 0.
             gs::GroupIndexValueRecord(p, 5, 0, 50);
             gs::GroupNameAdd(p, &extraName);
         },
         [](const PlayerGroupState& g) {
             EXPECT_EQ(g.leaderIndex, 0);
             EXPECT_EQ(g.names, std::vector<std::string>{"east"});
         }},
        {"1 with a member, the new leader", [&](gs::Payload& p) { gs::GroupMemberAdd(p, &dee); },
         [](const PlayerGroupState& g) {
             // Stops this check before members[3] is read when the member was not added.
             ASSERT_EQ(g.members.size(), 4u);
             EXPECT_EQ(g.members[3].name, "dee");
             EXPECT_EQ(g.members[3].stats.size(), 2u);
             EXPECT_EQ(g.leaderIndex, 3);
         }},
        {"1 with marker 0: an empty member", [](gs::Payload& p) { gs::GroupMemberAdd(p, nullptr); },
         [](const PlayerGroupState& g) {
             ASSERT_EQ(g.members.size(), 4u);
             EXPECT_EQ(g.members[3].name, "");
             // Such a member has no stat entries at all, unlike one read from a record, so code
             // that indexes stats by stat must check the size first.
             EXPECT_TRUE(g.members[3].stats.empty());
             EXPECT_EQ(g.members[3].rank, 0);
         }},
        {"2 removes, later ones move down", [](gs::Payload& p) { gs::GroupIndexRecord(p, 2, 1); },
         [](const PlayerGroupState& g) {
             ASSERT_EQ(g.members.size(), 2u);
             EXPECT_EQ(g.members[1].name, "cy");
             // Bob is gone and the ranks are now 3 and 7, so index 1 is the leader again but means
             // cy.
             EXPECT_EQ(g.leaderIndex, 1);
         }},
        {"3 with marker 0 then 4 of index 0",
         [](gs::Payload& p) {
             gs::GroupNameAdd(p, nullptr);
             gs::GroupIndexRecord(p, 4, 0);
         },
         [](const PlayerGroupState& g) { EXPECT_TRUE(g.names.empty()); }},
        {"8, 14 and an index past the members",
         [](gs::Payload& p) {
             gs::GroupIndexValueRecord(p, 8, 2, 1);
             // State 7 is not taken, and member 1 keeps 0, while the record before it sets state
             // 1. The batch goes on after a value or index it does not accept.
             gs::GroupIndexValueRecord(p, 8, 1, 7);
             gs::GroupIndexValueRecord(p, 14, 0, 33);
             gs::GroupIndexValueRecord(p, 14, 3, 44);
             gs::GroupIndexRecord(p, 2, 3);
         },
         [](const PlayerGroupState& g) {
             EXPECT_EQ(g.members[2].state, 1);
             EXPECT_EQ(g.members[1].state, 0);
             EXPECT_EQ(g.members[0].mark, 33);
             EXPECT_EQ(g.members.size(), 3u);
         }},
        {"9 then 10",
         [](gs::Payload& p) {
             gs::GroupKindRecord(p, 9);
             gs::GroupKindRecord(p, 10);
         },
         [](const PlayerGroupState& g) {
             for (const PlayerGroupMember& m : g.members) EXPECT_EQ(m.state, 3);
         }},
        {"12 sets a group variable; 65535 carries nothing",
         [](gs::Payload& p) {
             // Id 65535 has no definition either, but is passed over without an error. The record
             // after it must still be read from the right byte, which the value -2 shows.
             gs::GroupSetVar(p, 65535, 0);
             gs::GroupSetVar(p, 8, -2);
         },
         [](const PlayerGroupState& g) {
             EXPECT_EQ(g.vars.Find(8, VarValue()), VarValue::Int(-2));
             EXPECT_EQ(g.vars.Size(), 1u);
         }},
        {"13 writes a varbit; an unknown one and 65535 are skipped",
         [](gs::Payload& p) {
             // 0xA shifted up by 4 into bits 4 to 7 of variable 9 gives 0xA0.
             gs::GroupSetVarBits(p, 5, 0xA);
             gs::GroupSetVarBits(p, 6, 1);
             gs::GroupSetVarBits(p, 65535, 0);
         },
         [](const PlayerGroupState& g) {
             EXPECT_EQ(g.vars.Find(9, VarValue()), VarValue::Int(0xA0));
             EXPECT_EQ(g.vars.Size(), 1u);
         }},
        {"11 takes stats, flag and record variables, keeps the rest",
         [](gs::Payload& p) {
             gs::GroupMember u;
             u.flags = 1;
             u.experience = {1000};
             u.vars = {{3, 30}};
             // Rank 99 is there to be ignored: member 2 must keep 7, and its name is not replaced
             // by the empty one.
             u.rank = 99;
             gs::GroupMemberUpdate(p, 2, u);
         },
         [](const PlayerGroupState& g) {
             const PlayerGroupMember& m = g.members[2];
             EXPECT_EQ(m.name, "cy");
             EXPECT_EQ(m.rank, 7);
             EXPECT_TRUE(m.flag);
             EXPECT_EQ(m.stats[0].experience, 1000u);
             EXPECT_EQ(m.stats[0].level, 4u) << "tenths: looked up as 100, the third threshold";
             EXPECT_EQ(m.stats[0].currentLevel, 4u) << "the update's level is the current level too";
             EXPECT_EQ(m.stats[1].experience, 0u);
             EXPECT_EQ(m.stats[1].currentLevel, 2u) << "no value: the level of 0";
             EXPECT_EQ(m.recordVars.Find(3, VarValue()), VarValue::Int(30));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh group for each row, so no row sees the changes of another and batch number 5 is
        // right each time.
        Snapshot();
        gs::Payload records;
        c.records(records);
        ASSERT_EQ(Delta(5, records), PacketResult::Done);
        EXPECT_EQ(Group().updateNumber, 6u);
        c.check(Group());
    }
}

// A removal whose index is at or past the count changes nothing, the leader
// included; one that names a member or a name recomputes it. Member 0's rank
// is raised past the leader's first (kind 5 keeps the leader), so a
// recomputation shows as the leader moving to 0.
TEST_F(PlayerGroupPackets, ARemovalPastTheCountLeavesTheLeaderAsItWas) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint16_t index;
        int16_t leader;
        size_t members, names;
    };
    // The group has three members and one name, so index 3 for kind 2 and index 1 for kind 4 are
    // the first ones out of range. The last two rows are the contrast, where the leader must move.
    const Case cases[] = {
        {"member index at the count", 2, 3, 1, 3, 1},
        {"member index far past", 2, 65535, 1, 3, 1},
        {"name index at the count", 4, 1, 1, 3, 1},
        {"name index far past", 4, 40000, 1, 3, 1},
        {"a member that is there", 2, 2, 0, 2, 1},
        {"a name that is there", 4, 0, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs::GroupSnapshotRecord g;
        g.updateNumber = 5;
        g.members = {Member("ann", 3), Member("bob", 7), Member("cy", 7)};
        g.names = {"west"};
        ASSERT_EQ(Send(40, gs::GroupSnapshot(g)), PacketResult::Done);
        ASSERT_EQ(Group().leaderIndex, 1);
        gs::Payload records;
        gs::GroupIndexValueRecord(records, 5, 0, 50);
        gs::GroupIndexRecord(records, c.kind, c.index);
        // An index out of range is no error: the batch returns Done and its other record still
        // counts.
        ASSERT_EQ(Delta(5, records), PacketResult::Done);
        EXPECT_EQ(Group().updateNumber, 6u) << "the batch applied";
        EXPECT_EQ(Group().members[0].rank, 50);
        EXPECT_EQ(Group().leaderIndex, c.leader);
        EXPECT_EQ(Group().members.size(), c.members);
        EXPECT_EQ(Group().names.size(), c.names);
    }
}

TEST_F(PlayerGroupPackets, OnlyTheNextBatchNumberApplies) {
    Snapshot();
    gs::Payload rank;
    gs::GroupIndexValueRecord(rank, 14, 0, 1);
    // A dropped batch also returns Done, so only the group's number and contents tell whether it
    // was applied. The group waits for 5: 4 is behind it and 6 ahead.
    EXPECT_EQ(Delta(4, rank), PacketResult::Done);
    EXPECT_EQ(Delta(6, rank), PacketResult::Done);
    EXPECT_EQ(Group().members[0].mark, 0) << "stale and early batches change nothing";
    EXPECT_EQ(Group().updateNumber, 5u);
    ASSERT_EQ(Delta(5, {}), PacketResult::Done);
    EXPECT_EQ(Group().updateNumber, 6u) << "an empty batch only advances the number";
    gs::Payload two;
    gs::GroupIndexValueRecord(two, 14, 0, 2);
    ASSERT_EQ(Delta(6, two), PacketResult::Done);
    gs::Payload three;
    gs::GroupIndexValueRecord(three, 14, 0, 3);
    // The number went from 6 to 7 with the batch before, so a second 6 is now stale.
    ASSERT_EQ(Delta(6, three), PacketResult::Done);
    EXPECT_EQ(Group().members[0].mark, 2) << "a repeated number is dropped";
    EXPECT_EQ(Group().updateNumber, 7u);
}

TEST_F(PlayerGroupPackets, KindFifteenEndsTheListAndACutBatchChangesNothing) {
    Snapshot();
    gs::Payload records;
    gs::GroupIndexValueRecord(records, 14, 0, 8);
    records.push_back(15);
    gs::GroupIndexValueRecord(records, 14, 1, 8);
    ASSERT_EQ(Delta(5, records), PacketResult::Done);
    EXPECT_EQ(Group().members[0].mark, 8);
    EXPECT_EQ(Group().members[1].mark, 0) << "the bytes after kind 15 are left unread";

    gs::Payload cut;
    gs::GroupIndexValueRecord(cut, 14, 2, 8);
    gs::GroupSetVar(cut, 8, 1);
    gs::Payload p = gs::GroupDelta(6, cut);
    // The cut falls inside the variable record, while the mark record ahead of it is whole. If
    // records were applied as they are read, member 2 would already have mark 8 when the read
    // fails.
    p.resize(p.size() - 3);
    EXPECT_THROW(Send(187, p), KelException);
    EXPECT_EQ(Group().members[2].mark, 0);
    EXPECT_EQ(Group().updateNumber, 6u);

    gs::Payload unknown;
    gs::GroupIndexValueRecord(unknown, 14, 2, 8);
    // This batch has all its bytes, but the kind of variable 500 is unknown, so the length of its
    // value is too. The number is still 6, as the failed batch did not use it up.
    gs::GroupSetVar(unknown, 500, 1);
    EXPECT_THROW(Delta(6, unknown), KelException) << "a variable the definitions lack cannot be read past";
    EXPECT_EQ(Group().members[2].mark, 0);
}

TEST_F(PlayerGroupPackets, MemberVariablesClearAndSetOneMembersDomain) {
    Snapshot();
    ASSERT_EQ(Send(159, gs::GroupMemberVars(1, false, {{1, 10}, {2, 20}})), PacketResult::Done);
    EXPECT_EQ(changes_.stamps[kGroupMemberVarsStamp].tick, 42);
    // This packet fills vars, which is separate from the recordVars that snapshots and kind 11
    // fill.
    EXPECT_EQ(Group().members[1].vars.Size(), 2u);
    // With the clear flag off, values are merged: variable 2 goes from 20 to 21 and variable 1
    // keeps 10.
    ASSERT_EQ(Send(159, gs::GroupMemberVars(1, false, {{2, 21}})), PacketResult::Done);
    EXPECT_EQ(Group().members[1].vars.Find(1, VarValue()), VarValue::Int(10));
    EXPECT_EQ(Group().members[1].vars.Find(2, VarValue()), VarValue::Int(21));
    ASSERT_EQ(Send(159, gs::GroupMemberVars(1, true, {})), PacketResult::Done);
    EXPECT_EQ(Group().members[1].vars.Size(), 0u);
    // Member 1 was just cleared and the others never had values, so any entry found below would
    // come from this packet.
    ASSERT_EQ(Send(159, gs::GroupMemberVars(3, false, {{1, 1}})), PacketResult::Done);
    for (const PlayerGroupMember& m : Group().members)
        EXPECT_EQ(m.vars.Size(), 0u) << "an index past the members";
}

}  // namespace
}  // namespace kel
