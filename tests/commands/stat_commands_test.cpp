// The stat commands over a stat table of the test's own: the raw reads, the
// caps of a world without the members flag, and an index outside the table.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"
#include "net/local_player_state.h"
#include "net/protocol/var_entries.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;

struct StatCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        restricted.restricted = true;
        restricted.valueCap = 130000;
        restricted.levelCap = 50;
        // 0 open; 1 restricted in whole units; 2 restricted in tenths; 3 restricted without a cap.
        uncapped.restricted = true;
        stats = {{&open, false, 5000000, 80, 75},
                 {&restricted, false, 20000, 60, 61},
                 {&restricted, true, 200000, 70, 70},
                 {&uncapped, false, 900, 90, 2}};
    }
    const std::vector<StatEntry>* PlayerStats() override { return noTable ? nullptr : &stats; }
    bool LoginWorldFlag() override { return worldFlag; }
    LocalPlayerState* PlayerState() override { return noTable ? nullptr : &player; }

    static std::string Read(int stat, int op) { return Ints({stat}) + Op(op); }

    LocalPlayerState player;
    StatInfo open, restricted, uncapped;
    std::vector<StatEntry> stats;
    bool worldFlag = false;
    bool noTable = false;
};

TEST_F(StatCommands, ValuesAndLevelsWithTheWorldsCaps) {
    const std::string all = Read(0, 1422) + Read(0, 429) + Read(0, 816);
    const std::vector<BenchCase> cases = {
        {"raw", all + Read(1, 1422) + Read(1, 429) + Read(1, 816), {5000000, 80, 75, 20000, 60, 61}},
        {"an open stat is not capped", Read(0, 1036) + Read(0, 1153), {5000000, 80}},
        {"whole units: the cap in tenths divided", Read(1, 1036) + Read(1, 1153), {13000, 50}},
        {"tenths: the cap as it stands", Read(2, 1036) + Read(2, 1153), {130000, 50}},
        {"no value cap, no level cap either", Read(3, 1036) + Read(3, 1153), {900, 90}},
    };
    RunCases(bench, cases);
    worldFlag = true;
    RunCases(bench,
             {{"the members' world", Read(1, 1036) + Read(1, 1153) + Read(2, 1036), {20000, 60, 200000}}});
}

TEST_F(StatCommands, AnIndexOutsideTheTableEndsTheRun) {
    for (int op : {1422, 429, 816, 1036, 1153}) {
        SCOPED_TRACE(op);
        RunCases(bench,
                 {{"past the last", Read(4, op), {}, {}, true}, {"below 0", Read(-1, op), {}, {}, true}});
    }
    // Before the server sends the table every stat reads 0.
    noTable = true;
    RunCases(bench, {{"no table", Read(0, 1422) + Read(7, 1153), {0, 0}}});
}

// Word A is the server's signed 16 bits, byte B its unsigned byte; the extra
// store comes and goes with its two packets.
TEST_F(StatCommands, TheTwoServerValuesAndTheExtraStore) {
    const std::string all = Op(1311) + Op(1424) + Op(150);
    RunCases(bench, {{"as the state starts", all, {0, 0, 0}}});
    player.statValueA = -300;
    player.statValueB = 200;
    player.ResetStateVariables();
    RunCases(bench, {{"sent, the store made", all, {-300, 200, 1}}});
    player.RemoveStateVariables();
    RunCases(bench, {{"the store removed", Op(150), {0}}});
    noTable = true;
    RunCases(bench, {{"no player state", all, {0, 0, 0}}});
}

TEST(StatCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({1422, 429, 816, 1036, 1153, 1311, 1424, 150});
}

}  // namespace
}  // namespace kel::commands_test
