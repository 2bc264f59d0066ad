// The ranked group and group channel records with payloads from the loopback
// server's encoders: snapshots of every version, the owner and deputy rule,
// each delta record kind, markers, batch numbers and the channel batch's
// last-first order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/captured_log.h"
#include "core/diag/log_limiter.h"
#include "gameserver/group_packets.h"
#include "net/group_records.h"
#include "ui/change_tracker.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Encoded payloads go through the installed handlers into a real holder and change tracker. Slot 1
// of a packet is the holder's A record and slot 2 its B record. A snapshot installs a whole record
// and its id becomes the update number; a delta applies when its batch equals that number, and
// then raises it by one.
class GroupRecordPackets : public ::testing::Test {
protected:
    void SetUp() override {
        holder_.channelAChanged = [this] { ++channelAChanges_; };
        InstallGroupRecordPackets(handlers_, {&holder_, &changes_});
        // The tick is no default value, so a stamp of 17 shows that a packet set it.
        changes_.Advance(17);
    }
    PacketResult Send(int32_t opcode, const gs::Payload& payload) {
        ByteBuffer b(payload.size());
        // Copying into the data leaves the position at the start, so there is nothing to rewind
        // before the handler reads.
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        return (*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr);
    }
    // Ranked group A with members of the given ranks, update number 3.
    void Ranked(std::initializer_list<int8_t> ranks, uint8_t version = 6) {
        gs::RankedGroupRecord g;
        g.version = version;
        g.id = 3;
        g.name = "Guild";
        int n = 0;
        // Members are named m0, m1 and so on in the order of their ranks. An empty list makes a
        // group without members, as the tests that grow one need.
        for (int8_t r : ranks) g.members.push_back({"m" + std::to_string(n++), r, 0, 0, false});
        ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(1, &g)), PacketResult::Done);
        ASSERT_TRUE(holder_.rankedA);
    }
    // The result is Done for a dropped batch as well, so a test has to look at the record or its
    // update number to know that the records applied.
    PacketResult RankedDelta(uint32_t batch, const gs::Payload& records, uint8_t slot = 1) {
        return Send(132, gs::RankedGroupDelta(slot, batch, records));
    }
    // Group channel A with two members, update number 8.
    void Channel() {
        gs::GroupChannelRecord c;
        c.id = 8;
        c.name = "Hall";
        c.members = {{"ann", 1, 10, 0, true}, {"bob", 2, 20, 0, false}};
        ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(1, &c)), PacketResult::Done);
        ASSERT_TRUE(holder_.channelA);
    }
    PacketResult ChannelDelta(uint64_t batch, const gs::Payload& records) {
        return Send(146, gs::GroupChannelDelta(1, batch, records));
    }

    GroupRecordHolder holder_;
    ChangeTracker changes_;
    // Declared after the holder and the tracker that its handlers point to, so it is destroyed
    // before them.
    ServerPacketTable handlers_;
    int channelAChanges_ = 0;
};

TEST_F(GroupRecordPackets, RankedSnapshotReadsEachVersionsFields) {
    gs::RankedGroupRecord g;
    g.id = 11;
    g.time = 1000;
    g.name = "Guild";
    g.extra = 99;
    g.flagA = true;
    g.a = -1;
    g.b = 2;
    g.c = 3;
    g.flagB = true;
    g.members = {{"ann", 5, 0xF0, 7, true}, {"bob", 9, 1, 2, false}};
    g.names = {"x", "y"};
    // The second field is the value's type: 0 an int, 1 a long, 2 a text, 3 nothing. 1 << 40 needs
    // more than 32 bits, so a long that was cut to an int would show.
    g.settings = {{4, 0, -5, ""}, {5, 1, 1ll << 40, ""}, {6, 2, 0, "hi"}, {7, 3, 0, ""}};
    struct Case {
        uint8_t version;
        uint32_t time;
        int32_t number, bitWord, extra;
        uint8_t flag;
        size_t values;
    };
    // The same record is sent in four versions, and what a version lacks reads as 0. Settings and
    // the members' bit word are there in 3 but not in 1; the group's number is there in 4; a
    // member's extra and flag are there in 6. In 1 and 3 the time is shifted: 1000 + 16912800 =
    // 16913800, while 4 and 6 keep 1000.
    for (const Case& c : std::vector<Case>{{1, 1000 + 16912800, 0, 0, 0, 0, 0},
                                           {3, 1000 + 16912800, 0, 0xF0, 0, 0, 4},
                                           {4, 1000, 99, 0xF0, 0, 0, 4},
                                           {6, 1000, 99, 0xF0, 7, 1, 4}}) {
        SCOPED_TRACE(c.version);
        g.version = c.version;
        ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(2, &g)), PacketResult::Done);
        ASSERT_TRUE(holder_.rankedB);
        // Bound anew on each turn, because each snapshot installs a new record in the slot.
        const RankedGroup& r = *holder_.rankedB;
        EXPECT_EQ(r.updateNumber, 11);
        EXPECT_EQ(r.timeValue, c.time);
        EXPECT_EQ(r.name, "Guild");
        EXPECT_EQ(r.number, c.number);
        EXPECT_TRUE(r.settingA);
        EXPECT_EQ(r.settingB, -1);
        EXPECT_TRUE(r.settingE);
        ASSERT_EQ(r.members.size(), 2u);
        EXPECT_EQ(r.members[0].bitWord, c.bitWord);
        EXPECT_EQ(r.members[0].extra, c.extra);
        EXPECT_EQ(r.members[0].flag, c.flag);
        // bob leads with rank 9 over ann's 5, and his rank is then overwritten with the owner's,
        // so the 9 that was sent is gone from the record.
        EXPECT_EQ(r.ownerIndex, 1);
        EXPECT_EQ(r.members[1].rank, kOwnerRank);
        EXPECT_EQ(r.names, (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(r.values.size(), c.values);
        if (c.values) {
            EXPECT_EQ(r.FindValue(4, VarValue()), VarValue::Int(-5));
            EXPECT_EQ(r.FindValue(5, VarValue()).integer, 1ll << 40);
            EXPECT_EQ(r.FindValue(6, VarValue()).text, "hi");
            // The fallback is an int, so the kind Empty proves that key 7 is present and holds
            // nothing; a missing key would have returned the fallback.
            EXPECT_EQ(r.FindValue(7, VarValue::Int(1)).kind, VarValueKind::Empty) << "type 3 holds no value";
        }
    }
    // Slot A was not sent, and filling B five lines of fields at a time must leave it empty.
    EXPECT_FALSE(holder_.rankedA);

    g.version = 7;
    // An unreadable snapshot still returns Done and replaces the full record of the loop above:
    // the slot then holds a record without members, unlike the null snapshot at the end, which
    // leaves no record at all.
    ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(2, &g)), PacketResult::Done);
    EXPECT_TRUE(holder_.rankedB->members.empty()) << "an unknown version installs an empty record";
    g.version = 6;
    g.flags = 3;
    ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(2, &g)), PacketResult::Done);
    EXPECT_TRUE(holder_.rankedB->name.empty()) << "bad flags install an empty record";
    ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(2, nullptr)), PacketResult::Done);
    EXPECT_FALSE(holder_.rankedB) << "one byte empties the slot";
}

TEST_F(GroupRecordPackets, OwnerAndDeputyRule) {
    struct Case {
        std::vector<int8_t> ranks;
        int32_t owner, deputy;
    };
    // The highest rank owns the group, and the first one among equals: of 9, 125, 125 it is index
    // 1. The deputy is another member of rank 125, index 2 there and index 0 beside a 127. Beside
    // an owner of 125, a 7 is not enough and the deputy is -1.
    for (const Case& c : std::vector<Case>{
             {{5, 125, 7}, 1, -1}, {{125, 7, 127}, 2, 0}, {{3}, 0, -1}, {{9, 125, 125}, 1, 2}}) {
        gs::RankedGroupRecord g;
        for (int8_t r : c.ranks) g.members.push_back({"m", r, 0, 0, false});
        ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(1, &g)), PacketResult::Done);
        EXPECT_EQ(holder_.rankedA->ownerIndex, c.owner);
        EXPECT_EQ(holder_.rankedA->deputyIndex, c.deputy);
        EXPECT_EQ(holder_.rankedA->members[static_cast<size_t>(c.owner)].rank, kOwnerRank);
    }
}

TEST_F(GroupRecordPackets, RankedDeltaRecords) {
    // Kind 1 into an empty group: rank 126, owner after the next kind 2.
    Ranked({});
    gs::Payload records;
    gs::RankedTextRecord(records, 1, "ann");
    gs::RankedTextRecord(records, 1, "");
    // Index 5 is past the one member, so this sets no rank, and ownerIndex is still -1 although
    // ann already has the owner's rank.
    gs::RankedSetRank(records, 5, 1);
    ASSERT_EQ(RankedDelta(3, records), PacketResult::Done);
    EXPECT_EQ(changes_.stamps[kRankedGroupStamp].tick, 17);
    // The reference is kept over the batches that follow, which change the record in place; a
    // snapshot to slot A in between would not suit it.
    RankedGroup& g = *holder_.rankedA;
    ASSERT_EQ(g.members.size(), 1u) << "an empty name adds nobody";
    EXPECT_EQ(g.members[0].rank, kOwnerRank);
    EXPECT_EQ(g.ownerIndex, -1);
    records.clear();
    gs::RankedMemberAddExtra(records, "bob", 77);
    // Index 1 is bob, added by the record just before, so records of one batch see each other's
    // effects in order.
    gs::RankedSetRank(records, 1, 4);
    ASSERT_EQ(RankedDelta(4, records), PacketResult::Done);
    EXPECT_EQ(g.ownerIndex, 0);
    EXPECT_EQ(g.members[1].rank, 4) << "set after the owner was picked";
    EXPECT_EQ(g.members[1].extra, 77);
    EXPECT_EQ(g.updateNumber, 5);

    records.clear();
    // Kind 7 writes bits 4 to 7 of member 1: 0x1F << 4 is 0x1F0, and the part above bit 7 is cut
    // off, leaving 0xF0.
    gs::RankedBits(records, 7, 1, 0x1F, 4, 7);
    // Kind 11 does the same to a stored value. Key 900 does not exist yet and counts as 0, so 3 <<
    // 30 gives 0xC0000000, a negative int.
    gs::RankedBits(records, 11, 900, 0x3, 30, 31);
    gs::RankedIntValue(records, 901, 0xFF);
    // Clears the low four bits of the 0xFF stored just before and keeps the rest: 0xF0. ReadBits
    // of 4 to 7 shifts that down again to 0xF.
    gs::RankedBits(records, 11, 901, 0x0, 0, 3);
    gs::RankedLongValue(records, 902, 1ull << 33);
    gs::RankedTextValue(records, 903, "text");
    gs::RankedName(records, "New name", 12);
    gs::RankedSettings(records, true, -3, 4, 5, false);
    gs::RankedTextRecord(records, 3, "alias");
    gs::RankedTextRecord(records, 3, "other");
    // Kind 6 removes a name by index: alias goes, and other moves to index 0.
    gs::RankedIndexRecord(records, 6, 0);
    gs::RankedMemberFlag(records, 0, true);
    gs::RankedIndexRecord(records, 5, 9);
    ASSERT_EQ(RankedDelta(5, records), PacketResult::Done);
    EXPECT_EQ(g.members[1].bitWord, 0xF0) << "bits 4..7 only";
    EXPECT_EQ(g.FindValue(900, VarValue()), VarValue::Int(static_cast<int32_t>(0xC0000000u))) << "absent key";
    EXPECT_EQ(g.FindValue(901, VarValue()), VarValue::Int(0xF0));
    EXPECT_EQ(g.ReadBits(901, 4, 7), 0xF);
    EXPECT_EQ(g.FindValue(902, VarValue()).integer, 1ll << 33);
    EXPECT_EQ(g.FindValue(903, VarValue()).text, "text");
    EXPECT_EQ(g.name, "New name");
    EXPECT_EQ(g.number, 12);
    EXPECT_TRUE(g.settingA);
    EXPECT_EQ(g.settingB, -3);
    EXPECT_FALSE(g.settingE);
    EXPECT_EQ(g.names, std::vector<std::string>{"other"});
    EXPECT_EQ(g.members[0].flag, 1);
    EXPECT_EQ(g.members.size(), 2u) << "an index past the members removes nothing";

    records.clear();
    // Kind 5 removes ann, the owner. bob moves to index 0, and the owner is picked again, which
    // raises his rank from 4 to the owner's.
    gs::RankedIndexRecord(records, 5, 0);
    ASSERT_EQ(RankedDelta(6, records), PacketResult::Done);
    ASSERT_EQ(g.members.size(), 1u);
    EXPECT_EQ(g.members[0].name, "bob");
    EXPECT_EQ(g.ownerIndex, 0) << "the one left owns the group";
    EXPECT_EQ(g.members[0].rank, kOwnerRank);
}

TEST_F(GroupRecordPackets, RankedBatchesNumbersMarkersAndTheEndOfTheList) {
    Ranked({1, 2});
    ASSERT_EQ(RankedDelta(3, {}), PacketResult::Done);
    EXPECT_EQ(holder_.rankedA->updateNumber, 4) << "no records: the number advances";
    gs::Payload records;
    gs::RankedName(records, "Late", 1);
    // The number is 4 by now. Batch 3 is a repeat and batch 9 is ahead of it; both are dropped
    // without an error, so the name stays Guild and the number stays 4.
    ASSERT_EQ(RankedDelta(3, records), PacketResult::Done);
    ASSERT_EQ(RankedDelta(9, records), PacketResult::Done);
    ASSERT_EQ(RankedDelta(4, records, 2), PacketResult::Done) << "slot B is empty";
    EXPECT_EQ(holder_.rankedA->name, "Guild");
    EXPECT_EQ(holder_.rankedA->updateNumber, 4);

    records.clear();
    gs::RankedTextRecord(records, 1, "x", 7);  // marker 7: only it is read
    gs::RankedTextRecord(records, 3, "kept");
    // A byte of 15 where a kind is expected ends the list. The name behind it is not added, yet
    // the batch counts as applied and the number goes from 4 to 5.
    records.push_back(15);
    gs::RankedTextRecord(records, 3, "unread");
    ASSERT_EQ(RankedDelta(4, records), PacketResult::Done);
    EXPECT_EQ(holder_.rankedA->members.size(), 2u);
    EXPECT_EQ(holder_.rankedA->names, std::vector<std::string>{"kept"});
    EXPECT_EQ(holder_.rankedA->updateNumber, 5);
}

TEST_F(GroupRecordPackets, ChannelSnapshotsByVersionAndSlot) {
    gs::GroupChannelRecord c;
    c.id = 4;
    c.name = "Hall";
    c.flag = true;
    c.a = -2;
    c.b = 3;
    // Rank -1 checks that the byte is read as signed, and 300 that the number is wider than a
    // byte. The member's flag is sent as true here but needs version 3 to arrive.
    c.members = {{"ann", -1, 300, 0, true}};
    c.flags = 2;  // no version byte: version 2, no member flags
    ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(2, &c)), PacketResult::Done);
    ASSERT_TRUE(holder_.channelB);
    // The watcher belongs to channel A; a change of B must not call it.
    EXPECT_EQ(channelAChanges_, 0);
    EXPECT_EQ(holder_.channelB->updateNumber, 4u);
    EXPECT_EQ(holder_.channelB->name, "Hall");
    EXPECT_TRUE(holder_.channelB->flag);
    EXPECT_EQ(holder_.channelB->valueA, -2);
    ASSERT_EQ(holder_.channelB->members.size(), 1u);
    EXPECT_EQ(holder_.channelB->members[0].rank, -1);
    EXPECT_EQ(holder_.channelB->members[0].number, 300);
    EXPECT_EQ(holder_.channelB->members[0].flag, 0);
    // 6 adds bit 4 to the 2 used above, and with it the payload carries its version.
    c.flags = 6;
    c.version = 3;
    ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(1, &c)), PacketResult::Done);
    EXPECT_EQ(holder_.channelA->members[0].flag, 1);
    EXPECT_EQ(channelAChanges_, 1) << "replacing A tells its watcher";
    c.flags = 3;
    ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(1, &c)), PacketResult::Done);
    EXPECT_TRUE(holder_.channelA->members.empty()) << "bad flags: an empty record";
    ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(1, nullptr)), PacketResult::Done);
    EXPECT_FALSE(holder_.channelA);
}

TEST_F(GroupRecordPackets, ChannelBatchesApplyLastFirst) {
    Channel();
    gs::Payload records;
    gs::ChannelMemberAdd(records, {"cat", 3, 30, 0x1122334455667788ull, false});
    gs::ChannelMemberSet(records, 0, {"ann2", 4, 11, 5, true});
    // Batch 8 matches the id of the snapshot from Channel(), and the number becomes 9.
    ASSERT_EQ(ChannelDelta(8, records), PacketResult::Done);
    EXPECT_EQ(changes_.stamps[kGroupChannelStamp].tick, 17);
    GroupChannel& c = *holder_.channelA;
    ASSERT_EQ(c.members.size(), 3u);
    EXPECT_EQ(c.members[0].name, "ann2") << "the update of index 0 ran before the append";
    EXPECT_EQ(c.members[0].flag, 1);
    EXPECT_EQ(c.members[2].name, "cat");
    EXPECT_EQ(c.members[2].id, 0x1122334455667788ll);
    EXPECT_EQ(c.updateNumber, 9u);

    records.clear();
    // The members are ann2, bob, cat at this point. The bad marker keeps this removal from
    // applying; the valid one further on takes out bob, which moves cat to index 1. Had both
    // applied, only ann2 would be left.
    gs::ChannelMemberRemove(records, 1, 9);  // a bad marker: the three bytes before it are read
    gs::ChannelSettings(records, "Great hall", true, 5, -6);
    gs::ChannelMemberRemove(records, 1);
    records.push_back(2);
    // Stands behind the end of the list; if it were read, ann2 would go as well and one member
    // would remain.
    gs::ChannelMemberRemove(records, 0);
    ASSERT_EQ(ChannelDelta(9, records), PacketResult::Done);
    ASSERT_EQ(c.members.size(), 2u) << "kind 2 ends the list; the records before it apply";
    EXPECT_EQ(c.members[1].name, "cat");
    EXPECT_EQ(c.name, "Great hall");
    EXPECT_EQ(c.valueB, -6);

    ASSERT_EQ(ChannelDelta(9, records), PacketResult::Done);
    EXPECT_EQ(c.members.size(), 2u) << "a repeated batch is dropped";
    EXPECT_EQ(c.updateNumber, 10u);
}

// Batches come one after another without end: what they add stops at the
// group's and the channel's bounds, with a line a batch, and what they
// change or remove still applies.
TEST_F(GroupRecordPackets, DeltaBatchesStopAtTheirBounds) {
    Ranked({});
    Channel();
    // The batch numbers start at the ids of the two snapshots and go up with each batch sent. They
    // must stay in step: a dropped batch also returns Done, adds nobody, and would keep the loops
    // below from ending.
    uint32_t rankedBatch = 3;
    uint64_t channelBatch = 8;
    while (holder_.rankedA->members.size() < RankedGroup::kMaxMembers) {
        gs::Payload records;
        for (int i = 0; i < 100; ++i) gs::RankedTextRecord(records, 1, "m");
        ASSERT_EQ(RankedDelta(rankedBatch++, records), PacketResult::Done);
    }
    // The channel starts with ann and bob, so 20 batches ask for 2 + 2000 members, and the last
    // one passes the bound of 2000 by two.
    while (holder_.channelA->members.size() < GroupChannel::kMaxMembers) {
        gs::Payload records;
        for (int i = 0; i < 100; ++i) gs::ChannelMemberAdd(records, {"c", 1, 1, 1, false});
        ASSERT_EQ(ChannelDelta(channelBatch++, records), PacketResult::Done);
    }
    EXPECT_EQ(holder_.rankedA->members.size(), RankedGroup::kMaxMembers);
    EXPECT_EQ(holder_.channelA->members.size(), GroupChannel::kMaxMembers);
    gs::Payload ranked;
    gs::RankedTextRecord(ranked, 1, "late");
    // Both loops run to the bound inclusive, one entry more than fits. With the late member that
    // makes three refused records, the number in the expected line.
    for (uint32_t key = 0; key <= RankedGroup::kMaxValues; ++key) gs::RankedIntValue(ranked, key, 1);
    for (size_t i = 0; i <= RankedGroup::kMaxNames; ++i) gs::RankedTextRecord(ranked, 3, "n");
    // Comes last, after the late member was refused by a full group, so the group ends one below
    // its bound.
    gs::RankedIndexRecord(ranked, 5, 0);
    gs::Payload channel;
    gs::ChannelMemberAdd(channel, {"late", 1, 1, 1, false});
    // Starts after the filling, so the lines searched below come from the next two batches.
    test::CapturedLog log;
    ASSERT_EQ(RankedDelta(rankedBatch, ranked), PacketResult::Done);
    ASSERT_EQ(ChannelDelta(channelBatch, channel), PacketResult::Done);
    EXPECT_EQ(holder_.rankedA->members.size(), RankedGroup::kMaxMembers - 1) << "the removal still applied";
    EXPECT_EQ(holder_.rankedA->values.size(), RankedGroup::kMaxValues);
    EXPECT_EQ(holder_.rankedA->names.size(), RankedGroup::kMaxNames);
    EXPECT_EQ(holder_.channelA->members.size(), GroupChannel::kMaxMembers);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Server packet 132 (RankedGroupDelta): 3 records would pass the group's bounds"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("Server packet 146 (GroupChannelDelta): 1 members would pass the channel's 2000; refused"),
        std::string::npos)
        << text;

    // A server that keeps sending batches past the bounds gets no line a
    // batch: those within the second are counted, not written.
    const size_t before = log.Lines().size();
    // A clock that stands still keeps all 600 batches within one second; with real time a slow run
    // could pass into the next second and write more lines.
    Refusals().SetClock([] { return uint64_t{1} << 40; });
    // The batch numbers above were used without being raised, so the next ones are +1 to +300 and
    // the ranked group ends at +301. Each round is refused something again: the late member fits
    // into the gap and the removal opens it anew, but the extra value and the names still do not
    // fit.
    for (int i = 1; i <= 300; ++i) {
        ASSERT_EQ(RankedDelta(rankedBatch + i, ranked), PacketResult::Done);
        ASSERT_EQ(ChannelDelta(channelBatch + i, channel), PacketResult::Done);
    }
    // The limiter is shared, so the standing clock must not stay in it for later tests.
    Refusals().SetClock(nullptr);
    EXPECT_EQ(holder_.rankedA->updateNumber, int64_t{rankedBatch} + 301) << "every batch applied";
    // Two lines at most, one for each of the two packet kinds.
    EXPECT_LE(log.Lines().size(), before + 2) << log.Text();
}

// A snapshot stamps its record's change before it decodes, as the batches do,
// and keeps no more than a batch may grow the record to.
TEST_F(GroupRecordPackets, SnapshotsStampTheirChangeAndKeepTheBounds) {
    // Differs from the 17 of SetUp, so the stamps checked next must come from these snapshots.
    changes_.Advance(22);
    Ranked({1, 2});
    EXPECT_EQ(changes_.stamps[kRankedGroupStamp].tick, 22);
    Channel();
    EXPECT_EQ(changes_.stamps[kGroupChannelStamp].tick, 22);
    changes_.Advance(25);
    ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(2, nullptr)), PacketResult::Done);
    ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(2, nullptr)), PacketResult::Done);
    EXPECT_EQ(changes_.stamps[kRankedGroupStamp].tick, 25) << "an emptied slot is a change too";
    EXPECT_EQ(changes_.stamps[kGroupChannelStamp].tick, 25);

    gs::RankedGroupRecord members;
    members.version = 3;
    // One member more than fits, and that last one has rank 100 against 1 for the others. If it
    // were counted it would own the group; cut off, it leaves equals, of which the first, index 0,
    // leads.
    for (size_t i = 0; i <= RankedGroup::kMaxMembers; ++i)
        members.members.push_back({"", static_cast<int8_t>(i == RankedGroup::kMaxMembers ? 100 : 1), 0, 0,
                                   false});
    gs::RankedGroupRecord values;
    values.version = 3;
    // Type 3 carries no value, so each setting is only its id and type, and the payload stays
    // small while the count passes the bound by one.
    for (uint32_t id = 0; id <= RankedGroup::kMaxValues; ++id) values.settings.push_back({id, 3, 0, ""});
    gs::GroupChannelRecord channel;
    for (size_t i = 0; i <= GroupChannel::kMaxMembers; ++i) channel.members.push_back({"", 1, 1, 0, false});
    test::CapturedLog log;
    // A snapshot over the bound is still Done: it is installed with the entries that fit, and the
    // surplus is reported in the log.
    ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(1, &members)), PacketResult::Done);
    ASSERT_EQ(Send(101, gs::RankedGroupSnapshot(2, &values)), PacketResult::Done);
    ASSERT_EQ(Send(59, gs::GroupChannelSnapshot(1, &channel)), PacketResult::Done);
    ASSERT_TRUE(holder_.rankedA && holder_.rankedB && holder_.channelA);
    EXPECT_EQ(holder_.rankedA->members.size(), RankedGroup::kMaxMembers);
    EXPECT_EQ(holder_.rankedA->ownerIndex, 0) << "the member past the bound does not lead";
    EXPECT_EQ(holder_.rankedB->values.size(), RankedGroup::kMaxValues);
    EXPECT_EQ(holder_.channelA->members.size(), GroupChannel::kMaxMembers);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Server packet 101 (RankedGroupSnapshot): 1 entries would pass"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Server packet 59 (GroupChannelSnapshot): 1 members would pass the channel's 2000"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kel
