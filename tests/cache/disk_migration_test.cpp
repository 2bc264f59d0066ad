// The disk cache following a moved cache folder root (files moved, replaced,
// left alone, the old folder removed only when empty, across file systems),
// and "deletekx9caches": no cache file left, every group downloaded again,
// and the disk cache working on after it.
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/disk/migration.h"
#include "cache/kvstore/store_folders.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

// mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
// null-terminated vector. A failure marks the test as failed and yields an empty string, which
// RemoveFolder skips.
std::string MakeTempFolder(const char* base) {
    std::string pattern = std::string(base) + "/disk-move-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const char* made = mkdtemp(name.data());
    EXPECT_NE(made, nullptr) << pattern;
    return made ? made : "";
}

// The path goes to the shell between single quotes, so it must not contain one itself.
void RemoveFolder(const std::string& path) {
    if (path.empty()) return;
    const std::string command = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Length and content both depend on the group number, so a group answered with another's bytes, or
// cut short, cannot compare equal. Group 2 gives 80 + 22 = 102 bytes, beginning 26, 26, 26, 27.
std::vector<uint8_t> GroupBytes(int32_t group) {
    std::vector<uint8_t> bytes(80 + static_cast<size_t>(group) * 11);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(group * 13 + i / 3);
    return bytes;
}

SharedRef<ByteBuffer> Buffer(const std::vector<uint8_t>& bytes) {
    SharedRef<ByteBuffer> b = MakeMessageBuffer(bytes.size());
    std::memcpy(b->Data(), bytes.data(), bytes.size());
    return b;
}

// Not computed from the bytes: writes and reads merely name the same value, and the content check
// rests on GroupBytes.
constexpr uint32_t kCrc = 0x4242u;

// Polls the condition, giving up the time slice between tries, and returns false after 20 seconds
// so that a stuck cache fails the test instead of hanging it. The condition runs repeatedly, so it
// may gather state from call to call, as ExpectGroups does.
template <typename Done>
bool WaitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

class DiskMigration : public ::testing::Test {
protected:
    void SetUp() override { table_.reset(RegisterArchives(nullptr)); }
    void TearDown() override {
        // The cache must be gone before its folders are deleted, since it may still be working on
        // files in them.
        cache_.reset();
        for (const std::string& f : folders_) RemoveFolder(f);
    }

    std::string Root(const char* base = "/tmp") {
        folders_.push_back(MakeTempFolder(base));
        return folders_.back();
    }

    // A disk cache in root/name holding groups 0..count-1 of archive 2.
    void OpenWithGroups(const std::string& folder, int32_t count) {
        String path;
        path.AssignCString(folder.c_str());
        cache_ = std::make_unique<DiskCache>(*table_, path);
        for (int32_t g = 0; g < count; ++g) cache_->QueueWrite(2, g, Buffer(GroupBytes(g)), kCrc, 1, 1);
        // QueueWrite only queues, so the states are polled until the last group is present. A
        // failed ASSERT leaves just this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(WaitFor([&] {
            for (int32_t g = 0; g < count; ++g)
                if (cache_->StateOf(2, g) != kDiskPresent) return false;
            return true;
        }));
    }

    // Every group must read back with its own bytes.
    void ExpectGroups(int32_t count) {
        for (int32_t g = 0; g < count; ++g) cache_->QueueRead(2, g, 1, kCrc, 0, true, 1);
        // Answers may arrive over several TakeResults calls and in any order, so they are
        // collected here by group number across polls. A second answer for a group would overwrite
        // the first and not raise the count.
        std::map<int32_t, DiskCacheResult> answers;
        ASSERT_TRUE(WaitFor([&] {
            Vector<DiskCacheResult> taken;
            cache_->TakeResults(taken);
            for (DiskCacheResult& r : taken) answers[r.request.group] = std::move(r);
            return answers.size() == static_cast<size_t>(count);
        })) << answers.size()
            << " of " << count << " answered";
        for (auto& [g, r] : answers) {
            ASSERT_EQ(r.status, kDiskFound) << "group " << g;
            EXPECT_EQ(std::vector<uint8_t>(r.data.Data(), r.data.Data() + r.data.Length()), GroupBytes(g))
                << "group " << g;
        }
    }

    // Members are destroyed in reverse order, so the cache, which is built on *table_, goes before
    // the table even without TearDown.
    std::unique_ptr<ArchiveTable> table_;
    std::unique_ptr<DiskCache> cache_;
    std::vector<std::string> folders_;
};

TEST_F(DiskMigration, FilesFollowTheRootAndTheEmptyOldFolderGoes) {
    struct Case {
        const char* what;
        // On Linux /dev/shm is normally its own memory file system, so a plain rename from /tmp
        // fails there and the bytes have to be copied.
        const char* newBase;
    } cases[] = {{"same file system", "/tmp"}, {"across file systems", "/dev/shm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string oldRoot = Root();
        const std::string newRoot = Root(c.newBase);
        OpenWithGroups(oldRoot + "/kx9cache", 12);
        // The checks below follow without any wait, so the whole move has to be finished when this
        // call returns. The part of the path below the old root is kept: oldRoot/kx9cache becomes
        // newRoot/kx9cache.
        cache_->MigrateFolder(oldRoot.c_str(), newRoot.c_str());
        EXPECT_FALSE(Exists(oldRoot + "/kx9cache")) << "the emptied old folder stays";
        EXPECT_TRUE(Exists(newRoot + "/kx9cache/kx9-2.qcache"));
        // The folder path and the path of the store already in use are held separately, and both
        // have to change.
        EXPECT_EQ(std::string(cache_->FolderPath().CStr()), newRoot + "/kx9cache");
        EXPECT_EQ(std::string(cache_->StoreOf(2).path.CStr()), newRoot + "/kx9cache/kx9-2.qcache");
        EXPECT_EQ(cache_->migrating.load(), 0);
        ExpectGroups(12);
        // New groups go to the new place too.
        cache_->QueueWrite(2, 40, Buffer(GroupBytes(40)), kCrc, 1, 1);
        ASSERT_TRUE(WaitFor([&] { return cache_->StateOf(2, 40) == kDiskPresent; }));
        // OpenWithGroups builds the new cache before its assignment destroys the old one, so
        // without this reset two caches would be alive at once in the next case.
        cache_.reset();
    }
}

TEST_F(DiskMigration, ACacheFolderNotUnderTheOldRootStaysWhereItIs) {
    const std::string root = Root();
    // This root exists but is no parent of the cache folder, so the migration has to decide by
    // path and leave everything alone.
    const std::string otherRoot = Root();
    const std::string newRoot = Root();
    OpenWithGroups(root + "/kx9cache", 3);
    cache_->MigrateFolder(otherRoot.c_str(), newRoot.c_str());
    EXPECT_TRUE(Exists(root + "/kx9cache/kx9-2.qcache"));
    EXPECT_FALSE(Exists(newRoot + "/kx9cache"));
    EXPECT_EQ(std::string(cache_->FolderPath().CStr()), root + "/kx9cache");
    ExpectGroups(3);
}

TEST_F(DiskMigration, AFileOfTheSameNameIsReplacedAndForeignFilesKeepTheOldFolder) {
    const std::string oldRoot = Root();
    const std::string newRoot = Root();
    OpenWithGroups(oldRoot + "/kx9cache", 5);
    ASSERT_EQ(std::system(("mkdir -p '" + newRoot + "/kx9cache'").c_str()), 0);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the migration starts. Reading the groups back later proves that this text was
    // replaced.
    std::ofstream(newRoot + "/kx9cache/kx9-2.qcache") << "not a cache file";
    std::ofstream(oldRoot + "/kx9cache/notes.txt") << "someone else's";
    cache_->MigrateFolder(oldRoot.c_str(), newRoot.c_str());
    EXPECT_TRUE(Exists(oldRoot + "/kx9cache/notes.txt"));
    EXPECT_FALSE(Exists(oldRoot + "/kx9cache/kx9-2.qcache"));
    ExpectGroups(5);
}

// Writes still on their way when the move starts wait for it or finish in
// the old file before it moves; none is lost and all read back.
TEST_F(DiskMigration, WritesInFlightDuringTheMoveAllLand) {
    const std::string oldRoot = Root();
    const std::string newRoot = Root();
    OpenWithGroups(oldRoot + "/kx9cache", 1);
    constexpr int32_t kGroups = 300;
    // Only group 0 is known to be stored by now. Groups 1 to 299 are queued without waiting, so
    // the move can begin while many of them are pending.
    for (int32_t g = 1; g < kGroups; ++g) cache_->QueueWrite(2, g, Buffer(GroupBytes(g)), kCrc, 1, 1);
    cache_->MigrateFolder(oldRoot.c_str(), newRoot.c_str());
    ASSERT_TRUE(WaitFor([&] {
        for (int32_t g = 0; g < kGroups; ++g)
            if (cache_->StateOf(2, g) != kDiskPresent) return false;
        return true;
    }));
    // Checked after the last write has landed, so it also shows that no late write created the old
    // folder again.
    EXPECT_FALSE(Exists(oldRoot + "/kx9cache"));
    ExpectGroups(kGroups);
}

// Real milliseconds times 1000: ten real milliseconds read as 10,000, which is ten seconds to the
// migration.
uint64_t FastClock() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) *
           1000;
}

// A file that cannot be moved (a folder holds its name at the destination)
// stays in use where it is once the migration gives up.
TEST_F(DiskMigration, AFileThatCannotMoveKeepsServingFromItsOldPlace) {
    const std::string oldRoot = Root();
    const std::string newRoot = Root();
    OpenWithGroups(oldRoot + "/kx9cache", 6);
    const std::string blocker = newRoot + "/kx9cache/kx9-2.qcache";
    // The inner folder keeps the blocker from being empty, so neither a rename over it nor a plain
    // rmdir can clear the name.
    ASSERT_EQ(std::system(("mkdir -p '" + blocker + "/inside'").c_str()), 0);
    cache_->SetClock(&FastClock);  // the ten seconds without progress pass at once
    cache_->MigrateFolder(oldRoot.c_str(), newRoot.c_str());
    EXPECT_EQ(std::string(cache_->StoreOf(2).path.CStr()), oldRoot + "/kx9cache/kx9-2.qcache");
    EXPECT_TRUE(Exists(oldRoot + "/kx9cache/kx9-2.qcache"));
    EXPECT_EQ(cache_->migrating.load(), 0);
    ExpectGroups(6);
}

// The launcher's move arrives through the listener set; the migration runs
// on its own thread while the worker goes on.
TEST_F(DiskMigration, AMoveToldThroughTheListenersMovesTheFiles) {
    const std::string oldRoot = Root();
    const std::string newRoot = Root();
    OpenWithGroups(oldRoot + "/kx9cache", 8);
    StoreFolderListeners::NotifyCacheFolderChanged(oldRoot.c_str(), newRoot.c_str());
    // The notification names no cache and does not wait for the move, so the file checks must come
    // after this call.
    cache_->WaitForMigration();
    EXPECT_TRUE(Exists(newRoot + "/kx9cache/kx9-2.qcache"));
    EXPECT_FALSE(Exists(oldRoot + "/kx9cache"));
    ExpectGroups(8);
    // A user folder move is none of the disk cache's business.
    StoreFolderListeners::NotifyUserFolderChanged(newRoot.c_str(), oldRoot.c_str());
    EXPECT_EQ(std::string(cache_->FolderPath().CStr()), newRoot + "/kx9cache");
}

// A disk cache destroyed while its migration runs waits for it to end.
TEST_F(DiskMigration, ADiskCacheDestroyedMidMigrationWaitsForIt) {
    const std::string oldRoot = Root();
    const std::string newRoot = Root();
    OpenWithGroups(oldRoot + "/kx9cache", 4);
    cache_->OnFolderMoved(oldRoot.c_str(), newRoot.c_str());
    cache_.reset();
    // No wait stands between the reset and this check, so the destructor must let the move
    // complete, not merely stop it.
    EXPECT_TRUE(Exists(newRoot + "/kx9cache/kx9-2.qcache"));
}

using kx9peer::Bytes;

// The client against the project's own update server, for "deletekx9caches".
class DeleteCaches : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        LoopbackClientTest::SetUp();
        kx9peer::SourceArchive a2{2, {}};
        // Each group has one file with its own length and fill: group 3 is 71 bytes of value 4.
        // archives_ stays as the reference that fetched bytes are compared with.
        for (uint32_t g = 0; g < 15; ++g) {
            kx9peer::SourceGroup group;
            group.id = g;
            group.files[0] = Bytes(50 + g * 7, static_cast<uint8_t>(g + 1));
            a2.groups.push_back(group);
        }
        archives_.push_back(a2);
        Serve(archives_);
    }

    // Every group read through the client equals what the server holds.
    void FetchAll() {
        const ArchiveDescriptor& a = *table_->Get(2);
        std::map<uint32_t, bool> done;
        // Groups that are not ready are requested again on the next tick, while finished ones are
        // skipped so they cause no further requests. A first look at done[g.id] inserts false.
        ASSERT_TRUE(TickUntil([&] {
            for (const kx9peer::SourceGroup& g : archives_[0].groups) {
                if (done[g.id]) continue;
                SharedRef<ByteBuffer> out;
                const LoadStatus s = client_->RequestGroup(out, a, g.id, 0, 0, false, false);
                EXPECT_NE(s, LoadStatus::kFailed) << "group " << g.id;
                if (s != LoadStatus::kReady) continue;
                EXPECT_EQ(Bytes(out->Data(), out->Data() + out->Length()), g.files.at(0)) << "group " << g.id;
                done[g.id] = true;
            }
            for (const kx9peer::SourceGroup& g : archives_[0].groups)
                if (!done[g.id]) return false;
            return true;
        }));
    }

    bool AllStored() {
        for (const kx9peer::SourceGroup& g : archives_[0].groups)
            if (client_->Disk()->StateOf(2, static_cast<int32_t>(g.id)) != kDiskPresent) return false;
        return true;
    }

    uint32_t GroupRequestsServed() {
        uint32_t n = 0;
        // The comparison adds 0 or 1, so requests for other archives are left out of the count.
        for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests) n += r.archive == 2;
        return n;
    }

    std::vector<kx9peer::SourceArchive> archives_;
};

TEST_F(DeleteCaches, EveryGroupIsFetchedAgainAndTheDiskCacheWorksOn) {
    StartClient();
    FetchAll();
    // Waiting here makes sure the deletion meets a full cache file and no write still under way.
    ASSERT_TRUE(TickUntil([&] { return AllStored(); }));
    const uint32_t firstRun = GroupRequestsServed();
    ASSERT_EQ(firstRun, archives_[0].groups.size());

    DeleteAllCaches(*client_);
    // Tested without a tick in between, so DeleteAllCaches has to be finished when it returns.
    for (const kx9peer::SourceGroup& g : archives_[0].groups)
        EXPECT_EQ(client_->Disk()->StateOf(2, static_cast<int32_t>(g.id)), kDiskAbsent) << "group " << g.id;
    EXPECT_FALSE(Exists(folder_ + "/kx9-2.qcache"));
    EXPECT_TRUE(client_->Disk()->WorkerRunning());

    FetchAll();
    // With 15 groups the total must be 30; a copy surviving in memory or on disk would leave it
    // lower.
    EXPECT_EQ(GroupRequestsServed(), 2 * firstRun) << "every group comes from the server again";
    // The fresh file takes the groups again: a next run needs no server.
    ASSERT_TRUE(TickUntil([&] { return AllStored(); }));
    StopClient();
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->Master() != nullptr; }));
    FetchAll();
    EXPECT_EQ(GroupRequestsServed(), 2 * firstRun) << "the second run asked the server";
}

}  // namespace
}  // namespace kel
