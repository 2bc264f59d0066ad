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
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore/sqlite_setup.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/memory/thread_specific.h"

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

// Every archive value a thread stops holding, in order; the key's cleanup is
// handed each value that is replaced or erased, and each left at thread end.
std::mutex releasedLock;
std::vector<intptr_t> released;
void RecordReleased(void* value) {
    std::lock_guard<std::mutex> lock(releasedLock);
    released.push_back(reinterpret_cast<intptr_t>(value));
}
std::vector<intptr_t> TakeReleased() {
    std::lock_guard<std::mutex> lock(releasedLock);
    return std::exchange(released, {});
}

// The worker publishes the archive of the request it runs and none (-1) once
// the turn is over; a thread's value is changed only when it differs, and the
// cache clears the destroying thread's value.
TEST_F(DiskCacheTest, TheCurrentArchiveIsPublishedPerThread) {
    Open();
    cache_->Stop();
    TakeReleased();
    cache_->currentArchive.cleanup = &RecordReleased;
    cache_->Start();
    Write(12, 5, GroupBytes(5));
    ASSERT_TRUE(WaitWritten(12, 5));
    EXPECT_EQ(Read(12, 5).status, kDiskFound);
    cache_->Stop();
    const std::vector<intptr_t> worker = TakeReleased();
    ASSERT_FALSE(worker.empty());
    EXPECT_EQ(worker.back(), -1) << "the thread ended between turns";
    EXPECT_NE(std::find(worker.begin(), worker.end(), 12), worker.end()) << "archive 12 was published";
    for (size_t i = 0; i < worker.size(); ++i) {
        EXPECT_TRUE(worker[i] == 12 || worker[i] == -1) << "value " << worker[i];
        if (i > 0) {
            EXPECT_NE(worker[i], worker[i - 1]) << "a value replaced by itself at " << i;
        }
    }

    EXPECT_EQ(GetThreadSpecific(&cache_->currentArchive), nullptr) << "this thread never published one";
    cache_->SetCurrentArchive(7);
    cache_->SetCurrentArchive(7);
    EXPECT_EQ(reinterpret_cast<intptr_t>(GetThreadSpecific(&cache_->currentArchive)), 7);
    cache_->SetCurrentArchive(-1);
    EXPECT_EQ(TakeReleased(), (std::vector<intptr_t>{7})) << "the same value twice is stored once";
    cache_.reset();
    EXPECT_EQ(TakeReleased(), (std::vector<intptr_t>{-1})) << "cleared by the destructor";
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

// Reads queued together are served in one go, each with its own answer, and
// none of them overtakes a write of its archive queued before it.
TEST_F(DiskCacheTest, ReadsQueuedTogetherKeepTheirOrderAroundWrites) {
    Open();
    for (int32_t g = 1; g <= 4; ++g) Write(2, g, GroupBytes(g));
    for (int32_t g = 1; g <= 4; ++g) ASSERT_TRUE(WaitWritten(2, g));
    cache_->Stop();  // everything below reaches the worker at once
    struct Step {
        int32_t group;
        int32_t version;
        bool write;
        int32_t status;
        std::vector<uint8_t> bytes;
    } steps[] = {
        {1, 3, false, kDiskFound, GroupBytes(1)},
        {2, 9, false, kDiskNotFound, {}},  // stale: dropped
        {7, 3, false, kDiskNotFound, {}},  // never stored
        {3, 3, false, kDiskFound, GroupBytes(3)},
        {3, 4, true, 0, {}},
        {3, 4, false, kDiskFound, GroupBytes(33)},
        {2, 3, false, kDiskNotFound, {}},
        {4, 3, false, kDiskFound, GroupBytes(4)},
    };
    for (const Step& s : steps) {
        if (s.write)
            cache_->QueueWrite(2, s.group, Buffer(GroupBytes(33)), CrcOf(s.group), s.version, 1);
        else
            cache_->QueueRead(2, s.group, s.version, CrcOf(s.group), 2, true, 1);
    }
    cache_->Start();
    std::vector<DiskCacheResult> answers;
    ASSERT_TRUE(WaitFor([&] {
        Vector<DiskCacheResult> taken;
        cache_->TakeResults(taken);
        for (DiskCacheResult& r : taken) answers.push_back(std::move(r));
        return answers.size() >= 7;
    }));
    size_t at = 0;
    for (const Step& s : steps) {
        if (s.write) continue;
        ASSERT_LT(at, answers.size());
        const DiskCacheResult& r = answers[at++];
        SCOPED_TRACE("read " + std::to_string(at) + " of group " + std::to_string(s.group));
        EXPECT_EQ(r.request.group, s.group);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(BytesOf(r), s.bytes);
    }
    EXPECT_EQ(cache_->StateOf(2, 3), kDiskPresent);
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
        {"length promised and nothing behind it", {'Z', 'L', 'B', 1, 0, 0, 1, 0}, 1, false, 0},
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
    std::vector<uint32_t> ids;
    for (int32_t g = 0; g < 60; ++g)
        if (std::find(unlisted.begin(), unlisted.end(), g) == unlisted.end()) ids.push_back(static_cast<uint32_t>(g));
    view->groupIds.Resize(ids.size());
    view->entryCrcs.Resize(ids.size());
    view->entryVersions.Resize(ids.size());
    view->entryFileCounts.Resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        view->groupIds[i] = ids[i];
        view->entryVersions[i] = 3;
        view->entryCrcs[i] = CrcOf(static_cast<int32_t>(ids[i]));
    }
    view->denseIds = ids.size() == 60;
    view->groupCount = static_cast<uint32_t>(ids.size());
    return view;
}

// "abc" as a zlib stream of one stored block, typed from the zlib layout:
// header 78 01, block header 01 0003 FFFC, the bytes, Adler-32 024D0127.
const std::vector<uint8_t> kAbcStream = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF,
                                         'a',  'b',  'c',  0x02, 0x4D, 0x01, 0x27};

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The row the cache keeps for an archive of kind 1: "ZLB", 01, the unpacked
// length big-endian, the stream.
const std::vector<uint8_t> kAbcRow = Joined({'Z', 'L', 'B', 0x01, 0x00, 0x00, 0x00, 0x03}, kAbcStream);

// "abc" as a kind-2 row: an uncompressed container (type 0, length 3) and
// its two-byte version trailer.
const std::vector<uint8_t> kAbcContainer = {0x00, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c', 0x00, 0x03};

uint32_t ContainerCrc(const std::vector<uint8_t>& container) {
    return static_cast<uint32_t>(crc32(0, container.data(), static_cast<uInt>(container.size() - 2)));
}

// Runs one statement on a file the test holds; rows of the disk cache's own schema.
void PutRow(sqlite3* db, const char* table, int32_t key, const std::vector<uint8_t>& data, int32_t version,
            uint32_t crc) {
    const std::string sql = std::string("INSERT OR REPLACE INTO ") + table +
                            "(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?)";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_int(statement, 1, key);
    sqlite3_bind_blob(statement, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 3, version);
    sqlite3_bind_int(statement, 4, static_cast<int32_t>(crc));
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
}

struct RawRow {
    bool present = false;
    std::vector<uint8_t> data;
    int32_t version = 0;
    uint32_t crc = 0;
};

RawRow GetRow(const std::string& file, const char* table, int32_t key) {
    RawRow row;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string("SELECT DATA,VERSION,CRC FROM ") + table + " WHERE KEY = ?";
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_int(statement, 1, key);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        row.present = true;
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
        row.data.assign(blob, blob + sqlite3_column_bytes(statement, 0));
        row.version = sqlite3_column_int(statement, 1);
        row.crc = static_cast<uint32_t>(sqlite3_column_int(statement, 2));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return row;
}

// Rows typed by hand in the stored layout: the cache serves exactly the ones
// that follow it, and drops the others so they are fetched again.
TEST_F(DiskCacheTest, HandTypedRowsReadAsTheLayoutSays) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FileOf(2).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
                           "CREATE TABLE cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC "
                           "INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const uint32_t containerCrc = ContainerCrc(kAbcContainer);
    struct Case {
        const char* what;
        int32_t group;
        std::vector<uint8_t> data;
        uint32_t storedCrc;
        int32_t kind;
        uint32_t askedCrc;
        bool found;
        std::string bytes;
    } cases[] = {
        {"kind 1, CRC plus kind", 1, kAbcRow, CrcOf(1) + 1, 1, CrcOf(1), true, "abc"},
        {"kind 1, CRC without the kind", 2, kAbcRow, CrcOf(2), 1, CrcOf(2), false, ""},
        {"length 5 promised, no stream", 3, {'Z', 'L', 'B', 1, 0, 0, 0, 5}, CrcOf(3) + 1, 1, CrcOf(3), false,
         ""},
        {"length 0, no stream", 4, {'Z', 'L', 'B', 1, 0, 0, 0, 0}, CrcOf(4) + 1, 1, CrcOf(4), true, ""},
        {"length little-endian", 5, Joined({'Z', 'L', 'B', 1, 3, 0, 0, 0}, kAbcStream), CrcOf(5) + 1, 1,
         CrcOf(5), false, ""},
        {"marker byte 02", 6, Joined({'Z', 'L', 'B', 2, 0, 0, 0, 3}, kAbcStream), CrcOf(6) + 1, 1, CrcOf(6),
         false, ""},
        {"length 4 GiB promised", 10, Joined({'Z', 'L', 'B', 1, 0xFF, 0xFF, 0xFF, 0xFF}, kAbcStream),
         CrcOf(10) + 1, 1, CrcOf(10), false, ""},
        {"length more than the stream can hold", 11, Joined({'Z', 'L', 'B', 1, 0, 0x10, 0, 0}, kAbcStream),
         CrcOf(11) + 1, 1, CrcOf(11), false, ""},
        {"kind 2, container as received", 7, kAbcContainer, containerCrc + 2, 2, containerCrc, true, "abc"},
        {"kind 2, CRC without the kind", 8, kAbcContainer, containerCrc, 2, containerCrc, false, ""},
        {"kind 2, CRC plus kind 1", 9, kAbcContainer, containerCrc + 1, 2, containerCrc, false, ""},
    };
    for (const Case& c : cases) PutRow(db, "cache", c.group, c.data, 3, c.storedCrc);
    PutRow(db, "cache_index", 1, kAbcRow, 3, CrcOf(-1) + 1);
    sqlite3_close(db);

    Open();
    cache_->SetIndexView(2, ViewListing({}));  // kind-2 rows are decoded against the index
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cache_->QueueRead(2, c.group, 3, c.askedCrc, 0, true, c.kind);
        Vector<DiskCacheResult> results;
        ASSERT_TRUE(WaitFor([&] {
            cache_->TakeResults(results);
            return !results.Empty();
        }));
        EXPECT_EQ(results[0].status, c.found ? kDiskFound : kDiskNotFound);
        const std::vector<uint8_t> bytes = BytesOf(results[0]);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        EXPECT_EQ(cache_->StateOf(2, c.group), c.found ? kDiskPresent : kDiskAbsent);
    }
    DiskCacheResult index = Read(2, -1, 3, CrcOf(-1));
    EXPECT_EQ(index.status, kDiskFound) << "the index row carries its CRC plus 1";
    EXPECT_EQ(BytesOf(index), (std::vector<uint8_t>{'a', 'b', 'c'}));
    cache_.reset();
    for (const Case& c : cases)
        EXPECT_EQ(GetRow(FileOf(2), "cache", c.group).present, c.found) << c.what << ": dropped unless served";
}

// What the cache writes, compared with the layout typed by hand.
TEST_F(DiskCacheTest, WrittenRowsFollowTheStoredLayout) {
    Open();
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    const uint32_t containerCrc = ContainerCrc(kAbcContainer);
    cache_->QueueWrite(2, 1, Buffer(abc), CrcOf(1), 3, 1);
    cache_->QueueWrite(2, 2, Buffer({}), CrcOf(2), 3, 1);
    cache_->QueueWrite(2, 3, Buffer(kAbcContainer), containerCrc, 3, 2);
    cache_->QueueWrite(2, -1, Buffer(abc), CrcOf(-1), 5, 1);
    for (int32_t g : {1, 2, 3, -1}) ASSERT_TRUE(WaitWritten(2, g)) << g;
    cache_.reset();
    struct Case {
        const char* what;
        const char* table;
        int32_t key;
        std::vector<uint8_t> header;  // the whole DATA for kind 2
        std::vector<uint8_t> unpacked;
        int32_t version;
        uint32_t crc;
    } cases[] = {
        {"group, kind 1", "cache", 1, {'Z', 'L', 'B', 1, 0, 0, 0, 3}, abc, 3, CrcOf(1) + 1},
        {"empty group, kind 1", "cache", 2, {'Z', 'L', 'B', 1, 0, 0, 0, 0}, {}, 3, CrcOf(2) + 1},
        {"group, kind 2", "cache", 3, kAbcContainer, {}, 3, containerCrc + 2},
        {"index", "cache_index", 1, {'Z', 'L', 'B', 1, 0, 0, 0, 3}, abc, 5, CrcOf(-1) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawRow row = GetRow(FileOf(2), c.table, c.key);
        ASSERT_TRUE(row.present);
        EXPECT_EQ(row.version, c.version);
        EXPECT_EQ(row.crc, c.crc);
        if (c.header == kAbcContainer) {
            EXPECT_EQ(row.data, kAbcContainer) << "kept exactly as received";
            continue;
        }
        ASSERT_GE(row.data.size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(row.data.begin(), row.data.begin() + 8), c.header);
        std::vector<uint8_t> out(c.unpacked.size() + 16);
        uLongf n = out.size();
        ASSERT_EQ(uncompress(out.data(), &n, row.data.data() + 8, row.data.size() - 8), Z_OK);
        out.resize(n);
        EXPECT_EQ(out, c.unpacked);
    }
}

// A file system whose writes to database files can be made to fail, for the
// commit failures a full or failing disk gives.
struct FailingWrites {
    static std::atomic<bool> armed;
    static sqlite3_vfs* real;
    static sqlite3_vfs vfs;
    static sqlite3_io_methods methods;

    struct File {
        sqlite3_file base;
        sqlite3_file* inner;
        bool mainDb;
    };
    static sqlite3_file* Inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        File* file = reinterpret_cast<File*>(f);
        file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
        file->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        const int rc = real->xOpen(real, name, file->inner, flags, outFlags);
        file->base.pMethods = file->inner->pMethods ? &methods : nullptr;
        return rc;
    }
    static int Close(sqlite3_file* f) { return Inner(f)->pMethods->xClose(Inner(f)); }
    static int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
        return Inner(f)->pMethods->xRead(Inner(f), p, n, at);
    }
    static int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        if (armed.load() && reinterpret_cast<File*>(f)->mainDb) return SQLITE_IOERR_WRITE;
        return Inner(f)->pMethods->xWrite(Inner(f), p, n, at);
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 n) { return Inner(f)->pMethods->xTruncate(Inner(f), n); }
    static int Sync(sqlite3_file* f, int flags) { return Inner(f)->pMethods->xSync(Inner(f), flags); }
    static int FileSize(sqlite3_file* f, sqlite3_int64* n) { return Inner(f)->pMethods->xFileSize(Inner(f), n); }
    static int Lock(sqlite3_file* f, int level) { return Inner(f)->pMethods->xLock(Inner(f), level); }
    static int Unlock(sqlite3_file* f, int level) { return Inner(f)->pMethods->xUnlock(Inner(f), level); }
    static int CheckReservedLock(sqlite3_file* f, int* out) {
        return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
    }
    static int FileControl(sqlite3_file* f, int op, void* arg) {
        return Inner(f)->pMethods->xFileControl(Inner(f), op, arg);
    }
    static int SectorSize(sqlite3_file* f) { return Inner(f)->pMethods->xSectorSize(Inner(f)); }
    static int DeviceCharacteristics(sqlite3_file* f) {
        return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f));
    }

    // Becomes the default file system until Uninstall.
    static void Install() {
        real = sqlite3_vfs_find(nullptr);
        vfs = *real;
        vfs.zName = "failing-writes";
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.xOpen = &Open;
        methods = {};
        methods.iVersion = 1;
        methods.xClose = &Close;
        methods.xRead = &Read;
        methods.xWrite = &Write;
        methods.xTruncate = &Truncate;
        methods.xSync = &Sync;
        methods.xFileSize = &FileSize;
        methods.xLock = &Lock;
        methods.xUnlock = &Unlock;
        methods.xCheckReservedLock = &CheckReservedLock;
        methods.xFileControl = &FileControl;
        methods.xSectorSize = &SectorSize;
        methods.xDeviceCharacteristics = &DeviceCharacteristics;
        sqlite3_vfs_register(&vfs, 1);
    }
    static void Uninstall() {
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real, 1);
    }
};
std::atomic<bool> FailingWrites::armed{false};
sqlite3_vfs* FailingWrites::real = nullptr;
sqlite3_vfs FailingWrites::vfs;
sqlite3_io_methods FailingWrites::methods;

// A batch whose END fails: without a journal SQLite cannot say what reached
// the file, so none of the batch's groups is taken as stored.
TEST_F(DiskCacheTest, ABatchWhoseEndFailsLeavesItsGroupsAbsent) {
    ASSERT_TRUE(ConfigureSqliteOnce());
    FailingWrites::Install();
    struct Restore {
        ~Restore() {
            FailingWrites::armed = false;
            FailingWrites::Uninstall();
        }
    } restore;
    Open();
    Write(2, 1, GroupBytes(1, 3000));
    ASSERT_TRUE(WaitWritten(2, 1));
    FailingWrites::armed = true;
    for (int32_t g = 10; g < 30; ++g) Write(2, g, GroupBytes(g, 3000));
    // A read ranked behind the writes is answered once their batch has ended.
    cache_->QueueRead(2, 1, 3, CrcOf(1), 3, true, 1);
    Vector<DiskCacheResult> results;
    ASSERT_TRUE(WaitFor([&] {
        cache_->TakeResults(results);
        return !results.Empty();
    }));
    for (int32_t g = 10; g < 30; ++g)
        EXPECT_EQ(cache_->StateOf(2, g), kDiskAbsent) << "group " << g << " was never committed";
    FailingWrites::armed = false;
    // Whatever the file kept, nothing wrong is served, and the store takes writes again.
    for (int32_t g : {1, 10, 29}) {
        DiskCacheResult r = Read(2, g);
        if (r.status == kDiskFound) {
            EXPECT_EQ(BytesOf(r), GroupBytes(g, 3000)) << g;
        }
    }
    for (int32_t g = 10; g < 30; ++g) Write(2, g, GroupBytes(g, 3000));
    for (int32_t g = 10; g < 30; ++g) ASSERT_TRUE(WaitWritten(2, g)) << g;
    EXPECT_EQ(BytesOf(Read(2, 20)), GroupBytes(20, 3000));
    cache_.reset();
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
