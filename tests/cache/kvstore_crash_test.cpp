// A client killed with SIGKILL in the middle of its key-value writes: every
// row whose write was reported done before the kill is still in the file.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cache/kvstore/key_value_store.h"
#include "kvstore_test_support.h"

namespace kel {
namespace {

// Runs in the forked child and posts puts without end until the parent kills it. Each written
// callback sends the row's number through the pipe, so the parent learns of a row after the store
// has reported it done, not when it is posted.
[[noreturn]] void WriteUntilKilled(const std::string& base, int reportFd) {
    StoreBaseFolders::Set(base.c_str(), (base + "-user").c_str(), 0);
    SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::CacheFolder, "Game", true);
    std::string payload(3000, 'p');
    for (int i = 0;; ++i) {
        ByteArray value;
        value.Resize(payload.size());
        std::memcpy(value.Data(), payload.data(), payload.size());
        // Row i goes to group i % 7: row 15 is "Group1/key15". The parent rebuilds table and key
        // from the number alone, so both sides must keep the same formula.
        store->Put(("Group" + std::to_string(i % 7) + "/key" + std::to_string(i)).c_str(), std::move(value),
                   [reportFd, i](const char*) {
                       int32_t n = i;
                       // Four bytes are below PIPE_BUF, so a number arrives whole or not at all. A
                       // failed write ends the child with status 3, which the parent tells apart
                       // from death by signal.
                       if (write(reportFd, &n, sizeof n) != sizeof n) _exit(3);
                   },
                   nullptr);
        // Keep a batch in flight so the kill lands among writes.
        if (i % 16 == 0) PumpKeyValueStores();
    }
}

TEST(KvStoreCrash, RowsReportedWrittenSurviveSigkill) {
    kvtest::TempFolder temp;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The fork comes before this test opens a store: only the forking thread lives on in the
    // child, so a worker thread started earlier would be missing there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        WriteUntilKilled(temp.Sub("cache"), fds[1]);
    }
    // With the parent's own write end closed, read returns 0 if the child dies early. Left open,
    // the loop below would block for good.
    close(fds[1]);
    std::set<int32_t> written;
    while (written.size() < 400) {
        int32_t n;
        ssize_t got = read(fds[0], &n, sizeof n);
        if (got != sizeof n) break;
        written.insert(n);
    }
    // Numbers still in the pipe are not read, so the set may lack rows that were reported, but it
    // holds no row that was not.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;
    ASSERT_GE(written.size(), 400u);

    std::string file = temp.Sub("cache/Game/Settings.qcache");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    size_t missing = 0;
    for (int32_t i : written) {
        std::string sql = "SELECT length(DATA) FROM \"Group" + std::to_string(i % 7) + "\" WHERE KEY='key" +
                          std::to_string(i) + "'";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // The length must match the child's 3000-byte payload, so a shortened value counts as
        // missing too.
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 3000) {
            if (++missing < 5) ADD_FAILURE() << "row key" << i << " was reported written but is gone";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    EXPECT_EQ(missing, 0u);

    // The store opens the file again and keeps the rows.
    StoreBaseFolders::Set(temp.Sub("cache").c_str(), temp.Sub("user").c_str(), 0);
    SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::CacheFolder, "Game", true);
    int rows = 0;
    bool done = false;
    store->Get(
        "Group0/*",
        [&](const char* key, ByteArray) {
            if (std::strcmp(key, "--end--") == 0)
                done = true;
            else
                ++rows;
        },
        [&](const char*, int32_t, const char*) { done = true; });
    ASSERT_TRUE(kvtest::PumpUntil([&] { return done; }));
    size_t group0 = 0;
    for (int32_t i : written) group0 += i % 7 == 0;
    // At least, not exactly: rows committed without their number being read here are in the file
    // as well.
    EXPECT_GE(static_cast<size_t>(rows), group0);
}

}  // namespace
}  // namespace kel
