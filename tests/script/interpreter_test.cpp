// The interpreter loop: each way a run ends, suspension and resumption,
// instruction budgets, the error report and its call stack, calls and
// returns across frames, and switches. The handlers here are the tests' own,
// put into the table for the test's life, so that the loop is seen alone.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <stdexcept>

#include "core/diag/kel_exception.h"
#include "log_capture.h"
#include "script/script_interpreter.h"
#include "script/script_manager.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script_test_support.h"

namespace kel {
namespace {

using script_test::Instruction;
using script_test::LogCapture;
using script_test::MakeScript;
using script_test::RecordingClient;

// Opcodes the tests give handlers of their own.
enum : uint16_t {
    // Reports end with these numbers, so the expected texts in the tests spell them out, as 901
    // does in "S 1234 77 5 901". Some of them belong to the engine's own families too, 907 for
    // one, so each number needs its scoped replacement for as long as a test runs.
    kPush = 420,      // push the operand
    kReturn = 121,
    kCall = 147,      // call the script of that id
    kSwitch = 438,
    kJump = 709,
    kPopLocal = 274,  // pop into int local [operand]
    kPushLocal = 1007,
    kSuspendOnce = 900,
    kFail = 901,
    kStopHere = 902,
    kThrow = 903,
    kSignal = 904,
    kRecord = 905,  // copies the int stack into `recorded`
    kCount = 906,
    kNested = 907,
};

// Handlers are plain function pointers and can capture nothing, so they exchange data with the
// tests through these globals. The fixture's constructor resets them all; a new global needs its
// reset there too, or one test's values reach the next.
std::map<int32_t, SharedRef<ScriptDefinition>> g_scripts;
std::vector<int32_t> g_recorded;
// How many more times SuspendOnce will ask to wait. It drops by one on every visit, including the
// one that goes on, so it ends at -1 after a single wait.
int32_t g_suspends = 0;
uint64_t g_counted = 0;
// One copy of the int stack per visit to SuspendOnce, so that the stack before a wait can be
// compared with the stack after it.
std::vector<std::vector<int32_t>> g_seenAtSuspend;

// Copies from index 0, the oldest entry, up to the newest: pushing 4 and then 5 gives {4, 5}.
std::vector<int32_t> IntStack(ScriptState& s) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < s.intStack.Depth(); ++i) out.push_back(s.intStack.At(i));
    return out;
}

// Push answers false on a full stack, and that becomes a script error instead of a lost value.
ScriptStatus* Push(ScriptClient&, ScriptState& s) {
    return s.intStack.Push(s.Operand()) ? ScriptStatus::Next : ScriptErrorStatus();
}
ScriptStatus* Return(ScriptClient&, ScriptState& s) {
    return s.ReturnFromCall() ? ScriptStatus::Next : ScriptErrorStatus();
}
// Moves the arguments from the caller's stack into the callee's locals. The callee must have at
// least as many int locals as int arguments, since each local's pointer is used unchecked.
ScriptStatus* Call(ScriptClient&, ScriptState& s) {
    auto found = g_scripts.find(s.Operand());
    if (found == g_scripts.end()) return ScriptErrorStatus();
    const SharedRef<ScriptDefinition> callee = found->second;
    const auto n = static_cast<uint32_t>(callee->intArgumentCount);
    // Dropping first makes the new depth the index of the first argument. With 5 and 9 as the
    // whole stack and two arguments, the depth falls from 2 to 0, so base is 0.
    if (!s.intStack.Drop(n)) return ScriptErrorStatus();
    const uint32_t base = s.intStack.Depth();
    if (!s.EnterCall(callee)) return ScriptErrorStatus();
    // This has to follow EnterCall, because IntLocal then means the callee's frame. The dropped
    // entries are still readable above the depth as nothing was pushed since: locals 0 and 1
    // become 5 and 9.
    for (uint32_t i = 0; i < n; ++i) *s.IntLocal(static_cast<int32_t>(i)) = s.intStack.At(base + i);
    return ScriptStatus::Next;
}
// The operand picks one of the script's switch tables and the popped key picks the jump distance
// in it. A missing table is an error, while a missing key simply goes on to the next instruction,
// which is the default case.
ScriptStatus* Switch(ScriptClient&, ScriptState& s) {
    int32_t key;
    if (!s.intStack.Pop(key)) return ScriptErrorStatus();
    const auto* table = s.Script()->SwitchTable(s.Operand());
    if (table == nullptr) return ScriptErrorStatus();
    if (const auto* node = table->Find(key))
        if (!s.JumpBy(node->value)) return ScriptErrorStatus();
    return ScriptStatus::Next;
}
// The distance counts from the jump itself, and the loop then steps on by one. A jump of 1
// therefore skips one instruction, and -2 goes to the instruction just before the jump.
ScriptStatus* Jump(ScriptClient&, ScriptState& s) { return s.JumpBy(s.Operand()) ? ScriptStatus::Next : ScriptErrorStatus(); }
ScriptStatus* PopLocal(ScriptClient&, ScriptState& s) {
    int32_t v;
    int32_t* local = s.IntLocal(s.Operand());
    // The local is checked before the pop, so a bad index leaves the stack as it was. An empty
    // stack fails in the same way.
    if (local == nullptr || !s.intStack.Pop(v)) return ScriptErrorStatus();
    *local = v;
    return ScriptStatus::Next;
}
ScriptStatus* PushLocal(ScriptClient&, ScriptState& s) {
    int32_t* local = s.IntLocal(s.Operand());
    // A local outside the frame comes back as null and is never read; it and a full stack both end
    // in the error status.
    return local && s.intStack.Push(*local) ? ScriptStatus::Next : ScriptErrorStatus();
}
// Needs at least one int on the stack, which is why scripts push a value before it even when the
// value is not used.
ScriptStatus* SuspendOnce(ScriptClient&, ScriptState& s) {
    g_seenAtSuspend.push_back(IntStack(s));
    // Waits as a command does: what it pops it pushes back.
    int32_t top;
    if (!s.intStack.Pop(top)) return ScriptErrorStatus();
    s.intStack.Push(top);
    // With g_suspends at 1 the first visit compares 1 and waits, and the second compares 0 and
    // goes on. The same instruction runs again after a wait, so it must leave the stack as it
    // found it.
    return g_suspends-- > 0 ? ScriptStatus::Suspend : ScriptStatus::Next;
}
ScriptStatus* Fail(ScriptClient&, ScriptState&) { return ScriptErrorStatus(); }
ScriptStatus* StopHere(ScriptClient&, ScriptState&) { return ScriptStatus::Stop; }
// Operand 0 throws the engine's own exception and any other operand a standard one, so that both
// catch paths of the loop can be tested.
ScriptStatus* Throw(ScriptClient&, ScriptState& s) {
    if (s.Operand() == 0) KEL_THROW("the handler gave up");
    throw std::runtime_error("plain");
}
ScriptStatus* Signal(ScriptClient&, ScriptState&) {
    // raise delivers the signal to the calling thread before it returns, so the fault happens
    // while the loop is inside this handler.
    std::raise(SIGFPE);
    return ScriptStatus::Next;
}
ScriptStatus* Record(ScriptClient&, ScriptState& s) {
    g_recorded = IntStack(s);
    return ScriptStatus::Next;
}
// Runs script 60 to its end in a state of its own, as a command raising an event does.
ScriptStatus* Nested(ScriptClient& client, ScriptState&) {
    ScriptManager& manager = *client.Manager();
    // A second state keeps the inner run's stacks, frames and pc apart from those of the outer
    // run, which is still in the middle of an instruction.
    ScriptState* inner = manager.AcquireState(g_scripts[60]);
    if (inner == nullptr) return ScriptErrorStatus();
    manager.RunState(g_scripts[60], ScriptManager::kRunLimit, inner);
    return ScriptStatus::Next;
}
ScriptStatus* Count(ScriptClient&, ScriptState&) {
    ++g_counted;
    return ScriptStatus::Next;
}

// Puts the handlers above into the opcode table for one test and gives that test its own manager
// and a client that keeps the reports.
class InterpreterTest : public ::testing::Test {
protected:
    InterpreterTest()
        : push_(kPush, &Push), ret_(kReturn, &Return), call_(kCall, &Call), switch_(kSwitch, &Switch),
          jump_(kJump, &Jump), pop_(kPopLocal, &PopLocal), pushLocal_(kPushLocal, &PushLocal),
          suspend_(kSuspendOnce, &SuspendOnce), fail_(kFail, &Fail), stop_(kStopHere, &StopHere),
          throw_(kThrow, &Throw), signal_(kSignal, &Signal), record_(kRecord, &Record), count_(kCount, &Count),
          nested_(kNested, &Nested) {
        // Nested finds the manager through the client, so this link has to be set before a script
        // runs.
        client.scriptManager = &manager;
        g_scripts.clear();
        g_recorded.clear();
        g_suspends = 0;
        g_counted = 0;
        g_seenAtSuspend.clear();
    }
    ~InterpreterTest() override { g_scripts.clear(); }

    // Runs `script` in a fresh state; answers the state's slot.
    ScriptState* Run(const SharedRef<ScriptDefinition>& script, uint32_t limit = ScriptManager::kRunLimit) {
        // The returned pointer stays usable after the run has ended, because the manager owns the
        // slots; by then the slot may be free again and hold no script.
        ScriptState* state = manager.AcquireState(script);
        EXPECT_NE(state, nullptr);
        manager.RunState(script, limit, state);
        return state;
    }
    // Answers an empty text when nothing was reported, so a missing report fails the comparison
    // instead of reading past the end of the vector.
    std::string OnlyReport() {
        EXPECT_EQ(client.reports.size(), 1u);
        return client.reports.empty() ? std::string() : client.reports[0].text;
    }

    RecordingClient client;
    ScriptManager manager{client};
    // Declared after the manager, so these are destroyed before it and the table has its former
    // handlers back first.
    ScopedScriptHandler push_, ret_, call_, switch_, jump_, pop_, pushLocal_, suspend_, fail_, stop_, throw_,
        signal_, record_, count_, nested_;
};

TEST_F(InterpreterTest, AScriptEndsAtItsReturnAndGivesItsStateBack) {
    ScriptState* state = Run(MakeScript(1, {{kPush, 7}, {kRecord}, {kReturn}}));
    EXPECT_EQ(g_recorded, std::vector<int32_t>({7}));
    EXPECT_TRUE(client.reports.empty());
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
    EXPECT_EQ(state->Script(), nullptr) << "the ended run holds no script";
}

TEST_F(InterpreterTest, LimitZeroReportsWithoutRunningAnything) {
    Run(MakeScript(3, {{kRecord}, {kReturn}}), 0);
    EXPECT_TRUE(g_recorded.empty());
    EXPECT_EQ(OnlyReport().rfind("S 3 ", 0), 0u) << OnlyReport();
}

TEST_F(InterpreterTest, TheFinalReturnCountsAgainstTheBudget) {
    // Two instructions and the return under a limit of 2: the return is
    // only seen after the budget check.
    Run(MakeScript(4, {{kPush, 1}, {kPush, 2}, {kReturn}}), 2);
    // The report names the last instruction that ran, the second push, and not the return that the
    // budget kept from running.
    EXPECT_EQ(OnlyReport(), "S 4 420");
    client.reports.clear();
    Run(MakeScript(4, {{kPush, 1}, {kPush, 2}, {kReturn}}), 3);
    EXPECT_TRUE(client.reports.empty());
}

TEST_F(InterpreterTest, AnEndlessLoopStopsAtItsBudget) {
    const struct {
        uint32_t limit;
    } cases[] = {{ScriptManager::kRunLimit}, {ScriptManager::kLoadHookLimit}};
    for (const auto& c : cases) {
        g_counted = 0;
        client.reports.clear();
        // Count, then jump back to the start, for ever.
        Run(MakeScript(5, {{kCount}, {kJump, -2}, {kReturn}}), c.limit);
        // One pass costs two instructions, the count and the jump, so half the limit is counted.
        // An even limit runs out right after a jump, which is why the report names 709.
        EXPECT_EQ(g_counted, c.limit / 2) << c.limit;
        EXPECT_EQ(OnlyReport(), "S 5 709");
    }
}

TEST_F(InterpreterTest, AnOpcodeWithoutHandlerIsReported) {
    ScopedScriptHandler none(910, nullptr);
    Run(MakeScript(8, {{910}, {kReturn}}));
    EXPECT_EQ(OnlyReport(), "S 8 910");
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
}

TEST_F(InterpreterTest, ASlotNoFamilyFilledEndsTheScriptWithAReport) {
    uint16_t later = 0;
    for (uint32_t i = ScriptOpcodeTable::kCount; i-- > 0;)
        if (ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(i).handler)) later = static_cast<uint16_t>(i);
    Run(MakeScript(9, {{later}, {kRecord}, {kReturn}}));
    EXPECT_EQ(OnlyReport(), "S 9 " + std::to_string(later));
    EXPECT_TRUE(g_recorded.empty());
}

TEST_F(InterpreterTest, StopEndsQuietly) {
    Run(MakeScript(10, {{kStopHere}, {kRecord}, {kReturn}}));
    EXPECT_TRUE(client.reports.empty());
    EXPECT_TRUE(g_recorded.empty());
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
}

TEST_F(InterpreterTest, AnErrorReportsTheCallStackInnermostFirstWithItsTrace) {
    g_scripts[1234] = MakeScript(1234, {{kPush, 1}, {kFail}, {kReturn}});
    g_scripts[77] = MakeScript(77, {{kCall, 1234}, {kReturn}});
    Run(MakeScript(5, {{kCall, 77}, {kReturn}}));
    ASSERT_EQ(client.reports.size(), 1u);
    // The kind comes first, then the script ids from the failing one out to the one that was
    // started, and last the opcode that failed.
    EXPECT_EQ(client.reports[0].text, "S 1234 77 5 901");
    EXPECT_GT(client.reports[0].frames, 0) << "the error carries its back-trace";
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
}

TEST_F(InterpreterTest, ExceptionsAreReportedOnceAsKindE) {
    Run(MakeScript(11, {{kThrow, 0}, {kReturn}}));
    EXPECT_EQ(OnlyReport(), "E 11 903\nthe handler gave up");
    client.reports.clear();
    Run(MakeScript(12, {{kThrow, 1}, {kReturn}}));
    EXPECT_EQ(OnlyReport(), "E 12 903\nplain");
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
}

TEST_F(InterpreterTest, ACrashSignalInAHandlerEndsOnlyThatScript) {
    Run(MakeScript(13, {{kSignal}, {kReturn}}));
    EXPECT_EQ(OnlyReport(), "E 13 904\nFloating point exception");
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
    // The guard is gone again: the next run is unaffected.
    client.reports.clear();
    Run(MakeScript(14, {{kPush, 2}, {kRecord}, {kReturn}}));
    EXPECT_EQ(g_recorded, std::vector<int32_t>({2}));
    EXPECT_TRUE(client.reports.empty());
}

TEST_F(InterpreterTest, ARunWithoutScriptOrFramesReportsN) {
    ScriptState& state = manager.StateAt(0);
    state.Reset();
    // The kind passed in is "S", yet the text must begin with "N": with no script and no frames
    // there is no id to print.
    ReportScriptError(manager, state, *ScriptStatus::Error, "S", nullptr);
    ASSERT_EQ(client.reports.size(), 1u);
    EXPECT_EQ(client.reports[0].text.rfind("N ", 0), 0u) << client.reports[0].text;
}

TEST_F(InterpreterTest, AStreamWithoutReturnEndsAsAnError) {
    Run(MakeScript(15, {{kPush, 1}, {kPush, 2}}));
    EXPECT_EQ(OnlyReport(), "S 15 420\nthe script ran past its last instruction");
}

TEST_F(InterpreterTest, ASuspendedRunResumesOnALaterTickWithItsStacksAsTheyWere) {
    g_suspends = 1;
    ScriptState* state = Run(MakeScript(16, {{kPush, 4}, {kPush, 5}, {kSuspendOnce}, {kRecord}, {kReturn}}));
    EXPECT_EQ(manager.SuspendedCount(), 1u);
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount - 1) << "a suspended run keeps its state";
    EXPECT_EQ(state->pc, 1) << "pc stepped back before the suspending instruction";
    EXPECT_TRUE(g_recorded.empty());
    EXPECT_TRUE(manager.HoldsWork());
    manager.Tick();
    EXPECT_EQ(manager.SuspendedCount(), 0u);
    ASSERT_EQ(g_seenAtSuspend.size(), 2u);
    // Both visits must see {4, 5}, which shows that waiting neither lost nor doubled an entry.
    EXPECT_EQ(g_seenAtSuspend[0], g_seenAtSuspend[1]);
    EXPECT_EQ(g_recorded, std::vector<int32_t>({4, 5}));
    EXPECT_TRUE(client.reports.empty());
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
    EXPECT_FALSE(manager.HoldsWork());
}

TEST_F(InterpreterTest, EachResumptionHasAFreshBudget) {
    g_suspends = 1;
    // Two counted instructions, the suspension, two more: a limit of 4 is
    // enough only because the count starts again on resuming.
    Run(MakeScript(17, {{kCount}, {kCount}, {kPush, 0}, {kSuspendOnce}, {kCount}, {kReturn}}), 4);
    manager.Tick();
    EXPECT_TRUE(client.reports.empty()) << client.reports[0].text;
    // Two counts before the wait and one after it. A total of 5 would mean that resuming had
    // started the script over. The run takes seven steps in all, four before the wait and three
    // after, counting the repeated suspension.
    EXPECT_EQ(g_counted, 3u);
}

TEST_F(InterpreterTest, ARunThatNeverStopsWaitingIsEndedAfterItsBound) {
    // Far more waits than the test has ticks, so the handler never goes on by itself and the
    // manager's bound has to end the run.
    g_suspends = 1 << 30;
    Run(MakeScript(18, {{kPush, 0}, {kSuspendOnce}, {kReturn}}));
    // Uses up the bound exactly; it takes one more tick to end the run. The 3000 in the expected
    // text is this constant, so the two have to change together.
    for (uint32_t t = 0; t < ScriptManager::kSuspendTicks; ++t) manager.Tick();
    EXPECT_EQ(manager.SuspendedCount(), 1u) << "still within its bound";
    EXPECT_TRUE(client.reports.empty());
    manager.Tick();
    EXPECT_EQ(manager.SuspendedCount(), 0u);
    EXPECT_EQ(OnlyReport(), "S 18 900\nsuspended for more than 3000 ticks; ended so that other scripts go on");
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
    EXPECT_FALSE(manager.HoldsWork());
}

TEST_F(InterpreterTest, CallsPassArgumentsAndReturnsRestoreTheCallersLocals) {
    // The callee takes two ints into its locals 0 and 1 and leaves their
    // difference's parts on the stack.
    SharedRef<ScriptDefinition> callee =
        MakeScript(20, {{kPushLocal, 1}, {kPushLocal, 0}, {kPush, 99}, {kPopLocal, 0}, {kReturn}}, 2);
    callee->intArgumentCount = 2;
    g_scripts[20] = callee;
    // The caller keeps 11 in its local 0 while the callee writes 99 to its own local 0. Reading 11
    // after the return proves that the frames are separate; 9 and 5 are what the callee left on
    // the shared stack.
    Run(MakeScript(21, {{kPush, 11}, {kPopLocal, 0}, {kPush, 5}, {kPush, 9}, {kCall, 20}, {kPushLocal, 0}, {kRecord},
                        {kReturn}},
                   1));
    EXPECT_TRUE(client.reports.empty()) << client.reports[0].text;
    EXPECT_EQ(g_recorded, std::vector<int32_t>({9, 5, 11}));
}

TEST_F(InterpreterTest, FramesAreReusedAcrossCallsAtTheSameDepth) {
    SharedRef<ScriptDefinition> leaf = MakeScript(30, {{kPush, 3}, {kReturn}});
    g_scripts[30] = leaf;
    // The second call enters at the depth the first one just left. Two 3s show that the reused
    // frame starts again at the leaf's first instruction.
    Run(MakeScript(31, {{kCall, 30}, {kCall, 30}, {kRecord}, {kReturn}}));
    EXPECT_EQ(g_recorded, std::vector<int32_t>({3, 3}));
    EXPECT_TRUE(client.reports.empty());
}

TEST_F(InterpreterTest, SwitchesJumpToTheirCaseOrFallThrough) {
    const struct {
        int32_t key;
        std::vector<int32_t> recorded;
    } cases[] = {{1, {200}}, {2, {300}}, {0, {100}}, {-7, {100}}};
    for (const auto& c : cases) {
        SharedRef<ScriptDefinition> script = MakeScript(
            40, {{kPush, c.key}, {kSwitch, 0}, {kPush, 100}, {kJump, 3}, {kPush, 200}, {kJump, 1}, {kPush, 300},
                 {kRecord}, {kReturn}});
        script->switchTables.resize(1);
        // Distances count from the switch at index 1, with the loop's own step added: 1 + 2 + 1 =
        // 4 pushes 200, and the 4 for key 2 leads to index 6, which pushes 300. Keys 0 and -7 have
        // no case and go on to index 2, which pushes 100.
        script->switchTables[0].FindOrInsert(1).node->value = 2;
        script->switchTables[0].FindOrInsert(2).node->value = 4;
        g_recorded.clear();
        Run(script);
        EXPECT_EQ(g_recorded, c.recorded) << "key " << c.key;
    }
    EXPECT_TRUE(client.reports.empty());
}

TEST_F(InterpreterTest, ARunInsideARunLeavesTheOuterBudgetAlone) {
    g_scripts[60] = MakeScript(60, {{kCount}, {kCount}, {kCount}, {kCount}, {kCount}, {kReturn}});
    // The outer run needs exactly its limit of 4, while script 60 takes six instructions under its
    // own limit. Were the inner ones charged to the outer run, it would end with a report. Two
    // outer counts and five inner ones make 7.
    Run(MakeScript(61, {{kCount}, {kNested}, {kCount}, {kReturn}}), 4);
    EXPECT_TRUE(client.reports.empty()) << client.reports[0].text;
    EXPECT_EQ(g_counted, 7u);
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
}

TEST_F(InterpreterTest, ABrokenScriptEndsWithAnErrorNeverOutsideItsState) {
    // A script that calls itself for ever.
    g_scripts[51] = MakeScript(51, {{kCall, 51}, {kReturn}});
    // Each pass leaves one more entry on the stack, so the push itself must fail once the stack is
    // full, and the report names 420.
    std::initializer_list<Instruction> pushForEver = {{kPush, 1}, {kJump, -2}, {kReturn}};
    const struct {
        const char* what;
        SharedRef<ScriptDefinition> script;
        std::string report;
    } cases[] = {
        {"a pop from an empty stack", MakeScript(50, {{kPopLocal, 0}, {kReturn}}, 1), "S 50 274"},
        {"a local past the frame", MakeScript(50, {{kPush, 1}, {kPopLocal, 1}, {kReturn}}, 1), "S 50 274"},
        {"a negative local", MakeScript(50, {{kPushLocal, -1}, {kReturn}}, 1), "S 50 1007"},
        {"a jump outside the script", MakeScript(50, {{kJump, 5}, {kReturn}}), "S 50 709"},
        {"a push past 1,000 entries", MakeScript(50, pushForEver), "S 50 420"},
    };
    for (const auto& c : cases) {
        client.reports.clear();
        Run(c.script);
        ASSERT_EQ(client.reports.size(), 1u) << c.what;
        EXPECT_EQ(client.reports[0].text, c.report) << c.what;
        EXPECT_GT(client.reports[0].frames, 0) << c.what;
        EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount) << c.what;
    }
    client.reports.clear();
    Run(MakeScript(52, {{kCall, 51}, {kReturn}}));
    ASSERT_EQ(client.reports.size(), 1u);
    // The report names the innermost script first, then the 50 callers.
    EXPECT_EQ(client.reports[0].text.rfind("S 51 51 ", 0), 0u) << client.reports[0].text;
    // The outermost script, 52, is the last id, and 147 after it is the call that could not enter
    // another frame.
    EXPECT_NE(client.reports[0].text.find(" 52 147"), std::string::npos) << client.reports[0].text;
}

}  // namespace
}  // namespace kel
