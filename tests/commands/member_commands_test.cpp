// The member commands over group records decoded from hand-typed snapshot
// bytes: the selects fill the run's slots 3 and 4 only when the record is
// there, and the reads take the settings' words, the members' values and
// bit fields, the names in both orders and the member list's entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_context.h"
#include "commands/member_commands.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/var_definitions.h"
#include "net/group_records.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;
using script_test::Texts;

// The bytes go in through Data() in one copy, so a decoder handed the buffer starts at the first
// typed byte. The buffer takes its size from the vector, and an empty vector would copy nothing.
ByteBuffer BufferOf(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    std::copy(bytes.begin(), bytes.end(), b.Data());
    return b;
}

// A version 6 ranked group: flags 2, record id 9, time 0x01020304, three
// members, one name, "Crew", extra 77, flag 1 set, values -2, 5, 6, flag 2
// clear. Members: "bob" (value 3, number 0x12345678, extra 513, flag 1),
// "Alice" (value 125, number 0, extra 0, flag 0), "carl" (value 1, number
// 0xF0, extra 2, flag 0); the names list: "north"; no settings.
const std::vector<uint8_t> kRankedGroup = {
    0x06, 0x02, 0x00, 0x00, 0x00, 0x09, 0x01, 0x02, 0x03, 0x04, 0x00, 0x03, 0x01, 'C',  'r',
    'e',  'w',  0x00, 0x00, 0x00, 0x00, 0x4D, 0x01, 0xFE, 0x05, 0x06, 0x00, 'b',  'o',  'b',
    0x00, 0x03, 0x12, 0x34, 0x56, 0x78, 0x02, 0x01, 0x01, 'A',  'l',  'i',  'c',  'e',  0x00,
    0x7D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'c',  'a',  'r',  'l',  0x00, 0x01, 0x00,
    0x00, 0x00, 0xF0, 0x00, 0x02, 0x00, 'n',  'o',  'r',  't',  'h',  0x00, 0x00, 0x00};

// Fills two of the holder's four slots: rankedA, which op 197 selects, and channelB, which op 1278
// selects. rankedB and channelA stay empty on purpose, because the absent-record cases need ops 49
// and 93 to find nothing.
struct MemberCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        auto group = MakeShared<RankedGroup>();
        ByteBuffer bytes = BufferOf(kRankedGroup);
        DecodeRankedGroup(*group, bytes);
        // A fatal failure in SetUp keeps the test body from running, so a change in the record
        // format shows up here once and not as a row of wrong values in the cases.
        ASSERT_EQ(group->members.size(), 3u) << "the fixture's bytes no longer decode";
        records.rankedA = group;
        auto channel = MakeShared<GroupChannel>();
        channel->valueA = 11;
        channel->valueB = -4;
        // Two of the names differ only in case. A lookup that ignored case would stop at "ann",
        // index 1, when asked for "Ann", while the exact one goes on to index 2.
        for (const char* name : {"Zed", "ann", "Ann"}) {
            GroupChannelMember m;
            m.name = name;
            channel->members.push_back(m);
        }
        records.channelB = channel;
    }
    // Hands out the address of the fixture's own holder, so what a test changes in records between
    // two runs is what the next run's selects see.
    GroupRecordHolder* GroupRecords() override { return &records; }

    GroupRecordHolder records;
};

TEST_F(MemberCommands, TheSettingsWordsAndTheMembersValues) {
    const std::string pick = Op(197);
    // Every case starts by choosing the first settings, so each expected list opens with the
    // select's own answer, 1, and the values read after it follow in the order they were pushed.
    // Op 232 takes a member, a low bit and a high bit: member 0 holds 0x12345678, whose bits 4 to
    // 7 are the digit 7. Values stored as single bytes come back signed, which is how 0xFE reads
    // as -2.
    const std::vector<BenchCase> cases = {
        {"selected", pick, {1}},
        {"the five values",
         pick + Op(1098) + Op(479) + Op(1335) + Op(1275) + Op(1329),
         {1, 0x01020304, 77, -2, 5, 6}},
        {"the two bytes", pick + Op(904) + Op(1188), {1, 1, 0}},
        {"the entries and the members", pick + Op(108) + Op(616), {1, 1, 3}},
        // Alice's 125 is overtaken by nobody: she leads and is given 126.
        {"value A", pick + Ints({0}) + Op(1017) + Ints({1}) + Op(1017), {1, 3, 126}},
        {"value C and byte D",
         pick + Ints({0}) + Op(1106) + Ints({0}) + Op(177) + Ints({2}) + Op(177),
         {1, 513, 1, 0}},
        {"all 32 bits", pick + Ints({0, 0, 31}) + Op(232), {1, 0x12345678}},
        {"bits 4 to 7: the second hex digit", pick + Ints({0, 4, 7}) + Op(232), {1, 7}},
        {"bits 4 to 7 of another word", pick + Ints({2, 4, 7}) + Op(232), {1, 0xF}},
        {"a name, byte for byte",
         pick + Texts({"Alice"}) + Op(1018) + Texts({"alice"}) + Op(1018),
         {1, 1, -1}},
        // Lower-cased: alice, bob, carl.
        {"by name order", pick + Ints({0}) + Op(59) + Ints({1}) + Op(59) + Ints({2}) + Op(59), {1, 1, 0, 2}},
    };
    RunCases(bench, cases);
}

// The name order is worked out once and then kept while the member count stays the same. A rename
// alone therefore does not move anyone; adding a member does, and the rebuilt order then takes in
// the earlier rename too.
TEST_F(MemberCommands, ARenameThatKeepsTheCountKeepsTheNameOrder) {
    RunCases(bench, {{"first in order", Op(197) + Ints({0}) + Op(59), {1, 1}}});
    // Member 1 was "Alice", first in order. With fresh sorting the order would now be bob, carl,
    // zoe and the first answer 0, so the 1 expected next proves that the kept order was used.
    records.rankedA->members[1].name = "zoe";
    RunCases(bench, {{"still first", Op(197) + Ints({0}) + Op(59), {1, 1}}});
    RankedGroupMember dan;
    dan.name = "Dan";
    // The count goes from 3 to 4, which makes the next read sort again: position 0 gives member 0,
    // "bob", and position 3 gives member 1, now "zoe". The new member lands at index 3 but takes
    // position 2.
    records.rankedA->members.push_back(dan);
    // A fourth member: bob, carl, Dan, zoe.
    RunCases(bench, {{"rebuilt", Op(197) + Ints({0}) + Op(59) + Ints({3}) + Op(59), {1, 0, 1}}});
}

TEST_F(MemberCommands, TheMemberListsEntries) {
    // Op 1278 picks the list built by hand in SetUp, with the values 11 and -4. A name that
    // matches no entry, such as "ANN", answers -1 and lets the run go on.
    const std::string pick = Op(1278);
    RunCases(bench, {
                        {"selected", pick, {1}},
                        {"its count and values", pick + Op(505) + Op(207) + Op(858), {1, 3, 11, -4}},
                        {"an entry by name, byte for byte",
                         pick + Texts({"Ann"}) + Op(422) + Texts({"ANN"}) + Op(422),
                         {1, 2, -1}},
                    });
}

// A select that finds no record answers 0 and leaves the slot alone. After op 197 and then a
// failed op 49, op 616 still counts the 3 members of the first settings, so a script has to look
// at the answer before it trusts what it reads next.
TEST_F(MemberCommands, AnAbsentRecordLeavesTheSlotAsItWas) {
    // Settings 1 and list 0 were never sent.
    RunCases(bench, {
                        {"absent settings", Op(49), {0}},
                        {"absent list", Op(93), {0}},
                        {"the slot keeps the earlier pick", Op(197) + Op(49) + Op(616), {1, 0, 3}},
                        {"the list slot keeps its pick", Op(1278) + Op(93) + Op(505), {1, 0, 3}},
                    });
}

TEST_F(MemberCommands, AnEmptySlotOrAnIndexOutsideTheListsEndsTheRun) {
    // The final true marks a run that is expected to end early, and the empty result lists go with
    // it even where op 197 had already answered 1. The lists have 3 members, so index 3 is the
    // first one outside; bit 32 is likewise the first past a 32-bit word.
    RunCases(bench, {
                        {"no settings chosen", Op(1098), {}, {}, true},
                        {"no list chosen", Op(505), {}, {}, true},
                        {"no settings for a name", Texts({"bob"}) + Op(1018), {}, {}, true},
                        {"a member past the last", Op(197) + Ints({3}) + Op(1017), {}, {}, true},
                        {"a negative member", Op(197) + Ints({-1}) + Op(177), {}, {}, true},
                        {"a rank past the last", Op(197) + Ints({3}) + Op(59), {}, {}, true},
                        {"a bit past 31", Op(197) + Ints({0, 0, 32}) + Op(232), {}, {}, true},
                    });
    // Without the records at all nothing can be chosen.
    records = GroupRecordHolder();
    // The selects do not end the run when the holder is empty: four of them in a row each answer
    // 0. It is the number reads above that end it when their slot is empty.
    RunCases(bench, {{"nothing held", Op(197) + Op(49) + Op(93) + Op(1278), {0, 0, 0, 0}}});
}

// The list of the ranked groups' variables (type 67): their domain is 7.
struct GroupVariableOwner final : DefinitionOwner {
    int32_t TypeId() const override { return 67; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    // Loading fails by design. The definitions below are built directly and get their script type
    // by hand, so none of their fields come from a file.
    LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t,
                           bool) override {
        return LoadStatus::kFailed;
    }
};

// The store is a read-only view of the group's value map, keyed by variable id. Reads follow the
// group as it is at that moment, an id that is missing falls back to the variable's default, and
// both kinds of write leave the map untouched.
TEST(RankedGroupStore, ReadsTheGroupsValuesAndKeepsWritesOut) {
    DefinitionRegistry registry;  // makes the catalogue and the domains
    GroupVariableOwner owner;
    // Each variable keeps to the id under which its value sits in group.values, and its script
    // type has to suit the stored kind: 0 goes with the int, 49 with the long and 36 with the
    // string. The owner is declared before the variables and so outlives them.
    auto variable = [&](int32_t id, int32_t scriptType) {
        SharedRef<Definition> ref = MakeShared<VarDefinition>(&owner, id);
        DefinitionAs<VarDefinition>(ref)->scriptType = ScriptVarType::FindById(scriptType);
        return ref;
    };
    const SharedRef<Definition> word = variable(8, 0), total = variable(9, 49), motto = variable(10, 36),
                                absent = variable(11, 0);
    const VarDefinition& w = *DefinitionAs<VarDefinition>(word);
    // The domain follows from the owner's type id. If that link breaks, the store checks below
    // would be exercising variables of another domain, so the test stops here.
    ASSERT_EQ(w.domain, VarDomain::ByIndex(7)) << "the fixture's variables are not of domain 7";
    RankedGroup group;
    group.values[8] = VarValue::Int(0x35);
    VarValue big;
    big.kind = VarValueKind::Long;
    // This number has no bits set in its low 32, so a read that narrowed it to an int would come
    // out as 0 and could not pass for the right answer.
    big.integer = INT64_C(1) << 40;
    group.values[9] = big;
    VarValue text;
    text.kind = VarValueKind::String;
    text.text = "Row on";
    group.values[10] = text;
    // The store gets a pointer to the group, which must stay alive as long as the store does. The
    // last check below relies on the two sharing the same map.
    RankedGroupStore store(&group);

    EXPECT_EQ(store.FindInt(w), 0x35);
    EXPECT_EQ(store.Find(*DefinitionAs<VarDefinition>(total)).AsLong(), INT64_C(1) << 40);
    // The text is rebuilt from pointer and length, so the comparison covers exactly the stored
    // characters.
    const PooledString& shown = store.Find(*DefinitionAs<VarDefinition>(motto)).AsString();
    EXPECT_EQ(std::string(shown.CStr(), shown.Length()), "Row on");
    const VarDefinition& a = *DefinitionAs<VarDefinition>(absent);
    EXPECT_TRUE(AnyValue::Equals(store.Find(a), a.DefaultValue()))
        << "a value the group lacks reads its default";
    // Find gives a usable value for id 11 as well, namely the default, so Holds is the way to tell
    // a stored value from a fallback.
    EXPECT_TRUE(store.Holds(8));
    EXPECT_FALSE(store.Holds(11));

    SharedRef<Definition> bitsRef = MakeShared<VarpBitDefinition>(nullptr, 99);
    auto* bits = DefinitionAs<VarpBitDefinition>(bitsRef);
    // The bit variable has no storage of its own: it is a window on bits 4 to 7 of variable 8.
    // With 0x35 stored there, the window reads 3.
    bits->baseVar = word;
    bits->lowBit = 4;
    bits->highBit = 7;
    EXPECT_EQ(store.GetBits(*bits), 3);

    // Only the server changes the group.
    store.SetInt(w, 1);
    // Starts as true so that the false checked below must have been written by SetBits. The value
    // 9 fits in four bits, so the refusal is not a matter of range. SetInt has no such flag and
    // drops the write silently.
    bool accepted = true;
    store.SetBits(*bits, 9, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(store.FindInt(w), 0x35);
    // Looks at the map itself as well as through the store, since a store that kept a private copy
    // of the old value would satisfy the read alone.
    EXPECT_EQ(group.values[8], VarValue::Int(0x35));
    // A later server change reads through.
    group.values[8] = VarValue::Int(-7);
    EXPECT_EQ(store.FindInt(w), -7);
}

TEST_F(MemberCommands, TheChosenSettingsServeDomainSeven) {
    ASSERT_TRUE(records.rankedA);
    // The slot is bound from C++ here, with no select command involved, so a failure points at the
    // binding and not at op 197. The run that follows covers the command's side with the same
    // record.
    ContextMemberSettings bound(records.rankedA);
    ASSERT_NE(bound.Storage(), nullptr) << "the settings slot offers the group's store";
    RunCases(bench, {{"selected", Op(197), {1}}});
}

TEST(MemberCommandTable, EveryOpcodeHasItsOwnHandler) {
    // These are the opcodes run by the tests above. The list is kept by hand, so a member command
    // added later has to be entered here as well to be covered.
    ExpectOwnHandlers({93,  1278, 197,  49,  1098, 479,  1335, 1275, 1329, 904, 1188, 108,
                       616, 1017, 1106, 177, 232,  1018, 59,   505,  207,  858, 422});
}

// A version 2 group channel: flags 2, record id and update number 0, name
// "Talk", flag 0, values 0 and 0, three members: "Zoe" (code -1, number
// 300), "adam" (code 4, number 7), "Bob" (code -1, number 9).
const std::vector<uint8_t> kFirstChannel = {
    0x02, 0,   0,   0,   0,    0,    0,    0,    0,    0,    0,   0,    0,    0,    0,    0,    0,
    'T',  'a', 'l', 'k', 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'Z', 'o',  'e',  0x00, 0xFF, 0x01, 0x2C,
    'a',  'd', 'a', 'm', 0x00, 0x04, 0x00, 0x07, 'B',  'o',  'b', 0x00, 0xFF, 0x00, 0x09};
// The second: "Side", one member "Cy" (code -1, number 5).
const std::vector<uint8_t> kSecondChannel = {0x02, 0,    0,    0,    0,    0,   0,   0,    0,    0,    0,
                                             0,    0,    0,    0,    0,    0,   'S', 'i',  'd',  'e',  0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x01, 'C', 'y', 0x00, 0xFF, 0x00, 0x05};

// The chat commands read the channel objects the member commands bind, and
// the holder's lists as the application gives them.
struct ChannelWorld final : script_test::CommandWorld {
    ScriptPacketSink* Packets() override { return &sink; }
    // The check on which comes before the array access, so a number other than 0 or 1 gives null
    // and never indexes past the two views.
    ScriptChannel* Channel(int32_t which) override {
        return which == 0 || which == 1 ? views[which].IfHeld() : nullptr;
    }
    RecordingSink sink;
    // The views are made from a slot number alone, not from a record. Whether a channel is held is
    // asked again through IfHeld on each call.
    HeldChannelView views[2] = {HeldChannelView(0), HeldChannelView(1)};
};

// Here all four slots are filled, so a test can switch between first and second and see the texts
// change with the choice.
struct BoundChannels : MemberCommands {
    void SetUp() override {
        // The base comes first because it puts its own hand-built list into channelB. Run
        // afterwards, it would overwrite the decoded "Side".
        MemberCommands::SetUp();
        // Each pair ties the bytes to the holder slot they are decoded into. The first pair is
        // spelled out so that the type of the second, plain braced one follows from it.
        for (auto [bytes, slot] :
             {std::pair{&kFirstChannel, &records.channelA}, {&kSecondChannel, &records.channelB}}) {
            auto channel = MakeShared<GroupChannel>();
            ByteBuffer b = BufferOf(*bytes);
            DecodeGroupChannel(*channel, b);
            *slot = channel;
        }
        ASSERT_EQ(records.channelA->members.size(), 3u) << "the fixture's bytes no longer decode";
        auto other = MakeShared<RankedGroup>();
        other->name = "Other";
        other->members.push_back(RankedGroupMember{"Dee"});
        other->names = {"south", "west"};
        records.rankedB = other;
    }
    ChannelWorld channels;
};

// Texts are more forgiving than numbers: with nothing bound, or with an index of 3 or -1, these
// commands push an empty string and the run carries on. Compare the number reads, which end it.
TEST_F(BoundChannels, TheTextsComeFromTheObjectsTheRunBound) {
    RunCases(bench,
             {
                 {"first settings",
                  Op(197) + Op(710) + Ints({1}) + Op(153) + Ints({0}) + Op(517),
                  {1},
                  {"Crew", "Alice", "north"}},
                 {"second settings",
                  Op(49) + Op(710) + Ints({0}) + Op(153) + Ints({1}) + Op(517),
                  {1},
                  {"Other", "Dee", "west"}},
                 {"nothing bound",
                  Op(710) + Ints({0}) + Op(153) + Ints({0}) + Op(517) + Op(1385),
                  {},
                  {"", "", "", ""}},
                 {"past the lists", Op(197) + Ints({3}) + Op(153) + Ints({-1}) + Op(517), {1}, {"", ""}},
                 {"first list", Op(93) + Op(1385), {1}, {"Talk"}},
                 {"second list", Op(1278) + Op(1385), {1}, {"Side"}},
             });
}

// Op 584 reads a member's number, where the bytes 0x01 0x2C make 300, op 483 the code and op 798
// the name. The order ignores case: adam, Bob, Zoe gives member 1 first and member 0 last, while a
// plain byte order would put "Bob" first.
TEST_F(BoundChannels, TheCurrentListsMembers) {
    RunCases(bench, {
                        {"number, code and name",
                         Op(93) + Ints({0}) + Op(584) + Ints({1}) + Op(483) + Ints({2}) + Op(798),
                         {1, 300, 4},
                         {"Bob"}},
                        {"the second list", Op(1278) + Ints({0}) + Op(584), {1, 5}},
                        {"name order", Op(93) + Ints({0}) + Op(310) + Ints({2}) + Op(310), {1, 1, 0}},
                        {"no current list", Ints({0}) + Op(584), {}, {}, true},
                        {"past the list", Op(93) + Ints({3}) + Op(483), {}, {}, true},
                        {"no list to order", Ints({0}) + Op(310), {}, {}, true},
                    });
}

// Ops 192 and 267 run before anything is selected and go by the holder's first channel; op 55 goes
// by the list the run selected last. Six calls leave four packets, because one member has a code
// other than -1 and one index is past the list.
TEST_F(BoundChannels, TheMemberPacketsNameTheHoldersMembers) {
    const std::string body = Ints({2, 1}) + Op(192) + Ints({0}) + Op(267) + Ints({1}) + Op(267) + Op(93) +
                             Ints({2}) + Op(55) + Op(1278) + Ints({0}) + Op(55) + Ints({9, 1}) + Op(192);
    const script_test::ScriptOutcome out = bench.Run(body);
    ASSERT_TRUE(out.returned);
    // The index travels as two bytes, high byte first, and the name ends in a zero. Packet 52 puts
    // its flag after the index; packet 94 opens with 1 for the first list and 0 for the second.
    EXPECT_EQ(channels.sink.sent, (std::vector<SentPacket>{{52, {0, 2, 1, 'B', 'o', 'b', 0}},
                                                           {8, {0, 0, 'Z', 'o', 'e', 0}},
                                                           {94, {1, 0, 2, 'B', 'o', 'b', 0}},
                                                           {94, {0, 0, 0, 'C', 'y', 0}}}))
        << "member 1's code is not -1; index 9 is past the list";
    // The sink keeps adding to one list, so it is emptied before the second run; otherwise the
    // earlier packets would hide whether that run sent something.
    channels.sink.sent.clear();
    records.channelA.Reset();
    bench.Run(Ints({0, 0}) + Op(192) + Ints({0}) + Op(267));
    EXPECT_TRUE(channels.sink.sent.empty()) << "no first channel";
}

}  // namespace
}  // namespace kel::commands_test
