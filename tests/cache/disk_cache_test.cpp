// The disk cache on real SQLite files in a temporary folder, with its real
// worker thread: rows written and read back, stale and damaged rows never
// served, damaged, foreign and locked files, the queue order, and a writer
// killed in the middle of a batch.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

std::string MakeTempFolder() {
    char name[] = "/tmp/disk-cache-XXXXXX";
    const char* made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    return made ? made : "";
}

void RemoveFolder(const std::string& path) {
    if (path.empty()) return;
    const std::string command = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Group bytes that differ per group and compress well enough to be realistic.
std::vector<uint8_t> GroupBytes(int32_t group, size_t n = 0) {
    if (n == 0) n = 64 + static_cast<size_t>(group % 97) * 13;
    std::vector<uint8_t> bytes(n);
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(group + 1);
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? x >> 24 : group + i / 16);
    }
    return bytes;
}

SharedRef<ByteBuffer> Buffer(const std::vector<uint8_t>& bytes) {
    SharedRef<ByteBuffer> b = MakeMessageBuffer(bytes.size());
    if (!bytes.empty()) std::memcpy(b->Data(), bytes.data(), bytes.size());
    return b;
}

uint32_t CrcOf(int32_t group) {
    return 0x1000u + static_cast<uint32_t>(group) * 7u;
}

class DiskCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder();
        table_.reset(RegisterArchives(nullptr));
    }
    void TearDown() override {
        cache_.reset();
        RemoveFolder(folder_);
    }

    void Open() {
        String path;
        path.AssignCString(folder_.c_str());
        cache_ = std::make_unique<DiskCache>(*table_, path);
    }
    std::string FileOf(int32_t archive) { return folder_ + "/kx9-" + std::to_string(archive) + ".qcache"; }

    template <typename Done>
    bool WaitFor(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }

    void Write(int32_t archive, int32_t group, const std::vector<uint8_t>& bytes, int32_t version = 3) {
        cache_->QueueWrite(archive, group, Buffer(bytes), CrcOf(group), version, 1);
    }
    bool WaitWritten(int32_t archive, int32_t group) {
        return WaitFor([&] { return cache_->StateOf(archive, group) == kDiskPresent; });
    }

    // Queues one read and waits for its answer.
    DiskCacheResult Read(int32_t archive, int32_t group, int32_t version = 3, uint32_t crc = 0) {
        if (crc == 0) crc = CrcOf(group);
        cache_->QueueRead(archive, group, version, crc, 0, true, 1);
        Vector<DiskCacheResult> results;
        EXPECT_TRUE(WaitFor([&] {
            Vector<DiskCacheResult> taken;
            cache_->TakeResults(taken);
            for (DiskCacheResult& r : taken) results.PushBack(std::move(r));
            return !results.Empty();
        })) << "no answer for group "
            << group;
        if (results.Empty()) return {};
        EXPECT_EQ(results.Size(), 1u);
        return std::move(results[0]);
    }

    static std::vector<uint8_t> BytesOf(const DiskCacheResult& r) {
        return std::vector<uint8_t>(r.data.Data(), r.data.Data() + r.data.Length());
    }

    std::string folder_;
    std::unique_ptr<ArchiveTable> table_;
    std::unique_ptr<DiskCache> cache_;
};

TEST_F(DiskCacheTest, GroupsAndTheIndexRowAreWrittenAndReadBack) {
    Open();
    Write(2, 7, GroupBytes(7));
    Write(2, -1, GroupBytes(100, 3000));
    Write(2, 8, {});
    ASSERT_TRUE(WaitWritten(2, 7));
    ASSERT_TRUE(WaitWritten(2, -1));
    ASSERT_TRUE(WaitWritten(2, 8));
    DiskCacheResult r = Read(2, 7);
    EXPECT_EQ(r.status, kDiskFound);
    EXPECT_EQ(BytesOf(r), GroupBytes(7));
    r = Read(2, -1, 3, CrcOf(-1));
    EXPECT_EQ(r.status, kDiskFound);
    EXPECT_EQ(BytesOf(r), GroupBytes(100, 3000));
    r = Read(2, 8);
    EXPECT_EQ(r.status, kDiskFound) << "an empty group reads as found";
    EXPECT_EQ(r.data.Length(), 0u);
    r = Read(2, 9);
    EXPECT_EQ(r.status, kDiskNotFound);
    EXPECT_EQ(cache_->StateOf(2, 9), kDiskAbsent);
    cache_.reset();
    // A new file is stamped "Vorn" and layout 2.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FileOf(2).c_str(), &db), SQLITE_OK);
    for (const auto& [pragma, want] :
         {std::pair{"PRAGMA application_id", 0x6E726F56}, {"PRAGMA user_version", 2}}) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), want) << pragma;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

// A row whose version or CRC differs from what the index now says is never
// served, and is dropped so the group is fetched and written again.
TEST_F(DiskCacheTest, StaleRowsAreAbsentAndDropped) {
    struct Case {
        const char* what;
        int32_t version;
        uint32_t crc;
    } cases[] = {
        {"newer version", 4, CrcOf(5)},
        {"other crc", 3, CrcOf(5) + 1},
        {"crc stored under the other archive kind", 3, CrcOf(5) - 1},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(2, 5, GroupBytes(5));
        ASSERT_TRUE(WaitWritten(2, 5));
        DiskCacheResult r = Read(2, 5, c.version, c.crc);
        EXPECT_EQ(r.status, kDiskNotFound);
        EXPECT_EQ(r.data.Length(), 0u);
        EXPECT_EQ(Read(2, 5).status, kDiskNotFound) << "the stale row was deleted";
    }
}

// Rows changed behind the cache's back: damaged compressed bytes, a header
// promising another length, bytes without the header, a blob cut short.
TEST_F(DiskCacheTest, DamagedRowDataIsNeverServed) {
    Open();
    for (int32_t g = 0; g < 4; ++g) Write(2, g, GroupBytes(g, 4000));
    for (int32_t g = 0; g < 4; ++g) ASSERT_TRUE(WaitWritten(2, g));
    cache_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FileOf(2).c_str(), &db), SQLITE_OK);
    const char* damage[] = {
        "UPDATE cache SET DATA = substr(DATA,1,20) || zeroblob(8) || substr(DATA,29) WHERE KEY = 0",
        "UPDATE cache SET DATA = substr(DATA,1,4) || x'00000FFF' || substr(DATA,9) WHERE KEY = 1",
        "UPDATE cache SET DATA = x'0102030405060708090a' WHERE KEY = 2",
        "UPDATE cache SET DATA = substr(DATA,1,length(DATA)/2) WHERE KEY = 3",
    };
    for (const char* sql : damage)
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
    Open();
    for (int32_t g = 0; g < 4; ++g) {
        DiskCacheResult r = Read(2, g);
        EXPECT_EQ(r.status, kDiskNotFound) << "group " << g;
        EXPECT_EQ(r.data.Length(), 0u) << "group " << g;
        EXPECT_EQ(cache_->StateOf(2, g), kDiskAbsent);
    }
    // The group is stored again when it comes back from the server.
    Write(2, 0, GroupBytes(0, 4000));
    ASSERT_TRUE(WaitWritten(2, 0));
    EXPECT_EQ(BytesOf(Read(2, 0)), GroupBytes(0, 4000));
}

// A file that is not SQLite, or whose pages were cut off, is deleted and made
// again; nothing read from it is wrong.
TEST_F(DiskCacheTest, ForeignAndTruncatedFilesAreMadeAgain) {
    for (int truncated = 0; truncated < 2; ++truncated) {
        SCOPED_TRACE(truncated ? "truncated" : "not SQLite");
        if (truncated) {
            Open();
            for (int32_t g = 0; g < 300; ++g) Write(2, g, GroupBytes(g, 2000));
            for (int32_t g = 0; g < 300; ++g) ASSERT_TRUE(WaitWritten(2, g));
            cache_.reset();
            struct stat st;
            ASSERT_EQ(stat(FileOf(2).c_str(), &st), 0);
            ASSERT_EQ(truncate(FileOf(2).c_str(), st.st_size / 3), 0);
        } else {
            FILE* f = std::fopen(FileOf(2).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const std::string junk(8192, 'x');
            std::fwrite(junk.data(), 1, junk.size(), f);
            std::fclose(f);
        }
        Open();
        int found = 0;
        for (int32_t g = 0; g < (truncated ? 300 : 1); ++g) {
            DiskCacheResult r = Read(2, g);
            if (r.status == kDiskFound) {
                ++found;
                ASSERT_EQ(BytesOf(r), GroupBytes(g, 2000)) << "group " << g;
            } else {
                EXPECT_EQ(r.data.Length(), 0u);
            }
        }
        Write(2, 500, GroupBytes(500));
        ASSERT_TRUE(WaitWritten(2, 500));
        EXPECT_EQ(BytesOf(Read(2, 500)), GroupBytes(500));
        cache_.reset();
        char header[16] = {};
        FILE* f = std::fopen(FileOf(2).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fread(header, 1, 16, f), 16u);
        std::fclose(f);
        EXPECT_EQ(std::string(header, 15), "SQLite format 3");
        unlink(FileOf(2).c_str());
    }
}

// Another connection holding the file: the read waits (other archives go on)
// and is answered correctly once the lock is gone.
TEST_F(DiskCacheTest, AFileLockedByAnotherConnectionDelaysOnlyItsOwnReads) {
    Open();
    Write(2, 1, GroupBytes(1));
    Write(3, 1, GroupBytes(2));
    ASSERT_TRUE(WaitWritten(2, 1));
    ASSERT_TRUE(WaitWritten(3, 1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(FileOf(2).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    cache_->QueueRead(2, 1, 3, CrcOf(1), 0, true, 1);
    DiskCacheResult r3 = Read(3, 1);
    EXPECT_EQ(r3.status, kDiskFound);
    EXPECT_EQ(BytesOf(r3), GroupBytes(2));
    EXPECT_EQ(cache_->StateOf(2, 1), kDiskInFlight) << "the locked read is still waiting";
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    Vector<DiskCacheResult> results;
    ASSERT_TRUE(WaitFor([&] {
        cache_->TakeResults(results);
        return !results.Empty();
    }));
    EXPECT_EQ(results[0].request.group, 1);
    EXPECT_EQ(results[0].status, kDiskFound);
    EXPECT_EQ(BytesOf(results[0]), GroupBytes(1));
}

// A file that cannot be opened answers every read at once (the group then
// comes from the server) instead of leaving it waiting.
TEST_F(DiskCacheTest, AnUnopenableFileFailsItsRequestsInsteadOfHanging) {
    ASSERT_EQ(mkdir(FileOf(2).c_str(), 0755), 0) << "a folder where the file should be";
    Open();
    DiskCacheResult r = Read(2, 4);
    EXPECT_NE(r.status, kDiskFound);
    EXPECT_EQ(cache_->StateOf(2, 4), kDiskAbsent);
    Write(2, 4, GroupBytes(4));
    ASSERT_TRUE(WaitFor([&] { return cache_->StateOf(2, 4) == kDiskAbsent; })) << "the write gave up";
    struct stat st;
    ASSERT_EQ(stat(FileOf(2).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "nothing was written over the folder";
}

// Groups beyond the size known at start grow the state bytes.
TEST_F(DiskCacheTest, StateBytesGrowWithTheIndex) {
    Open();
    Write(2, 70000, GroupBytes(3));
    ASSERT_TRUE(WaitWritten(2, 70000));
    EXPECT_EQ(cache_->StateOf(2, 70001), kDiskUnknown);
    EXPECT_EQ(BytesOf(Read(2, 70000, 3, CrcOf(70000))), GroupBytes(3));
}

TEST_F(DiskCacheTest, QueueOrderPutsCommitsFirstAndIndexReadsLast) {
    Open();
    cache_->Stop();
    cache_->QueueRead(2, -1, 1, 1, 0, true, 1);
    cache_->QueueRead(2, 1, 1, 1, 2, true, 1);
    cache_->QueueRead(2, 2, 1, 1, 1, true, 1);
    cache_->QueueRead(2, 3, 1, 1, 2, true, 1);
    cache_->QueueCommit(3);
    cache_->QueueRead(2, 4, 1, 1, 0, true, 1);
    cache_->MovePending();
    const Vector<DiskCacheRequest> queue = cache_->WorkerQueueSnapshot();
    std::vector<std::pair<int32_t, int32_t>> order;  // (type, group)
    for (const DiskCacheRequest& r : queue) order.push_back({r.type, r.group});
    const std::vector<std::pair<int32_t, int32_t>> want = {
        {kDiskCommit, -1}, {kDiskRead, 4}, {kDiskRead, 2}, {kDiskRead, 1}, {kDiskRead, 3}, {kDiskRead, -1}};
    EXPECT_EQ(order, want);
    EXPECT_EQ(cache_->PendingCount(), 0);
}

TEST_F(DiskCacheTest, StoredBlobsReadBackOnlyWhenTheyCheckOut) {
    Open();
    cache_->Stop();  // the blobs are read here instead of on the worker
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        int32_t kind;
        bool reads;
        size_t length;
    } cases[] = {
        {"header with length 0", {'Z', 'L', 'B', 1, 0, 0, 0, 0}, 1, true, 0},
        {"header and nothing behind it", {'Z', 'L', 'B', 1, 0, 0, 1, 0}, 1, true, 0},
        {"header cut short", {'Z', 'L', 'B', 1, 0}, 1, false, 0},
        {"no header, kind 1", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, false, 0},
        {"deflate junk", {'Z', 'L', 'B', 1, 0, 0, 0, 9, 1, 2, 3, 4, 5}, 1, false, 0},
        {"no blob", {}, 1, false, 0},
        {"container whose crc is not the group's", {0, 0, 0, 0, 3, 'a', 'b', 'c', 0, 1}, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskCacheRequest request;
        request.archive = 8;
        request.group = 1;
        request.crc = 12345;
        request.archiveKind = c.kind;
        ByteBuffer out;
        EXPECT_EQ(cache_->ReadBlob(c.blob.empty() ? nullptr : c.blob.data(), c.blob.size(), request, out),
                  c.reads);
        EXPECT_EQ(out.Length(), c.length);
    }
}

// A view of an index listing groups 0..59 (version 3, the test CRCs) except
// the ones named.
SharedRef<DiskIndexView> ViewListing(std::initializer_list<int32_t> unlisted) {
    SharedRef<DiskIndexView> view = MakeShared<DiskIndexView>();
    view->maxGroupId = 59;
    view->crcs.Resize(60);
    view->versions.Resize(60);
    std::vector<uint32_t> ids;
    for (int32_t g = 0; g < 60; ++g) {
        const bool listed = std::find(unlisted.begin(), unlisted.end(), g) == unlisted.end();
        view->versions[g] = listed ? 3 : -1;
        view->crcs[g] = listed ? CrcOf(g) : 0;
        if (listed) ids.push_back(static_cast<uint32_t>(g));
    }
    view->groupIds.Resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) view->groupIds[i] = ids[i];
    view->groupCount = static_cast<uint32_t>(ids.size());
    return view;
}

// The open scan hands over every valid row, marks the groups, deletes rows of
// groups the index dropped and keeps rows beyond the index.
TEST_F(DiskCacheTest, TheOpenScanDeliversValidRowsAndDropsUnlistedOnes) {
    Open();
    for (int32_t g : {0, 1, 2, 50, 100}) Write(2, g, GroupBytes(g));
    Write(2, 3, GroupBytes(3), 9);  // stale version
    for (int32_t g : {0, 1, 2, 3, 50, 100}) ASSERT_TRUE(WaitWritten(2, g));
    cache_.reset();
    Open();
    cache_->SetIndexView(2, ViewListing({50}));
    cache_->SetScanState(2, 1);
    ASSERT_TRUE(WaitFor([&] { return cache_->ScanState(2) == 3; }));
    Vector<DiskCacheResult> results;
    cache_->TakeResults(results);
    std::vector<int32_t> delivered;
    for (const DiskCacheResult& r : results) {
        delivered.push_back(r.request.group);
        EXPECT_EQ(r.request.uncounted, 1);
        EXPECT_EQ(r.status, kDiskFound);
        EXPECT_EQ(BytesOf(r), GroupBytes(r.request.group));
    }
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<int32_t>{0, 1, 2}));
    ASSERT_TRUE(WaitFor([&] { return cache_->StateOf(2, 50) == kDiskAbsent; })) << "unlisted row deleted";
    EXPECT_EQ(cache_->StateOf(2, 0), kDiskPresent);
    EXPECT_EQ(cache_->StateOf(2, 3), kDiskAbsent);
    EXPECT_EQ(cache_->StateOf(2, 10), kDiskAbsent) << "listed, never stored";
    EXPECT_EQ(Read(2, 100).status, kDiskFound) << "a row beyond the index is kept";
    EXPECT_EQ(Read(2, 50).status, kDiskNotFound);
}

std::atomic<uint64_t> fakeNow{0};
uint64_t FakeClock() {
    return fakeNow.load();
}

// Verification fills the state bytes of an archive that was not opened, once
// the client allows background work and nothing was queued for 5 seconds.
TEST_F(DiskCacheTest, BackgroundVerificationMarksStoredAndMissingGroups) {
    Open();
    for (int32_t g : {0, 1, 2}) Write(2, g, GroupBytes(g));
    Write(2, 3, GroupBytes(3), 9);
    for (int32_t g : {0, 1, 2, 3}) ASSERT_TRUE(WaitWritten(2, g));
    cache_.reset();
    fakeNow = 1000;
    Open();
    cache_->SetClock(&FakeClock);
    cache_->SetIndexView(2, ViewListing({}));
    cache_->MarkVerifyPending(2);
    fakeNow = 1000000;
    ASSERT_TRUE(WaitFor([&] { return cache_->missingCount[2].load() != 0; }));
    EXPECT_EQ(cache_->missingCount[2].load(), 57) << "60 listed, 3 valid rows";
    for (int32_t g : {0, 1, 2}) EXPECT_EQ(cache_->StateOf(2, g), kDiskPresent) << g;
    EXPECT_EQ(cache_->StateOf(2, 3), kDiskAbsent);
    EXPECT_EQ(cache_->StateOf(2, 40), kDiskAbsent);
}

// An open scan that cannot read its file backs off and, after a few tries,
// is given up: the client is not left waiting for it.
TEST_F(DiskCacheTest, AScanThatCannotFinishBacksOffThenGivesUp) {
    ASSERT_EQ(mkdir(FileOf(2).c_str(), 0755), 0);
    fakeNow = 1000;
    Open();
    cache_->SetClock(&FakeClock);
    cache_->SetIndexView(2, ViewListing({}));
    cache_->SetScanState(2, 1);
    ASSERT_TRUE(WaitFor([&] {
        fakeNow += 1000;  // each step passes the next back-off
        return cache_->ScanState(2) == 3;
    }));
    Vector<DiskCacheResult> results;
    cache_->TakeResults(results);
    EXPECT_TRUE(results.Empty());
    Write(3, 1, GroupBytes(1));
    ASSERT_TRUE(WaitWritten(3, 1)) << "the worker goes on with other archives";
}

// Free pages past 4 % are given back by a VACUUM once no request came for 15 s.
TEST_F(DiskCacheTest, AFileWithManyFreePagesIsVacuumedWhenIdle) {
    Open();
    for (int32_t g = 0; g < 200; ++g) Write(2, g, GroupBytes(g, 4000));
    for (int32_t g = 0; g < 200; ++g) ASSERT_TRUE(WaitWritten(2, g));
    cache_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FileOf(2).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM cache WHERE KEY >= 20", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    struct stat before;
    ASSERT_EQ(stat(FileOf(2).c_str(), &before), 0);
    fakeNow = 1000;
    Open();
    cache_->SetClock(&FakeClock);
    EXPECT_EQ(BytesOf(Read(2, 5)), GroupBytes(5, 4000));  // opens the file
    fakeNow = 10000000;
    struct stat after = before;
    ASSERT_TRUE(WaitFor([&] {
        return stat(FileOf(2).c_str(), &after) == 0 && after.st_size < before.st_size;
    })) << "still "
        << after.st_size << " bytes";
    EXPECT_EQ(BytesOf(Read(2, 6)), GroupBytes(6, 4000));
}

// The lists hold 9,999 requests each: a full pending list is moved before the
// next request, and nothing moves into a full worker queue.
TEST_F(DiskCacheTest, FullListsMoveOnlyWhatFits) {
    Open();
    cache_->Stop();
    for (int32_t g = 0; g < DiskCache::kNodeStore; ++g) cache_->QueueRead(2, g, 1, 1, 1, true, 1);
    EXPECT_EQ(cache_->PendingCount(), DiskCache::kNodeStore);
    EXPECT_EQ(cache_->WorkerQueueSnapshot().Size(), 0u);
    cache_->QueueRead(2, 20000, 1, 1, 1, true, 1);
    EXPECT_EQ(cache_->PendingCount(), 1);
    EXPECT_EQ(cache_->WorkerQueueSnapshot().Size(), static_cast<size_t>(DiskCache::kNodeStore));
    cache_->MovePending();
    EXPECT_EQ(cache_->PendingCount(), 1) << "the worker queue is full";
    EXPECT_EQ(cache_->WorkerQueueSnapshot().Size(), static_cast<size_t>(DiskCache::kNodeStore));
}

// A writer killed with SIGKILL in the middle of a batch that rewrites rows:
// whatever the file holds afterwards, every group read back is right or absent.
TEST_F(DiskCacheTest, AWriterKilledMidBatchNeverLeavesWrongBytes) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        Open();
        for (int32_t g = 0; g < 100; ++g) Write(2, g, GroupBytes(g, 3000));
        for (int32_t g = 0; g < 100; ++g)
            if (!WaitWritten(2, g)) _exit(2);
        // A read is served only once the store's transaction is ended.
        cache_->QueueRead(2, 99, 3, CrcOf(99), 0, true, 1);
        Vector<DiskCacheResult> results;
        if (!WaitFor([&] {
                cache_->TakeResults(results);
                return !results.Empty();
            }))
            _exit(2);
        bool told = false;
        for (;;) {
            for (int32_t g = 50; g < 500; ++g) Write(2, g, GroupBytes(g + 7, 3000), 4);
            if (!told && WaitWritten(2, 60)) {
                told = true;
                const char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(2);
            }
        }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    Open();
    int found = 0;
    for (int32_t g = 0; g < 500; ++g) {
        const bool rewritten = g >= 50;
        DiskCacheResult r = Read(2, g, rewritten ? 4 : 3);
        if (r.status != kDiskFound) continue;
        ++found;
        ASSERT_EQ(BytesOf(r), GroupBytes(rewritten ? g + 7 : g, 3000)) << "group " << g;
    }
    // Rows committed before the rewrite are normally still there (a commit torn
    // by the kill makes the file be recreated instead): both are fine, wrong
    // bytes are not.
    RecordProperty("groups_found_after_kill", found);
}

}  // namespace
}  // namespace kel
