// The cache progress tracker against the project's own update server: it
// counts the archives one a tick once the master index is in, watches the
// background download bring the missing groups, samples the link's rate,
// and counts again from what the disk holds after a reset.
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cache/background_download.h"
#include "cache/cache_progress_tracker.h"
#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

using kx9peer::Bytes;
using Row = CacheProgressTracker::ArchiveRow;

TEST(CacheProgressTrackerSetup, RowsForTheEnabledArchivesAndNoRateWithoutALink) {
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    table->Get(5)->enabled = 0;
    Kx9Client client(*table, MasterIndexKey{});
    CacheProgressTracker tracker(&client, *table);
    ASSERT_FALSE(tracker.countingList.empty());
    EXPECT_EQ(tracker.rows.size(), tracker.countingList.size());
    for (const ArchiveDescriptor* a : tracker.countingList) {
        EXPECT_NE(a->id, 5u) << "a disabled archive";
        EXPECT_LT(a->defaultPriority, 3) << "archive " << a->id << " waits for a device";
    }
    EXPECT_EQ(tracker.phase, CacheProgressTracker::kAwaitingMaster);
    EXPECT_EQ(tracker.countingPosition, -1);

    // No master index: nothing is counted; no worker: the rate stays 0.
    tracker.downloadRate = 2.0f;
    tracker.Update(1000);
    tracker.Update(3499);
    EXPECT_EQ(tracker.downloadRate, 2.0f) << "sampled before 2.5 s had passed";
    tracker.Update(3500);
    EXPECT_EQ(tracker.downloadRate, 0.0f);
    EXPECT_EQ(tracker.phase, CacheProgressTracker::kAwaitingMaster);
    EXPECT_EQ(tracker.countingPosition, -1);
}

// Archive 2 with 300 small groups, 8 with 5.
std::vector<kx9peer::SourceArchive> SampleArchives() {
    return test::SmallGroupArchives(300, 400);
}

class CacheProgressLink : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        LoopbackClientTest::SetUp();
        kx9peer::BuildOptions build;
        build.masterValue2 = 1;
        build.sizes = true;
        Serve(SampleArchives(), build);
        fastClock_ = true;
        StartClient();
        ASSERT_FALSE(HasFatalFailure());
        download_ = std::make_unique<BackgroundDownload>(*client_, *table_);
        tracker_ = std::make_unique<CacheProgressTracker>(client_.get(), *table_);
    }
    void StopClient() override {
        tracker_.reset();
        download_.reset();
        LoopbackClientTest::StopClient();
    }
    void Tick() override {
        LoopbackClientTest::Tick();
        download_->Step(++now_);
        // The tracker's clock stands still: its first sample spans the whole run.
        tracker_->Update(0);
    }
    const Row& RowOf(uint32_t archive) const {
        for (size_t i = 0; i < tracker_->countingList.size(); ++i)
            if (tracker_->countingList[i]->id == archive) return tracker_->rows[i];
        static const Row none;
        ADD_FAILURE() << "archive " << archive << " has no row";
        return none;
    }

    std::unique_ptr<BackgroundDownload> download_;
    std::unique_ptr<CacheProgressTracker> tracker_;
    uint64_t now_ = 0;
};

TEST_F(CacheProgressLink, CountsTheIndexesThenWatchesTheGroupsArriveAndCountsAgainAfterAReset) {
    CacheProgressTracker& t = *tracker_;
    // Counting goes one archive a tick, in table order.
    ASSERT_TRUE(TickUntil([&] { return t.countingPosition >= 0; })) << "phase " << t.phase;
    EXPECT_EQ(t.phase, CacheProgressTracker::kCounting);
    ASSERT_TRUE(TickUntil([&] { return t.phase >= CacheProgressTracker::kFetching; }))
        << "counted " << t.countingPosition + 1 << " of " << t.countingList.size();
    EXPECT_EQ(t.countingPosition + 1, static_cast<int32_t>(t.countingList.size()));
    const Row two = RowOf(2), eight = RowOf(8);
    EXPECT_EQ(two.base, 300u);
    EXPECT_EQ(eight.base, 5u);
    EXPECT_EQ(two.total, 0u) << "nothing was on disk";
    EXPECT_EQ(two.loaded, 0u);
    EXPECT_EQ(two.done, 0u);
    EXPECT_GT(two.bytes, 300u * 400u);
    EXPECT_GT(eight.bytes, 5u * 400u);
    EXPECT_EQ(t.countTotal, 305u);
    EXPECT_EQ(t.secondTotal, 305u);
    EXPECT_EQ(t.secondDone, 0u);
    // The listed archives share the weight by size; the others hold nothing.
    float sum = 0.0f;
    for (const Row& row : t.rows) sum += row.weight;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_NEAR(two.weight + eight.weight, 1.0f, 1e-5f);
    EXPECT_NEAR(two.weight / eight.weight,
                static_cast<float>(two.bytes / 1024) / static_cast<float>(eight.bytes / 1024), 1e-3f);

    // The download fills the disk; the tracker sees each group arrive.
    download_->parallelLimit = 50;
    ASSERT_TRUE(TickUntil([&] { return t.phase == CacheProgressTracker::kComplete; }))
        << "archive 2 at " << RowOf(2).loaded << ", 8 at " << RowOf(8).loaded;
    EXPECT_EQ(RowOf(2).loaded, 300u);
    EXPECT_EQ(RowOf(2).done, 300u);
    EXPECT_EQ(RowOf(8).loaded, 5u);
    EXPECT_EQ(t.secondDone, 305u);
    // The groups came over the link since the first sample.
    EXPECT_EQ(t.downloadRate, 0.0f);
    t.Update(CacheProgressTracker::kRateSampleMs);
    EXPECT_GT(t.downloadRate, 0.0f);

    // A reset starts the count over from what was counted held: nothing.
    t.countingPosition = 7;
    t.Reset();
    EXPECT_EQ(t.phase, CacheProgressTracker::kAwaitingMaster);
    EXPECT_EQ(t.countingPosition, -1);
    EXPECT_EQ(t.otherWord1, -1);
    EXPECT_EQ(t.otherWord2, -1);
    EXPECT_EQ(t.otherLong, 0);
    EXPECT_EQ(t.secondDone, 0u);
    EXPECT_EQ(RowOf(2).loaded, 0u);
    EXPECT_EQ(RowOf(2).base, 0u);
    EXPECT_EQ(RowOf(2).done, 0u);
    // Counted again, every group is found on disk at once.
    ASSERT_TRUE(TickUntil([&] { return t.phase >= CacheProgressTracker::kFetching; }));
    EXPECT_EQ(RowOf(2).total, 300u);
    EXPECT_EQ(RowOf(2).loaded, 300u);
    EXPECT_EQ(RowOf(8).total, 5u);
    EXPECT_EQ(t.countTotal, 305u);
    EXPECT_EQ(t.secondTotal, 0u);
    Tick();
    EXPECT_EQ(t.phase, CacheProgressTracker::kComplete);
}

}  // namespace
}  // namespace kel
