// The registry's load states against an update client that answers archive
// indexes in the order a test chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/registry/values/var_domain.h"
#include "fake_definition_source.h"
#include "fake_type_lists.h"

namespace kel {
namespace {

using registry_test::CountingFactory;
using registry_test::CountingList;
using registry_test::FakeDefinitionSource;

// The registry holds pointers to the source, the factory and the language, so it is declared last
// and destroyed first. With extended set it queues four startup jobs, otherwise two.
struct Fixture {
    explicit Fixture(bool extended = true, BackendKindTable kinds = DefaultBackendKinds())
        : registry(&source, &factory, &language, nullptr, 1, kinds, extended) {
        // The source reads the registry's own poll counter, so AskedAt can tell at which poll an
        // archive was asked for.
        source.pollCount = &registry.pollCount;
    }
    // Ticks until Ready or the limit; the ticks it took.
    int TicksToReady(int limit = 200) {
        // Ticks are counted from 1, which keeps -1 free for the limit; callers therefore test for
        // a result above 0.
        for (int i = 1; i <= limit; ++i) {
            registry.Update();
            if (registry.IsReady()) return i;
        }
        return -1;
    }
    // The cast holds because every list in these tests is made by CountingFactory. A type without
    // a list gives null, so check that before using the result.
    CountingList* List(int32_t type) { return static_cast<CountingList*>(registry.TypeList(type)); }

    uint32_t language = 0;
    FakeDefinitionSource source;
    CountingFactory factory;
    DefinitionRegistry registry;
};

TEST(RegistryStateMachine, FirstTickQueuesTheJobsAndSizesTheTypeTable) {
    for (bool extended : {true, false}) {
        Fixture f(extended);
        // Before the first tick a type has no list, yet a definition getter still returns the
        // address of the shared empty reference and not null.
        EXPECT_EQ(f.registry.TypeList(10), nullptr);
        EXPECT_EQ(f.registry.GetVarBitDefinition(1), &SharedRef<Definition>::Empty);
        // Without the master index the registry stays at creating lists, so the queued jobs can be
        // counted before any of them finishes.
        f.source.master = false;
        f.registry.Update();
        EXPECT_EQ(f.registry.state, DefinitionRegistry::kCreateTypeLists);
        EXPECT_EQ(f.registry.JobCount(), extended ? 4u : 2u);
        EXPECT_EQ(f.registry.jobsWithoutTotal, extended ? 4 : 2);
    }
}

TEST(RegistryStateMachine, ReachesReadyAndCreatesEveryLoadedTypeInOrder) {
    Fixture f;
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0) << f.registry.WaitingFor();
    EXPECT_EQ(f.factory.made.size(), 36u);
    // The archive-2 batch first, then the types of their own archives.
    const std::vector<int32_t> tail = {8, 10, 28, 27, 13, 6, 9, 12, 26};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), f.factory.made.end() - 9));
    EXPECT_EQ(f.factory.made.front(), 11);
    for (size_t i = 0; i < f.factory.made.size(); ++i) {
        const int32_t t = f.factory.made[i];
        // The kinds that DefaultBackendKinds gives: 1 for types 27, 28 and 34, 3 for type 83, and
        // 2 for the others.
        const int32_t want = t == 27 || t == 28 || t == 34 ? 1 : t == 83 ? 3 : 2;
        EXPECT_EQ(f.factory.kinds[i], want) << "type " << t;
        EXPECT_EQ(f.factory.inputs[i].registry != nullptr, t == 10 || t == 35 || t == 69) << "type " << t;
        if (t == 12) {
            // Type 77 belongs to the archive-2 batch and so exists by the time 12 is made, near
            // the end of the tail. Moving 12 ahead of that batch would leave this input without
            // its list.
            EXPECT_EQ(f.factory.inputs[i].type77List, f.registry.TypeList(77));
        } else if (t == 60) {
            EXPECT_EQ(f.factory.inputs[i].domain, VarDomain::ByIndex(0));
        } else if (t == 80) {
            EXPECT_EQ(f.factory.inputs[i].domain, VarDomain::ByIndex(9));
        }
    }
    // Each job lowers this counter once it knows its total, so 0 means that all of them have
    // reported.
    EXPECT_EQ(f.registry.jobsWithoutTotal, 0);
}

TEST(RegistryStateMachine, KindZeroTypesGetNoListAndHoldNothingUp) {
    BackendKindTable kinds = DefaultBackendKinds();
    // Four of the 36 types are switched off, which leaves the 32 lists expected below.
    for (int32_t t : {10, 34, 83, 26}) kinds[t] = kBackendNone;
    Fixture f(true, kinds);
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0);
    for (int32_t t : {10, 34, 83, 26}) EXPECT_EQ(f.registry.TypeList(t), nullptr) << "type " << t;
    EXPECT_EQ(f.factory.made.size(), 32u);
    // The status starts at kReady so that a write by the getter shows. Type 11 holds the
    // parameters and has its list here, so the lookup may be unfinished but must not be failed.
    LoadStatus status = LoadStatus::kReady;
    f.registry.GetParamDefinition(1, &status);
    EXPECT_NE(status, LoadStatus::kFailed);
    // With type 11 itself switched off the answer can never come, so the getter reports kFailed at
    // once and a caller does not wait for it.
    BackendKindTable noParams = DefaultBackendKinds();
    noParams[11] = kBackendNone;
    Fixture g(true, noParams);
    g.source.SetAllIndexes();
    ASSERT_GT(g.TicksToReady(), 0);
    status = LoadStatus::kReady;
    EXPECT_EQ(g.registry.GetParamDefinition(1, &status), &SharedRef<Definition>::Empty);
    EXPECT_EQ(status, LoadStatus::kFailed);
}

// Type 12 is the exception to the test above: it takes the list of 77 as an input, so switching
// off 77 alone keeps the registry from Ready through all 100 ticks.
TEST(RegistryStateMachine, TypeTwelveWaitsForTheListOfTypeSeventySeven) {
    BackendKindTable kinds = DefaultBackendKinds();
    kinds[77] = kBackendNone;
    Fixture f(true, kinds);
    f.source.SetAllIndexes();
    EXPECT_EQ(f.TicksToReady(100), -1);
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kCreateTypeLists);
    EXPECT_EQ(f.registry.TypeList(12), nullptr);
    // Type 26 comes after 12 and is still made while 12 waits.
    EXPECT_NE(f.registry.TypeList(26), nullptr);
    EXPECT_NE(f.registry.WaitingFor().find("type 12 (the list of type 77)"), std::string::npos)
        << f.registry.WaitingFor();
}

TEST(RegistryStateMachine, AnArchiveReadyBeforeArchiveTwoGetsItsListAtOnce) {
    Fixture f;
    // Archive 17 holds type 8 and is the only index available, so list 8 can be made while type 11
    // still waits for archive 2.
    f.source.SetIndex(17, {});
    f.registry.Update();  // queues the jobs
    f.registry.Update();
    EXPECT_NE(f.registry.TypeList(8), nullptr);
    EXPECT_EQ(f.registry.TypeList(11), nullptr);
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kCreateTypeLists);
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0);
    // The later pass that makes the remaining lists must skip type 8; a second list would replace
    // the one already handed out.
    EXPECT_EQ(std::count(f.factory.made.begin(), f.factory.made.end(), 8), 1);
}

TEST(RegistryStateMachine, AJobThatFinishesOnItsFirstCallLeavesInThatTick) {
    Fixture f(false);
    // An empty font archive: the font job publishes on its first step.
    f.source.SetIndex(13, {});
    f.registry.Update();
    ASSERT_EQ(f.registry.JobCount(), 2u);
    // The first tick only queues the jobs, so the font job takes its first step here. It is
    // removed in the same tick and the counter drops with it, while the registry's state is still
    // waiting for the lists.
    f.registry.Update();
    EXPECT_EQ(f.registry.JobCount(), 1u);
    EXPECT_EQ(f.registry.jobsWithoutTotal, 1);
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kCreateTypeLists);
}

TEST(RegistryStateMachine, AnArchiveNotReadyIsPolledAgainEverySixthPoll) {
    BackendKindTable kinds = DefaultBackendKinds();
    kinds[6] = kBackendNone;  // so that only the readiness poll asks for archive 16
    Fixture f(true, kinds);
    // Every index but that of archive 16 is available, so the registry gets past list creation and
    // is held by this one archive.
    f.source.SetAllIndexes({16});
    for (int i = 0; i < 30; ++i) f.registry.Update();
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kAwaitLoading);
    const std::vector<uint32_t> at = f.source.AskedAt(16);
    ASSERT_GE(at.size(), 3u);
    // The first ask comes at poll 1 and the next ones at 7, 13 and so on. Asking at every poll
    // would give gaps of 1 and fail the loop below.
    EXPECT_EQ(at[0], 1u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 6u) << "ask " << i;
    f.source.SetIndex(16, {});
    // The new index is noticed only at the next ask, six polls after the last one, and ten ticks
    // leave room for that.
    EXPECT_GT(f.TicksToReady(10), 0);
}

TEST(RegistryStateMachine, ThePreloadListIsReleasedAndTrimmingStartsOnTheNextTick) {
    Fixture f;
    // Each list now needs three steps to load, which keeps loading apart from becoming ready: the
    // registry is Ready while its lists still load.
    f.factory.stepsToLoad = 3;
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0);
    CountingList* items = f.List(10);
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(f.registry.BackendsLoading());
    EXPECT_FALSE(f.registry.IsFullyLoaded());
    f.registry.Update();
    f.registry.Update();
    f.registry.Update();  // the third step of every list
    EXPECT_EQ(items->steps, 3);
    EXPECT_TRUE(f.registry.BackendsLoading());
    // Progress adds up the steps of all lists: 36 lists at three steps each make 108.
    EXPECT_EQ(f.registry.preloadProgress, 36 * 3);
    // The last step and the discovery that all are loaded fall in different ticks, so
    // BackendsLoading stays true for one tick more. That tick neither steps nor trims, and
    // trimming starts with the one after it.
    f.registry.Update();  // finds them all loaded: releases, does not trim
    EXPECT_FALSE(f.registry.BackendsLoading());
    EXPECT_TRUE(f.registry.IsFullyLoaded());
    EXPECT_TRUE(items->trims.empty());
    EXPECT_EQ(items->steps, 3);
    f.registry.Update();
    EXPECT_EQ(items->trims, std::vector<uint32_t>{2000});
}

TEST(RegistryStateMachine, StartupRecordsAreStoredAsTheyArriveAndCounted) {
    Fixture f(false);
    f.source.SetAllIndexes();
    for (int32_t g : kStartupRecordGroups) f.source.SetFile(28, static_cast<uint32_t>(g), 0, {1, 0, 5, 0});
    // Group 9 stays in the index but has no file, so the job goes on waiting for it and counts
    // seven of eight.
    f.source.RemoveFile(28, 9, 0);
    for (int i = 0; i < 20; ++i) f.registry.Update();
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kAwaitLoading);
    EXPECT_EQ(f.registry.jobItemsTotal, 8);
    EXPECT_EQ(f.registry.jobItemsLoaded, 7);
    // Record 1 is usable although group 9 is still out, so code that runs before Ready must check
    // each record for null by itself.
    EXPECT_NE(f.registry.startupRecords.record1, nullptr);
    EXPECT_EQ(f.registry.startupRecords.record9, nullptr);
    EXPECT_NE(f.registry.WaitingFor().find("archive 28 groups 9"), std::string::npos) << f.registry.WaitingFor();
    // A lone 0 is just the end opcode, which makes a complete record without fields, and it counts
    // as loaded.
    f.source.SetFile(28, 9, 0, {0});
    EXPECT_GT(f.TicksToReady(5), 0);
    EXPECT_EQ(f.registry.jobItemsLoaded, 8);
}

TEST(RegistryStateMachine, ProgressCountsListsAndJobItems) {
    Fixture f(false);
    f.source.SetAllIndexes();
    f.source.SetIndex(13, {{0, {0}}, {1, {0}}});
    for (uint32_t font : {0u, 1u}) f.source.SetFile(13, font, 0, {0, 1, 2});
    for (int32_t g : kStartupRecordGroups) f.source.SetFile(28, static_cast<uint32_t>(g), 0, {0});
    ASSERT_GT(f.TicksToReady(), 0);
    const RegistryProgress p = f.registry.Progress();
    EXPECT_EQ(p.typeCount, 36);
    EXPECT_EQ(p.typeListsCreated, 36);
    EXPECT_TRUE(p.startupJobsReported);
    // Both jobs add to one total: eight startup record groups and two fonts make 10.
    EXPECT_EQ(p.startupItemsExpected, 10u);
    EXPECT_EQ(p.startupItemsDone, 10u);
    EXPECT_EQ(f.registry.fonts.Size(), 2u);
}

TEST(RegistryStateMachine, ClearAndResetReachEveryList) {
    Fixture f;
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0);
    // A value other than 0 keeps the caches, so the item list sees no clear until the call with 0.
    f.registry.ClearCachesUnless(1);
    EXPECT_EQ(f.List(10)->clears, 0);
    f.registry.ClearCachesUnless(0);
    EXPECT_EQ(f.List(10)->clears, 1);
    f.registry.Reset();
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kStartJobs);
    EXPECT_EQ(f.registry.TypeList(10), nullptr);
    // After Reset the counter is -1, meaning not counted yet, which differs from the 0 of jobs
    // that have all reported. The first tick sets it again.
    EXPECT_EQ(f.registry.jobsWithoutTotal, -1);
    // The factory keeps its record across a Reset, so without this the second start would show 72
    // lists instead of 36.
    f.factory.made.clear();
    ASSERT_GT(f.TicksToReady(), 0);
    EXPECT_EQ(f.factory.made.size(), 36u);
}

TEST(RegistryStateMachine, WithoutTheMasterIndexNothingIsCreated) {
    Fixture f;
    // All the archive indexes are there, so only the missing master index can be holding the lists
    // back.
    f.source.master = false;
    f.source.SetAllIndexes();
    for (int i = 0; i < 10; ++i) f.registry.Update();
    EXPECT_TRUE(f.factory.made.empty());
    EXPECT_NE(f.registry.WaitingFor().find("the master index"), std::string::npos);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Lines the logger wrote while `run` ran.
template <typename Run>
std::string LoggedDuring(Run run) {
    FILE* capture = std::tmpfile();
    // The logger is one object for the whole process, so its output goes back to stderr before the
    // capture file is closed. Otherwise later lines would be written to a closed stream.
    Logger::Instance().SetOutput(capture);
    run();
    Logger::Instance().SetOutput(stderr);
    std::string text;
    // The stream was last written to, and C requires a reposition such as this before it may be
    // read.
    std::rewind(capture);
    // The character is kept in an int so that EOF stays distinct from a byte 0xFF.
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(RegistryStateMachine, AGroupThatNeverComesIsNamedEveryFewSeconds) {
    Fixture f(false);
    f.source.SetAllIndexes();
    f.source.RemoveFile(28, 7, 0);
    const std::string log = LoggedDuring([&] {
        // The interval starts at the last change of state, a few ticks in, so three full intervals
        // need some ticks more. The 20 extra cover that without reaching a fourth message.
        for (uint32_t i = 0; i < 3 * DefinitionRegistry::kWaitLogTicks + 20; ++i) f.registry.Update();
    });
    EXPECT_EQ(f.registry.state, DefinitionRegistry::kAwaitLoading);
    // Once per interval from the last change of state, not every tick.
    EXPECT_EQ(Count(log, "still waits for"), 3u) << log;
    EXPECT_NE(log.find("archive 28 groups 7"), std::string::npos) << log;
    const std::string after = LoggedDuring([&] {
        // Once the file arrives, five ticks must be enough to finish, and the message about
        // waiting must not appear again.
        f.source.SetFile(28, 7, 0, {0});
        for (int i = 0; i < 5; ++i) f.registry.Update();
    });
    EXPECT_TRUE(f.registry.IsReady());
    EXPECT_NE(after.find("definitions: ready after"), std::string::npos) << after;
    EXPECT_EQ(after.find("still waits"), std::string::npos) << after;
}

// A world flag from the server reaches the loc, NPC and item lists, and the
// item list drops what it made under the old one; the same flag again
// changes nothing.
TEST(RegistryStateMachine, AChangedWorldFlagReachesTheListsThatItGates) {
    Fixture f;
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0) << f.registry.WaitingFor();
    f.registry.SetWorldFlag(0);
    EXPECT_EQ(f.registry.worldFlag, 0);
    for (int32_t type : {6, 9, 10}) EXPECT_EQ(f.List(type)->worldFlag, 0) << "type " << type;
    // The first flag counts as a change even though it is 0, so the item list is cleared once.
    // List 9 takes the new flag but keeps its cache.
    EXPECT_EQ(f.List(10)->clears, 1);
    EXPECT_EQ(f.List(9)->clears, 0);
    EXPECT_EQ(f.List(60)->worldFlag, -1) << "a variable list has no copy";
    f.registry.SetWorldFlag(0);
    EXPECT_EQ(f.List(10)->clears, 1) << "the same flag again";
    f.registry.SetWorldFlag(1);
    // Going from 0 to 1 is a real change and brings the second clear; the repeated 0 before it
    // brought none.
    EXPECT_EQ((std::vector<int32_t>{f.List(6)->worldFlag, f.List(10)->clears}), (std::vector<int32_t>{1, 2}));
}

// The variable lists and level curves by their interface.
TEST(RegistryStateMachine, TheVarListSourceHandsOutItsListsAndTheLevelCurves) {
    Fixture f;
    const VarListSource& lists = f.registry;
    // Asked too early, the source answers null, so its users must be ready to ask again later.
    EXPECT_EQ(lists.GetDomain0VarList(), nullptr) << "no lists before they are made";
    EXPECT_EQ(lists.GetLevelCurves(), nullptr);
    f.source.SetAllIndexes();
    ASSERT_GT(f.TicksToReady(), 0) << f.registry.WaitingFor();
    EXPECT_EQ(lists.GetDomain0VarList(), f.registry.TypeList(60));
    EXPECT_EQ(lists.GetVarBitList(), f.registry.TypeList(69));
    EXPECT_EQ(lists.GetDomain9VarList(), f.registry.TypeList(80));
    EXPECT_NE(lists.GetDomain0VarList(), nullptr);
    // No group 28 file was given to this source, so record 9 is put in by hand. The getter must
    // return the registry's own object and not a copy.
    f.registry.startupRecords.record9 = std::make_unique<StartupRecord9>();
    EXPECT_EQ(lists.GetLevelCurves(), f.registry.startupRecords.record9.get());
}

// The stat list is filled from record 9's curves as the registry becomes
// ready, a stat per slot; a registry whose record has no curves lists none.
TEST(RegistryStateMachine, TheStatListComesFromTheLevelCurvesAtReady) {
    Fixture f;
    f.source.SetAllIndexes();
    // Opcode 1, two curves: slot 1 first (limit 50, flags 1 | 2, cap 40, last 0),
    // then slot 0 (limit 99, flags 8, base -1, last 1); then the end.
    f.source.SetFile(28, 9, 0, {1, 2, 1, 0, 50, 3, 40, 0, 0, 0, 99, 8, 0xFF, 1, 0});
    ASSERT_GT(f.TicksToReady(), 0) << f.registry.WaitingFor();
    const std::vector<StatInfo>& stats = f.registry.StatList();
    // The file names slot 1 before slot 0, but the list is ordered by slot, so stats[0] is the
    // curve that came second.
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].maxLevel, 99u);
    // The base byte is signed: 0xFF is -1, which the unsigned field holds as 0xFFFFFFFF. Comparing
    // it as a plain number would make it the highest level.
    EXPECT_EQ(stats[0].baseLevel, static_cast<uint32_t>(-1));
    EXPECT_FALSE(stats[0].restricted);
    // A curve without a cap byte has -1 here, so test for that before using the value as a limit.
    EXPECT_EQ(stats[0].valueCap, -1);
    EXPECT_EQ(stats[1].maxLevel, 50u);
    // Slot 1 carries no base byte and gets the default base of 1.
    EXPECT_EQ(stats[1].baseLevel, 1u);
    EXPECT_TRUE(stats[1].restricted);
    EXPECT_EQ(stats[1].levelCap, 40u);
    // Ten times the default threshold of level 40 (entry 38).
    EXPECT_EQ(stats[1].valueCap, 10 * static_cast<int32_t>(DefaultLevelTable().entries[38]));
    // The default table is taken whole, with 120 thresholds for a stat limited to level 50, so its
    // length says nothing about the highest level.
    EXPECT_EQ(stats[1].thresholds.size(), 120u);
    EXPECT_EQ(stats[1].thresholds[0], 83u);

    // A source without record 9 still reaches Ready, and the list is then empty, so code that
    // indexes it by slot has to check the size.
    Fixture plain;
    plain.source.SetAllIndexes();
    ASSERT_GT(plain.TicksToReady(), 0);
    EXPECT_TRUE(plain.registry.StatList().empty());
}

}  // namespace
}  // namespace kel
