// The script cache: decoding once, least-recently-used eviction, ageing that
// spares scripts still in use, and trigger lookup by its three name hashes.
#include <gtest/gtest.h>

#include <mutex>

#include "engine_fixture.h"
#include "log_capture.h"

namespace kel {
namespace {

using script_test::EngineFixture;
using script_test::Join;
using script_test::LogCapture;
using script_test::Trailer;

// "r": a lone return.
const std::vector<uint8_t> kReturnOnly = Join({'r', 0, 0x00, 0x79, 0x00}, Trailer(1, 0, 0, 0));

// Gives each test an engine of its own, so cached scripts and budgets do not carry over from one
// test to the next.
class ScriptCacheTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture without arguments, so these tests run with a budget of three
    // scripts. The FreeBudget checks below count from that 3.
    explicit ScriptCacheTest(int32_t capacity = 3) : engine(capacity) {}
    EngineFixture engine;
};

TEST_F(ScriptCacheTest, AScriptIsDecodedOnceAndFoundAgain) {
    engine.SetScript(4, kReturnOnly);
    LoadStatus status = LoadStatus::kNotYet;
    SharedRef<ScriptDefinition> first = engine.cache.Get(4, &status);
    ASSERT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(first->scriptId, 4u);
    EXPECT_STREQ(first->name.CStr(), "r");
    // The same pointer shows that the second call returned the cached definition and did not
    // decode the group again.
    EXPECT_EQ(engine.cache.Get(4, &status).Get(), first.Get());
#if !MYR_POOL_PASSTHROUGH
    {
        // The pool is shared by the whole process, so its figures are read under its mutex and the
        // count is checked only as a lower bound.
        std::lock_guard<std::mutex> lock(ScriptDefinitionPool::Mutex());
        EXPECT_GE(ScriptDefinitionPool::Instance().Count(), 1) << "decoded scripts come from their pool";
        EXPECT_EQ(ScriptDefinitionPool::Instance().Capacity(), 1024);
    }
#endif
    EXPECT_EQ(engine.cache.FreeBudget(), 2);
}

TEST_F(ScriptCacheTest, MissingEmptyOrDamagedGroupsFailAndStayUncached) {
    engine.SetScript(2, {});
    engine.SetScript(3, {0x01, 0x02, 0x03});
    // Groups 1 and 99 were never set, 2 is empty and 3 has three bytes that do not decode.
    for (uint32_t id : {1u, 2u, 3u, 99u}) {
        // A fresh capture for each id, so the text searched below can only come from this load.
        LogCapture log;
        // Starts as kReady so that the kFailed expected below must have been written by Get.
        LoadStatus status = LoadStatus::kReady;
        EXPECT_FALSE(engine.cache.Get(id, &status)) << id;
        EXPECT_EQ(status, LoadStatus::kFailed) << id;
        EXPECT_FALSE(engine.cache.Contains(id));
        if (id == 3) {
            EXPECT_NE(log.Text().find("Script 3 (archive 12, group 3) does not decode"), std::string::npos);
        }
    }
    // A failed load takes nothing from the budget.
    EXPECT_EQ(engine.cache.FreeBudget(), 3);
}

TEST_F(ScriptCacheTest, TheLeastRecentlyUsedGoesWhenFullEvenWhileARunHoldsIt) {
    for (uint32_t id = 1; id <= 4; ++id) engine.SetScript(id, kReturnOnly);
    SharedRef<ScriptDefinition> held = engine.cache.Get(1, nullptr);
    engine.cache.Get(2, nullptr);
    engine.cache.Get(3, nullptr);
    // A hit renews a script's place: from oldest to newest the order is now 1, 3, 2. Loading 4
    // drops 1 and leaves 3, 2, 4, so loading 1 again drops 3.
    engine.cache.Get(2, nullptr);  // 1 is now the oldest
    engine.cache.Get(4, nullptr);
    EXPECT_FALSE(engine.cache.Contains(1));
    EXPECT_TRUE(engine.cache.Contains(2));
    EXPECT_EQ(engine.cache.Size(), 3);
    EXPECT_EQ(held->scriptId, 1u) << "the holder keeps its own reference";
    engine.cache.Get(1, nullptr);
    EXPECT_FALSE(engine.cache.Contains(3)) << "then 3 was the oldest";
}

TEST_F(ScriptCacheTest, AgeingDropsScriptsUnusedFor500TicksUnlessHeld) {
    engine.SetScript(1, kReturnOnly);
    engine.SetScript(2, kReturnOnly);
    engine.cache.Get(1, nullptr);
    SharedRef<ScriptDefinition> held = engine.cache.Get(2, nullptr);
    for (int i = 0; i < 100; ++i) engine.cache.Age();
    engine.cache.Get(1, nullptr);  // found again on tick 100
    // Script 1 was last used at tick 100. These calls reach tick 599, an age of 499, and the
    // single Age after them makes it 500, when the script goes.
    for (int i = 0; i < 499; ++i) engine.cache.Age();
    EXPECT_TRUE(engine.cache.Contains(1)) << "not before tick 600";
    EXPECT_TRUE(engine.cache.Contains(2)) << "held";
    engine.cache.Age();
    EXPECT_FALSE(engine.cache.Contains(1));
    EXPECT_TRUE(engine.cache.Contains(2)) << "still held";
    held.Reset();
    // Being held only puts off the removal and does not renew the script's age. Script 2 was last
    // asked for at tick 0, so the first Age after its release drops it without another 500 ticks.
    engine.cache.Age();
    EXPECT_FALSE(engine.cache.Contains(2)) << "gone once let go";
    EXPECT_EQ(engine.cache.FreeBudget(), 3);
}

TEST_F(ScriptCacheTest, ClearGivesTheBudgetBack) {
    engine.SetScript(1, kReturnOnly);
    engine.cache.Get(1, nullptr);
    engine.cache.Clear();
    EXPECT_EQ(engine.cache.Size(), 0);
    EXPECT_EQ(engine.cache.FreeBudget(), 3);
}

TEST(TriggerHashes, SubjectCategoryThenGlobal) {
    const TriggerKey& key = TriggerKey::Of(12);
    // The name goes above bit 10 and the trigger id below it: 5 * 1024 + 12 = 5132.
    EXPECT_EQ(ScriptCache::SubjectHash(key, 5), 5 << 10 | 12);
    EXPECT_EQ(ScriptCache::CategoryHash(key, 3), 0x10003 << 10 | 12);
    EXPECT_EQ(ScriptCache::GlobalHash(key), 0xffff << 10 | 12);
    // A category is added to 0x10000, so -1 gives 0xffff, the value that stands for the global
    // script. A lookup without a category therefore lands on the global hash.
    EXPECT_EQ(ScriptCache::CategoryHash(key, -1), ScriptCache::GlobalHash(key));
}

TEST(TriggerKeys, DefinedIdsAndTheirArguments) {
    for (uint32_t id = 0; id < TriggerKey::kCount; ++id) {
        const bool defined = (id >= 10 && id <= 27) || id == 30 || id == 73 || id == 76;
        EXPECT_EQ(TriggerKey::Of(id).Defined(), defined) << id;
        EXPECT_EQ(TriggerKey::Of(id).hasArgs, id >= 15 && id <= 17 ? 1 : 0) << id;
    }
    // An id this far out still yields a key to ask, one that is not defined.
    EXPECT_FALSE(TriggerKey::Of(500).Defined());
}

TEST_F(ScriptCacheTest, TriggerLookupPrefersTheSubjectThenTheCategoryThenTheGlobalScript) {
    const TriggerKey& key = TriggerKey::Of(24);
    for (uint32_t id : {7u, 8u, 9u}) engine.SetScript(id, kReturnOnly);
    engine.NameGroups({{7, ScriptCache::SubjectHash(key, 5)},
                       {8, ScriptCache::CategoryHash(key, 3)},
                       {9, ScriptCache::GlobalHash(key)}});
    const struct {
        int32_t subject, category;
        uint32_t found;
    } cases[] = {{5, 3, 7}, {6, 3, 8}, {6, 4, 9}, {5, -1, 7}, {1000, -1, 9}};
    // With 5 and 3 all three scripts match and the subject's wins. Subject 6 has no script, so
    // category 3 decides, and with category 4 only the global one is left. Subject 1000 with
    // category -1 ends at the global script too.
    for (const auto& c : cases) {
        LoadStatus status = LoadStatus::kFailed;
        SharedRef<ScriptDefinition> script = engine.cache.FindTriggerScript(&status, key, c.subject, c.category);
        ASSERT_EQ(status, LoadStatus::kReady) << c.subject << "/" << c.category;
        EXPECT_EQ(script->scriptId, c.found) << c.subject << "/" << c.category;
    }
}

TEST_F(ScriptCacheTest, TriggerLookupWaitsForTheIndexAndFailsWhenNothingIsBound) {
    const TriggerKey& key = TriggerKey::Of(10);
    engine.NameGroups({});
    LoadStatus status = LoadStatus::kReady;
    EXPECT_FALSE(engine.cache.FindTriggerScript(&status, key, 1, 1));
    EXPECT_EQ(status, LoadStatus::kFailed);
    engine.client.indexReady = false;
    // The same lookup now reports kNotYet, so a caller can tell an index still to come from a
    // trigger with nothing bound to it, which is kFailed.
    engine.cache.FindTriggerScript(&status, key, 1, 1);
    EXPECT_EQ(status, LoadStatus::kNotYet);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

using script_test::EngineFixture;
using script_test::Join;
using script_test::Trailer;

// A trailer count above what the stream holds sizes the arrays to the count,
// the missing instructions zero-filled; the script is cached and runs.
TEST(ScriptCacheCounts, ACountAboveTheStreamIsZeroFilledAndRuns) {
    EngineFixture engine;
    // push int 7, return; the trailer counts 5.
    engine.SetScript(5, Join({'z', 0, 0x04, 0xF0, 0x00, 0, 0, 0, 7, 0x00, 0x79, 0x00}, Trailer(5, 0, 0, 0)));
    // push int 7 alone, counted as 3: the run steps on into opcode 0.
    engine.SetScript(6, Join({'f', 0, 0x04, 0xF0, 0x00, 0, 0, 0, 7}, Trailer(3, 0, 0, 0)));
    // Two instructions counted as 65,536, the most a script can hold.
    std::vector<uint8_t> widest = Join({'w', 0, 0x00, 0x79, 0x00}, Trailer(0, 0, 0, 0));
    // This one byte turns the trailer's count of 0 into 1 << 16 = 65,536, the figure
    // InstructionCount must give below.
    widest[widest.size() - 19 + 1] = 0x01;
    engine.SetScript(7, widest);

    LoadStatus status = LoadStatus::kFailed;
    SharedRef<ScriptDefinition> script = engine.cache.Get(5, &status);
    ASSERT_EQ(status, LoadStatus::kReady);
    // The stream's 0x04F0 is 1264, the constant push, which is stored as 420 when its constant is
    // an int. 0x0079 is 121, the return. The three slots up to the count of 5 stay 0 in both
    // arrays.
    EXPECT_EQ(script->opcodes, (std::vector<uint16_t>{420, 121, 0, 0, 0}));
    EXPECT_EQ(script->operands, (std::vector<int32_t>{7, 0, 0, 0, 0}));
    EXPECT_TRUE(engine.cache.Contains(5));
    ASSERT_EQ(engine.cache.Get(7, &status)->InstructionCount(), 65536);

    for (uint32_t id : {5u, 6u}) {
        SharedRef<ScriptDefinition> run = engine.cache.Get(id, &status);
        ASSERT_EQ(status, LoadStatus::kReady) << id;
        ScriptState* state = engine.manager->AcquireState(run);
        ASSERT_NE(state, nullptr);
        engine.manager->RunState(run, ScriptManager::kRunLimit, state);
    }
    // Script 5 ends at its return; script 6 reaches a zero-filled slot,
    // which runs as opcode 0 like any instruction 0 in a stream.
    ASSERT_EQ(engine.client.reports.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // report begins with script 6.
    EXPECT_EQ(engine.client.reports[0].text.rfind("S 6 ", 0), 0u) << engine.client.reports[0].text;
    // Both runs gave their state back, the one that ended in a report included.
    EXPECT_EQ(engine.manager->FreeStateCount(), ScriptManager::kStateCount);
}

}  // namespace
}  // namespace kel
