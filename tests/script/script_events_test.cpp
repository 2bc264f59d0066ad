// Script events, trigger runs and the per-tick step: arguments reach the
// locals, work queues in the order it was asked for while a run waits, each
// tick drains a snapshot, and the server packet step waits while anything is
// queued. Also the waits that must not last for ever.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "log_capture.h"
#include "script/script_opcode_table.h"
#include "script/script_status.h"

namespace kel {
namespace {

using script_test::EngineFixture;
using script_test::Join;
using script_test::LogCapture;
using script_test::Trailer;

// The tests' own handlers, on opcodes of commands not built yet.
constexpr uint16_t kWait = 900;    // suspends while g_holding is set
// Each number must match the bytes typed into the scripts below: 900 is 0x0384, 905 is 0x0389, 906
// is 0x038A and 709 is 0x02C5.
constexpr uint16_t kLocals = 905;  // records the script id and its locals
constexpr uint16_t kCount = 906;
constexpr uint16_t kJump = 709;

// The handlers are plain functions with no object of their own, so they share their switches and
// results with the tests through these globals.
bool g_holding = false;
uint64_t g_counted = 0;
// A copy of the locals at the moment the handler ran, because the state goes back to the manager
// and can be reused afterwards.
struct Seen {
    uint32_t script;
    std::vector<int32_t> ints;
    std::vector<std::string> values;
    std::vector<int64_t> longs;
};
std::vector<Seen> g_seen;

// A resumed run executes this instruction again instead of stepping past it, so a run keeps
// suspending on each tick until g_holding is cleared.
ScriptStatus* Wait(ScriptClient&, ScriptState&) { return g_holding ? ScriptStatus::Suspend : ScriptStatus::Next; }
ScriptStatus* Locals(ScriptClient&, ScriptState& s) {
    Seen seen{s.Script()->scriptId, s.intLocals, {}, s.longLocals};
    // A value local that holds no string is recorded as "-", so the list keeps one entry for each
    // value local.
    for (const ScriptValue& v : s.valueLocals) seen.values.push_back(IsScriptString(v) ? v.AsString().CStr() : "-");
    g_seen.push_back(seen);
    return ScriptStatus::Next;
}
// JumpBy refuses a target outside the script and the run then ends in error. In LoopScript the
// jump is instruction 1 with operand -2: it leaves pc at -1, and the step to the next instruction
// brings it to 0.
ScriptStatus* Jump(ScriptClient&, ScriptState& s) { return s.JumpBy(s.Operand()) ? ScriptStatus::Next : ScriptErrorStatus(); }
ScriptStatus* Count(ScriptClient&, ScriptState&) {
    ++g_counted;
    return ScriptStatus::Next;
}

// Records its locals: three ints, one string, one long.
std::vector<uint8_t> LocalsScript() { return Join({'l', 0, 0x03, 0x89, 0x00, 0x00, 0x79, 0x00}, Trailer(2, 3, 1, 1)); }
// Waits, then records.
std::vector<uint8_t> WaitingScript() {
    return Join({'w', 0, 0x03, 0x84, 0x00, 0x03, 0x89, 0x00, 0x00, 0x79, 0x00}, Trailer(3, 0, 0, 0));
}
// Counts and jumps back, for ever.
std::vector<uint8_t> LoopScript() {
    // Each round is two instructions, the count and the jump, so a run stopped by its limit has
    // counted half that limit. The final 121 is not reached.
    return Join({'o', 0, 0x03, 0x8A, 0x00, 0x02, 0xC5, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x79, 0x00}, Trailer(3, 0, 0, 0));
}

ScriptEvent EventFor(int32_t script) {
    ScriptEvent event;
    event.scriptId = script;
    return event;
}

// The engine is declared before the handlers, so it is built first and is still there when they
// are destroyed.
class ScriptEventsTest : public ::testing::Test {
protected:
    ScriptEventsTest()
        : wait_(kWait, &Wait), locals_(kLocals, &Locals), count_(kCount, &Count), jump_(kJump, &Jump) {
        // The globals outlive a test, so they are cleared before each one.
        g_holding = false;
        g_counted = 0;
        g_seen.clear();
        // Scripts 1 and 2 have the same bytes under different ids, so the order of ids in g_seen
        // shows the order of runs. No script is set for id 50, which one test relies on.
        engine.SetScript(1, LocalsScript());
        engine.SetScript(2, LocalsScript());
        engine.SetScript(3, WaitingScript());
        engine.SetScript(4, LoopScript());
    }
    ScriptManager& manager() { return *engine.manager; }
    std::vector<uint32_t> SeenScripts() {
        std::vector<uint32_t> ids;
        for (const Seen& s : g_seen) ids.push_back(s.script);
        return ids;
    }

    EngineFixture engine;
    ScopedScriptHandler wait_, locals_, count_, jump_;
};

// Each kind of argument fills its own locals in order, whatever lies between: the ints here are
// arguments 0, 2 and 4, and they land in int locals 0, 1 and 2.
TEST_F(ScriptEventsTest, ArgumentsFillTheLocalsWithMagicValuesResolved) {
    ScriptEvent event = EventFor(1);
    event.mouseX = 321;
    event.componentId = 0x00050002;
    const char opBase[] = "Open door";
    event.opBase.AssignCString(opBase);
    const char marker[] = "event_opbase";
    event.arguments.PushBack(ScriptIntValue(ScriptEvent::kMouseX));
    // The second pointer is one past the last of the 12 characters, which leaves out the
    // terminator.
    event.arguments.PushBack(ScriptStringValue(marker, marker + 12));
    event.arguments.PushBack(ScriptIntValue(ScriptEvent::kComponentId));
    event.arguments.PushBack(ScriptLongValue(-9));
    event.arguments.PushBack(ScriptIntValue(7));
    event.arguments.PushBack(ScriptIntValue(8));  // past the three int locals: left out
    manager().DispatchEvent(event, ScriptManager::kRunLimit);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].ints, std::vector<int32_t>({321, 0x00050002, 7}));
    EXPECT_EQ(g_seen[0].values, std::vector<std::string>({"Open door"}));
    EXPECT_EQ(g_seen[0].longs, std::vector<int64_t>({-9}));
    // An argument too many is dropped without an error report.
    EXPECT_TRUE(engine.client.reports.empty());
}

// Mouse x is checked before mouse y, so a result that happens to equal the marker for mouse y is
// replaced again and ends as 55. The third int local gets no argument and stays 0.
TEST_F(ScriptEventsTest, MagicValuesAreCheckedInTableOrderOnEachResult) {
    ScriptEvent event = EventFor(1);
    // Mouse x holds the magic value of mouse y, which is replaced in turn.
    event.mouseX = ScriptEvent::kMouseY;
    event.mouseY = 55;
    event.values[3] = 66;
    event.arguments.PushBack(ScriptIntValue(ScriptEvent::kMouseX));
    event.arguments.PushBack(ScriptIntValue(ScriptEvent::kEventValue3));
    manager().DispatchEvent(event, ScriptManager::kRunLimit);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].ints, std::vector<int32_t>({55, 66, 0}));
}

// Neither an id without a script nor a negative id may leave anything queued, or HoldsWork would
// keep the packet step waiting.
TEST_F(ScriptEventsTest, AnEventWithoutScriptIsDropped) {
    manager().DispatchEvent(EventFor(50), ScriptManager::kRunLimit);
    manager().DispatchEvent(EventFor(-2), ScriptManager::kRunLimit);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(manager().HoldsWork());
}

// An event normally runs inside DispatchEvent; while a run is suspended it is queued instead. A
// tick resumes the suspended run first and drains the events only if that run does not wait again,
// which gives the order 3, 1, 2.
TEST_F(ScriptEventsTest, WorkWaitsBehindASuspendedRunAndRunsInOrderOnLaterTicks) {
    g_holding = true;
    manager().DispatchEvent(EventFor(3), ScriptManager::kRunLimit);
    ASSERT_EQ(manager().SuspendedCount(), 1u);
    manager().DispatchEvent(EventFor(1), ScriptManager::kRunLimit);
    manager().DispatchEvent(EventFor(2), ScriptManager::kRunLimit);
    EXPECT_EQ(manager().EventQueueSize(), 2u);
    EXPECT_TRUE(manager().HoldsWork()) << "the packet step waits";
    manager().Tick();
    EXPECT_TRUE(g_seen.empty()) << "the waiting run suspended again: nothing behind it runs";
    EXPECT_EQ(manager().EventQueueSize(), 2u);
    g_holding = false;
    manager().Tick();
    EXPECT_EQ(SeenScripts(), std::vector<uint32_t>({3, 1, 2}));
    EXPECT_FALSE(manager().HoldsWork()) << "the packet step goes on";
}

// The second event is queued before it gets a state, so the suspended count stays at 1. Once the
// wait is lifted, one tick finishes the first run and then runs the second from its start.
TEST_F(ScriptEventsTest, ASecondSuspendedRunStaysBehindTheFirst) {
    g_holding = true;
    manager().DispatchEvent(EventFor(3), ScriptManager::kRunLimit);
    manager().DispatchEvent(EventFor(3), ScriptManager::kRunLimit);  // queued behind
    manager().Tick();  // the first resumes and waits again; the event is not drained
    EXPECT_EQ(manager().SuspendedCount(), 1u);
    EXPECT_EQ(manager().EventQueueSize(), 1u);
    g_holding = false;
    manager().Tick();
    EXPECT_EQ(g_seen.size(), 2u);
    // Both runs have handed their states back.
    EXPECT_EQ(manager().FreeStateCount(), ScriptManager::kStateCount);
}

// Script 4 would never end by itself, so its count measures the instruction limit it was given.
// Both runs are cut off, and each leaves one report.
TEST_F(ScriptEventsTest, LoadHooksRunWithTheLargerBudget) {
    ScriptEvent hook = EventFor(4);
    manager().RunComponentHook36(std::span<const ScriptEvent>(&hook, 1));
    EXPECT_EQ(g_counted, ScriptManager::kLoadHookLimit / 2);
    // The count is global and still holds the first run's total.
    g_counted = 0;
    manager().DispatchEvent(hook, ScriptManager::kRunLimit);
    EXPECT_EQ(g_counted, ScriptManager::kRunLimit / 2);
    ASSERT_EQ(engine.client.reports.size(), 2u);
    // The text carries the script id and opcode 709, the jump that closes each round.
    EXPECT_EQ(engine.client.reports[0].text, "S 4 709");
}

// Scripts are found by the hash that NameGroups gives their group. The first call's 4 does not
// reach the locals; the calls with arguments always pass the 5, but 6 and 7 arrive only for a key
// that takes arguments.
TEST_F(ScriptEventsTest, TriggerRunsFillTheirLocalsByTheKeysArguments) {
    const TriggerKey& plain = TriggerKey::Of(10);
    const TriggerKey& withArgs = TriggerKey::Of(15);
    engine.NameGroups({{1, ScriptCache::GlobalHash(plain)}, {2, ScriptCache::GlobalHash(withArgs)}});
    manager().RunTriggerScript(plain, 4, -1);
    manager().RunTriggerScriptWithArgs(plain, 5, -1, 6, 7);
    manager().RunTriggerScriptWithArgs(withArgs, 5, -1, 6, 7);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].ints, std::vector<int32_t>({0, 0, 0}));
    EXPECT_EQ(g_seen[1].ints, std::vector<int32_t>({5, 0, 0})) << "no arguments on this key";
    EXPECT_EQ(g_seen[2].ints, std::vector<int32_t>({5, 6, 7}));
}

// A trigger cannot be matched to a script until the index is ready, so it stays queued and counts
// as held work. The first half lets the index arrive; the second never does, and the trigger must
// be dropped in the end.
TEST_F(ScriptEventsTest, TriggersWaitForTheIndexAndAreGivenUpWithALogLine) {
    const TriggerKey& key = TriggerKey::Of(19);
    engine.NameGroups({{1, ScriptCache::GlobalHash(key)}});
    engine.client.indexReady = false;
    manager().RunTriggerScript(key, 1, 1);
    EXPECT_EQ(manager().TriggerQueueSize(), 1u);
    manager().Tick();
    EXPECT_EQ(manager().TriggerQueueSize(), 1u) << "retried each tick";
    engine.client.indexReady = true;
    manager().Tick();
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_FALSE(manager().HoldsWork());

    engine.client.indexReady = false;
    LogCapture log;
    manager().RunTriggerScriptWithArgs(key, 1, 1, 0, 0);
    // The <= gives one tick more than the limit, so the tick on which the trigger is dropped is
    // included.
    for (uint32_t t = 0; t <= ScriptManager::kGroupDropTicks; ++t) manager().Tick();
    EXPECT_NE(log.Text().find("Script trigger 19 has waited 500 ticks and is still not loaded"), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Script trigger 19 given up after 3000 ticks"), std::string::npos) << log.Text();
    EXPECT_FALSE(manager().HoldsWork()) << "the packet step is no longer held";
}

// Group 30 loads after a few ticks; group 31 never does.
class SlowGroups : public ScriptHookSource {
public:
    // Counts the requests for each id. Group 30 answers kNotYet twice and hands over its two hooks
    // on the third request; operator[] starts a new id at 0.
    LoadStatus GroupLoadHooks(int32_t id, std::vector<ScriptEvent>& hooks) override {
        ++asked[id];
        if (id == 31 || asked[id] < 3) return LoadStatus::kNotYet;
        hooks.push_back(EventFor(1));
        hooks.push_back(EventFor(2));
        return LoadStatus::kReady;
    }
    std::map<int32_t, int> asked;
};

TEST_F(ScriptEventsTest, LoadHooksWaitForTheirGroupAndANeverLoadingGroupIsNamed) {
    SlowGroups groups;
    manager().SetHookSource(&groups);
    // This call makes the first request and each tick makes another, so the hooks arrive on the
    // second tick and run within it.
    manager().RunQueuedComponentHook(30);
    EXPECT_EQ(manager().PendingGroupCount(), 1u);
    EXPECT_TRUE(manager().HoldsWork());
    manager().Tick();
    EXPECT_TRUE(g_seen.empty());
    manager().Tick();
    EXPECT_EQ(SeenScripts(), std::vector<uint32_t>({1, 2}));
    EXPECT_FALSE(manager().HoldsWork());

    LogCapture log;
    manager().RunQueuedComponentHook(31);
    // Groups are given up on the same limit as triggers, here too with one tick to spare.
    for (uint32_t t = 0; t <= ScriptManager::kGroupDropTicks; ++t) manager().Tick();
    EXPECT_NE(log.Text().find("Interface group 31 has waited 500 ticks"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Interface group 31 given up after 3000 ticks"), std::string::npos) << log.Text();
    EXPECT_FALSE(manager().HoldsWork());
    // The manager keeps the pointer, and groups is destroyed at the end of this test, before the
    // fixture's engine.
    manager().SetHookSource(nullptr);
}

// The run puts script 1 in the cache. Nothing asks for it again, so kAgeTicks ticks are enough to
// evict it.
TEST_F(ScriptEventsTest, EachTickAgesTheCache) {
    manager().DispatchEvent(EventFor(1), ScriptManager::kRunLimit);
    ASSERT_TRUE(engine.cache.Contains(1));
    for (int64_t t = 0; t < ScriptCache::kAgeTicks; ++t) manager().Tick();
    EXPECT_FALSE(engine.cache.Contains(1));
}

}  // namespace
}  // namespace kel
