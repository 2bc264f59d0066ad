// The member commands over group records decoded from hand-typed snapshot
// bytes: the selects fill the run's slots 3 and 4 only when the record is
// there, and the reads take the settings' words, the members' values and
// bit fields, the names in both orders and the member list's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_context.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "net/group_records.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;
using script_test::Texts;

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

struct MemberCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        auto group = MakeShared<RankedGroup>();
        ByteBuffer bytes = BufferOf(kRankedGroup);
        DecodeRankedGroup(*group, bytes);
        ASSERT_EQ(group->members.size(), 3u) << "the fixture's bytes no longer decode";
        records.rankedA = group;
        auto channel = MakeShared<GroupChannel>();
        channel->valueA = 11;
        channel->valueB = -4;
        for (const char* name : {"Zed", "ann", "Ann"}) {
            GroupChannelMember m;
            m.name = name;
            channel->members.push_back(m);
        }
        records.channelB = channel;
    }
    GroupRecordHolder* GroupRecords() override { return &records; }

    GroupRecordHolder records;
};

TEST_F(MemberCommands, TheSettingsWordsAndTheMembersValues) {
    const std::string pick = Op(197);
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

TEST_F(MemberCommands, ARenameThatKeepsTheCountKeepsTheNameOrder) {
    RunCases(bench, {{"first in order", Op(197) + Ints({0}) + Op(59), {1, 1}}});
    records.rankedA->members[1].name = "zoe";
    RunCases(bench, {{"still first", Op(197) + Ints({0}) + Op(59), {1, 1}}});
    RankedGroupMember dan;
    dan.name = "Dan";
    records.rankedA->members.push_back(dan);
    // A fourth member: bob, carl, Dan, zoe.
    RunCases(bench, {{"rebuilt", Op(197) + Ints({0}) + Op(59) + Ints({3}) + Op(59), {1, 0, 1}}});
}

TEST_F(MemberCommands, TheMemberListsEntries) {
    const std::string pick = Op(1278);
    RunCases(bench, {
                        {"selected", pick, {1}},
                        {"its count and values", pick + Op(505) + Op(207) + Op(858), {1, 3, 11, -4}},
                        {"an entry by name, byte for byte",
                         pick + Texts({"Ann"}) + Op(422) + Texts({"ANN"}) + Op(422),
                         {1, 2, -1}},
                    });
}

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
    RunCases(bench, {{"nothing held", Op(197) + Op(49) + Op(93) + Op(1278), {0, 0, 0, 0}}});
}

TEST(MemberCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({93,  1278, 197,  49,  1098, 479,  1335, 1275, 1329, 904, 1188, 108,
                       616, 1017, 1106, 177, 232,  1018, 59,   505,  207,  858, 422});
}

}  // namespace
}  // namespace kel::commands_test
