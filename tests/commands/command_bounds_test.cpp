// Component commands a hostile server's scripts might use to freeze or
// exhaust the client: an op hook that runs its own op twice nests and doubles
// at each level, and a hook signature far longer than the stacks could fill.
#include <gtest/gtest.h>

#include <string>

#include "command_fixture.h"
#include "core/allocator_watch.h"

namespace kel::commands_test {
namespace {

constexpr int32_t kRect = 5 << 16 | 1;
constexpr uint16_t kCountRun = 904;

// No run can start without paying for its start: more runs than this in one
// tick would mean the tick's work did not bound them.
constexpr int kMostRuns = static_cast<int>(ScriptManager::kTickWork / ScriptManager::kRunStartWork);
int g_runs = 0;
bool g_pastBound = false;

// Counts the hook's runs; past the bound it ends each run at once, so that
// without a bound the doubling stops here instead of running for hours.
ScriptStatus* CountRun(ScriptClient&, ScriptState&) {
    if (++g_runs <= kMostRuns) return ScriptStatus::Next;
    g_pastBound = true;
    return ScriptErrorStatus();
}

TEST_F(CommandFixture, AnOpHookRunningItsOwnOpTwiceEndsWithinTheTicksWork) {
    ScopedScriptHandler count(kCountRun, &CountRun);
    g_runs = 0;
    g_pastBound = false;
    // The hook runs as the client runs it: dispatched to the script manager.
    queues.SetDispatch(
        [this](const ScriptEvent& event, uint32_t limit) { engine.manager->DispatchEvent(event, limit); });
    button_->eventMask = 0;
    engine.SetScript(2, scriptasm::Assemble(".name \"op hook\"\n    op904\n" + Push({kRect, -1}) +
                                            "    op546\n" + Push({kRect, -1}) + "    op546\n    Return\n"));
    button_->hooks = std::make_unique<ComponentHookTable>();
    button_->hooks->Set(38, 2, {});
    engine.manager->Tick();
    const size_t before = engine.client.reports.size();
    // The player picks op 4: its hook runs op 4 twice, each run of it again.
    input.RunComponentOp(button_, kRect, -1, 4, nullptr);
    EXPECT_FALSE(g_pastBound) << g_runs << " runs in one tick";
    EXPECT_EQ(engine.manager->TickWorkLeft(), 0u);
    ASSERT_GT(engine.client.reports.size(), before);
    const std::string tickText =
        "\nthe scripts of this tick used up the 20000000 instructions they may run together; the rest wait "
        "for "
        "the next tick";
    EXPECT_EQ(engine.client.reports.back().text, "S 2 546" + tickText)
        << "the first run, the one the player started, ends with the tick's report";
    for (size_t i = before; i < engine.client.reports.size(); ++i) {
        const std::string& text = engine.client.reports[i].text;
        EXPECT_EQ(text.substr(text.find('\n')), tickText) << text;
    }
    EXPECT_EQ(engine.manager->FreeStateCount(), ScriptManager::kStateCount);
    EXPECT_FALSE(engine.manager->HoldsWork());
}

TEST_F(CommandFixture, AHookSignatureLongerThanTheStacksIsRefusedBeforeItsArgumentsAreMade) {
    SharedRef<ScriptDefinition> script = MakeShared<ScriptDefinition>();
    script->opcodes = {219, 121};
    script->operands = {0, 0};
    ScriptState* state = engine.manager->AcquireState(script);
    ASSERT_NE(state, nullptr);
    state->pc = 0;
    state->activePrimary.component = ToSharedRef(button_);
    state->intStack.Push(7);
    // 16 MiB of int arguments, made here as the text a script file could hold.
    const std::string signature(16u << 20, 'i');
    state->valueStack.Push(ScriptStringValue(signature.data(), signature.data() + signature.size()));
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    watch.refuseAbove = 1 << 20;
    ScriptStatus* status = nullptr;
    EXPECT_NO_THROW(status = ScriptOpcodeTable::At(219).handler(engine.client, *state));
    watch.Stop();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->code, ScriptStatus::kError);
    EXPECT_EQ(watch.refusedLarge.load(), 0) << "nothing the size of the signature was asked for";
    EXPECT_TRUE(!button_->hooks || button_->hooks->Find(4) == nullptr) << "no hook was stored";
    state->Reset();
    engine.manager->ReleaseState(*state);
}

}  // namespace
}  // namespace kel::commands_test
