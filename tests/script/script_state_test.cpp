// Script states: the bounds every handler relies on (stacks, locals, arrays,
// frames, jumps), and how the manager hands states out and refuses runs.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "script/script_manager.h"
#include "script/script_state.h"
#include "script_test_support.h"

namespace kel {
namespace {

using script_test::LogCapture;
using script_test::MakeScript;
using script_test::RecordingClient;

// The stack is made on the heap because a thousand entries are a lot for a test's own frame. A
// refused push, pop or drop must leave the depth unchanged, since handlers only get the false
// result to act on.
TEST(ScriptStack, HoldsAThousandEntriesAndRefusesPastEitherEnd) {
    auto stack = std::make_unique<ScriptStack<int32_t>>();
    int32_t out = 0;
    EXPECT_FALSE(stack->Pop(out)) << "a pop from an empty stack";
    int32_t a, b;
    EXPECT_FALSE(stack->Pop2(a, b));
    for (int32_t i = 0; i < 1000; ++i) ASSERT_TRUE(stack->Push(i));
    EXPECT_TRUE(stack->Full());
    EXPECT_FALSE(stack->Push(1000)) << "a push past the 1,000th entry";
    EXPECT_EQ(stack->Depth(), 1000u);
    EXPECT_FALSE(stack->Drop(1001));
    EXPECT_EQ(stack->Depth(), 1000u) << "a refused drop drops nothing";
    // Pop2 returns the pair in the order it was pushed: the deeper entry in the first argument,
    // the top in the second.
    ASSERT_TRUE(stack->Pop2(a, b));
    EXPECT_EQ(a, 998);
    EXPECT_EQ(b, 999);
    // Two entries are gone, so 998 is exactly what remains and the drop must be accepted.
    ASSERT_TRUE(stack->Drop(998));
    EXPECT_TRUE(stack->Empty());
    EXPECT_EQ(stack->Top(), nullptr);
}

// The popped value must still own its text after leaving the stack.
TEST(ScriptStack, ValuesMoveOutOnPop) {
    auto stack = std::make_unique<ScriptStack<ScriptValue>>();
    const char text[] = "hello";
    ASSERT_TRUE(stack->Push(ScriptStringValue(text, text + 5)));
    ScriptValue out;
    ASSERT_TRUE(stack->Pop(out));
    EXPECT_TRUE(IsScriptString(out));
    EXPECT_STREQ(out.AsString().CStr(), "hello");
}

class StateTest : public ::testing::Test {
protected:
    RecordingClient client;
    ScriptManager manager{client};
};

// The script has 2 int, 1 value and 3 long locals, so each kind has its own bound: index 1 is
// valid for ints and longs but not for values.
TEST_F(StateTest, LocalsAndArraysAreCheckedAgainstTheFrame) {
    ScriptState* state = manager.AcquireState(MakeScript(1, {{121}}, 2, 1, 3));
    ASSERT_NE(state, nullptr);
    const struct {
        int32_t index;
        bool intOk, valueOk, longOk;
    } cases[] = {{-1, false, false, false}, {0, true, true, true},    {1, true, false, true},
                 {2, false, false, true},   {3, false, false, false}, {INT32_MAX, false, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(state->IntLocal(c.index) != nullptr, c.intOk) << c.index;
        EXPECT_EQ(state->ValueLocal(c.index) != nullptr, c.valueOk) << c.index;
        EXPECT_EQ(state->LongLocal(c.index) != nullptr, c.longOk) << c.index;
    }
    // 65536 has zeros in its low 16 bits; cut down to 16 bits it would pass for array 0.
    for (int32_t n : {-1, 5, 65536}) EXPECT_EQ(state->IntArray(n), nullptr) << n;
    for (int32_t n = 0; n < 5; ++n) EXPECT_NE(state->IntArray(n), nullptr) << n;
}

TEST_F(StateTest, StorageMapsTakeTheirNodesFromTheStatesArena) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "every node comes from the heap under MYR_POOL_PASSTHROUGH";
#endif
    // The arena serves 263 nodes. Domains 0 to 262 use it up, and the node for 263 comes from the
    // heap.
    ScriptState* state = manager.AcquireState(MakeScript(1, {{121}}, 0, 0, 0));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->primaryStorage.BucketCount(), 11u);
    EXPECT_EQ(state->secondaryStorage.BucketCount(), 11u);
    // The second round passes only if Reset returned every arena node; a lost one would send a
    // later insert to the heap.
    for (int round = 0; round < 2; ++round) {
        // The whole arena twice over: what Reset gave back is handed out again.
        for (uint32_t domain = 0; domain < 263; ++domain) {
            auto* node = state->primaryStorage.FindOrInsert(domain).node;
            ASSERT_TRUE(state->primaryStorage.OwnsNode(node)) << "round " << round << " node " << domain;
        }
        EXPECT_FALSE(state->primaryStorage.OwnsNode(state->primaryStorage.FindOrInsert(263).node))
            << "past the arena the heap serves";
        state->Reset();
        EXPECT_TRUE(state->primaryStorage.Empty());
    }
}

// pc advances after a jump, so the allowed results run from -1 to 2 in this script of four: -1
// leads to instruction 0 and 2 to the last one. Landing on 3 is refused because the next step
// would leave the script.
TEST_F(StateTest, JumpsStayInsideTheScript) {
    ScriptState* state = manager.AcquireState(MakeScript(1, {{0}, {0}, {0}, {121}}));
    ASSERT_NE(state, nullptr);
    const struct {
        int32_t pc, offset;
        bool ok;
    } cases[] = {{0, -1, true},  {0, -2, false}, {1, 1, true},         {1, 2, false},
                 {2, 0, true},   {3, -4, true},  {0, INT32_MAX, false}, {3, INT32_MIN, false}};
    // The extreme offsets must be refused without wrapping round, and a refused jump leaves pc
    // where it was.
    for (const auto& c : cases) {
        state->pc = c.pc;
        EXPECT_EQ(state->JumpBy(c.offset), c.ok) << c.pc << " + " << c.offset;
        EXPECT_EQ(state->pc, c.ok ? c.pc + c.offset : c.pc);
    }
}

// Each frame writes its depth into local 0 before calling on, so the returns must bring back 49
// down to 0. The refused 51st call adds no frame, or the first return would not find 49.
TEST_F(StateTest, FiftyFramesAndNoMore) {
    SharedRef<ScriptDefinition> script = MakeScript(1, {{121}}, 1);
    ScriptState* state = manager.AcquireState(script);
    ASSERT_NE(state, nullptr);
    for (int32_t depth = 0; depth < 50; ++depth) {
        *state->IntLocal(0) = depth;
        ASSERT_TRUE(state->EnterCall(script)) << depth;
    }
    EXPECT_EQ(state->callDepth, 50u);
    EXPECT_FALSE(state->EnterCall(script)) << "a call past 50 frames";
    for (int32_t depth = 49; depth >= 0; --depth) {
        ASSERT_TRUE(state->ReturnFromCall());
        EXPECT_EQ(*state->IntLocal(0), depth) << "each return restores the caller's locals";
    }
    // With no caller left, a return reports false.
    EXPECT_FALSE(state->ReturnFromCall());
}

TEST_F(StateTest, AllThirtyTwoTakenRefusesTheNextWithALogLine) {
    SharedRef<ScriptDefinition> script = MakeScript(44, {{121}});
    // None of these states is released, so the manager has nothing left for the next request.
    for (int32_t i = 0; i < ScriptManager::kStateCount; ++i) ASSERT_NE(manager.AcquireState(script), nullptr);
    LogCapture log;
    EXPECT_EQ(manager.AcquireState(script), nullptr);
    EXPECT_NE(log.Text().find("Script 44 not run: all 32 script states are in use"), std::string::npos)
        << log.Text();
    EXPECT_EQ(manager.FreeStateCount(), 0);
}

// Both refusals happen before a state is taken, so the full number is still free afterwards.
TEST_F(StateTest, ANullStateOrScriptIsRefusedWithALogLine) {
    LogCapture log;
    manager.RunState(MakeScript(45, {{121}}), ScriptManager::kRunLimit, nullptr);
    EXPECT_EQ(manager.AcquireState(nullptr), nullptr);
    EXPECT_NE(log.Text().find("Script 45 not run: no script state was given"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Script run refused: no script was given"), std::string::npos) << log.Text();
    EXPECT_EQ(manager.FreeStateCount(), ScriptManager::kStateCount);
}

// Leaves a string and a stacked int behind, then takes the same slot for a script with more value
// locals and later for one with fewer.
TEST_F(StateTest, AcquiringResizesValueLocalsAndLeavesTheOldRunUnseen) {
    ScriptState* state = manager.AcquireState(MakeScript(1, {{121}}, 0, 3));
    ASSERT_NE(state, nullptr);
    const char text[] = "x";
    *state->ValueLocal(2) = ScriptStringValue(text, text + 1);
    state->intStack.Push(5);
    // Reset comes before ReleaseState, here and below.
    state->Reset();
    manager.ReleaseState(*state);
    ScriptState* again = manager.AcquireState(MakeScript(2, {{121}}, 0, 4));
    // Getting the same slot back is what gives the later checks meaning, since another state would
    // be empty anyway.
    ASSERT_EQ(again, state) << "the lowest free slot";
    EXPECT_EQ(state->intStack.Depth(), 0u);
    EXPECT_TRUE(state->ValueLocal(3)->IsEmpty()) << "a new value local is empty";
    state->Reset();
    manager.ReleaseState(*state);
    // The result is not needed: the lowest free slot is again the one state points to.
    manager.AcquireState(MakeScript(3, {{121}}, 0, 1));
    EXPECT_EQ(state->valueLocals.size(), 1u) << "the surplus values are destroyed";
}

}  // namespace
}  // namespace kel
