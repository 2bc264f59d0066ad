// The interpreter's inline and combined instruction forms against the table
// handlers they stand for: each script runs once as the loop runs it and once
// with every core instruction sent through its own handler, at every
// instruction budget up to past its end, and both runs must leave the same
// reports (script ids and opcode), the same recorded progress and the same
// count of instructions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script_asm/script_assembler.h"

namespace kel {
namespace {

using script_test::EngineFixture;

constexpr uint16_t kRecordOpcode = 905;
std::vector<int32_t> g_recorded;

// op905: keeps the int on top (or -999 when there is none).
ScriptStatus* Record(ScriptClient&, ScriptState& state) {
    const int32_t* top = state.intStack.Top();
    g_recorded.push_back(top ? *top : -999);
    return ScriptStatus::Next;
}

// The family's handler, reached through a pointer of its own so that the
// loop takes the instruction as any other command.
template <uint16_t Opcode>
ScriptStatus* Plain(ScriptClient& client, ScriptState& state) {
    return ScriptOpcodeTable::At(Opcode).installed(client, state);
}

// Every instruction the loop runs inline, sent through its handler instead.
class PlainHandlers {
public:
    PlainHandlers() {
        Add<420>(), Add<1007>(), Add<274>(), Add<1341>(), Add<69>(), Add<67>(), Add<1286>(), Add<216>();
        Add<853>(), Add<1304>(), Add<691>(), Add<138>(), Add<1368>(), Add<350>(), Add<811>(), Add<709>();
        Add<121>(), Add<1170>(), Add<482>(), Add<147>(), Add<254>();
    }

private:
    template <uint16_t Opcode>
    int Add() {
        scoped_.push_back(std::make_unique<ScopedScriptHandler>(Opcode, &Plain<Opcode>));
        return 0;
    }
    std::vector<std::unique_ptr<ScopedScriptHandler>> scoped_;
};

struct Outcome {
    std::vector<std::string> reports;
    std::vector<int32_t> recorded;
    // The instructions the run counted against the tick's work.
    uint32_t counted = 0;
    bool operator==(const Outcome&) const = default;
};

std::string Describe(const Outcome& o) {
    std::string text = "reports [";
    for (const std::string& r : o.reports) text += r + "; ";
    text += "] recorded [";
    for (int32_t v : o.recorded) text += std::to_string(v) + " ";
    return text + "] counted " + std::to_string(o.counted);
}

class FastLoopTest : public ::testing::Test {
protected:
    FastLoopTest() : record_(kRecordOpcode, &Record) {}

    void Set(uint32_t id, const char* text) { engine.SetScript(id, scriptasm::Assemble(text)); }

    Outcome Run(uint32_t id, uint32_t limit) {
        g_recorded.clear();
        engine.client.reports.clear();
        LoadStatus status = LoadStatus::kFailed;
        SharedRef<ScriptDefinition> script = engine.cache.Get(id, &status);
        EXPECT_EQ(status, LoadStatus::kReady) << id;
        ScriptState* state = engine.manager->AcquireState(script);
        EXPECT_NE(state, nullptr);
        // A tick of its own, so that the run's instructions are charged to its work.
        engine.manager->Tick();
        const uint32_t workBefore = engine.manager->TickWorkLeft();
        if (state) engine.manager->RunState(script, limit, state);
        const uint32_t counted = workBefore - engine.manager->TickWorkLeft();
        EXPECT_EQ(engine.manager->FreeStateCount(), ScriptManager::kStateCount);
        Outcome out;
        for (const auto& r : engine.client.reports) out.reports.push_back(r.text);
        out.recorded = g_recorded;
        out.counted = counted;
        return out;
    }

    // Runs `id` both ways under every budget from 1 to `upTo`; answers the
    // loop's outcome under the largest.
    Outcome Compare(uint32_t id, uint32_t upTo) {
        Outcome last;
        for (uint32_t limit = 1; limit <= upTo; ++limit) {
            const Outcome fast = Run(id, limit);
            Outcome plain;
            {
                PlainHandlers handlers;
                plain = Run(id, limit);
            }
            EXPECT_EQ(fast, plain) << "script " << id << " limit " << limit << "\n fast:  " << Describe(fast)
                                   << "\n plain: " << Describe(plain);
            last = fast;
        }
        return last;
    }

    EngineFixture engine;
    ScopedScriptHandler record_;
};

TEST_F(FastLoopTest, LoopsOfCombinedFormsCountEveryInstruction) {
    Set(40, R"(.name "loop"
.local int i
.local int s
    PushConstant int 0
    PopIntLocal i
    PushConstant int 0
    PopIntLocal s
loop:
    PushIntLocal i
    PushConstant int 7
    BranchIntGreaterOrEqual done
    PushIntLocal i
    PushConstant int 3
    ModuloInt
    BranchIfZero three
    PushIntLocal s
    PushConstant int 1
    SubtractInt
    PopIntLocal s
    Jump next
three:
    PushIntLocal s
    PushConstant int 2
    AddInt
    PopIntLocal s
next:
    PushIntLocal s
    PushIntLocal i
    PushConstant int 7
    ModuloInt
    AddInt
    PopIntLocal s
    PushIntLocal s
    op905
    DropInt
    PushIntLocal i
    PushIntLocal i
    MultiplyInt
    PushIntLocal s
    SubtractInt
    op905
    PopIntLocal s
    PushIntLocal i
    PushConstant int 1
    AddInt
    PopIntLocal i
    Jump loop
done:
    PushIntLocal s
    op905
    Return
)");
    const Outcome whole = Compare(40, 260);
    EXPECT_TRUE(whole.reports.empty()) << Describe(whole);
    EXPECT_EQ(whole.recorded, (std::vector<int32_t>{2, -2, -2, 3, 4, 0, 5, 4, 7, 9, 13, 12, 20, 16, 16}));
}

TEST_F(FastLoopTest, ArraysAndBranchesOfEveryKind) {
    Set(41, R"(.name "arrays"
.local int i
.local int s
    PushConstant int 6
    DefineArray 0 0
    PushConstant int 0
    PopIntLocal i
    PushConstant int 0
    PopIntLocal s
fill:
    PushIntLocal i
    PushConstant int 6
    BranchIntLess store
    Jump summed
store:
    PushIntLocal i
    PushIntLocal i
    PushIntLocal i
    MultiplyInt
    ArrayStore 0
    PushIntLocal i
    PushConstant int 1
    AddInt
    PopIntLocal i
    Jump fill
summed:
    PushConstant int 0
    PopIntLocal i
sum:
    PushIntLocal i
    PushConstant int 5
    BranchIntGreater done
    PushIntLocal s
    PushIntLocal i
    ArrayLoad 0
    AddInt
    PopIntLocal s
    PushIntLocal i
    PushConstant int 2
    BranchIntEqual two
    PushIntLocal i
    PushConstant int 4
    BranchIntNotEqual on
    PushIntLocal s
    op905
    DropInt
    Jump on
two:
    PushIntLocal i
    PushConstant int 2
    BranchIntLessOrEqual on
on:
    PushIntLocal i
    PushConstant int 1
    AddInt
    PushConstant int 1
    BranchIfOne skip
    PopIntLocal i
    Jump sum
skip:
    PopIntLocal i
    Jump sum
done:
    PushIntLocal s
    op905
    Return
)");
    const Outcome whole = Compare(41, 300);
    EXPECT_TRUE(whole.reports.empty()) << Describe(whole);
    EXPECT_EQ(whole.recorded, (std::vector<int32_t>{30, 55}));
}

TEST_F(FastLoopTest, CallsAndReturnsKeepTheirFrames) {
    Set(50, R"(.name "fib6"
    PushConstant int 6
    CallScript 51
    op905
    Return
)");
    Set(51, R"(.name "fib"
.arg int n
    PushIntLocal n
    PushConstant int 2
    BranchIntLess base
    PushIntLocal n
    PushConstant int 1
    SubtractInt
    CallScript 51
    PushIntLocal n
    PushConstant int 2
    SubtractInt
    CallScript 51
    AddInt
    Return
base:
    PushIntLocal n
    op905
    Return
)");
    const Outcome whole = Compare(50, 320);
    EXPECT_TRUE(whole.reports.empty()) << Describe(whole);
    ASSERT_FALSE(whole.recorded.empty());
    EXPECT_EQ(whole.recorded.back(), 8);
}

TEST_F(FastLoopTest, FailuresInsideCombinedFormsReportTheirOwnInstruction) {
    const struct {
        uint32_t id;
        const char* text;
        const char* report;
    } cases[] = {
        {60,
         ".name \"local\"\n.local int i\n PushIntLocal 5\n PushConstant int 1\n BranchIntLess 0\n Return\n",
         "S 60 1007"},
        {61,
         ".name \"mod\"\n.local int i\n PushIntLocal i\n PushConstant int 0\n ModuloInt\n PopIntLocal i\n "
         "Return\n",
         "S 61 1286"},
        {62,
         ".name \"target\"\n.local int i\n PushIntLocal i\n PushConstant int 0\n BranchIntGreaterOrEqual "
         "100\n"
         " Return\n",
         "S 62 1304"},
        {63,
         ".name \"store\"\n.local int i\n PushIntLocal i\n PushIntLocal i\n AddInt\n PopIntLocal 7\n "
         "Return\n",
         "S 63 274"},
        {64, ".name \"full\"\nloop:\n PushConstant int 1\n Jump loop\n", "S 64 420"},
        {65, ".name \"empty\"\n.local int i\n PopIntLocal i\n Return\n", "S 65 274"},
        {66, ".name \"jump\"\n Jump -5\n Return\n", "S 66 709"},
        {67, ".name \"array\"\n PushConstant int 3\n ArrayLoad 0\n Return\n", "S 67 1170"},
        {68, ".name \"end\"\n PushConstant int 1\n", "S 68 420\nthe script ran past its last instruction"},
    };
    for (const auto& c : cases) {
        Set(c.id, c.text);
        const Outcome fast = Run(c.id, ScriptManager::kRunLimit);
        Outcome plain;
        {
            PlainHandlers handlers;
            plain = Run(c.id, ScriptManager::kRunLimit);
        }
        EXPECT_EQ(fast, plain) << c.id << "\n fast:  " << Describe(fast) << "\n plain: " << Describe(plain);
        ASSERT_EQ(fast.reports.size(), 1u) << c.id << ": " << Describe(fast);
        EXPECT_EQ(fast.reports[0], c.report) << c.id;
    }
}

// The loop steps past a script's end onto a mark after its last instruction;
// a return to a call that was the last, and a call into a script of none,
// must still report the return or the call, and count as their handlers do.
TEST_F(FastLoopTest, ACallOrAReturnThatRunsPastTheEndReportsItself) {
    Set(80, ".name \"lastcall\"\n PushConstant int 4\n CallScript 81\n");
    Set(81, ".name \"leaf\"\n.arg int n\n PushIntLocal n\n op905\n Return\n");
    Set(82, ".name \"callsnone\"\n PushConstant int 1\n CallScript 83\n Return\n");
    Set(83, ".name \"none\"\n");
    const struct {
        uint32_t id;
        uint32_t instructions;
        const char* report;
    } cases[] = {
        {80, 5, "S 80 121\nthe script ran past its last instruction"},
        {82, 2, "S 83 82 147\nthe script ran past its last instruction"},
    };
    for (const auto& c : cases) {
        const Outcome whole = Compare(c.id, c.instructions + 2);
        ASSERT_EQ(whole.reports.size(), 1u) << c.id << ": " << Describe(whole);
        EXPECT_EQ(whole.reports[0], c.report) << c.id;
    }
}

// Value and long locals travel with their frames once any script sized them,
// while int-only calls before and after trade none.
TEST_F(FastLoopTest, StringLocalsComeBackToTheirCallerAfterIntOnlyCalls) {
    Set(85, R"(.name "texts"
.local int i
.local string s
    PushConstant int 3
    CallScript 86
    op905
    PushConstant string "abc"
    PopStringLocal s
    PushConstant string "de"
    CallScript 87
    op905
    PushConstant int 5
    CallScript 86
    op905
    PushStringLocal s
    GetStringLength
    op905
    Return
)");
    Set(86, ".name \"twice\"\n.arg int n\n PushIntLocal n\n PushIntLocal n\n AddInt\n Return\n");
    Set(87, R"(.name "length"
.arg string t
.local string u
    PushStringLocal t
    PopStringLocal u
    PushStringLocal u
    GetStringLength
    Return
)");
    const Outcome whole = Compare(85, 40);
    EXPECT_TRUE(whole.reports.empty()) << Describe(whole);
    EXPECT_EQ(whole.recorded, (std::vector<int32_t>{6, 2, 10, 3}));
}

TEST_F(FastLoopTest, EndlessRecursionStopsAtFiftyFrames) {
    Set(70, ".name \"down\"\n PushConstant int 1\n CallScript 70\n Return\n");
    const Outcome fast = Run(70, ScriptManager::kRunLimit);
    Outcome plain;
    {
        PlainHandlers handlers;
        plain = Run(70, ScriptManager::kRunLimit);
    }
    EXPECT_EQ(fast, plain) << Describe(fast) << "\n" << Describe(plain);
    std::string expected = "S";
    for (int i = 0; i < 51; ++i) expected += " 70";
    expected += " 147";
    ASSERT_EQ(fast.reports.size(), 1u);
    EXPECT_EQ(fast.reports[0], expected);
}

// A handler replaced after a script first ran is the one that runs next time:
// the pre-decoded form follows the table.
TEST_F(FastLoopTest, AHandlerPutInLaterIsTheOneThatRuns) {
    Set(80, ".name \"push\"\n PushConstant int 4\n op905\n Return\n");
    EXPECT_EQ(Run(80, ScriptManager::kRunLimit).recorded, std::vector<int32_t>{4});
    {
        ScopedScriptHandler doubled(420, [](ScriptClient&, ScriptState& s) -> ScriptStatus* {
            return s.intStack.Push(s.Operand() * 2) ? ScriptStatus::Next : ScriptErrorStatus();
        });
        EXPECT_EQ(Run(80, ScriptManager::kRunLimit).recorded, std::vector<int32_t>{8});
    }
    EXPECT_EQ(Run(80, ScriptManager::kRunLimit).recorded, std::vector<int32_t>{4});
}

}  // namespace
}  // namespace kel
