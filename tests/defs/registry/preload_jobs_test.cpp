// The registry's two whole-archive preloads, scripts (archive 12) and
// interfaces (archive 3), against an update client answering from a table:
// the tables they hand over, the groups they wait for and the counters.
#include <gtest/gtest.h>

#include "defs/registry/definition_registry.h"
#include "defs/registry/jobs/registry_startup_job.h"
#include "fake_definition_source.h"

namespace kel {
namespace {

using registry_test::FakeDefinitionSource;

template <typename Job>
bool RunUpTo(Job& job, int steps) {
    for (int i = 0; i < steps; ++i)
        if (job.Run()) return true;
    return false;
}

TEST(ScriptPreloadJob, FillsEveryListedGroupAndWaitsForShortFiles) {
    FakeDefinitionSource source;
    DefinitionRegistry registry;
    registry.jobsWithoutTotal = 1;
    source.SetIndex(12, {{0, {0}}, {2, {0}}, {5, {0}}});
    source.SetFile(12, 0, 0, {1, 2, 3});
    source.SetFile(12, 2, 0, {9});  // one byte: asked for again
    source.SetFile(12, 5, 0, {4, 5});
    ScriptPreloadJob job(registry, source);
    EXPECT_FALSE(RunUpTo(job, 200));
    EXPECT_EQ(registry.jobItemsTotal, 3);
    EXPECT_EQ(registry.jobItemsLoaded, 2);
    EXPECT_EQ(registry.jobsWithoutTotal, 0);
    EXPECT_TRUE(registry.scriptGroupTable.empty()) << "handed over only when complete";
    source.SetFile(12, 2, 0, {7, 8});
    ASSERT_TRUE(RunUpTo(job, 200));
    ASSERT_EQ(registry.scriptGroupTable.size(), 6u);
    EXPECT_EQ(registry.scriptGroupTable[0].Length(), 3u);
    EXPECT_EQ(registry.scriptGroupTable[2].Data()[0], 7);
    EXPECT_EQ(registry.scriptGroupTable[1].Length(), 0u);  // not listed
    EXPECT_EQ(registry.scriptGroupTable[5].Length(), 2u);
    EXPECT_EQ(registry.jobItemsLoaded, 3);
    // Each group leaves the group cache once copied.
    EXPECT_EQ(source.forgotten.size(), 3u);
}

TEST(ScriptPreloadJob, AnArchiveWithoutGroupsCompletesAtOnce) {
    FakeDefinitionSource source;
    DefinitionRegistry registry;
    ScriptPreloadJob job(registry, source);
    EXPECT_FALSE(job.Run()) << "no index yet";
    source.SetIndex(12, {});
    EXPECT_TRUE(job.Run());
    EXPECT_TRUE(registry.scriptGroupTable.empty());
}

TEST(InterfacePreloadJob, KeepsEveryFileSlotOfEachGroup) {
    FakeDefinitionSource source;
    DefinitionRegistry registry;
    source.SetIndex(3, {{1, {0, 1, 2}}});
    source.SetFile(3, 1, 0, {0xA});
    source.SetFile(3, 1, 2, {0xC, 0xD});
    InterfacePreloadJob job(registry, source);
    ASSERT_TRUE(RunUpTo(job, 10));
    ASSERT_EQ(registry.interfaceGroupTable.size(), 2u);
    EXPECT_TRUE(registry.interfaceGroupTable[0].empty());
    const auto& files = registry.interfaceGroupTable[1];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].Length(), 1u);
    EXPECT_EQ(files[1].Length(), 0u);  // absent file: an empty buffer
    EXPECT_EQ(files[2].Data()[1], 0xD);
}

}  // namespace
}  // namespace kel
