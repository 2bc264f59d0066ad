// Settings groups on real SQLite stores in a temporary folder: the load on
// first use, bounded reads and writes, write-through, restarts, late reads and
// the "player" group's device identifier.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "core/memory/shared_block.h"
#include "platform/settings_group.h"

namespace kel {
namespace {

// Counts the requests a group sends, passing each on to the real store.
class CountingStore final : public SettingsStore {
public:
    // Shares ownership of the real store, which therefore stays open as long as this wrapper does.
    explicit CountingStore(SharedRef<SettingsStore> inner) : inner_(std::move(inner)) {}
    void QueueRead(const char* key, SettingsRowHandler onRow, SettingsErrorHandler onError) override {
        ++reads;
        inner_->QueueRead(key, std::move(onRow), std::move(onError));
    }
    void QueueWrite(const char* key, ByteArray value, SettingsDoneHandler onDone,
                    SettingsErrorHandler onError) override {
        ++writes;
        lastWrite = key;
        // Copied before the next line moves the value into the real store; after the move its
        // contents could no longer be relied on.
        lastValue.assign(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Count()));
        inner_->QueueWrite(key, std::move(value), std::move(onDone), std::move(onError));
    }
    void QueueDelete(const char* key, SettingsDoneHandler onDone, SettingsErrorHandler onError) override {
        ++deletes;
        inner_->QueueDelete(key, std::move(onDone), std::move(onError));
    }
    // Passed straight through, so a group behind this wrapper learns of the real store's failure
    // as it would without it.
    bool Failed() const override { return inner_->Failed(); }
    int reads = 0, writes = 0, deletes = 0;
    std::string lastWrite, lastValue;

private:
    SharedRef<SettingsStore> inner_;
};

// Stands in for the real owner and wraps each store it opens, so a test can count what a group
// asks for. It holds only a reference, so the real owner must outlive it.
class CountingOwner final : public StorageOwner {
public:
    explicit CountingOwner(StorageOwner& real) : real_(real) {}
    SharedRef<SettingsStore> OpenStore(const char* name, bool perUser, bool grouped) override {
        auto store = MakeShared<CountingStore>(real_.OpenStore(name, perUser, grouped));
        // Does not own the store and is replaced by the next OpenStore. It may be used only while
        // the group that opened the store still holds it.
        last = store.Get();
        return SharedRef<SettingsStore>(store);
    }
    // Pumping and flushing go to the real owner, since that is where the wrapped stores do their
    // work.
    Pump StorePump() const override { return real_.StorePump(); }
    bool FlushStores(uint32_t timeoutMs) override { return real_.FlushStores(timeoutMs); }
    CountingStore* last = nullptr;

private:
    StorageOwner& real_;
};

// Gives each test its own folders and an owner on top of them. owner_ is declared after temp_, so
// the stores are gone before the folder is.
class SettingsGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        owner_ = std::make_unique<KeyValueStorageOwner>("Game");
    }
    // The clock is static and shared by all groups, so it is put back here too, for a test that
    // stops early while its own clock is installed.
    void TearDown() override { SettingsGroup::clock = savedClock_; }
    // Writes pairs into a group and closes it, as an earlier run would have.
    void Store(const char* group, std::initializer_list<std::pair<const char*, const char*>> pairs,
               uint32_t scope = 1) {
        SettingsGroup g;
        g.Open(*owner_, scope, group);
        for (const auto& [key, value] : pairs) g.Set(key, value, static_cast<uint32_t>(std::strlen(value)));
        // Flushed while the group is still open, so the rows are in the file before the test goes
        // on. A failure only returns from Store.
        ASSERT_TRUE(owner_->FlushStores(20000));
    }
    // Pumps the stores until the group's read has come to an end. Loaded() is also true for a
    // group whose store failed, so this alone does not prove that rows were read.
    static void Load(SettingsGroup& g) {
        ASSERT_TRUE(kvtest::PumpUntil([&] { return g.Loaded(); }));
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<KeyValueStorageOwner> owner_;
    // Read when the fixture is built, before a test body can replace the clock.
    uint64_t (*savedClock_)() = SettingsGroup::clock;
};

// The empty key gives the starting value 0x811c9dc5. For "a" that is multiplied by the FNV prime
// 0x01000193 to 0x050c5d1f, and the xor with 0x61 gives 0x050c5d7e. Xor before multiply would give
// another number.
TEST(SettingsKeyHash, IsFnv1MultiplyThenXorUpToTheFirstNul) {
    EXPECT_EQ(SettingsKeyHash("", 0), 0x811c9dc5u);
    EXPECT_EQ(SettingsKeyHash("a", 1), 0x050c5d7eu);
    EXPECT_EQ(SettingsKeyHash("a\0b", 3), 0x050c5d7eu) << "bytes after a NUL are not hashed";
}

TEST_F(SettingsGroupTest, ANeverWrittenGroupLoadsEmptyAndCallsBackOnce) {
    int calls = 0;
    SettingsGroup g;
    g.OpenWithCallback(*owner_, "fresh", [&](SettingsGroup& loaded) {
        EXPECT_EQ(&loaded, &g);
        ++calls;
    });
    EXPECT_FALSE(g.Loaded()) << "the read is asynchronous";
    Load(g);
    // One more pump after the load gives a second, unwanted callback the chance to show up in the
    // count.
    PumpKeyValueStores();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g.EntryCount(), 0u);
    // A value no default would produce, so the last check shows that a failed GetInt leaves its
    // output alone.
    int32_t out = 77;
    EXPECT_FALSE(g.GetInt("any", out));
    EXPECT_EQ(out, 77);
}

TEST_F(SettingsGroupTest, AGetterLoadsTheGroupOnFirstUseAndValuesSurviveARestart) {
    Store("prefs", {{"Count", "41"}, {"Name", "Myr"}});
    // The values can now come only from the file, as the first owner and its open stores are gone.
    owner_ = std::make_unique<KeyValueStorageOwner>("Game");  // a new run
    SettingsGroup g;
    g.Open(*owner_, 1, "prefs");
    int32_t count = 0;
    // No pump here: the getter's own wait pumps the stores.
    EXPECT_TRUE(g.GetInt("Count", count));
    EXPECT_EQ(count, 41);
    char name[8];
    uint32_t length = sizeof name;
    EXPECT_TRUE(g.GetBytes("Name", name, length));
    EXPECT_STREQ(name, "Myr");
}

TEST_F(SettingsGroupTest, TheTwoScopesAreSeparateStores) {
    // Same group and key with different values. If the two scopes shared a store, the second write
    // would replace the first and both reads would give "user".
    Store("login", {{"k", "global"}}, 0);
    Store("login", {{"k", "user"}}, 1);
    SettingsGroup global, user;
    global.Open(*owner_, 0, "login");
    user.Open(*owner_, 1, "login");
    char a[16], b[16];
    uint32_t la = sizeof a, lb = sizeof b;
    ASSERT_TRUE(global.GetBytes("k", a, la));
    ASSERT_TRUE(user.GetBytes("k", b, lb));
    EXPECT_STREQ(a, "global");
    EXPECT_STREQ(b, "user");
}

TEST_F(SettingsGroupTest, GetIntParsesDecimalTextAndKeepsTheLow32Bits) {
    struct Case {
        const char* stored;
        int32_t expected;
    };
    // Parsing skips leading blanks, takes a sign and stops at the first character that is not a
    // digit; with no digits at all the result is 0. 3000000000 does not fit, and its low 32 bits
    // read as signed are 3000000000 - 4294967296 = -1294967296.
    const Case cases[] = {{"12abc", 12}, {"abc", 0}, {"3000000000", -1294967296}, {"  -7", -7},
                          {"+15", 15},   {"", 0},    {"-2147483648", INT32_MIN}};
    SettingsGroup g;
    g.Open(*owner_, 1, "ints");
    Load(g);
    for (const Case& c : cases) {
        g.Set("v", c.stored, static_cast<uint32_t>(std::strlen(c.stored)));
        // Set to 99 for each case, so a result of 0 is seen to have been written and not left
        // over. Text without digits still counts as a found value.
        int32_t out = 99;
        EXPECT_TRUE(g.GetInt("v", out)) << c.stored;
        EXPECT_EQ(out, c.expected) << "stored \"" << c.stored << "\"";
    }
}

TEST_F(SettingsGroupTest, GetBytesNeedsRoomForTheNulAndReportsTheLength) {
    SettingsGroup g;
    g.Open(*owner_, 1, "bytes");
    Load(g);
    g.Set("k", "abcd", 4);
    char buffer[8];
    // Filled with a marker to show whether a refused read touched the buffer.
    std::memset(buffer, '#', sizeof buffer);
    // Four bytes hold "abcd" but not its NUL, so the read is refused; five are just enough. On
    // return length is 4 both times, without the NUL.
    uint32_t length = 4;
    EXPECT_FALSE(g.GetBytes("k", buffer, length));
    EXPECT_EQ(length, 4u) << "the needed length";
    EXPECT_EQ(buffer[0], '#') << "a buffer too small is not written";
    length = 5;
    EXPECT_TRUE(g.GetBytes("k", buffer, length));
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(buffer, "abcd");
    length = 8;
    // A missing key also returns false, like a buffer that is too small; the length of 0 tells the
    // two apart.
    EXPECT_FALSE(g.GetBytes("missing", buffer, length));
    EXPECT_EQ(length, 0u);
    g.Set("empty", "", 0);
    EXPECT_EQ(g.GetLength("empty"), 0u);
    EXPECT_EQ(g.EntryCount(), 2u) << "an empty value keeps its key";
}

TEST_F(SettingsGroupTest, SetWritesThroughOnlyWhenTheValueChanges) {
    CountingOwner counting(*owner_);
    SettingsGroup g;
    g.Open(counting, 1, "traffic");
    CountingStore* store = counting.last;
    ASSERT_NE(store, nullptr);
    // Opening the group queues its read at once, before the first get.
    EXPECT_EQ(store->reads, 1);
    Load(g);
    EXPECT_TRUE(g.SetInt("n", -5));
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(store->lastWrite, "traffic/n");
    EXPECT_EQ(store->lastValue, "-5");
    EXPECT_TRUE(g.SetInt("n", -5));
    // Numbers are kept as decimal text, so setting the text "-5" is the same value as SetInt with
    // -5 and sends nothing.
    EXPECT_TRUE(g.Set("n", "-5", 2));
    EXPECT_EQ(store->writes, 1) << "an unchanged value issues no request";
    EXPECT_TRUE(g.SetInt("n", 0));
    EXPECT_EQ(store->lastValue, "0");
    EXPECT_EQ(store->writes, 2);
    // Zero is a value like any other: it is written as "0" and does not delete the key.
    EXPECT_EQ(store->deletes, 0);
}

// A removed key is gone from the file too, also when the removal came before
// the group's read had delivered the stored row.
TEST_F(SettingsGroupTest, RemoveTakesTheKeyOutOfTheGroupAndTheStore) {
    Store("moved", {{"password", "x"}, {"username", "tester"}});
    for (const bool beforeTheRead : {false, true}) {
        SCOPED_TRACE(beforeTheRead ? "before the read" : "after the read");
        // The first pass has taken the password out of the store, so it is put back for the
        // second. The user name stays from the first Store call.
        Store("moved", {{"password", "x"}});
        SettingsGroup g;
        g.Open(*owner_, 1, "moved");
        // The clock is a plain function pointer, so the lambda cannot capture, and the time it
        // advances has to be static.
        static uint64_t now = 0;
        // Every reading is a whole wait later than the one before, so Remove gives up waiting at
        // once and works on a group whose rows have not arrived.
        if (beforeTheRead) SettingsGroup::clock = [] { return now += SettingsGroup::kWaitMs; };
        g.Remove("password");
        // Put back before Load, so the read can now finish in real time.
        SettingsGroup::clock = savedClock_;
        EXPECT_EQ(g.Loaded(), !beforeTheRead);
        Load(g);
        EXPECT_EQ(g.GetLength("password"), 0u);
        // The stored password row reaches the group after the removal and has to be dropped; only
        // the user name is taken in.
        EXPECT_EQ(g.EntryCount(), 1u) << "the read does not bring it back";
        ASSERT_TRUE(owner_->FlushStores(20000));
        // A second group reads the store afresh, which shows what was saved and not what g has in
        // memory.
        SettingsGroup again;
        again.Open(*owner_, 1, "moved");
        Load(again);
        EXPECT_EQ(again.EntryCount(), 1u) << "only the user name is stored";
        EXPECT_EQ(again.GetLength("username"), 6u);
    }
}

TEST_F(SettingsGroupTest, AGroupNameEndingInASlashGetsNoSecondOne) {
    CountingOwner counting(*owner_);
    SettingsGroup g;
    g.Open(counting, 1, "dir/");
    Load(g);
    g.SetInt("k", 1);
    // Joining with a slash of its own would have made this "dir//k".
    EXPECT_EQ(counting.last->lastWrite, "dir/k");
}

TEST_F(SettingsGroupTest, AReadThatTimedOutDoesNotOverwriteNewerValues) {
    // Volume will be set while this row is still on its way; Other is not touched, to show that
    // the late read is still used for the rest.
    Store("late", {{"Volume", "1"}, {"Other", "5"}});
    SettingsGroup g;
    g.Open(*owner_, 1, "late");
    // Every clock read is 3 s on: the wait gives up at once, unloaded.
    static uint64_t now = 0;
    SettingsGroup::clock = [] { return now += SettingsGroup::kWaitMs; };
    // The set takes effect although the group is not loaded: 9 is kept in memory, and the row with
    // 1 that comes in later must not replace it.
    EXPECT_TRUE(g.SetInt("Volume", 9));
    EXPECT_FALSE(g.Loaded());
    SettingsGroup::clock = savedClock_;
    Load(g);
    int32_t volume = 0, other = 0;
    EXPECT_TRUE(g.GetInt("Volume", volume));
    EXPECT_EQ(volume, 9) << "the stored 1 arrived later but is older";
    EXPECT_TRUE(g.GetInt("Other", other));
    EXPECT_EQ(other, 5) << "the read fills the keys nobody set";
    // Lets go of the values in memory, so the 9 below has to come from the store.
    g.Clear();
    SettingsGroup again;
    again.Open(*owner_, 1, "late");
    EXPECT_TRUE(again.GetInt("Volume", volume));
    EXPECT_EQ(volume, 9) << "the write went after the read";
}

TEST_F(SettingsGroupTest, AGroupGoneWithItsReadPendingReceivesNothing) {
    Store("gone", {{"a", "1"}, {"b", "2"}});
    int calls = 0;
    auto doomed = std::make_unique<SettingsGroup>();
    doomed->OpenWithCallback(*owner_, "gone", [&](SettingsGroup&) { ++calls; });
    // Keeps the store open so the doomed group's rows are delivered.
    SettingsGroup keeper;
    // Its read is queued behind the doomed group's, so once keeper is loaded the rows for the
    // group that is gone have had their turn.
    keeper.Open(*owner_, 1, "keeper");
    // Destroyed before the first pump, while its read is still pending. A callback delivered now
    // would be handed a group that no longer exists.
    doomed.reset();
    Load(keeper);
    EXPECT_EQ(calls, 0);
}

TEST_F(SettingsGroupTest, ClearReleasesTheStoreAndEverything) {
    SettingsGroup g;
    g.Open(*owner_, 1, "clear");
    Load(g);
    g.SetInt("k", 3);
    g.Clear();
    EXPECT_FALSE(g.HasStore());
    EXPECT_EQ(g.EntryCount(), 0u);
    EXPECT_TRUE(g.Name().empty());
}

// The identifier is 24 bytes kept as 48 hex digits. Bytes that the text does not supply stay 0xFF,
// and a player without a stored identifier gets one of all 0xFF, which is written back.
TEST_F(SettingsGroupTest, ThePlayerGroupReadsOrMakesTheDeviceUid) {
    struct Case {
        const char* stored;  // null: no "uid"
        uint8_t first, second, last;
    };
    const std::string upper = "0A1B2C3D4E5F60718293A4B5C6D7E8F9000102030405FEDC";
    std::string lower = upper;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    // The table points into upper and lower, so neither string may change from here on. For "0102"
    // the first two bytes are read and the last stays 0xFF; "7" is not a full pair, so even the
    // first byte stays 0xFF.
    const Case cases[] = {
        {nullptr, 0xFF, 0xFF, 0xFF},       {upper.c_str(), 0x0A, 0x1B, 0xDC},
        {lower.c_str(), 0x0A, 0x1B, 0xDC}, {"0102", 0x01, 0x02, 0xFF},  // short: the rest stays unknown
        {"7", 0xFF, 0xFF, 0xFF},                                        // half a pair reads nothing
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a group name of its own, so an identifier stored for one is not found by
        // the next.
        std::string name = "player" + std::to_string(n++);
        if (c.stored != nullptr) Store(name.c_str(), {{"uid", c.stored}});
        auto* player = new PlayerGroup();
        // The callback gets only the settings group, so the player it belongs to is captured. It
        // runs before Loaded() is seen by the test, so the bytes can be checked right after Load.
        player->group.OpenWithCallback(*owner_, name.c_str(),
                                       [player](SettingsGroup&) { LoadDeviceUid(*player); });
        Load(player->group);
        EXPECT_EQ(player->deviceUid[0], c.first) << name;
        EXPECT_EQ(player->deviceUid[1], c.second) << name;
        EXPECT_EQ(player->deviceUid[23], c.last) << name;
        if (c.stored == nullptr) {
            char text[64];
            uint32_t length = sizeof text;
            ASSERT_TRUE(player->group.GetBytes("uid", text, length));
            // 24 unknown bytes at two digits each make 48 letters F.
            EXPECT_EQ(std::string(text), std::string(48, 'F'));
        }
        DeletePlayerGroup(player);
    }
}

TEST_F(SettingsGroupTest, AFlushReturnsOnceTheQueuedWritesAreInTheFile) {
    SettingsGroup g;
    g.Open(*owner_, 1, "flushme");
    Load(g);
    // Keys "0" to "49", each new to the group, so 50 separate writes are queued before the flush.
    for (int i = 0; i < 50; ++i) g.SetInt(std::to_string(i).c_str(), i);
    ASSERT_TRUE(owner_->FlushStores(20000));
    // Read with a connection of our own while the store is still open.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(temp_.Sub("user/Game/Settings.qcache").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"flushme\";", -1, &count, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 50);
    // The statement has to be finalized first; sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// The clock reads of the groups' waits: a group that does not wait reads none.
int gWaitClockReads = 0;
uint64_t (*gRealClock)() = nullptr;
// Counts a reading and passes on the real time. gRealClock must be set before this is installed,
// or the call would go through a null pointer.
uint64_t CountingClock() {
    ++gWaitClockReads;
    return gRealClock();
}

TEST_F(SettingsGroupTest, AGroupWhoseStoreCannotBeMadeIsFailedBeforeItsFirstGetAndNeverWaits) {
    // With a plain file in the place of the user folder, the folder for the store cannot be
    // created.
    std::ofstream(temp_.Sub("blocked")) << "a file where the user folder should be";
    StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("blocked").c_str(), 0);
    CountingOwner counting(*owner_);
    int calls = 0;
    SettingsGroup g;
    g.OpenWithCallback(counting, "Config", [&](SettingsGroup&) { ++calls; });
    // Checked without a pump in between: the failure is known, and the callback has run, before
    // OpenWithCallback returns.
    EXPECT_EQ(g.Status(), SettingsLoad::kFailed);
    EXPECT_TRUE(g.Loaded()) << "a failed group is done at once";
    EXPECT_EQ(calls, 1);
    gRealClock = savedClock_;
    gWaitClockReads = 0;
    SettingsGroup::clock = CountingClock;
    int32_t out = 77;
    EXPECT_FALSE(g.GetInt("Volume", out));
    EXPECT_EQ(out, 77);
    // The values live in memory for the rest of the run.
    EXPECT_TRUE(g.SetInt("Volume", 9));
    EXPECT_TRUE(g.GetInt("Volume", out));
    EXPECT_EQ(out, 9);
    EXPECT_TRUE(g.Set("Name", "Myr", 3));
    char name[8];
    uint32_t length = sizeof name;
    EXPECT_TRUE(g.GetBytes("Name", name, length));
    EXPECT_STREQ(name, "Myr");
    EXPECT_EQ(g.GetLength("Name"), 3u);
    // A wait has to read the clock to know when to give up, so no readings means that none of the
    // calls above waited.
    EXPECT_EQ(gWaitClockReads, 0) << "a get or set waited on a store that cannot open";
    // Not even the group's first read was sent, as the failure was known when it was opened.
    EXPECT_EQ(counting.last->reads, 0);
    EXPECT_EQ(counting.last->writes, 0) << "nothing is sent to a store that cannot open";
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsGroupTest, AGroupWhoseReadWasQueuedBeforeTheStoreFailedStopsWaitingForGood) {
    // The folder is made; SQLite then finds a folder where the file should be.
    ASSERT_TRUE(EnsureDirectory(temp_.Sub("user/Game/Settings.qcache").c_str()));
    CountingOwner counting(*owner_);
    int calls = 0;
    SettingsGroup g;
    g.OpenWithCallback(counting, "Config", [&](SettingsGroup&) { ++calls; });
    // The group learns of the failure through the pump, and the pending load ends with its one
    // callback instead of staying open.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return g.Status() == SettingsLoad::kFailed; }))
        << "the store's failure never reached the group";
    EXPECT_TRUE(g.Loaded());
    EXPECT_EQ(calls, 1);
    gRealClock = savedClock_;
    gWaitClockReads = 0;
    SettingsGroup::clock = CountingClock;
    // As many as the graphics settings' save makes at shut-down.
    for (int i = 0; i < 40; ++i) {
        const std::string key = "k" + std::to_string(i);
        int32_t out = -1;
        EXPECT_FALSE(g.GetInt(key.c_str(), out));
        EXPECT_TRUE(g.SetInt(key.c_str(), i));
        EXPECT_TRUE(g.GetInt(key.c_str(), out));
        EXPECT_EQ(out, i);
    }
    EXPECT_EQ(gWaitClockReads, 0) << "a get or set waited after the store had failed";
    // The sets stay in memory; once the group has failed it sends nothing more to the store.
    EXPECT_EQ(counting.last->writes, 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsGroupTest, ConsoleHistoryStopsAtTheFirstGapAndComesOldestFirst) {
    // Key "0" is the newest line and higher numbers are older. Key "2" is missing, so reading
    // stops there and "3" is never reached.
    Store("console", {{"0", "newest"}, {"1", "older"}, {"3", "beyond the gap"}});
    SettingsGroup g;
    std::vector<std::string> history = {"kept"};
    g.OpenWithCallback(*owner_, "console", [&](SettingsGroup& loaded) { LoadHistoryLines(loaded, history); });
    Load(g);
    // The lines are read as newest, older and added the other way round, behind what the list
    // already held.
    EXPECT_EQ(history, (std::vector<std::string>{"kept", "older", "newest"}));
}

}  // namespace
}  // namespace kel
