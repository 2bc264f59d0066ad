// The background prefetch against the project's own update server: archives
// walked in default-priority order, each only once its disk cache file is
// open and verified, every group stored on disk and none kept in memory, and
// a second run that needs no server.
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "cache/prefetch/prefetch_cursor.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

using kx9peer::Bytes;

TEST(PrefetchCursorOrder, ArchivesComeMostUrgentFirstAndWaitingOnesNever) {
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    struct Case {
        const char* what;
        uint32_t archive;
        uint8_t priority;  // 255: as registered
        uint8_t prefetch;
        bool listed;
    } cases[] = {
        {"token 3", 14, 255, 1, false},
        {"http archive of token 3", 40, 255, 1, false},
        {"texture archive without device support", 52, 255, 1, false},
        {"texture archive the device supports", 55, 2, 1, true},
        {"no prefetch flag", 3, 255, 0, false},
        {"token 1", 41, 255, 1, true},
        {"token 2", 8, 255, 1, true},
    };
    for (const Case& c : cases) {
        if (c.priority != 255) table->Get(c.archive)->defaultPriority = c.priority;
        table->Get(c.archive)->prefetch = c.prefetch;
    }
    Kx9Client client(*table, MasterIndexKey{});
    PrefetchCursor cursor(client, *table);
    std::set<uint32_t> listed;
    for (size_t i = 0; i < cursor.archives.Size(); ++i) {
        listed.insert(cursor.archives[i]->id);
        if (i == 0) continue;
        EXPECT_LE(cursor.archives[i - 1]->defaultPriority, cursor.archives[i]->defaultPriority)
            << "archive " << cursor.archives[i - 1]->id << " before " << cursor.archives[i]->id;
    }
    for (const Case& c : cases) EXPECT_EQ(listed.count(c.archive) == 1, c.listed) << c.what;
    // Without a master index nothing is walked yet, and nothing is finished.
    EXPECT_FALSE(cursor.Advance());
    EXPECT_FALSE(cursor.Finished());
}

// Archives 2, 3 and the empty 5 (token 0) and 8 (token 2) on the server.
std::vector<kx9peer::SourceArchive> SampleArchives() {
    std::vector<kx9peer::SourceArchive> archives;
    for (uint32_t id : {8u, 2u, 3u}) {
        kx9peer::SourceArchive a{id, {}};
        const uint32_t count = id == 3 ? 4 : 12;
        for (uint32_t g = 0; g < count; ++g) {
            kx9peer::SourceGroup group;
            group.id = g * 3 + 1;
            group.files[0] = Bytes(60 + g * 5, static_cast<uint8_t>(id * 16 + g));
            if (id == 3) group.files[2] = Bytes(30, static_cast<uint8_t>(g));
            a.groups.push_back(group);
        }
        archives.push_back(a);
    }
    // Token 0 like 2 and 3, but its index lists no group: the walk passes it.
    archives.push_back(kx9peer::SourceArchive{5, {}});
    return archives;
}

class Prefetch : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        LoopbackClientTest::SetUp();
        archives_ = SampleArchives();
        kx9peer::BuildOptions build;
        build.masterValue2 = 1;  // the master index lists every served archive for the walk
        Serve(archives_, build);
        fastClock_ = true;
    }

    void StartClient() override {
        LoopbackClientTest::StartClient();
        if (client_) cursor_ = std::make_unique<PrefetchCursor>(*client_, *table_);
    }

    void StopClient() override {
        cursor_.reset();
        LoopbackClientTest::StopClient();
    }

    // One tick's prefetch work as the shell does it: poll the waiting ones,
    // then fill the list from the cursor. Records each archive as it is entered.
    void PrefetchStep() {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            bool queued = false;
            const LoadStatus s = client_->PrefetchGroup(*table_->Get(it->first), it->second, queued);
            if (s == LoadStatus::kNotYet) {
                ++it;
                continue;
            }
            EXPECT_EQ(s, LoadStatus::kReady) << it->first << "/" << it->second;
            it = waiting_.erase(it);
        }
        while (waiting_.size() < 8 && cursor_->Advance()) {
            const uint32_t a = cursor_->Archive().id;
            if (entered_.empty() || entered_.back() != a) {
                entered_.push_back(a);
                DiskCacheStore& store = client_->Disk()->StoreOf(static_cast<int32_t>(a));
                EXPECT_TRUE(store.openOk.load()) << "archive " << a << " entered before its file was open";
            }
            waiting_.insert({a, cursor_->Group()});
        }
    }

    std::vector<kx9peer::SourceArchive> archives_;
    std::unique_ptr<PrefetchCursor> cursor_;
    std::set<std::pair<uint32_t, uint32_t>> waiting_;
    std::vector<uint32_t> entered_;
};

TEST_F(Prefetch, FillsTheDiskCacheInPriorityOrderWithoutKeepingGroupsInMemory) {
    StartClient();
    const uint32_t ids[] = {2, 3, 5, 8};
    ASSERT_TRUE(TickUntil([&] {
        for (uint32_t id : ids) client_->PollArchiveOpen(*table_->Get(id));
        PrefetchStep();
        return cursor_->Finished() && waiting_.empty();
    })) << "entered "
        << entered_.size() << " archives, " << waiting_.size() << " waiting, at " << cursor_->currentArchive
        << " index state 5: " << client_->StateOf(5) << " held " << client_->IndexOf(5).IsHeld() << " open "
        << int(client_->Disk()->StoreOf(5).openOk.load()) << " verify "
        << int(client_->Disk()->StoreOf(5).verifyPending.load());
    ASSERT_EQ(entered_.size(), 3u);
    EXPECT_EQ(entered_.back(), 8u) << "the token-2 archive comes after both token-0 ones";
    EXPECT_EQ(cursor_->stage, PrefetchCursor::kStageFinished);
    EXPECT_FALSE(cursor_->Advance());
    for (const kx9peer::SourceArchive& a : archives_) {
        const ArchiveIndex& index = client_->IndexOf(a.id);
        for (const kx9peer::SourceGroup& g : a.groups) {
            EXPECT_EQ(client_->Disk()->StateOf(a.id, static_cast<int32_t>(g.id)), kDiskPresent)
                << a.id << "/" << g.id;
            EXPECT_FALSE(client_->Groups()->Lookup(a.id, g.id, index))
                << a.id << "/" << g.id << " kept in memory";
        }
    }
    StopClient();

    // Second run: what the prefetch stored is served with the server gone.
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->Master() != nullptr; }));
    server_->Stop();
    for (const kx9peer::SourceArchive& a : archives_) {
        for (const kx9peer::SourceGroup& g : a.groups) {
            for (const auto& [fileId, bytes] : g.files) {
                // clang 14 cannot capture a structured binding in a lambda.
                const auto file = fileId;
                SharedRef<ByteBuffer> out;
                ASSERT_TRUE(TickUntil([&] {
                    return client_->RequestGroup(out, *table_->Get(a.id), g.id, file, 0, false, false) ==
                           LoadStatus::kReady;
                })) << a.id
                    << "/" << g.id << "/" << file;
                EXPECT_EQ(Bytes(out->Data(), out->Data() + out->Length()), bytes) << a.id << "/" << g.id;
            }
        }
    }
}

// The verification passes rows on their CRC alone: the cursor also waits for
// the open scan, which reads them, so a damaged row is never counted as held.
TEST_F(Prefetch, WaitsForTheOpenScanThatReadsTheRows) {
    // A first run stores a group, so that the second finds a file to scan.
    StartClient();
    const uint32_t group = archives_[1].groups[0].id;
    SharedRef<ByteBuffer> out;
    ASSERT_TRUE(TickUntil([&] {
        return client_->RequestGroup(out, *table_->Get(2), group, 0, 0, false, false) == LoadStatus::kReady;
    }));
    ASSERT_TRUE(TickUntil([&] { return client_->Disk()->StateOf(2, static_cast<int32_t>(group)) == kDiskPresent; }));
    StopClient();

    // The second run opens and verifies the file; nobody asks for the scan yet.
    StartClient();
    ASSERT_TRUE(TickUntil([&] {
        DiskCache* disk = client_->Disk();
        return disk && client_->GetArchiveIndexStatus(*table_->Get(2)) == LoadStatus::kReady &&
               disk->StoreOf(2).openOk.load() && !disk->StoreOf(2).verifyPending.load();
    }));
    DiskCache& disk = *client_->Disk();
    ASSERT_LT(disk.ScanState(2), 3);
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(cursor_->Advance());
        Tick();
    }
    EXPECT_EQ(cursor_->currentArchive, -1) << "moved before archive 2's rows were read";

    ASSERT_TRUE(TickUntil([&] { return client_->PollArchiveOpen(*table_->Get(2)); }));
    ASSERT_TRUE(TickUntil([&] { return cursor_->Advance(); }));
    EXPECT_EQ(cursor_->Archive().id, 2u);
}

// The cursor stays at an archive until its file is open, and again while
// its verification is pending; a group held on disk answers ready at once.
TEST_F(Prefetch, WaitsForTheStoreToBeOpenAndVerified) {
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->Master() != nullptr && client_->Disk() != nullptr; }));
    DiskCache& disk = *client_->Disk();
    disk.backgroundAllowed = 0;  // verification waits until the test lets it run
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(cursor_->Advance());
        Tick();
    }
    EXPECT_EQ(cursor_->currentArchive, -1) << "moved before archive 2's file was open";

    ASSERT_TRUE(TickUntil([&] { return client_->PollArchiveOpen(*table_->Get(2)); }));
    ASSERT_TRUE(disk.StoreOf(2).openOk.load());
    ASSERT_TRUE(disk.StoreOf(2).verifyPending.load());
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(cursor_->Advance());
        Tick();
    }
    EXPECT_EQ(cursor_->currentArchive, -1) << "moved while archive 2 waited for its verification";

    disk.backgroundAllowed = 1;
    ASSERT_TRUE(TickUntil([&] { return !disk.StoreOf(2).verifyPending.load(); }));
    ASSERT_TRUE(TickUntil([&] { return cursor_->Advance(); }));
    EXPECT_EQ(cursor_->Archive().id, 2u);
    EXPECT_EQ(cursor_->Group(), archives_[1].groups[0].id);

    // Fetched by a consumer and stored: the prefetch asks for nothing.
    const uint32_t group = archives_[1].groups[0].id;
    SharedRef<ByteBuffer> out;
    ASSERT_TRUE(TickUntil([&] {
        return client_->RequestGroup(out, *table_->Get(2), group, 0, 0, false, false) == LoadStatus::kReady;
    }));
    ASSERT_TRUE(TickUntil([&] { return disk.StateOf(2, static_cast<int32_t>(group)) == kDiskPresent; }));
    bool queued = true;
    EXPECT_EQ(client_->PrefetchGroup(*table_->Get(2), group, queued), LoadStatus::kReady);
    EXPECT_FALSE(queued);
    EXPECT_FALSE(client_->HasRequest(2, group));
    // A group the index does not list fails without a request.
    EXPECT_EQ(client_->PrefetchGroup(*table_->Get(2), 2, queued), LoadStatus::kFailed);
    EXPECT_EQ(client_->PrefetchGroup(*table_->Get(2), 100000, queued), LoadStatus::kFailed);
    EXPECT_FALSE(client_->HasRequest(2, 2));
}

// A disabled archive is passed over; a reset starts the walk again from the
// first archive, with the archives enabled by then.
TEST_F(Prefetch, PassesOverDisabledArchivesAndStartsOverOnReset) {
    StartClient();
    table_->Get(8)->enabled = 0;
    const uint32_t ids[] = {2, 3, 5, 8};
    auto walk = [&] {
        return TickUntil([&] {
            for (uint32_t id : ids) client_->PollArchiveOpen(*table_->Get(id));
            PrefetchStep();
            return cursor_->Finished() && waiting_.empty();
        });
    };
    ASSERT_TRUE(walk());
    EXPECT_EQ(entered_, (std::vector<uint32_t>{2, 3}));
    for (const kx9peer::SourceGroup& g : archives_[0].groups)
        EXPECT_NE(client_->Disk()->StateOf(8, static_cast<int32_t>(g.id)), kDiskPresent) << "8/" << g.id;

    table_->Get(8)->enabled = 1;
    cursor_->Reset();
    EXPECT_EQ(cursor_->currentArchive, -1);
    EXPECT_FALSE(cursor_->Finished());
    entered_.clear();
    ASSERT_TRUE(walk());
    EXPECT_EQ(entered_, (std::vector<uint32_t>{2, 3, 8}));
    for (const kx9peer::SourceGroup& g : archives_[0].groups)
        EXPECT_EQ(client_->Disk()->StateOf(8, static_cast<int32_t>(g.id)), kDiskPresent) << "8/" << g.id;
}

}  // namespace
}  // namespace kel
