// The key-value stores against real SQLite files in a temporary folder, with
// their worker threads, delivered on this thread by the store pump.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/kvstore/key_value_store.h"
#include "core/captured_log.h"
#include "core/diag/logger.h"
#include "kvstore_test_support.h"

namespace kel {
namespace {

using kvtest::PumpUntil;

// An empty text gives an empty array and skips memcpy, so whatever Data() returns for zero bytes
// is not used.
ByteArray Bytes(const std::string& text) {
    ByteArray bytes;
    bytes.Resize(text.size());
    if (!text.empty()) std::memcpy(bytes.Data(), text.data(), text.size());
    return bytes;
}

// Builds the string from the count and not up to a terminator, so zero bytes inside a value show
// up in the recorded events.
std::string Text(const ByteArray& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Count()));
}

// What a store delivered, in delivery order.
struct Outcome {
    std::vector<std::string> events;
    // Callbacks still owed. A request is answered by its success callback or by its error
    // callback, so Value() and Written() add one and Error() adds nothing: a pair counts once.
    // Enumerations call the value callback several times, and their tests set the number by hand.
    int pending = 0;
    KeyValueRead Value() {
        ++pending;
        // The callbacks hold a pointer to this Outcome, so it must stay alive until they have run
        // or their store is gone.
        return [this](const char* key, ByteArray value) {
            events.push_back(std::string("value ") + key + "=" + Text(value));
            --pending;
        };
    }
    KeyValueWritten Written() {
        ++pending;
        return [this](const char* key) {
            events.push_back(std::string("written ") + key);
            --pending;
        };
    }
    KeyValueFailed Error() {
        // The recorded text is key, error number and message, for example "error Empty 2 "
        // followed by the system's text for ENOENT.
        return [this](const char* key, int32_t error, const char* message) {
            events.push_back(std::string("error ") + key + " " + std::to_string(error) + " " + message);
            --pending;
        };
    }
};

class KvStore : public ::testing::Test {
protected:
    // Each test starts on its own empty folders. The last argument goes back to 0 here, which also
    // undoes the 1 that SecondInstanceSeedsItsOwnFile sets.
    void SetUp() override { StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0); }
    // The stores a test body held are released by now. This pump clears them out of the registry
    // before the temporary folder is destroyed.
    void TearDown() override { PumpKeyValueStores(); }

    // Posts, then pumps until every callback of the batch has run.
    static void Settle(Outcome& outcome) {
        // A failed assertion returns from Settle only, so the test body goes on and its own checks
        // run as well.
        ASSERT_TRUE(PumpUntil([&] { return outcome.pending <= 0; }))
            << "callbacks still owed: " << outcome.pending;
    }

    // Maps a base folder name and a store name to the file: "cache" and "ObjCache" give
    // cache/Game/ObjCache.qcache in the temporary folder. The scope has to be one of the two names
    // used in SetUp.
    std::string StoreFile(const char* scope, const char* name) const {
        return temp_.Sub(std::string(scope) + "/Game/" + name + ".qcache");
    }

    kvtest::TempFolder temp_;
};

// All seven requests are posted before anything is pumped. The exact event list therefore also
// checks that they run and answer in posting order.
TEST_F(KvStore, UngroupedPutGetDelete) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    ASSERT_TRUE(store);
    Outcome out;
    // The length of 3 is given because the literal would otherwise end at its zero byte. An
    // ungrouped Get must return all three bytes.
    store->Put("PreloadList", Bytes(std::string("a\0b", 3)), out.Written(), out.Error());
    store->Get("PreloadList", out.Value(), out.Error());
    // An empty value can be written, but reading it back is answered with ENOENT, just as for a
    // key that does not exist.
    store->Put("Empty", Bytes(""), out.Written(), out.Error());
    store->Get("Empty", out.Value(), out.Error());
    store->Delete("PreloadList", out.Written(), out.Error());
    store->Get("PreloadList", out.Value(), out.Error());
    // Deleting a key that is not there counts as a success and answers through the written
    // callback.
    store->Delete("NeverThere", out.Written(), out.Error());
    Settle(out);
    // The explicit 21 is the 18 characters of "value PreloadList=" plus the 3 bytes of the value.
    // Without it the expected string would stop at the zero byte.
    std::vector<std::string> want = {
        "written PreloadList", std::string("value PreloadList=a\0b", 21),
        "written Empty",       std::string("error Empty 2 ") + strerror(ENOENT),
        "written PreloadList", std::string("error PreloadList 2 ") + strerror(ENOENT),
        "written NeverThere"};
    EXPECT_EQ(out.events, want);
    EXPECT_TRUE(store_paths::IsRegularFile(StoreFile("cache", "ObjCache").c_str()));
    // 4294967296 is 2 to the power 32, so the capacity is 4 GiB.
    EXPECT_EQ(store->Capacity(), 4294967296ull);
    EXPECT_GT(store->SizeInBytes(), 0u);
}

// Two opens give the same store only if name, scope and grouped mode all agree: c differs from a
// in the scope alone, and d in the mode alone.
TEST_F(KvStore, OpenSharesByNameScopeAndMode) {
    SharedRef<KeyValueStore> a = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    SharedRef<KeyValueStore> b = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    SharedRef<KeyValueStore> c = OpenKeyValueStore("Settings", StoreScope::CacheFolder, "Game", true);
    SharedRef<KeyValueStore> d = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", false);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    KeyValueStore* first = a.Get();
    // Both handles must go before the store dies, as a and b share it. The registry node outlasts
    // it until the next pump, so the count taken here still includes it.
    a = nullptr;
    b = nullptr;
    size_t before = KeyValueStoreRegistry::NodeCount();
    PumpKeyValueStores();
    EXPECT_EQ(KeyValueStoreRegistry::NodeCount(), before - 1)
        << "the dead store's node goes at the next pump";
    // With the old node gone, the same arguments have to yield a working store again.
    SharedRef<KeyValueStore> again = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    EXPECT_TRUE(again);
    (void)first;
}

TEST_F(KvStore, GroupedEnumeration) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    Outcome out;
    store->Get("Config/*", out.Value(), out.Error());
    Settle(out);
    EXPECT_EQ(out.events, std::vector<std::string>{std::string("error Config/* 2 ") + strerror(ENOENT)})
        << "a group without a table is not found, and nothing else";

    Outcome fill;
    store->Put("Config/Volume", Bytes("7"), fill.Written(), fill.Error());
    // All five bytes are written, but the enumeration below delivers only "ab".
    store->Put("Config/Cut", Bytes(std::string("ab\0cd", 5)), fill.Written(), fill.Error());
    store->Put("Config/--end--", Bytes("x"), fill.Written(), fill.Error());
    store->Get("Config/Volume", fill.Value(), fill.Error());  // not "*": no callback at all
    // Value() counted a callback that will not come, so it is taken back. Otherwise Settle would
    // wait until it timed out.
    --fill.pending;
    Settle(fill);
    Outcome list;
    store->Get("Config/*", list.Value(), list.Error());
    // Value() counted one callback for the whole enumeration. The real number can still be set
    // after posting, since callbacks run inside the pump and not before it.
    list.pending = 4;  // three rows and the end marker
    Settle(list);
    std::map<std::string, int> seen;
    // Counts the events by text, because the order of the rows is left open. Only the end marker
    // has a fixed place, the last.
    for (const std::string& e : list.events) ++seen[e];
    EXPECT_EQ(seen["value Volume=7"], 1);
    EXPECT_EQ(seen["value Cut=ab"], 1) << "enumeration cuts at a zero byte";
    // The value tells the two apart: the row brings "x", the marker nothing.
    EXPECT_EQ(seen["value --end--=x"], 1) << "a row named like the end marker comes as one";
    EXPECT_EQ(list.events.back(), "value --end--=");
    EXPECT_EQ(fill.events.size(), 3u) << "the plain-key Get of a grouped store answers nothing";

    Outcome gone;
    store->Delete("Missing/Key", gone.Written(), gone.Error());
    Settle(gone);
    EXPECT_EQ(gone.events, std::vector<std::string>{"written Missing/Key"})
        << "a missing table is made, then the row deleted";
}

// Names from anywhere are data: they never change what a statement does.
TEST_F(KvStore, HostileNamesRoundTrip) {
    // Quotes, semicolons and comment marks would break or extend a statement that had the name
    // pasted in unescaped. No name contains a slash, which would change where group and key are
    // split.
    const std::vector<std::string> groups = {"it's",
                                             "two words",
                                             "x\"); DROP TABLE cache;--",
                                             "a' OR '1'='1",
                                             "Robert'); DROP TABLE Config; --",
                                             "\"quoted\"",
                                             "semi;colon -- x"};
    const std::vector<std::string> keys = {"k'ey", "with space", "1; DELETE FROM x", "\"", "--"};
    {
        SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
        Outcome out;
        // Seven groups with five keys make 35 rows. Each value repeats its own group and key, so a
        // row that landed in the wrong table would show.
        for (const std::string& g : groups)
            for (const std::string& k : keys)
                store->Put((g + "/" + k).c_str(), Bytes(g + "|" + k + "|'; --"), out.Written(), out.Error());
        Settle(out);
        // rfind with position 0 tests for the prefix: each event has to be a written one, with no
        // error among them.
        for (const std::string& e : out.events) ASSERT_EQ(e.rfind("written ", 0), 0u) << e;
    }
    // Read back through a fresh store: the file holds every table under its own name.
    PumpKeyValueStores();
    SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    for (const std::string& g : groups) {
        Outcome list;
        store->Get((g + "/*").c_str(), list.Value(), list.Error());
        // Five rows and the end marker, so 6 callbacks for each group.
        list.pending = static_cast<int>(keys.size()) + 1;
        Settle(list);
        std::vector<std::string> want;
        for (const std::string& k : keys) want.push_back("value " + k + "=" + g + "|" + k + "|'; --");
        want.push_back("value --end--=");
        // The sort leaves out the last element on both sides, so the row order does not matter but
        // the marker still has to come at the end.
        std::sort(want.begin(), want.end() - 1);
        std::sort(list.events.begin(), list.events.end() - 1);
        EXPECT_EQ(list.events, want) << "group " << g;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StoreFile("user", "Settings").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Reads the table names through a plain SQLite connection. A table dropped, added or renamed
    // by a hostile name would change this list.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st,
                       nullptr);
    std::vector<std::string> tables;
    while (sqlite3_step(st) == SQLITE_ROW)
        tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::vector<std::string> want = groups;
    // SQLite orders names byte by byte by default, as std::sort does with strings, so the two
    // lists can be compared directly.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tables, want) << "table names stay exactly the group names";
}

TEST_F(KvStore, GroupsWithTheSameHashKeepTheirOwnTables) {
    // The test means something only while these two names collide. If the hash function changes,
    // another colliding pair is needed here.
    ASSERT_EQ(TableNameHash("Aa"), TableNameHash("BB"));
    SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    Outcome out;
    store->Put("Aa/k", Bytes("first"), out.Written(), out.Error());
    store->Put("BB/k", Bytes("second"), out.Written(), out.Error());
    Settle(out);
    EXPECT_EQ(out.events, (std::vector<std::string>{"written Aa/k", "written BB/k"}));
    Outcome list;
    // Both groups use the key "k", so if they shared a table this would not return exactly one row
    // with "second".
    store->Get("BB/*", list.Value(), list.Error());
    list.pending = 2;
    Settle(list);
    EXPECT_EQ(list.events, (std::vector<std::string>{"value k=second", "value --end--="}));
}

TEST_F(KvStore, DeliversAtMost99PerPump) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    std::vector<std::string> order;
    for (int i = 0; i < 150; ++i)
        store->Put(("k" + std::to_string(i)).c_str(), Bytes("v"),
                   [&](const char* key) { order.push_back(key); }, nullptr);
    // Wait for the worker without delivering anything.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The completion count grows as the worker finishes requests. Waiting for all 150 makes the
    // numbers below exact, whatever the worker's speed.
    while (store->CompletionCount() < 150 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(store->CompletionCount(), 150u);
    // Called directly and not through the pump helper, which would repeat it and hide the limit.
    // The first call delivers 99 and the second the remaining 51.
    store->DeliverCompletions();
    EXPECT_EQ(order.size(), 99u);
    store->DeliverCompletions();
    ASSERT_EQ(order.size(), 150u);
    // The order has to hold across the cut as well: "k99" is the first one delivered by the second
    // call.
    for (int i = 0; i < 150; ++i) ASSERT_EQ(order[i], "k" + std::to_string(i)) << "posting order";
}

// Writes queued together share a commit; one of them failing fails alone,
// and the others, tables made for them included, are written as if posted
// one by one.
TEST_F(KvStore, AWriteFailingAmongQueuedWritesFailsAlone) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::CacheFolder, "Game", true);
    Outcome out;
    // A slow first write keeps the worker busy while the rest queue up behind it.
    store->Put("Big/k", Bytes(std::string(8 << 20, 'b')), out.Written(), out.Error());
    store->Put("A/k1", Bytes("1"), out.Written(), out.Error());
    // SQLite refuses to create tables whose names start with "sqlite_", so this put cannot
    // succeed. It is answered with error 5, EIO.
    store->Put("sqlite_x/k", Bytes("2"), out.Written(), out.Error());  // a name SQLite keeps for itself
    store->Put("A/k2", Bytes("3"), out.Written(), out.Error());
    // The table "B" does not exist yet. The delete makes it and reports success, even with a
    // failed write in the same batch.
    store->Delete("B/k", out.Written(), out.Error());
    store->Get("A/*", out.Value(), out.Error());
    out.pending += 2;  // one value per row, then the end marker
    Settle(out);
    EXPECT_EQ(out.events, (std::vector<std::string>{"written Big/k", "written A/k1",
                                                    std::string("error sqlite_x/k 5 ") + strerror(EIO),
                                                    "written A/k2", "written B/k", "value k1=1", "value k2=3",
                                                    "value --end--="}));
}

TEST_F(KvStore, DestroyWritesQueuedPutsAndDropsGets) {
    // Declared outside the block because the callbacks refer to it and the store is destroyed at
    // the block's end.
    int called = 0;
    {
        SharedRef<KeyValueStore> store =
            OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
        for (int i = 0; i < 50; ++i)
            store->Put(("k" + std::to_string(i)).c_str(), Bytes("v" + std::to_string(i)),
                       [&](const char*) { ++called; }, nullptr);
        // Posted behind the puts, this Get writes nothing, so the only trace it could leave is a
        // callback.
        store->Get(
            "k1", [&](const char*, ByteArray) { ++called; }, nullptr);
    }
    PumpKeyValueStores();
    EXPECT_EQ(called, 0) << "callbacks of a destroyed store never run";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StoreFile("cache", "ObjCache").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // An ungrouped store keeps its rows in a table named "cache". Finding all 50 there shows that
    // destroying the store finished the queued writes, though nobody was told about them.
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM cache", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 50);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

int64_t ReadPragma(const std::string& file, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, pragma, -1, &st, nullptr);
    int64_t value = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

TEST_F(KvStore, NewFileIsStamped) {
    {
        SharedRef<KeyValueStore> store =
            OpenKeyValueStore("ShaderManager", StoreScope::CacheFolder, "Game", false);
        Outcome out;
        store->Put("PreloadList", Bytes("x"), out.Written(), out.Error());
        Settle(out);
    }
    // The handle went with the block above. The pump clears the dead store before the file is read
    // from outside.
    PumpKeyValueStores();
    std::string file = StoreFile("cache", "ShaderManager");
    // MigratesUserVersionOne writes the same id in decimal, 1852993366. If one changes, so must
    // the other, or the file there is no longer taken for the store's own.
    EXPECT_EQ(ReadPragma(file, "PRAGMA application_id"), int64_t{0x6e726f56});
    EXPECT_EQ(ReadPragma(file, "PRAGMA user_version"), 2);
    EXPECT_FALSE(store_paths::IsRegularFile((file + "-journal").c_str()))
        << "no journal left after a clean close";
}

TEST_F(KvStore, MigratesUserVersionOne) {
    // The old file has to be in place before the store first opens, so its folder is made by hand.
    ASSERT_TRUE(EnsureDirectory(temp_.Sub("user/Game").c_str()));
    std::string file = StoreFile("user", "Settings");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Builds a version 1 file: the store's application id, user_version 1, and two tables with
    // three rows between them. SQLite gives a column declared STRING numeric affinity, so a key
    // that looks like a number would be stored as one; these keys do not.
    const char* setup =
        "PRAGMA application_id=1852993366;PRAGMA user_version=1;"
        "CREATE TABLE Config(KEY STRING PRIMARY KEY UNIQUE, DATA BLOB);"
        "CREATE TABLE console(KEY STRING PRIMARY KEY UNIQUE, DATA BLOB);"
        "INSERT INTO Config VALUES('Volume','7');INSERT INTO Config VALUES('Size','big');"
        "INSERT INTO console VALUES('history','ls');";
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
        SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
        Outcome list;
        store->Get("Config/*", list.Value(), list.Error());
        store->Get("console/*", list.Value(), list.Error());
        // Two rows and a marker from Config, one row and a marker from console: 5 callbacks.
        list.pending = 5;
        Settle(list);
        std::vector<std::string> want = {"value Size=big", "value Volume=7",
                                         "value --end--=", "value history=ls", "value --end--="};
        // Sorts only the two Config rows, whose order is left open. The marker after them and the
        // console events have to be in their places already.
        std::sort(list.events.begin(), list.events.begin() + 2);
        EXPECT_EQ(list.events, want);
    }
    PumpKeyValueStores();
    EXPECT_EQ(ReadPragma(file, "PRAGMA user_version"), 2);
    // No table whose name starts with "OLD_" may be left behind by the migration. The underscore
    // is a wildcard in LIKE, so the pattern is slightly wider than that.
    EXPECT_EQ(ReadPragma(file, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'OLD_%'"), 0);
    // Exactly Config and console remain, so the migration neither lost a table nor added one.
    EXPECT_EQ(ReadPragma(file, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 2);
}

TEST_F(KvStore, ForeignFileIsNotMigrated) {
    ASSERT_TRUE(EnsureDirectory(temp_.Sub("user/Game").c_str()));
    std::string file = StoreFile("user", "Settings");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The same user_version as in the migration test but no application_id, which therefore stays
    // 0. That difference alone marks the file as foreign.
    sqlite3_exec(db, "PRAGMA user_version=1;CREATE TABLE Config(KEY STRING, DATA BLOB);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    {
        SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
        Outcome out;
        // The store still has to work on the foreign file: it writes into the existing table and
        // leaves the version at 1.
        store->Put("Config/a", Bytes("b"), out.Written(), out.Error());
        Settle(out);
    }
    PumpKeyValueStores();
    EXPECT_EQ(ReadPragma(file, "PRAGMA user_version"), 1);
}

TEST_F(KvStore, DamagedFilesAreReplaced) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string header = "SQLite format 3";
    // An SQLite file starts with 16 bytes: these 15 characters and a zero byte. The string
    // constructor stops before the zero, so it is added here.
    header.push_back('\0');
    // The first case fails on the opening bytes already. The second has them right but is only 56
    // bytes long, less than SQLite's 100-byte header.
    const Case cases[] = {{"random bytes", std::string(4096, '\x9c')},
                          {"a truncated header", header + std::string(40, '\x01')}};
    for (const Case& c : cases) {
        ASSERT_TRUE(EnsureDirectory(temp_.Sub("cache/Game").c_str()));
        std::string file = StoreFile("cache", "ObjCache");
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before the store opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        // Starts before the store is opened, so a line logged during the opening is caught.
        test::CapturedLog log;
        SharedRef<KeyValueStore> store =
            OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
        Outcome out;
        store->Get("anything", out.Value(), out.Error());
        store->Put("k", Bytes("v"), out.Written(), out.Error());
        store->Get("k", out.Value(), out.Error());
        Settle(out);
        // Nothing of the old file comes back, and the first write afterwards works without
        // reopening the store.
        EXPECT_EQ(out.events, (std::vector<std::string>{std::string("error anything 2 ") + strerror(ENOENT),
                                                        "written k", "value k=v"}))
            << c.what;
        // What the file held is lost, and the log says so once.
        const std::vector<std::string> lines = log.Lines();
        // Three requests ran on the replaced file, yet the loss may be logged only once.
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << log.Text();
        EXPECT_NE(lines[0].find("store \"ObjCache\": the file \"" + file + "\" is damaged"), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("what it held is lost"), std::string::npos) << lines[0];
        // The store is released and pumped out of the registry before its file is removed, so the
        // next case opens a store of its own on its own damaged file.
        store = nullptr;
        PumpKeyValueStores();
        std::remove(file.c_str());
    }
}

TEST_F(KvStore, ZeroLengthFileIsUsed) {
    ASSERT_TRUE(EnsureDirectory(temp_.Sub("cache/Game").c_str()));
    std::string file = StoreFile("cache", "ObjCache");
    // Creates the file and writes nothing. SQLite takes an empty file as a valid empty database,
    // so it must not be treated as damaged.
    std::ofstream(file, std::ios::binary | std::ios::trunc);
    {
        SharedRef<KeyValueStore> store =
            OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
        Outcome out;
        store->Put("k", Bytes("v"), out.Written(), out.Error());
        Settle(out);
        EXPECT_EQ(out.events, std::vector<std::string>{"written k"});
    }
    PumpKeyValueStores();
    // 0 is SQLite's default. NewFileIsStamped shows the other side, where the store creates the
    // file itself and sets the id.
    EXPECT_EQ(ReadPragma(file, "PRAGMA application_id"), 0) << "an existing file is not stamped";
}

TEST_F(KvStore, FileLockedByAnotherConnectionIsWaitedFor) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    Outcome first;
    store->Put("a", Bytes("1"), first.Written(), first.Error());
    // Waits for the first row, so the file exists and the store's connection is open before the
    // lock is taken.
    Settle(first);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StoreFile("cache", "ObjCache").c_str(), &db), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing until it ends.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    Outcome out;
    store->Put("b", Bytes("2"), out.Written(), out.Error());
    // The writer waits for the lock; release it once the pump has run a while.
    for (int i = 0; i < 50; ++i) PumpKeyValueStores();
    // The transaction changed nothing, so the commit only releases the lock.
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Settle(out);
    // The put has to succeed once the lock is gone; a busy error passed on to the caller would
    // appear here as an "error b" event.
    EXPECT_EQ(out.events, std::vector<std::string>{"written b"});
}

TEST_F(KvStore, SecondInstanceSeedsItsOwnFile) {
    {
        SharedRef<KeyValueStore> store = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
        Outcome out;
        store->Put("Config/Volume", Bytes("3"), out.Written(), out.Error());
        Settle(out);
    }
    PumpKeyValueStores();
    // The folders stay the same and only the last argument goes from 0 to 1. The same open call
    // now leads to a store named "Settings-1" with its own file.
    StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 1);
    SharedRef<KeyValueStore> a = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    SharedRef<KeyValueStore> b = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    EXPECT_TRUE(a == b);
    EXPECT_STREQ(a->Name(), "Settings-1");
    // Checked before any request is posted: the second file is there as soon as the opening calls
    // have returned.
    EXPECT_TRUE(store_paths::IsRegularFile(StoreFile("user", "Settings-1").c_str()));
    Outcome list;
    a->Get("Config/*", list.Value(), list.Error());
    // One row and the end marker. The row was written under instance 0, so it can only have come
    // from that file.
    list.pending = 2;
    Settle(list);
    EXPECT_EQ(list.events, (std::vector<std::string>{"value Volume=3", "value --end--="}));
    Outcome write;
    a->Put("Config/Volume", Bytes("9"), write.Written(), write.Error());
    Settle(write);
    // ReadPragma turns the stored text "3" into the number 3. The 9 written above must not appear
    // in this file.
    EXPECT_EQ(ReadPragma(StoreFile("user", "Settings"), "SELECT DATA FROM Config WHERE KEY='Volume'"), 3)
        << "the first instance's file is left alone";
}

struct MoveLog {
    // Static because the reporter is a plain function pointer and cannot carry an object. It
    // outlives a single test, so MoveAndCheck clears it before use.
    static inline std::vector<std::string> lines;
    static void Report(int32_t message, int32_t error, const char* from, const char* to) {
        // One line per report, in the form "17 0 from to": message number, error number, old path,
        // new path.
        lines.push_back(std::to_string(message) + " " + std::to_string(error) + " " + from + " " + to);
    }
};

// Writes a row, moves the cache folder under the open store, then checks files, reports and rows.
// Both folder tests use it, and they differ only in where the new base lies.
void MoveAndCheck(const std::string& fromBase, const std::string& toBase) {
    StoreBaseFolders::Set(fromBase.c_str(), (fromBase + "-user").c_str(), 0);
    MoveLog::lines.clear();
    SetStoreFileMoveReporter(MoveLog::Report);
    SharedRef<KeyValueStore> store =
        OpenKeyValueStore("GlobalSettings", StoreScope::CacheFolder, "Game", true);
    Outcome out;
    store->Put("Config/a", Bytes("1"), out.Written(), out.Error());
    // The row has to be written before the move, so that there is a file with content to move.
    ASSERT_TRUE(PumpUntil([&] { return out.pending <= 0; }));
    StoreBaseFolders::MoveCacheFolder(toBase.c_str());
    std::string oldFile = fromBase + "/Game/GlobalSettings.qcache";
    std::string newFile = toBase + "/Game/GlobalSettings.qcache";
    // Checked straight after the call without pumping: the move is complete when MoveCacheFolder
    // returns.
    EXPECT_FALSE(store_paths::IsRegularFile(oldFile.c_str()));
    EXPECT_TRUE(store_paths::IsRegularFile(newFile.c_str()));
    struct stat info;
    EXPECT_NE(stat((fromBase + "/Game").c_str(), &info), 0) << "the emptied old folder goes";
    ASSERT_EQ(MoveLog::lines.size(), 2u);
    // Two reports are expected, 17 and then 18, both with error 0 and both naming the old path
    // first.
    EXPECT_EQ(MoveLog::lines[0], "17 0 " + oldFile + " " + newFile);
    EXPECT_EQ(MoveLog::lines[1], "18 0 " + oldFile + " " + newFile);
    // The store serves from its new place, old rows included.
    Outcome after;
    store->Put("Config/b", Bytes("2"), after.Written(), after.Error());
    ASSERT_TRUE(PumpUntil([&] { return after.pending <= 0; }));
    Outcome list;
    store->Get("Config/*", list.Value(), list.Error());
    // Rows a and b and the end marker. Row a was written before the move and b after it, so both
    // have to be in one file.
    list.pending = 3;
    ASSERT_TRUE(PumpUntil([&] { return list.pending <= 0; }));
    EXPECT_EQ(list.events, (std::vector<std::string>{"value a=1", "value b=2", "value --end--="}));
    // The reporter is set for the whole process, so it is taken out again before other tests move
    // stores.
    SetStoreFileMoveReporter(nullptr);
    store = nullptr;
    PumpKeyValueStores();
}

TEST_F(KvStore, MovesWithItsFolder) {
    // Both bases lie in the same temporary folder, the plain case of a move within one file
    // system.
    MoveAndCheck(temp_.Sub("before"), temp_.Sub("after"));
}

TEST_F(KvStore, MovesAcrossFileSystems) {
    struct stat info;
    // /dev/shm is memory-backed on Linux and usually not the file system of the temporary folder.
    // A rename cannot cross file systems, so the content has to be copied there. Without the
    // folder the test is skipped.
    if (stat("/dev/shm", &info) != 0 || !S_ISDIR(info.st_mode)) GTEST_SKIP() << "no /dev/shm here";
    kvtest::TempFolder shm("/dev/shm");
    MoveAndCheck(temp_.Sub("before"), shm.Sub("after"));
}

TEST_F(KvStore, MoveOntoAnExistingFileReplacesIt) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    Outcome out;
    store->Put("k", Bytes("mine"), out.Written(), out.Error());
    Settle(out);
    ASSERT_TRUE(EnsureDirectory(temp_.Sub("other/Game").c_str()));
    // Not a database at all, so a store that kept the target file instead of replacing it could
    // not answer the Get below.
    std::ofstream(temp_.Sub("other/Game/ObjCache.qcache")) << "stale";
    store->MoveToFolder(temp_.Sub("cache/Game").c_str());  // the same path: nothing happens
    // Takes the folder and not the file path; the file keeps its name, ObjCache.qcache.
    store->MoveToFolder(temp_.Sub("other/Game").c_str());
    Outcome get;
    store->Get("k", get.Value(), get.Error());
    Settle(get);
    EXPECT_EQ(get.events, std::vector<std::string>{"value k=mine"});
}

TEST_F(KvStore, PumpTotalsByScope) {
    // Brings the totals up to date first, so the two values read next are a sound base for the
    // differences below.
    PumpKeyValueStores();
    uint64_t cacheBefore = StoreUsageTotals::CacheFolderBytes();
    uint64_t userBefore = StoreUsageTotals::UserFolderBytes();
    SharedRef<KeyValueStore> cache = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    SharedRef<KeyValueStore> user = OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
    Outcome out;
    cache->Put("k", Bytes(std::string(20000, 'x')), out.Written(), out.Error());
    user->Put("G/k", Bytes("v"), out.Written(), out.Error());
    Settle(out);
    // The totals are brought up to date by the pump. This extra one takes in the sizes after both
    // writes are done.
    PumpKeyValueStores();
    // The two stores have different scopes, so each total must grow by the size of its own store
    // and not by the other's.
    EXPECT_EQ(StoreUsageTotals::CacheFolderBytes(), cacheBefore + cache->SizeInBytes());
    EXPECT_EQ(StoreUsageTotals::UserFolderBytes(), userBefore + user->SizeInBytes());
    EXPECT_GT(cache->SizeInBytes(), 20000u);
    user = nullptr;
    PumpKeyValueStores();
    EXPECT_EQ(StoreUsageTotals::UserFolderBytes(), userBefore) << "a closed store counts nothing";
}

// Callbacks run on the thread that pumps, and may post to their own store: no
// lock is held while they run.
TEST_F(KvStore, CallbacksRunOnThePumpingThread) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread::id> seen;
    std::string got;
    store->Put(
        "a", Bytes("1"),
        [&](const char*) {
            seen.push_back(std::this_thread::get_id());
            // Posts to the same store from inside one of its callbacks. A non-recursive lock held
            // around the callback and taken again by the post would hang the test here.
            store->Get(
                "a",
                [&](const char*, ByteArray v) {
                    seen.push_back(std::this_thread::get_id());
                    got = Text(v);
                },
                nullptr);
        },
        nullptr);
    // The value callback may be null because only the failure is expected for a key that does not
    // exist.
    store->Get("missing", nullptr,
               [&](const char*, int32_t, const char*) { seen.push_back(std::this_thread::get_id()); });
    // Three callbacks are expected: the put, the nested Get and the failed Get. The nested Get is
    // posted only while pumping, so a single pump may not be enough.
    ASSERT_TRUE(PumpUntil([&] { return !got.empty() && seen.size() == 3; }));
    EXPECT_EQ(got, "1");
    for (const std::thread::id& id : seen) EXPECT_EQ(id, self);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST_F(KvStore, ClearEmptiesTheFolderAndServesAgain) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    Outcome out;
    store->Put("k", Bytes("v"), out.Written(), out.Error());
    Settle(out);
    // A file the store did not make. Clear empties the whole folder, so this one must go as well.
    std::ofstream(temp_.Sub("cache/Game/other.qcache")) << "x";
    bool cleared = false;
    // The request is filled in by hand and sent through Post. It has its own callback, onCleared,
    // which no Outcome counts.
    KeyValueRequest clear;
    clear.type = KeyValueRequestType::Clear;
    clear.onCleared = [&] { cleared = true; };
    store->Post(std::move(clear));
    Outcome after;
    store->Get("k", after.Value(), after.Error());
    store->Put("k2", Bytes("w"), after.Written(), after.Error());
    store->Get("k2", after.Value(), after.Error());
    Settle(after);
    // Needs no wait of its own: answers come in posting order, so the clear was reported before
    // the requests behind it.
    EXPECT_TRUE(cleared);
    // The old key is gone, and the store writes and reads again without being reopened.
    EXPECT_EQ(after.events, (std::vector<std::string>{std::string("error k 2 ") + strerror(ENOENT),
                                                      "written k2", "value k2=w"}));
    EXPECT_FALSE(store_paths::IsRegularFile(temp_.Sub("cache/Game/other.qcache").c_str()));
}

TEST_F(KvStore, TransactionsPostNothingAndCommitAtTheEnd) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    // Posts a request that has a type and nothing else, neither key nor callback.
    auto post = [&](KeyValueRequestType type) {
        KeyValueRequest r;
        r.type = type;
        store->Post(std::move(r));
    };
    Outcome out;
    post(KeyValueRequestType::BeginTransaction);
    post(KeyValueRequestType::BeginTransaction);  // a second BEGIN is skipped
    store->Put("a", Bytes("1"), out.Written(), out.Error());
    store->Put("b", Bytes("2"), out.Written(), out.Error());
    post(KeyValueRequestType::EndTransaction);
    // A request of type None does nothing, but it must not hold up the Get behind it.
    post(KeyValueRequestType::None);
    store->Get("b", out.Value(), out.Error());
    Settle(out);
    EXPECT_EQ(out.events, (std::vector<std::string>{"written a", "written b", "value b=2"}));
    // The two begins, the end and the None request leave no completion behind that would still
    // wait for delivery.
    EXPECT_EQ(store->CompletionCount(), 0u);
    // Counted through a second connection, which sees committed rows only, so the transaction
    // really has ended.
    EXPECT_EQ(ReadPragma(StoreFile("cache", "ObjCache"), "SELECT COUNT(*) FROM cache"), 2);
}

TEST_F(KvStore, StoreWhoseFolderCannotBeMadeFails) {
    // The cache base is a regular file, so the folder "Game" cannot be made below it.
    std::ofstream(temp_.Sub("blocker")) << "a file where the folder should be";
    StoreBaseFolders::Set(temp_.Sub("blocker").c_str(), temp_.Sub("user").c_str(), 0);
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Game", false);
    ASSERT_TRUE(store);
    // Known as soon as the open call returns, before any pump. The caller still gets a store
    // object, not null.
    EXPECT_TRUE(store->Failed());
    EXPECT_FALSE(store->Active());
    bool called = false;
    // Without an error callback nobody hears of the failure. The check is that the written
    // callback does not run in its place.
    store->Put(
        "k", Bytes("v"), [&](const char*) { called = true; }, nullptr);
    for (int i = 0; i < 10; ++i) PumpKeyValueStores();
    EXPECT_FALSE(called) << "a failed store never runs its requests";
    EXPECT_EQ(store->SizeInBytes(), 0u);
}

// Places where the per-user store "Settings" of the game "Game" cannot be
// opened, under the user base folder `user` that does not exist yet. Some are
// found by the constructor (the folder cannot be made), the others by the
// worker when SQLite cannot open the file.
struct UnopenablePlace {
    const char* what;
    // Sets up the obstacle before the store is opened. The entries are lambdas without captures,
    // which convert to this plain function pointer.
    void (*block)(const std::string& user);
    // True if Failed() already holds when the open call returns, false if the worker has to find
    // out first.
    bool knownInTheConstructor;
    // Root is not bound by permission bits, so a read-only folder does not stop it and the test
    // leaves such a place out.
    bool rootWritesAnyway;
};

const UnopenablePlace kUnopenablePlaces[] = {
    {"the user folder is a file", [](const std::string& user) { std::ofstream(user) << "not a folder"; },
     true, false},
    {"the game folder is a file",
     [](const std::string& user) {
         mkdir(user.c_str(), 0700);
         std::ofstream(user + "/Game") << "not a folder";
     },
     false, false},
    {"the store file is a folder",
     [](const std::string& user) {
         mkdir(user.c_str(), 0700);
         mkdir((user + "/Game").c_str(), 0700);
         mkdir((user + "/Game/Settings.qcache").c_str(), 0700);
     },
     false, false},
    {"the game folder is read-only",
     [](const std::string& user) {
         mkdir(user.c_str(), 0700);
         // 0500 lets the owner list and enter the folder but not create a file in it.
         mkdir((user + "/Game").c_str(), 0500);
     },
     false, true},
};

using test::CapturedLog;

TEST_F(KvStore, AStoreThatCannotOpenAnswersEveryRequestWithAFailureAndSaysSoOnce) {
    // The common end of each expected event: error 5 and its system text, whatever the obstacle
    // was.
    const std::string io = std::string(" 5 ") + strerror(EIO);
    for (const UnopenablePlace& place : kUnopenablePlaces) {
        SCOPED_TRACE(place.what);
        if (place.rootWritesAnyway && geteuid() == 0) continue;
        // A new home for each place, so one obstacle cannot affect the next and the path in the
        // log belongs to this round.
        kvtest::TempFolder home;
        const std::string user = home.Sub("user");
        place.block(user);
        StoreBaseFolders::Set(home.Sub("cache").c_str(), user.c_str(), 0);
        CapturedLog log;
        Outcome out;
        {
            SharedRef<KeyValueStore> store =
                OpenKeyValueStore("Settings", StoreScope::UserFolder, "Game", true);
            ASSERT_TRUE(store);
            // Read straight after opening, so it separates the two ways of failing. After Settle
            // both kinds of place must report the failure.
            EXPECT_EQ(store->Failed(), place.knownInTheConstructor);
            // Queued while the worker may still be trying: the failure answers them.
            store->Get("Config/*", out.Value(), out.Error());
            store->Put("Config/Volume", Bytes("9"), out.Written(), out.Error());
            Settle(out);
            EXPECT_TRUE(store->Failed());
            // Both requests get an answer, in posting order, although they were posted without the
            // caller knowing whether the store would open.
            EXPECT_EQ(out.events,
                      (std::vector<std::string>{"error Config/*" + io, "error Config/Volume" + io}));
            // Once failed, a request is answered by the next pump.
            store->Delete("Config/Volume", out.Written(), out.Error());
            PumpKeyValueStores();
            // Written() raised the count to 1 for the delete. One single pump has to bring it back
            // to 0.
            EXPECT_EQ(out.pending, 0);
            ASSERT_EQ(out.events.size(), 3u);
            EXPECT_EQ(out.events[2], "error Config/Volume" + io);
        }
        PumpKeyValueStores();
        const std::vector<std::string> lines = log.Lines();
        std::string all;
        for (const std::string& line : lines) all += line;
        // Three requests failed, but the log gets one line per store and not one per request.
        ASSERT_EQ(lines.size(), 1u) << all;
        // The searched text stops after "/Game", so it fits a message that goes on to name the
        // file as well as one that names the folder.
        EXPECT_NE(lines[0].find("store \"Settings\" cannot be opened at \"" + user + "/Game"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("start the client again"), std::string::npos) << lines[0];
        // Gives the owner write permission again on the read-only folder, so that the temporary
        // folder can be cleaned up.
        chmod((user + "/Game").c_str(), 0700);
    }
    // The last home folder is gone by now, so the bases are pointed back at the fixture's own
    // folders.
    StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
}

}  // namespace
}  // namespace kel
