// SQLite's memory methods on the block pools and the folder functions of the
// stores.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "cache/kvstore/sqlite_setup.h"
#include "cache/kvstore/store_folders.h"
#include "core/memory/block_pool.h"
#include "core/memory/thread_block_pools.h"
#include "kvstore_test_support.h"

namespace kel {
namespace {

// Each pair is an input and its expected result: 5 goes up to 8, while 0, 4 and 8 are multiples
// already and stay as they are.
TEST(KvStoreSetup, RoundupToMultiplesOfFour) {
    const int cases[][2] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {4093, 4096}};
    for (const auto& c : cases) EXPECT_EQ(SqliteRoundup(c[0]), c[1]) << "roundup(" << c[0] << ")";
}

// Four threads race for the set-up. Each call has to return true, also in the threads that find it
// already done, hence the count of 4.
TEST(KvStoreSetup, ConfiguresOnceAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (ConfigureSqliteOnce()) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_TRUE(SqliteConfigured());
    // SQLite refuses a configuration once initialised: the set-up did not run again.
    EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), SQLITE_MISUSE);
}

// Takes one block through its life: allocated, measured, kept by two reallocs that fit, then
// grown. After the growing realloc only the new pointer may be used.
TEST(KvStoreSetup, SizeAndReallocKeepTheBlock) {
    void* p = SqlitePoolMalloc(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << "SQLite needs 8-byte alignment";
    int size = SqlitePoolSize(p);
    EXPECT_GE(size, 40);
    // Fills the whole reported size, not just the 40 bytes asked for, so that the loop below can
    // check that growing carries over each usable byte.
    std::memset(p, 0x5a, static_cast<size_t>(size));
    EXPECT_EQ(SqlitePoolRealloc(p, 10), p) << "a smaller size keeps the block";
    EXPECT_EQ(SqlitePoolRealloc(p, size), p) << "the block's own size keeps it too";
    void* grown = SqlitePoolRealloc(p, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(SqlitePoolSize(grown), 5000);
    for (int i = 0; i < size; ++i) ASSERT_EQ(static_cast<uint8_t*>(grown)[i], 0x5a) << "byte " << i;
    SqlitePoolFree(grown);
    // Null is valid input to all three functions: its size is 0, freeing it does nothing, and
    // realloc of null allocates as malloc does.
    EXPECT_EQ(SqlitePoolSize(nullptr), 0);
    SqlitePoolFree(nullptr);
    void* fresh = SqlitePoolRealloc(nullptr, 24);
    ASSERT_NE(fresh, nullptr);
    SqlitePoolFree(fresh);
}

TEST(KvStoreSetup, PoolBlockReportsItsUsableBytes) {
#if MYR_POOL_PASSTHROUGH
    // The exact size checked below comes from the 64-byte pool, so it says nothing when the heap
    // serves the blocks.
    GTEST_SKIP() << "pools pass through to the heap";
#else
    // The thread creates its pools before the first allocation, so that the 40-byte request is
    // served from them.
    std::thread worker([] {
        CreateStartUpBlockPools(BlockPoolSet::kKeyValueStore);
        // 40 bytes and the prefix fit the 64-byte pool: all of it but the prefix is usable.
        void* p = SqlitePoolMalloc(40);
        // 64 bytes less the 48 reported leave 16 for the prefix.
        EXPECT_EQ(SqlitePoolSize(p), 48);
        // 48 is the largest size that still fits, so the same pointer must come back.
        EXPECT_EQ(SqlitePoolRealloc(p, 48), p);
        SqlitePoolFree(p);
    });
    worker.join();
#endif
}

// Blocks a store worker took are freed and grown by other threads, also after
// the worker has ended.
TEST(KvStoreSetup, BlocksCrossThreadsSafely) {
    // Filled by one thread and changed by the next without a lock. That holds because each thread
    // is joined before the next one, or the final loop, touches the vector.
    std::vector<void*> blocks;
    std::thread owner([&] {
        CreateStartUpBlockPools(BlockPoolSet::kKeyValueStore);
        for (int i = 0; i < 200; ++i) {
            // Sizes run from 4 to at most 3003 bytes: i = 1 gives 41, i = 100 gives 704. The
            // second thread works the size out again from the same formula, so the two must stay
            // equal.
            int n = 4 + (i * 37) % 3000;
            void* p = SqlitePoolMalloc(n);
            ASSERT_NE(p, nullptr);
            // With i below 200 each block gets a fill byte of its own, so mixed-up blocks would
            // show.
            std::memset(p, i & 0xff, static_cast<size_t>(n));
            blocks.push_back(p);
        }
    });
    owner.join();
    std::thread other([&] {
        // This thread sets up a different pool set from the one the blocks were taken under.
        CreateStartUpBlockPools(BlockPoolSet::kDiskCache);
        for (size_t i = 0; i < blocks.size(); ++i) {
            int n = 4 + static_cast<int>((i * 37) % 3000);
            // Even blocks are grown here and odd ones left alone, so the last loop frees blocks
            // from both threads after both have ended.
            if (i % 2 == 0) {
                void* grown = SqlitePoolRealloc(blocks[i], n + 4000);
                ASSERT_NE(grown, nullptr);
                for (int b = 0; b < n; ++b)
                    ASSERT_EQ(static_cast<uint8_t*>(grown)[b], static_cast<uint8_t>(i & 0xff))
                        << "block " << i;
                blocks[i] = grown;
            }
        }
    });
    other.join();
    for (void* p : blocks) SqlitePoolFree(p);
}

// Slash, backslash and colon all separate components. A path that ends in a separator has an empty
// last component.
TEST(KvStoreFolders, LastPathComponent) {
    const char* cases[][2] = {{"Config/Volume", "Volume"}, {"a:b", "b"},  {"dir/", ""},
                              {"plain", "plain"},          {"a\\b", "b"}, {"", ""}};
    for (const auto& c : cases) EXPECT_STREQ(LastPathComponent(c[0]).CStr(), c[1]) << "path " << c[0];
}

TEST(KvStoreFolders, EnsureDirectoryMakesParents) {
    kvtest::TempFolder temp;
    // The mode check needs a umask of 0: under the common 022 a folder made with 0775 would show
    // up as 0755.
    mode_t old = umask(0);
    std::string deep = temp.Sub("a/b/c");
    bool made = EnsureDirectory(deep.c_str());
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(old);
    ASSERT_TRUE(made);
    for (const char* tail : {"a", "a/b", "a/b/c"}) {
        struct stat info;
        ASSERT_EQ(stat(temp.Sub(tail).c_str(), &info), 0) << tail;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << tail;
        EXPECT_EQ(info.st_mode & 0777, 0775u) << tail;
    }
    EXPECT_TRUE(EnsureDirectory(deep.c_str())) << "an existing folder";
    std::ofstream(temp.Sub("file")) << "x";
    EXPECT_FALSE(EnsureDirectory(temp.Sub("file/below").c_str())) << "a file in the way";
}

TEST(KvStoreFolders, RemovingFolders) {
    kvtest::TempFolder temp;
    ASSERT_TRUE(EnsureDirectory(temp.Sub("one").c_str()));
    std::ofstream(temp.Sub("one/file")) << "x";
    EXPECT_FALSE(RemoveDirectoryIfEmpty(temp.Sub("one").c_str()));
    EXPECT_TRUE(store_paths::IsRegularFile(temp.Sub("one/file").c_str())) << "the file stays";
    EXPECT_FALSE(RemoveDirectoryIfEmpty(temp.Sub("one/file").c_str())) << "not a folder";

    ASSERT_TRUE(EnsureDirectory(temp.Sub("one/two/three").c_str()));
    std::ofstream(temp.Sub("one/two/three/deep")) << "y";
    EXPECT_TRUE(RemoveFolderContents(temp.Sub("one").c_str()));
    // This call fails on a folder with content, and also on a path that is no folder, so its
    // success shows that "one" was emptied and was still there.
    EXPECT_TRUE(RemoveDirectoryIfEmpty(temp.Sub("one").c_str())) << "emptied but kept";
    struct stat info;
    EXPECT_NE(stat(temp.Sub("one").c_str(), &info), 0);
}

TEST(KvStoreFolders, CopyKeepsTheSourceMode) {
    kvtest::TempFolder temp;
    std::string from = temp.Sub("private");
    std::ofstream(from) << "secret";
    // The stream creates the file with a mode that depends on the umask, so 0600 is set by hand
    // before the copy is compared with it.
    chmod(from.c_str(), 0600);
    ASSERT_TRUE(store_paths::CopyFile(from.c_str(), temp.Sub("copy").c_str(), false));
    struct stat info;
    ASSERT_EQ(stat(temp.Sub("copy").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The last argument is false, so a target that exists makes the copy fail instead of being
    // replaced.
    EXPECT_FALSE(store_paths::CopyFile(from.c_str(), temp.Sub("copy").c_str(), false)) << "no overwrite";
}

// Keeps each call as one string, "cache old new" or "user old new", so that kind, order and both
// paths are checked in a single comparison.
struct RecordingListener : StoreFolderListener {
    std::vector<std::string> calls;
    void OnCacheFolderChanged(const char* o, const char* n) override {
        calls.push_back(std::string("cache ") + o + " " + n);
    }
    void OnUserFolderChanged(const char* o, const char* n) override {
        calls.push_back(std::string("user ") + o + " " + n);
    }
};

TEST(KvStoreFolders, ListenersHearBaseFolderMoves) {
    kvtest::TempFolder temp;
    StoreBaseFolders::Set(temp.Sub("c1").c_str(), temp.Sub("u1").c_str(), 0);
    RecordingListener listener;
    // Added after the first Set, so the starting folders leave no entry in the list.
    StoreFolderListeners::Add(&listener);
    StoreBaseFolders::MoveCacheFolder(temp.Sub("c2").c_str());
    StoreBaseFolders::MoveCacheFolder(temp.Sub("c2").c_str());  // unchanged: nobody is told
    StoreBaseFolders::MoveUserFolder(temp.Sub("u2").c_str());
    // The listener lives on this stack frame and has to be taken out before the frame ends. The
    // move to "u3" below shows that it hears nothing more.
    StoreFolderListeners::Remove(&listener);
    StoreBaseFolders::MoveUserFolder(temp.Sub("u3").c_str());
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[0], "cache " + temp.Sub("c1") + " " + temp.Sub("c2"));
    EXPECT_EQ(listener.calls[1], "user " + temp.Sub("u1") + " " + temp.Sub("u2"));
    EXPECT_TRUE(store_paths::IsRegularFile(temp.Sub("c2").c_str()) == false);
    struct stat info;
    EXPECT_EQ(stat(temp.Sub("c2").c_str(), &info), 0) << "the new base is made";
}

}  // namespace
}  // namespace kel
