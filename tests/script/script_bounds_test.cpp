// What a broken or hostile script cannot make the client do: make a text past
// the longest a script may hold (refused before its storage is asked for),
// bring the client down when an allocation fails (the run ends with its
// report), hold the frame in one EditDistance, or do more work in one tick,
// through runs that start runs, than the tick's budget.
#include <gtest/gtest.h>

#include <string>

#include "core/allocator_watch.h"
#include "engine_fixture.h"
#include "instruction_test_support.h"
#include "script/script_opcode_table.h"
#include "script/script_status.h"
#include "script_asm/script_assembler.h"

namespace kel {
namespace {

using script_test::EngineFixture;
using test::InstructionBench;

constexpr size_t kMax = kMaxScriptTextBytes;
// Storage of the longest text: its characters and the terminator.
constexpr size_t kLongestStorage = kMax + 1;

struct GrowCase {
    const char* what;
    uint16_t opcode;
    int32_t operand;
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    size_t madeLength;  // what the text would hold
};

TEST(ScriptTextBounds, EveryGrowingInstructionStopsAtTheLongestText) {
    const std::string full(kMax, 'a');
    const GrowCase cases[] = {
        {"joining two texts to the bound", 372, 0, {std::string(kMax - 1, 'a'), "b"}, {}, kMax},
        {"joining two texts past it", 372, 0, {full, "b"}, {}, kMax + 1},
        {"a doubled half", 372, 0, {std::string(32768, 'a'), std::string(32768, 'b')}, {}, 65536},
        {"three texts joined to the bound",
         11,
         3,
         {std::string(32768, 'a'), std::string(32767, 'b'), ""},
         {},
         kMax},
        {"three texts joined past it",
         11,
         3,
         {std::string(32768, 'a'), std::string(32768, 'b'), ""},
         {},
         kMax + 1},
        {"a character at the bound", 1430, 0, {std::string(kMax - 1, 'a')}, {'b'}, kMax},
        {"a character past it", 1430, 0, {full}, {'b'}, kMax + 1},
        {"a three-byte character past it", 1430, 0, {std::string(kMax - 2, 'a')}, {0x20AC}, kMax + 1},
        {"the question mark past it", 1430, 0, {full}, {0}, kMax + 1},
        {"the longest int at the bound", 162, 0, {std::string(kMax - 11, 'a')}, {INT32_MIN}, kMax},
        {"an int past it", 162, 0, {std::string(kMax - 10, 'a')}, {INT32_MIN}, kMax + 1},
        {"the longest unsigned at the bound", 886, 0, {std::string(kMax - 10, 'a')}, {-1}, kMax},
        {"an unsigned past it", 886, 0, {std::string(kMax - 9, 'a')}, {-1}, kMax + 1},
        {"escapes to the bound", 1050, 0, {std::string(kMax / 3, '&')}, {}, kMax},
        {"escapes past it", 1050, 0, {std::string(kMax / 3, '&') + "a"}, {}, kMax + 1},
    };
    for (const GrowCase& c : cases) {
        InstructionBench bench;
        for (const std::string& s : c.strings) bench.state->valueStack.Push(InstructionBench::Text(s));
        for (int32_t v : c.ints) bench.state->intStack.Push(v);
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        watch.refuseAbove = kLongestStorage;
        ScriptStatus* status = bench.Run(c.opcode, c.operand);
        watch.Stop();
        EXPECT_EQ(watch.refusedLarge.load(), 0) << c.what << ": storage past the longest text was asked for";
        if (c.madeLength <= kMax) {
            ASSERT_TRUE(test::Ok(status)) << c.what;
            ASSERT_EQ(bench.state->valueStack.Depth(), 1u) << c.what;
            EXPECT_EQ(bench.state->valueStack.At(0).AsString().Length(), c.madeLength) << c.what;
        } else {
            EXPECT_EQ(status->code, ScriptStatus::kError) << c.what;
            EXPECT_EQ(std::string(status->text.CStr()),
                      "a text of " + std::to_string(c.madeLength) +
                          " bytes was refused: a script's texts hold at most 65535")
                << c.what;
            EXPECT_EQ(bench.state->valueStack.Depth(), 0u) << c.what << ": nothing is pushed";
        }
    }
}

class ScriptBoundsTest : public ::testing::Test {
protected:
    // Runs script 1 as a fresh run of the given limit; the reports it made.
    std::vector<std::string> RunScript(const std::string& text, uint32_t limit = ScriptManager::kRunLimit) {
        engine.SetScript(1, scriptasm::Assemble(text));
        engine.cache.Clear();
        LoadStatus status = LoadStatus::kFailed;
        SharedRef<ScriptDefinition> script = engine.cache.Get(1, &status);
        EXPECT_EQ(status, LoadStatus::kReady);
        const size_t before = engine.client.reports.size();
        engine.manager->RunState(script, limit, engine.manager->AcquireState(script));
        std::vector<std::string> made;
        for (size_t i = before; i < engine.client.reports.size(); ++i)
            made.push_back(engine.client.reports[i].text);
        return made;
    }

    EngineFixture engine;
};

// Doubles a text for ever: 117 such instructions once held 1.8 GiB.
constexpr char kDoubling[] = R"(.name "doubling"
.local string s
    PushConstant string "ab"
    PopStringLocal s
again:
    PushStringLocal s
    PushStringLocal s
    op372
    PopStringLocal s
    Jump again
    Return
)";

TEST_F(ScriptBoundsTest, AScriptDoublingATextEndsWithTheRefusal) {
    engine.manager->Tick();
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    watch.refuseAbove = kLongestStorage;
    const std::vector<std::string> reports = RunScript(kDoubling);
    watch.Stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "S 1 372\na text of 65536 bytes was refused: a script's texts hold at most 65535");
    EXPECT_EQ(watch.refusedLarge.load(), 0);
    EXPECT_EQ(engine.manager->FreeStateCount(), ScriptManager::kStateCount);
}

TEST_F(ScriptBoundsTest, AFailedAllocationEndsTheRunWithItsReport) {
    const std::string text(3000, 'x');
    const std::string script = ".name \"join\"\n    PushConstant string \"" + text +
                               "\"\n    PushConstant string \"" + text +
                               "\"\n    op372\n    DropString\n    Return\n";
    engine.SetScript(1, scriptasm::Assemble(script));
    engine.SetScript(
        2, scriptasm::Assemble(".name \"small\"\n    PushConstant int 1\n    DropInt\n    Return\n"));
    LoadStatus status = LoadStatus::kFailed;
    SharedRef<ScriptDefinition> join = engine.cache.Get(1, &status);
    ASSERT_EQ(status, LoadStatus::kReady);
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    // The joined text's 6001 bytes find no room; everything else does.
    watch.refuseAbove = 4096;
    engine.manager->RunState(join, ScriptManager::kRunLimit, engine.manager->AcquireState(join));
    watch.Stop();
    ASSERT_EQ(engine.client.reports.size(), 1u);
    EXPECT_EQ(engine.client.reports[0].text,
              "E 1 372\nout of memory: an allocation the script asked for was refused");
    EXPECT_EQ(watch.refusedLarge.load(), 1);
    EXPECT_EQ(engine.manager->FreeStateCount(), ScriptManager::kStateCount);
    // The client goes on: the next run is as any other.
    SharedRef<ScriptDefinition> next = engine.cache.Get(2, &status);
    ASSERT_EQ(status, LoadStatus::kReady);
    engine.manager->RunState(next, ScriptManager::kRunLimit, engine.manager->AcquireState(next));
    EXPECT_EQ(engine.client.reports.size(), 1u);
}

TEST_F(ScriptBoundsTest, AScriptFileCarriesNoTextPastTheLongest) {
    auto file = [](size_t length) {
        return scriptasm::Assemble(".name \"t\"\n    PushConstant string \"" + std::string(length, 'q') +
                                   "\"\n    DropString\n    Return\n");
    };
    engine.SetScript(1, file(kMax));
    engine.SetScript(2, file(kMax + 1));
    LoadStatus status = LoadStatus::kFailed;
    engine.cache.Get(1, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
    engine.cache.Get(2, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
}

TEST(EditDistanceBound, ATablePastItsBoundIsRefusedAndOneWithinIsComputed) {
    struct Case {
        size_t a, b;
        bool computed;
    };
    // 2048 x 2048 character pairs is the bound.
    const Case cases[] = {{2048, 2048, true}, {1, 4194304, true}, {2048, 2049, false}, {32000, 32000, false}};
    for (const Case& c : cases) {
        InstructionBench bench;
        bench.Strings({std::string(c.a, 'a'), std::string(c.b, 'b')});
        ScriptStatus* status = bench.Run(248);
        if (c.computed) {
            ASSERT_TRUE(test::Ok(status)) << c.a << " x " << c.b;
            EXPECT_EQ(bench.IntStack(), std::vector<int32_t>({static_cast<int32_t>(std::max(c.a, c.b))}));
        } else {
            EXPECT_EQ(status->code, ScriptStatus::kError) << c.a << " x " << c.b;
            EXPECT_EQ(std::string(status->text.CStr()),
                      "EditDistance of texts of " + std::to_string(c.a) + " and " + std::to_string(c.b) +
                          " characters was refused: at most 4194304 character pairs are compared");
            EXPECT_TRUE(bench.IntStack().empty());
        }
    }
}

// A loop that runs until its budget ends it.
constexpr char kEndless[] = R"(.name "endless"
again:
    Jump again
    Return
)";

const char kTickText[] =
    "the scripts of this tick used up the 20000000 instructions they may run together; the rest "
    "wait for the next tick";

TEST_F(ScriptBoundsTest, RunsOfOneTickShareItsWork) {
    engine.manager->Tick();
    // Three load hooks at their own limit leave less than a fourth one's.
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> reports = RunScript(kEndless, ScriptManager::kLoadHookLimit);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "S 1 709") << "run " << i << " ends by its own limit";
    }
    std::vector<std::string> reports = RunScript(kEndless, ScriptManager::kLoadHookLimit);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string("S 1 709\n") + kTickText);
    EXPECT_EQ(engine.manager->TickWorkLeft(), 0u);
    reports = RunScript(kEndless, 10);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string("S 1 1432\n") + kTickText) << "nothing runs once the work is spent";
    // The next tick has its own.
    engine.manager->Tick();
    reports = RunScript(kEndless, ScriptManager::kLoadHookLimit);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "S 1 709");
}

// A handler that starts script 3 inside the run, as an op or a hook does;
// past the runs the tick's work pays for it ends the outer run itself, so
// that without the bound the test fails instead of running for hours.
constexpr int kMostNested = static_cast<int>(ScriptManager::kTickWork / ScriptManager::kRunLimit) + 1;
int g_nestedRuns = 0;
ScriptStatus* RunNested(ScriptClient& client, ScriptState&) {
    if (++g_nestedRuns > kMostNested) return ScriptErrorStatus();
    ScriptEvent event;
    event.scriptId = 3;
    client.Manager()->DispatchEvent(event, ScriptManager::kRunLimit);
    return ScriptStatus::Next;
}

TEST_F(ScriptBoundsTest, RunsStartedInsideARunDrawOnTheSameWork) {
    constexpr uint16_t kNest = 906;
    ScopedScriptHandler nest(kNest, &RunNested);
    g_nestedRuns = 0;
    engine.SetScript(3, scriptasm::Assemble(kEndless));
    engine.manager->Tick();
    // Each nested run ends by its own limit; the outer one goes on starting
    // more, each a fresh 500,000, until the tick's work is spent.
    const std::vector<std::string> reports = RunScript(
        ".name \"outer\"\nagain:\n    op906\n    Jump again\n    Return\n", ScriptManager::kLoadHookLimit);
    EXPECT_EQ(engine.manager->TickWorkLeft(), 0u);
    EXPECT_LE(g_nestedRuns, kMostNested);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), std::string("S 1 906\n") + kTickText) << "the outer run ends with the tick";
    EXPECT_EQ(engine.manager->FreeStateCount(), ScriptManager::kStateCount);
}

}  // namespace
}  // namespace kel
