// The loading commands read the cache progress tracker and the instance lock
// through the command context, configure the loading screen and set the
// backdrop. The progress figures are a table of tracker states and what the
// loading scripts must read from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../defs/registry/fake_definition_source.h"
#include "scene_draw/backdrop.h"
#include "asset/texture/texture_manager.h"
#include "cache/cache_progress_tracker.h"
#include "command_fixture.h"
#include "ui/loading_screen.h"

namespace kel::commands_test {
namespace {

// Records the groups asked for, answering none.
class RecordingSource final : public registry_test::FakeDefinitionSource {
public:
    // Never reports a group as loaded, so the code under test stays in its waiting state and the
    // test sees just the requests it made.
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t priority) override {
        groups.push_back({archive, group, priority});
        return LoadStatus::kNotYet;
    }
    struct Asked {
        uint32_t archive, group, priority;
        // Lets a whole list of requests be compared in one EXPECT_EQ, order included.
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> groups;
};

// Hands the commands objects owned by the test, so that a test can set their fields directly
// before a run and read them after it.
struct LoadingCommands : CommandFixture {
    void SetUp() override {
        CommandFixture::SetUp();
        tracker = std::make_unique<CacheProgressTracker>(nullptr, table);
    }
    CacheProgressTracker* CacheProgress() override { return tracker.get(); }
    // Counts the questions as well as answering them, so a test can show that a command asks for
    // the lock once per run.
    bool HoldsInstanceLock() override {
        ++lockQueries;
        return lockHeld;
    }
    LoadingScreen* ScriptLoadingScreen() override { return &screen; }
    Backdrop* BackdropOf() override { return &backdrop; }
    DefinitionSource* CacheGroups() override { return &source; }
    TextureManager* Textures() override { return &textures; }

    // The int the command pushed.
    int32_t RunFor(const std::string& body) {
        // EXPECT and not ASSERT, since a gtest ASSERT can only be used in a function returning
        // void. The fallback below is a number that no case expects, so a missing result fails the
        // comparison too.
        EXPECT_TRUE(Run(body)) << body;
        EXPECT_EQ(TakenInts().size(), 1u) << body;
        return TakenInts().empty() ? -12345 : TakenInts().back();
    }

    // These two members, table and textures, hide the base fixture's members of the same names.
    // The tracker is built over this table and is declared after it, so it is destroyed first.
    ArchiveTable table;
    std::unique_ptr<CacheProgressTracker> tracker;
    ArchiveDescriptor archives[4];
    bool lockHeld = false;
    int lockQueries = 0;
    LoadingScreen screen;
    Backdrop backdrop;
    RecordingSource source;
    TextureManager textures{nullptr};
};

using Row = CacheProgressTracker::ArchiveRow;

// Op 499 gives counting the first 10 points and fetching the other 90. With 4 archives listed,
// position 1 means two are counted: 2 / 4 of 10 is 5.
TEST_F(LoadingCommands, ProgressFiguresFromTheTracker) {
    struct Case {
        const char* what;
        int32_t phase;
        int listed;  // archives in the counting list
        int32_t position;
        std::vector<Row> rows;
        float rate;
        uint16_t opcode;
        int32_t expected;
    };
    // Each row carries half the weight. full has 10 of 10 and half has 5 of 10, so together they
    // are 0.5 + 0.25 = 0.75 done, and 10 + 0.75 * 90 = 77.5 reads as 77.
    const Row full{1, 10, 10, 0, 0, 0.5f}, half{1, 5, 10, 0, 0, 0.5f};
    // A row's share stops at 1, so 30 of 10 still gives 77; a base of 0 counts as nothing, leaving
    // 10 + 0.25 * 90 = 32.5, read as 32. The rate is multiplied by 1024, so 0.0009 becomes 0.92
    // and then 0. Row sizes are summed before the division: 3 MiB and a little over 1.5 MiB give
    // 4.
    const Case cases[] = {
        {"counting, 4 listed at 1", 1, 4, 1, {}, 0, 499, 5},
        {"counting, before the first", 0, 4, -1, {}, 0, 499, 0},
        {"counting, the last counted", 1, 4, 3, {}, 0, 499, 10},
        {"counting, nothing to count", 1, 0, -1, {}, 0, 499, 10},
        {"fetching, one full and one half", 2, 4, 3, {full, half}, 0, 499, 77},
        {"fetching, more loaded than base is complete", 2, 4, 3, {Row{1, 30, 10, 0, 0, 0.5f}, half}, 0, 499, 77},
        {"fetching, a base of 0 adds nothing", 2, 4, 3, {Row{1, 9, 0, 0, 0, 0.5f}, half}, 0, 499, 32},
        {"fetching, no rows", 2, 4, 3, {}, 0, 499, 10},
        {"fetching, all complete", 3, 4, 3, {full, full}, 0, 499, 100},
        {"phase 1 counts", 1, 4, 0, {}, 0, 195, 1},
        {"phase 2 fetches", 2, 4, 0, {}, 0, 195, 0},
        {"1.5 MiB a second", 2, 0, 0, {}, 1.5f, 341, 1536},
        {"a slow link truncates", 2, 0, 0, {}, 0.0009f, 341, 0},
        {"megabytes of all rows", 2, 0, 0, {Row{3u << 20, 0, 0, 0, 0, 0}, Row{(3u << 19) + 7, 0, 0, 0, 0, 0}}, 0,
         1103, 4},
        {"megabytes past 4 GiB in 64 bits", 2, 0, 0, {Row{5ull << 30, 0, 0, 0, 0, 0}}, 0, 1103, 5120},
        {"no rows, no megabytes", 2, 0, 0, {}, 0, 1103, 0},
    };
    for (const Case& c : cases) {
        // The tracker is shared by all cases, so every field the commands read is set anew for
        // each one.
        tracker->phase = c.phase;
        tracker->countingList.clear();
        // Blank descriptors will do, as only the length of the list enters the result. A case can
        // list at most the four that the fixture holds.
        for (int i = 0; i < c.listed; ++i) tracker->countingList.push_back(&archives[i]);
        tracker->countingPosition = c.position;
        tracker->rows = c.rows;
        tracker->downloadRate = c.rate;
        EXPECT_EQ(RunFor("    op" + std::to_string(c.opcode)), c.expected) << c.what;
    }
}

// The percentage is secondDone * 100 / secondTotal, cut to a whole number: 2 of 8 is 25 and 2 of 3
// is 66. Holding the lock comes before all of it and gives 100 even with every total at 0.
TEST_F(LoadingCommands, SecondCountPercentAndTheLoadingFlag) {
    struct Case {
        const char* what;
        bool lock;
        uint64_t countTotal;
        uint32_t secondTotal, secondDone;
        int32_t expected;
    } cases[] = {
        {"this process holds the lock", true, 0, 0, 0, 100},
        {"nothing counted", false, 0, 8, 2, 0},
        {"a quarter of the second count", false, 10, 8, 2, 25},
        {"truncated", false, 10, 3, 2, 66},
        // Nothing was missing when counted: no division, and nothing to show.
        {"a second total of 0", false, 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        lockHeld = c.lock;
        tracker->countTotal = c.countTotal;
        tracker->secondTotal = c.secondTotal;
        tracker->secondDone = c.secondDone;
        // The counter runs on through all cases, so the check is on its growth. The lock is asked
        // for exactly once, whichever answer it gives.
        const int before = lockQueries;
        EXPECT_EQ(RunFor("    op979"), c.expected) << c.what;
        EXPECT_EQ(lockQueries, before + 1) << c.what;
    }
    ASSERT_TRUE(Run(Push({1}) + "    op990"));
    EXPECT_TRUE(tracker->scriptFlag);
    // The flag is true from the run before, so this shows that 2 actively clears it rather than
    // leaving it alone.
    ASSERT_TRUE(Run(Push({2}) + "    op990"));
    EXPECT_FALSE(tracker->scriptFlag) << "only 1 sets the flag";
    EXPECT_FALSE(Run("    op990")) << "an empty stack";
}

TEST_F(LoadingCommands, SetLoadingScreenStoresTheWordsAndAsksForTheImageGroups) {
    // Put in place by hand so that the release on a new configuration can be seen; a fresh screen
    // would pass that check without any release.
    screen.textures[0] = textures.Acquire(99);
    ASSERT_TRUE(screen.textures[0]);
    // w1 is pushed first.
    ASSERT_TRUE(Run(Push({1, 2, 3, 4, 5, 6, 20, -1, 23, 10, 21}) + "    op104"));
    EXPECT_TRUE(TakenInts().empty()) << "the eleven words are popped";
    const std::vector<int32_t> words(screen.words, screen.words + LoadingScreen::kWordCount);
    EXPECT_EQ(words, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 20, -1, 23, 10, 21}));
    EXPECT_TRUE(screen.configured);
    EXPECT_FALSE(screen.textures[0]) << "the old textures are let go";
    // Of the words 20, -1 and 23 the -1 means no image and is skipped. The last two words, 10 and
    // 21, lead to no request.
    EXPECT_EQ(source.groups, (std::vector<RecordingSource::Asked>{{8, 20, 1}, {8, 23, 1}}));
    EXPECT_FALSE(screen.ImagesReady()) << "no sources for the images yet";
    // Three ints are fewer than the eleven needed, so the run ends.
    EXPECT_FALSE(Run(Push({1, 2, 3}) + "    op104"));
}

TEST_F(LoadingCommands, SetBackdropAcquiresOnceAndReplacesTheModelOnChange) {
    // Texture pushed first, then the model.
    ASSERT_TRUE(Run(Push({5, 1}) + "    op971"));
    EXPECT_EQ(backdrop.textureId, 5);
    ASSERT_TRUE(backdrop.texture);
    EXPECT_EQ(backdrop.texture->key, 5);
    // The address is kept to show that a repeated call leaves the very same model in place, not
    // merely an equal one.
    const Model* first = backdrop.model.get();
    ASSERT_NE(first, nullptr);
    // The same ids again: nothing is acquired or made anew.
    backdrop.texture.Reset();
    ASSERT_TRUE(Run(Push({5, 1}) + "    op971"));
    EXPECT_FALSE(backdrop.texture) << "the same texture id is acquired once";
    EXPECT_EQ(backdrop.model.get(), first);
    // A changed model marker makes a new empty model; -1 drops both.
    ASSERT_TRUE(Run(Push({6, 2}) + "    op971"));
    ASSERT_TRUE(backdrop.texture);
    EXPECT_EQ(backdrop.texture->key, 6);
    EXPECT_EQ(backdrop.modelMarker, 2);
    EXPECT_NE(backdrop.model, nullptr);
    // Both stored ids must become -1 along with the release, as they are what the next call
    // compares against.
    ASSERT_TRUE(Run(Push({-1, -1}) + "    op971"));
    EXPECT_FALSE(backdrop.texture);
    EXPECT_EQ(backdrop.model, nullptr);
    EXPECT_EQ(backdrop.textureId, -1);
    EXPECT_EQ(backdrop.modelMarker, -1);
    EXPECT_FALSE(Run(Push({1}) + "    op971"));
}

}  // namespace
}  // namespace kel::commands_test
