// The background download: the archives' weights, the speed sample, and the
// download against the project's own update server filling the disk cache
// within its caps, then standing still once the server is gone.
#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/background_download.h"
#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "cache/worker/kx9_worker_job.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

using kx9peer::Bytes;

TEST(BackgroundDownloadWeights, SharesByKiBWithTheRemainderOnTheLast) {
    struct Case {
        const char* what;
        std::vector<uint64_t> sizes;
        std::vector<float> weights;
    } cases[] = {
        {"one archive", {5000}, {1.0f}},
        // Each share is over the whole download's floored KiB (4), not the
        // sum of the archives' floored KiB (3).
        {"three archives of 1,500 bytes", {1500, 1500, 1500}, {0.25f, 0.25f, 0.5f}},
        {"no archive a whole KiB", {600, 600}, {0.0f, 1.0f}},
        {"halves", {2048, 2048}, {0.5f, 0.5f}},
        {"partial KiB rounded down", {1024, 3071}, {1.0f / 3.0f, 2.0f / 3.0f}},
        {"an archive under 1 KiB counts nothing", {1023, 4096}, {0.0f, 1.0f}},
        {"all under 1 KiB: by bytes", {100, 300}, {0.25f, 0.75f}},
        {"nothing at all: equal parts", {0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"empty last archive takes the remainder",
         {1024, 1024, 1024, 0},
         {1.0f / 3, 1.0f / 3, 1.0f / 3, 0.0f}},
    };
    for (const Case& c : cases) {
        std::vector<float> w(c.sizes.size(), -1.0f);
        BackgroundDownload::ComputeWeights(c.sizes.data(), c.sizes.size(), w.data());
        double sum = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_NEAR(w[i], c.weights[i], 1e-6) << c.what << ", archive " << i;
            EXPECT_TRUE(std::isfinite(w[i])) << c.what << ", archive " << i;
            sum += w[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << c.what;
    }
    // The loading progress's rows share the sum of the archives' whole KiB.
    const uint64_t three[] = {1500, 1500, 1500};
    float rows[3];
    BackgroundDownload::ComputeWeights(three, 3, rows, BackgroundDownload::WeightBase::kSumOfKiB);
    for (float w : rows) EXPECT_NEAR(w, 1.0f / 3.0f, 1e-6);
    // An empty list is given nothing, not a remainder one before its start.
    float guard = -1.0f;
    BackgroundDownload::ComputeWeights(nullptr, 0, &guard);
    EXPECT_EQ(guard, -1.0f);
}

TEST(BackgroundDownloadWeights, FallbackSizeFromTheDescriptor) {
    struct Case {
        uint32_t a, b;
        uint64_t size;
    } cases[] = {{0, 0, 0}, {0, 7, 0}, {5, 0, 5}, {5, 9, 9}, {9, 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(BackgroundDownload::FallbackSize(c.a, c.b), c.size) << "A " << c.a << " B " << c.b;
}

TEST(BackgroundDownloadSetup, TakesFlaggedArchivesMostUrgentFirstAndSamplesEvery2500Ms) {
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    table->Get(3)->prefetch = 0;
    Kx9Client client(*table, MasterIndexKey{});
    BackgroundDownload d(client, *table);
    ASSERT_GT(d.ArchiveCount(), 0u);
    EXPECT_EQ(d.entries.Size(), d.ArchiveCount());
    for (size_t i = 0; i < d.ArchiveCount(); ++i) {
        EXPECT_NE(d.ArchiveAt(i).id, 3u) << "an archive not flagged for the download";
        EXPECT_LT(d.ArchiveAt(i).defaultPriority, 3) << "archive " << d.ArchiveAt(i).id;
        if (i > 0) {
            EXPECT_LE(d.ArchiveAt(i - 1).defaultPriority, d.ArchiveAt(i).defaultPriority);
        }
    }
    EXPECT_EQ(d.parallelLimit, 0);
    EXPECT_EQ(d.enabled, 1);

    d.speed = 3.0f;
    d.Step(5000);
    EXPECT_EQ(d.speedTime, 0u) << "a parallel limit of 0 keeps the download idle";
    d.parallelLimit = 1;
    d.Step(2499);
    EXPECT_EQ(d.speedTime, 0u) << "sampled after 2499 ms";
    d.Step(2500);
    EXPECT_EQ(d.speedTime, 2500u);
    EXPECT_EQ(d.speed, 0.0f) << "no worker: no speed";
    EXPECT_EQ(d.state, BackgroundDownload::kSizing) << "sized before the master index";
}

// Archive 2 with many small groups, 8 with a few; both token 0..2.
std::vector<kx9peer::SourceArchive> SampleArchives() {
    return test::SmallGroupArchives(700, 40);
}

class BackgroundDownloadLink : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        LoopbackClientTest::SetUp();
        archives_ = SampleArchives();
        kx9peer::BuildOptions build;
        build.masterValue1 = masterValue1_;
        build.masterValue2 = 1;
        build.sizes = true;
        Serve(archives_, build);
        fastClock_ = true;
        StartClient();
        ASSERT_FALSE(HasFatalFailure());
        download_ = std::make_unique<BackgroundDownload>(*client_, *table_);
    }

    void StopClient() override {
        download_.reset();
        LoopbackClientTest::StopClient();
    }

    // The tick's steps 1, 3 and 5 as the shell runs them, checking the caps.
    void Tick() override {
        LoopbackClientTest::Tick();
        download_->Step(++now_);
        EXPECT_LE(download_->inFlight.Size(), static_cast<size_t>(download_->parallelLimit));
        EXPECT_LE(client_->outstandingNormal, Kx9Client::kMaxSentPerUrgency);
        maxInFlight_ = std::max(maxInFlight_, download_->inFlight.Size());
    }

    uint32_t masterValue1_ = 0;
    std::vector<kx9peer::SourceArchive> archives_;
    std::unique_ptr<BackgroundDownload> download_;
    uint64_t now_ = 0;
    size_t maxInFlight_ = 0;
};

TEST_F(BackgroundDownloadLink, FillsTheDiskCacheWithinItsCaps) {
    // Above the client's own cap of 500, so both caps are reached.
    download_->parallelLimit = 600;
    ASSERT_TRUE(TickUntil([&] { return download_->state == BackgroundDownload::kDone; }))
        << "state " << download_->state << ", " << download_->groupsDone << " of " << download_->totalGroups
        << " done, " << download_->inFlight.Size() << " in flight";
    EXPECT_GT(maxInFlight_, 500u) << "the limit was never reached";
    EXPECT_EQ(download_->totalGroups, 705u);
    EXPECT_EQ(download_->groupsDone, 705u);
    double weights = 0;
    for (size_t i = 0; i < download_->ArchiveCount(); ++i) {
        const BackgroundDownload::ArchiveEntry& e = download_->entries[i];
        weights += e.weight;
        EXPECT_EQ(e.groupsDone, e.groups) << "archive " << download_->ArchiveAt(i).id;
    }
    EXPECT_NEAR(weights, 1.0, 1e-5);
    for (const kx9peer::SourceArchive& a : archives_)
        for (const kx9peer::SourceGroup& g : a.groups)
            EXPECT_EQ(client_->Disk()->StateOf(a.id, static_cast<int32_t>(g.id)), kDiskPresent)
                << a.id << "/" << g.id;
    // Done is done: no further requests.
    const uint32_t sent = client_->sentNormal;
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(client_->sentNormal, sent);
}

// Descriptor value A set and not above B: the archives take their base from
// the disk cache's count of the groups it misses.
class BackgroundDownloadBase : public BackgroundDownloadLink {
protected:
    BackgroundDownloadBase() { masterValue1_ = 1; }
};

// The disk cache's verification counts the missing groups once it has started;
// on an empty cache that is every group, whether or not it runs before the
// open scan ends. The download stays idle meanwhile (no parallel limit).
void CountAllMissing(DiskCache& disk, const std::vector<kx9peer::SourceArchive>& archives) {
    for (const kx9peer::SourceArchive& a : archives)
        disk.missingCount[a.id] = static_cast<int32_t>(a.groups.size());
}

TEST_F(BackgroundDownloadBase, TakesEachArchivesMissingCountAsItsBase) {
    ASSERT_TRUE(TickUntil([&] { return client_->Disk() && client_->Disk()->WorkerRunning(); }));
    CountAllMissing(*client_->Disk(), archives_);
    download_->parallelLimit = 600;
    ASSERT_TRUE(TickUntil([&] { return download_->state == BackgroundDownload::kDone; }))
        << "state " << download_->state << ", " << download_->groupsDone << " of " << download_->totalGroups;
    size_t withGroups = 0;
    for (size_t i = 0; i < download_->ArchiveCount(); ++i) {
        const BackgroundDownload::ArchiveEntry& e = download_->entries[i];
        if (e.groups == 0) continue;
        ++withGroups;
        // Taken as the cursor entered the archive, before any of its groups
        // came back, so each one fetched over the network is counted.
        EXPECT_EQ(e.baseCount, e.groups) << "archive " << download_->ArchiveAt(i).id;
        EXPECT_EQ(e.networkCount, e.groups) << "archive " << download_->ArchiveAt(i).id;
    }
    EXPECT_EQ(withGroups, archives_.size());
}

TEST_F(BackgroundDownloadLink, WithoutDescriptorValueAThereIsNoBase) {
    ASSERT_TRUE(TickUntil([&] { return client_->Disk() && client_->Disk()->WorkerRunning(); }));
    CountAllMissing(*client_->Disk(), archives_);
    download_->parallelLimit = 600;
    ASSERT_TRUE(TickUntil([&] { return download_->state == BackgroundDownload::kDone; }));
    for (size_t i = 0; i < download_->ArchiveCount(); ++i) {
        EXPECT_EQ(download_->entries[i].baseCount, 0u) << "archive " << download_->ArchiveAt(i).id;
        EXPECT_EQ(download_->entries[i].networkCount, 0u) << "archive " << download_->ArchiveAt(i).id;
    }
}

TEST_F(BackgroundDownloadLink, StandsStillOnceTheServerIsGone) {
    download_->parallelLimit = 8;
    ASSERT_TRUE(TickUntil([&] { return download_->groupsDone >= 20; }));
    server_->Stop();
    ASSERT_TRUE(TickUntil([&] { return worker_->reconnectNeeded.load() != 0; }));
    // What was on its way lands after a while, longer on a loaded machine:
    // a tick only yields, so the count has to stand still for a second of
    // real time (not a number of ticks) before it is taken; from then on
    // nothing moves.
    using Clock = std::chrono::steady_clock;
    uint32_t done = download_->groupsDone;
    Clock::time_point still = Clock::now();
    const Clock::time_point deadline = still + std::chrono::seconds(30);
    while (Clock::now() < deadline && Clock::now() - still < std::chrono::seconds(1)) {
        Tick();
        if (download_->groupsDone != done) {
            done = download_->groupsDone;
            still = Clock::now();
        }
    }
    const Clock::time_point after = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < after) Tick();
    EXPECT_EQ(download_->groupsDone, done);
    EXPECT_LT(done, 705u);
    EXPECT_NE(download_->state, BackgroundDownload::kDone);
    EXPECT_LE(download_->inFlight.Size(), 8u);
}

}  // namespace
}  // namespace kel
