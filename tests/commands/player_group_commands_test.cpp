// The player group commands over a group of the test's own: its fields and
// members as the commands number them, the members' state summary, the
// clock-relative age, and every read without a group or outside a list
// ending the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_context.h"
#include "net/player_group.h"
#include "web/login_replies.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;

// Fills only the name and state; every other field keeps its default, which the tests rely on for
// bob's presence and his empty stat list.
PlayerGroupMember Member(const std::string& name, int32_t state) {
    PlayerGroupMember m;
    m.name = name;
    m.state = state;
    return m;
}

// The hooks answer null while held or loggedIn is false, so a test takes the group or the login
// record away by clearing a flag, with the data left in place.
struct PlayerGroupCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        // Level 1 from 0, 2 from 100.
        stat.thresholds = {100};
        stat.baseLevel = 1;
        // One millisecond short of eight minutes, so that rounding to the nearest would give 8
        // where the command must answer 7.
        group.timeMs = 7 * 60000 + 59999;
        group.name = "Lake crew";
        group.flag = true;
        // All 16 bits set, so the command shows -1 if it extends the sign and 65535 if it does
        // not.
        group.number = 0xFFFF;
        PlayerGroupMember ann = Member("ann", 1);
        ann.flag = false;
        ann.present = true;
        // The sign bit with 1: read as a signed 16-bit number this is -32767.
        ann.presenceValue = 0x8001;
        ann.rank = 200;
        ann.mark = 9;
        ann.stats.resize(2);
        // Both stats point at the fixture's own definition. It has to be there before the
        // experience is set, so that 40, below the threshold of 100, gives level 1 and 250 gives
        // level 2.
        for (StatEntry& e : ann.stats) e.definition = &stat;
        ann.stats[0].SetExperience(40);
        ann.stats[1].SetExperience(250);
        PlayerGroupMember bob = Member("bob", 5);
        bob.flag = true;
        bob.rank = 3;
        // The list takes copies, so a later change has to go through group.members; writing to ann
        // or bob would not reach the group.
        group.members = {ann, bob};
        group.names = {"north", "south"};
        // Runs last because it picks the leader from the ranks: ann's 200 beats bob's 3, giving
        // index 0. It must be called again whenever a rank changes.
        group.ComputeLeader();
    }
    const PlayerGroupState* PlayerGroup() override { return held ? &group : nullptr; }
    const LoginInfo* LoginData() override { return loggedIn ? &login : nullptr; }
    int64_t SteadyMilliseconds() override { return now; }

    StatInfo stat;
    PlayerGroupState group;
    LoginInfo login;
    bool held = true;
    bool loggedIn = false;
    int64_t now = 0;
};

TEST_F(PlayerGroupCommands, TheGroupAndItsMembersReadByPosition) {
    // Values are expected in the order the commands push them, with the texts listed apart. For
    // ann the numbers are the flag 0, presence 1, presence value, rank 200, state 1 and mark 9.
    // Asking whether member -1 is the leader answers 0 and does not end the run.
    const std::vector<BenchCase> cases = {
        {"the group", Op(1148) + Op(446) + Op(239) + Op(1279) + Op(306), {1, 1, 2, 2}, {"Lake crew"}},
        {"value A sign-extended", Op(467), {-1}},
        {"value B is the leader's index", Op(1375) + Ints({0}) + Op(1143) + Ints({-1}) + Op(1143), {0, 1, 0}},
        {"whole minutes, rounded down", Op(102), {7}},
        {"the first member",
         Ints({0}) + Op(406) + Ints({0}) + Op(551) + Ints({0}) + Op(363) + Ints({0}) + Op(1117) + Ints({0}) +
             Op(694) + Ints({0}) + Op(252) + Ints({0}) + Op(800),
         {0, 1, -32767, 200, 1, 9},
         {"ann"}},
        {"the last member",
         Ints({1}) + Op(406) + Ints({1}) + Op(551) + Ints({1}) + Op(363) + Ints({1}) + Op(252),
         {1, 0, 5},
         {"bob"}},
        // index, stat, which: 1 the level, anything else the stored value.
        {"a member's stats",
         Ints({0, 1, 1}) + Op(257) + Ints({0, 1, 0}) + Op(257) + Ints({0, 0, 1}) + Op(257) + Ints({0, 0, 2}) +
             Op(257),
         {2, 250, 1, 40}},
        {"the names", Ints({0}) + Op(862) + Ints({1}) + Op(862), {}, {"north", "south"}},
    };
    RunCases(bench, cases);
    // One more than ann's 200, just enough to move the lead to index 1 once it is computed again.
    group.members[1].rank = 201;
    group.ComputeLeader();
    RunCases(bench, {{"a new leader", Op(1375) + Ints({1}) + Op(1143), {1, 1}}});
}

TEST_F(PlayerGroupCommands, TheMembersStateSummary) {
    struct Case {
        std::vector<int32_t> states;
        int32_t summary;
    };
    // Order counts: {2, 1} gives 2 while {1, 3} gives 1, and a 0 brings {1, 0, 5} down to 0 but
    // leaves {3, 0} at 3. A 5 after a 1 changes nothing, and no members give 0.
    const Case cases[] = {{{}, 0},     {{1, 0, 5}, 0}, {{1, 5}, 1}, {{3, 0}, 3},
                          {{2, 1}, 2}, {{0, 2}, 0},    {{1, 3}, 1}};
    for (const Case& c : cases) {
        group.members.clear();
        for (int32_t s : c.states) group.members.push_back(Member("m", s));
        RunCases(bench, {{"summary", Op(1346), {c.summary}}});
    }
}

// The age is in whole seconds, rounded down: 72999 - 10000 is 62999 ms, so 62. With the login's
// offset of 50000 taken off as well, 12999 ms are left, so 12. Without a login record the offset
// counts as 0.
TEST_F(PlayerGroupCommands, TheAgeCountsFromTheGroupsTimeOnTheServersClock) {
    group.timeMs = 10000;
    now = 72999;
    RunCases(bench, {{"no login: no offset", Op(561), {62}}});
    // The server's clock runs 50 s ahead of the steady clock.
    loggedIn = true;
    login.timeOffset = 50000;
    RunCases(bench, {{"the offset taken off", Op(561), {12}}});
    // A time ahead of the clock wraps as the unsigned sum does.
    now = 0;
    login.timeOffset = 0;
    // The subtraction wraps in 64 bits before the division, and only the quotient is cut to 32
    // bits; wrapping at 32 bits first would give another number.
    const uint64_t wrapped = (uint64_t{0} - 10000) / 1000;
    RunCases(bench, {{"ahead", Op(561), {static_cast<int32_t>(wrapped)}}});
}

// Each list is tried at its count, the first index past the end, and members, stats and names at
// -1 too. Bob has no stats, so even stat 0 is outside his list.
TEST_F(PlayerGroupCommands, NoGroupOrAnIndexOutsideItsListEndsTheRun) {
    const std::vector<BenchCase> outside = {
        {"member -1", Ints({-1}) + Op(406), {}, {}, true},
        {"member at the count", Ints({2}) + Op(694), {}, {}, true},
        {"member at the count, stat", Ints({2, 0, 1}) + Op(257), {}, {}, true},
        {"stat at the count", Ints({0, 2, 1}) + Op(257), {}, {}, true},
        {"stat -1", Ints({0, -1, 0}) + Op(257), {}, {}, true},
        {"a member without stats", Ints({1, 0, 1}) + Op(257), {}, {}, true},
        {"name at the count", Ints({2}) + Op(862), {}, {}, true},
        {"name -1", Ints({-1}) + Op(862), {}, {}, true},
    };
    RunCases(bench, outside);
    held = false;
    // The presence query is the one command here that must answer without a group, since a script
    // calls it to learn whether the others may be used.
    RunCases(bench, {{"only its presence", Op(1148), {0}}});
    const std::vector<BenchCase> noGroup = {
        {"name", Op(446), {}, {}, true},
        {"flag", Op(239), {}, {}, true},
        {"value A", Op(467), {}, {}, true},
        {"value B", Op(1375), {}, {}, true},
        {"is value B", Ints({0}) + Op(1143), {}, {}, true},
        {"minutes", Op(102), {}, {}, true},
        {"age", Op(561), {}, {}, true},
        {"state", Op(1346), {}, {}, true},
        {"members", Op(1279), {}, {}, true},
        {"member", Ints({0}) + Op(406), {}, {}, true},
        {"member field", Ints({0}) + Op(1117), {}, {}, true},
        {"stat", Ints({0, 0, 0}) + Op(257), {}, {}, true},
        {"names", Op(306), {}, {}, true},
        {"name entry", Ints({0}) + Op(862), {}, {}, true},
    };
    RunCases(bench, noGroup);
}

// Covers the opcodes the tests above run, so that two of them cannot pass through one shared
// handler.
TEST(PlayerGroupCommandTable, EachOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({1148, 446, 239, 467,  1375, 1143, 102, 561, 1346, 1279,
                       406,  551, 363, 1117, 694,  252,  800, 257, 306,  862});
}

}  // namespace
}  // namespace kel::commands_test
