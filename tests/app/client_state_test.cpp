// Client states: the listener rule, the lost-link rules and the state moves
// the client tick makes by itself.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>
#include "core/memory/shared_block.h"

#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/myr_app.h"
#include "app/state_listeners.h"
#include "world/actors/ground_markers.h"
#include "world/actors/target_markers.h"
#include "world/actors/zone_change_list.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "net/packet_handler_owner.h"
#include "platform/error_pages.h"
#include "ui/loading_screen.h"
#include "web/login_flow.h"

namespace kel {
namespace {

// One logged call. seenState is what the client reported while the call ran, so a log shows
// whether the new state was stored before or after the listeners. The defaulted comparison lets
// whole logs be compared at once.
struct Call {
    std::string name;
    int32_t oldState, newState, seenState;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Call.
// A failed log then prints as "c(0->10, saw 0)" instead of raw bytes.
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.name << "(" << c.oldState << "->" << c.newState << ", saw " << c.seenState << ")";
}

// Holds the client and the log by reference; both must outlive the listener. Several listeners
// share one log, which is how the order among them becomes visible.
class RecordingListener final : public ClientStateListener {
public:
    RecordingListener(std::string name, Client& client, std::vector<Call>& log)
        : name_(std::move(name)), client_(client), log_(log) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override {
        // Logged before onCall runs, so the entries of a change nested inside onCall come after
        // the entry of the call that caused it.
        log_.push_back({name_, oldState, newState, client_.GetState()});
        // The hook is empty unless a test sets it, and calling an empty std::function throws,
        // hence the check.
        if (onCall) onCall(oldState, newState);
    }
    std::function<void(int32_t, int32_t)> onCall;

private:
    std::string name_;
    Client& client_;
    std::vector<Call>& log_;
};

class ClientStateTest : public ::testing::Test {
protected:
    // The tick's full path, as once the renderer stands.
    void SetUp() override { app.render.objectsReady = 1; }
    // Declared before app, which receives its address: members are destroyed in reverse order, so
    // the registry outlives the app.
    ThreadRegistry threads;
    MyrApp app{nullptr, &threads};
    std::vector<Call> log;
};

TEST_F(ClientStateTest, ListenersRunLastRegisteredFirstAndSeeTheOldState) {
    RecordingListener a("a", app, log), b("b", app, log), c("c", app, log);
    app.AddStateListener(&a);
    app.AddStateListener(&b);
    app.AddStateListener(&c);
    app.SetState(10);
    // All three saw 0 although 10 was on its way: the value is stored after the last listener has
    // returned.
    EXPECT_EQ(log, (std::vector<Call>{{"c", 0, 10, 0}, {"b", 0, 10, 0}, {"a", 0, 10, 0}}));
    EXPECT_EQ(app.GetState(), 10);
}

TEST_F(ClientStateTest, SettingTheCurrentStateCallsNobody) {
    RecordingListener a("a", app, log);
    app.AddStateListener(&a);
    // A fresh client is already in state 0, so this first call is no change either. Of the three
    // calls just 0 -> 20 reaches the listener.
    app.SetState(0);
    app.SetState(20);
    app.SetState(20);
    EXPECT_EQ(log, (std::vector<Call>{{"a", 0, 20, 0}}));
}

TEST_F(ClientStateTest, WithoutListenersOnlyTheValueIsStored) {
    app.SetState(30);
    EXPECT_EQ(app.GetState(), 30);
}

TEST_F(ClientStateTest, ANestedChangeRunsFirstAndTheOuterStateWins) {
    // Registration order: early, middle (changes 37 -> 35 into 36 on the way), late.
    RecordingListener early("early", app, log), middle("middle", app, log), late("late", app, log);
    app.AddStateListener(&early);
    app.AddStateListener(&middle);
    app.AddStateListener(&late);
    app.SetState(37);
    // The step into 37 logged three calls of its own; they are dropped so the expected list holds
    // the nested case alone.
    log.clear();
    middle.onCall = [&](int32_t oldState, int32_t newState) {
        // Both states are checked because the nested change calls this listener again with 37 ->
        // 36. Reacting to that call too would start yet another change.
        if (oldState == 37 && newState == 35) app.SetState(36);
    };
    app.SetState(35);
    // The outer change reaches late and middle. Middle's nested change then runs through all
    // three, still with 37 as the old state because nothing has been stored, and stores 36. The
    // outer loop resumes with early, which gets 36 -> 35: the old state is read anew for each
    // listener, not captured once at the start.
    EXPECT_EQ(log, (std::vector<Call>{{"late", 37, 35, 37},
                                      {"middle", 37, 35, 37},
                                      {"late", 37, 36, 37},
                                      {"middle", 37, 36, 37},
                                      {"early", 37, 36, 37},
                                      {"early", 36, 35, 36}}));
    // The outer call stores its value last, so 35 overwrites the nested 36.
    EXPECT_EQ(app.GetState(), 35);
}

// One row: the state and login step at the moment the link is lost, then the state and disconnect
// reason expected afterwards. A reason of 0 goes with the rows in which the state stays as it was.
struct LinkLostCase {
    int32_t state;
    int32_t loginConnectionStep;
    int32_t stateAfter;
    int32_t reason;
};

class LinkLostTest : public ::testing::TestWithParam<LinkLostCase> {};

TEST_P(LinkLostTest, FollowsTheState) {
    const LinkLostCase& c = GetParam();
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    PacketHandlerOwner owner(app);
    // The owner is not registered as a listener here, so this sets the starting state without
    // running the owner's own reaction to state changes.
    app.SetState(c.state);
    // The step is copied into the lambda, so the hook does not depend on the parameter object.
    owner.secondConnectionStep = [step = c.loginConnectionStep] { return step; };
    owner.OnLinkLost();
    EXPECT_EQ(app.GetState(), c.stateAfter);
    EXPECT_EQ(owner.disconnectReason, c.reason);
}

// State 30 goes to 35 with reason 100, and 20 goes to 10 with reason 101. State 23 depends on the
// login step: 30 sends it to 10, 0 leaves it alone. The row with state 10 and step 30 shows that
// the step has no effect by itself, and the last row that a loss in 35 changes nothing.
INSTANTIATE_TEST_SUITE_P(
    ClientState, LinkLostTest,
    ::testing::Values(LinkLostCase{30, 0, 35, 100}, LinkLostCase{20, 0, 10, 101}, LinkLostCase{23, 30, 10, 101},
                      LinkLostCase{23, 0, 23, 0}, LinkLostCase{10, 30, 10, 0}, LinkLostCase{35, 0, 35, 0}));

TEST_F(ClientStateTest, PacketHandlerOwnerClosesLinksOnStateChanges) {
    PacketHandlerOwner owner(app);
    app.AddStateListener(&owner);
    app.SetState(10);
    app.SetState(20);
    app.SetState(30);
    EXPECT_TRUE(owner.enteredGame);
    // Cleared by hand, since the flag set by 20 -> 30 would otherwise hide whether 35 -> 30 sets
    // it again.
    owner.enteredGame = false;
    app.SetState(35);
    app.SetState(30);
    EXPECT_FALSE(owner.enteredGame) << "a reconnect is not a new entry into the game";
}

TEST_F(ClientStateTest, TickMovesFromBootThroughDefinitionsReadyToTheLoginScreen) {
    // Plant fills the app's slot and returns a reference to the object in it, so what the test
    // changes below is what the tick reads.
    DefinitionRegistry& registry = test::Plant(app.data.definitionRegistry);
    ClientSession session(app);
    session.ClientMainTick(1, 1, true);
    EXPECT_EQ(app.GetState(), 0) << "registry not ready";
    EXPECT_FALSE(session.stats);
    // State 4 is what the tick waits for before it leaves state 0. The stats are filled in before
    // that tick because it builds the session's table from them.
    registry.state = 4;
    registry.stats.resize(3);
    // A value other than 1, so the check on baseLevel below proves that entries start at 1 and do
    // not take over the registry's number.
    registry.stats[1].baseLevel = 10;
    session.ClientMainTick(2, 1, true);
    EXPECT_EQ(app.GetState(), 1);
    // One entry per stat of the registry, each starting at level 1.
    ASSERT_TRUE(session.stats);
    ASSERT_EQ(session.stats->count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const StatTableEntry& e = session.stats->entries[i];
        // Compared by address: the entry points into registry.stats. Resizing that vector once the
        // table exists would leave the entries pointing at freed memory.
        EXPECT_EQ(e.stat, &registry.stats[i]);
        EXPECT_EQ(e.flag, 0);
        EXPECT_EQ(e.experience, 0);
        EXPECT_EQ(e.level, 1);
        EXPECT_EQ(e.baseLevel, 1);
    }
    // Each tick made one move: the second went from 0 to 1, and this one goes from 1 to 10.
    session.ClientMainTick(3, 1, true);
    EXPECT_EQ(app.GetState(), 10);
}

// Until the render objects stand the tick takes its short path, where no
// login step runs; once they stand, one runs each tick.
TEST_F(ClientStateTest, TheTickTakesItsShortPathUntilTheRenderObjectsStand) {
    DefinitionRegistry& registry = test::Plant(app.data.definitionRegistry);
    LoginFlow& login = test::Plant(app.connection.loginFlow, app);
    ClientSession session(app);
    registry.state = 4;
    app.SetState(10);
    // loginTicks is the running total, not the count for one row: two ticks on the short path
    // leave it at 0, the next two bring it to 1 and then 2.
    struct Case {
        int32_t ready;
        uint32_t loginTicks;
    } cases[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}};
    uint32_t tick = 1;
    for (const Case& c : cases) {
        // Overrides the 1 set by SetUp, so the first two rows run without render objects.
        app.render.objectsReady = c.ready;
        session.ClientMainTick(tick, tick, true);
        ++tick;
        EXPECT_EQ(login.clientTick, c.loginTicks) << "render objects ready " << c.ready;
    }
}

TEST_F(ClientStateTest, ServerChangeTurnsIntoLinkLostUnlessTheGameLoginStillRuns) {
    LoginFlow& login = test::Plant(app.connection.loginFlow, app);
    ClientSession session(app);
    // With these results the tick leaves state 37 alone.
    for (int32_t code : {-3, 2, 15}) {
        app.SetState(37);
        login.worldResult = code;
        session.ClientMainTick(1, 1, true);
        EXPECT_EQ(app.GetState(), 37) << "game result " << code;
    }
    // With these the tick moves on to 35. The -2 is also what LoginFlow::Reset leaves in
    // worldResult, so a flow that has been reset does not hold the client in 37.
    for (int32_t code : {-2, 1, 21}) {
        // Set again in each round, because the previous tick moved the client to 35.
        app.SetState(37);
        login.worldResult = code;
        session.ClientMainTick(1, 1, true);
        EXPECT_EQ(app.GetState(), 35) << "game result " << code;
    }
}

TEST(ClientStateErrorPage, ChosenByCodeAndCount) {
    struct Case {
        int32_t code, count;
        const char* page;
    };
    // The count a code needs differs. Code 6 has its page at count 1 but none at 0, while code 7
    // has none at 3 and gets one at 4. Code 3 has none at 1 and the general page at 4.
    for (const Case& c : {Case{6, 1, "kx9connect_outofdate"}, Case{48, 2, "sessionexpired"},
                          Case{7, 3, nullptr}, Case{7, 4, "kx9connect_full"}, Case{26, 5, "kx9connect_full"},
                          Case{3, 4, "kx9connect"}, Case{3, 1, nullptr}, Case{6, 0, nullptr}}) {
        const char* page = ClientSession::ErrorPageFor(c.code, c.count);
        // Compares the characters, not the pointers, and accepts null against null, which the rows
        // without a page rely on.
        EXPECT_STREQ(page, c.page) << "code " << c.code << " count " << c.count;
    }
}

TEST(ClientStateLoginFlow, ResetGoesToTheLoginScreenOrLogout) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    LoginFlow login(app);
    // Starts at a value other than -2, so the check below proves that Reset wrote it.
    login.worldResult = 2;
    app.SetState(30);
    login.Reset(false);
    EXPECT_EQ(app.GetState(), 10);
    EXPECT_EQ(login.worldResult, -2);
    EXPECT_EQ(login.lobbyResult, -2);
    // The argument picks the target: false led to state 10, true leads to 40, whatever state the
    // client is in between the two calls here.
    login.Reset(true);
    EXPECT_EQ(app.GetState(), 40);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(ClientStateLoading, PercentFollowsTheRegistryState) {
    // The start-up share adds to the state's own part: in state 0, 5 of 10 items give 26 + 15 =
    // 41. The same share in state 2 gives 31, so the percentage can be lower in a later state. In
    // state 4, half of the units loaded lifts 66 to 83. With no units to load the result stays 66,
    // so the zero divisor has to be handled. State 4 with the backends no longer loading gives no
    // value at all.
    struct Case {
        int32_t state;
        bool loading;
        int32_t types, lists;
        uint32_t loaded, toLoad, done, expected;
        float percent;  // below 0: nothing sent
    };
    // Start-up jobs have all reported in every case; their share is 30 x done / expected.
    for (const Case& c :
         {Case{0, false, 0, 0, 0, 0, 0, 10, 26.0f}, Case{0, false, 0, 0, 0, 0, 5, 10, 41.0f},
          Case{1, false, 0, 0, 0, 0, 5, 10, 41.0f}, Case{2, false, 42, 21, 0, 0, 5, 10, 31.0f},
          Case{3, false, 42, 42, 0, 0, 5, 10, 51.0f}, Case{4, true, 84, 84, 1, 2, 10, 10, 83.0f},
          Case{4, true, 84, 84, 0, 0, 10, 10, 66.0f}, Case{4, false, 84, 84, 2, 2, 10, 10, -1.0f},
          Case{7, false, 0, 0, 0, 0, 0, 10, 25.0f}}) {
        RegistryProgress r;
        r.state = c.state;
        r.backendsLoading = c.loading;
        r.typeCount = c.types;
        r.typeListsCreated = c.lists;
        r.unitsLoaded = c.loaded;
        r.unitsToLoad = c.toLoad;
        r.startupJobsReported = true;
        r.startupItemsDone = c.done;
        r.startupItemsExpected = c.expected;
        std::optional<float> got = ClientSession::LoadingPercent(r);
        if (c.percent < 0) {
            EXPECT_FALSE(got.has_value()) << "state " << c.state;
        } else {
            // Must stop the test here, as reading an empty optional on the next line would be
            // undefined.
            ASSERT_TRUE(got.has_value()) << "state " << c.state;
            EXPECT_FLOAT_EQ(*got, c.percent) << "state " << c.state << " types " << c.types;
        }
    }
}

TEST(ClientStateLoading, StartupShareCountsOnlyOnceEveryJobReported) {
    RegistryProgress r;
    r.startupItemsDone = 5;
    r.startupItemsExpected = 10;
    // Half the items are done, yet the result is the 26 of an empty share. The flag set next adds
    // 30 x 5 / 10 = 15.
    EXPECT_FLOAT_EQ(*ClientSession::LoadingPercent(r), 26.0f);
    r.startupJobsReported = true;
    EXPECT_FLOAT_EQ(*ClientSession::LoadingPercent(r), 41.0f);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Records the browser start instead of running it.
struct RecordingOpener final : BrowserOpener {
    std::vector<std::string> argv;
    // The argument list ends with a null pointer, in the manner of execv. The strings are copied,
    // so they stay readable after the caller's array is gone.
    int Run(const char* const* args) override {
        for (; *args; ++args) argv.emplace_back(*args);
        return 0;
    }
};

TEST(ClientStateTick, ACacheLinkErrorOpensItsPageAndSkipsTheRestWhileLoading) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    RecordingOpener opener;
    // The opener is set for the whole process and points at a local object, so it must be taken
    // back before this test ends.
    SetBrowserOpener(&opener);
    // Needed for the page to open at all: as the later call shows, OpenErrorPage does nothing once
    // running is false.
    app.running = true;
    ArchiveTable& table = test::Plant(app.data.archiveTable);
    Kx9Client& kx9 = test::Plant(app.data.kx9Client, table, MasterIndexKey{});
    DefinitionRegistry& registry = test::Plant(app.data.definitionRegistry);
    test::Plant(app.interfaces.loadingScreen);
    ClientSession session(app);
    // The registry is ready, so a full tick would move the client to state 1. That makes the
    // unchanged state after the first tick meaningful.
    registry.state = 4;
    // Code 6 with count 1 is a pair for which ErrorPageFor names a page.
    kx9.answerCode = 6;
    kx9.attempts = 1;
    session.ClientMainTick(1, 0, true);
    EXPECT_EQ(app.lastErrorPage, "kx9connect_outofdate");
    EXPECT_FALSE(app.running) << "the page stops the main loop";
    EXPECT_EQ(opener.argv, (std::vector<std::string>{"/usr/bin/xdg-open",
                                                     "http://localhost/error_game_kx9connect_outofdate.ws"}));
    // Once stopping, no further page opens.
    app.OpenErrorPage("kx9connect");
    EXPECT_EQ(app.lastErrorPage, "kx9connect_outofdate");
    SetBrowserOpener(nullptr);
    EXPECT_EQ(app.GetState(), 0) << "the rest of the tick is skipped while the loading screen exists";
    // The test leaves the link error as it is and takes away just the loading screen, which is
    // enough for the next tick to reach the state move.
    app.DeleteLoadingScreen();
    session.ClientMainTick(2, 0, true);
    EXPECT_EQ(app.GetState(), 1);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(ClientStateListeners, AudioNamesEmptyOnEveryState) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    AudioNameList names(app);
    app.AddStateListener(&names);
    names.names = {{"a", 5}, {"b", 9}};
    app.SetState(23);
    EXPECT_TRUE(names.names.empty());
    // Refilled because the first change emptied the list; otherwise the second check would pass
    // without anything being cleared.
    names.names = {{"c", 5}};
    app.SetState(10);
    EXPECT_EQ(names.names.empty(), true);
}

// The client tick drops the names whose expiry tick is before the current
// one and keeps the others in their order.
TEST(ClientStateListeners, AudioNamesPastTheirExpiryTickAreDropped) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    app.sound.audioNames = std::make_unique<AudioNameList>(app);
    AudioNameList& names = *app.sound.audioNames;
    // At tick 11 the names expiring at 9, 10 and 3 go. The one at 11 stays, since a name is still
    // kept on its expiry tick itself, and so does 12. The early tick 3 sits between later ones, so
    // the scan may not stop at the first name it keeps.
    names.names = {{"a", 9}, {"b", 10}, {"c", 11}, {"d", 3}, {"e", 12}};
    app.sound.DropExpiredNames(11);
    std::vector<std::string> kept;
    for (const AudioNameList::Entry& e : names.names) kept.push_back(e.text);
    EXPECT_EQ(kept, (std::vector<std::string>{"c", "e"}));
}

// Unlike ClientStateTest this leaves objectsReady alone: the tests on it change the state directly
// and run no client tick. The registry again comes first so that it outlives the app.
struct ListenerFixture : ::testing::Test {
    ThreadRegistry threads;
    MyrApp app{nullptr, &threads};
};

TEST_F(ListenerFixture, InterfaceEventsSurviveOnlyChangesIntoOrOutOfALostLink) {
    InterfaceEventStore store(app);
    app.AddStateListener(&store);
    // Fills all three containers, so each row starts with something to lose.
    auto fill = [&] {
        store.pendingEvents = {1, 2};
        store.eventCounts.FindOrInsert(1).node->value = 3;
        store.handlers.push_back({[] {}, [] {}, [] {}});
    };
    struct Case {
        int32_t to;
        bool kept;
    };
    // From the initial state: into 30, into 35 (kept), back to 30 (kept), 40.
    const Case cases[] = {{30, false}, {35, true}, {30, true}, {40, false}};
    for (const Case& c : cases) {
        // Read before the change, for the failure messages. The rows form a chain, each starting
        // in the state the one before it left.
        int32_t from = app.GetState();
        fill();
        app.SetState(c.to);
        EXPECT_EQ(!store.pendingEvents.empty(), c.kept) << from << " -> " << c.to;
        EXPECT_EQ(!store.eventCounts.Empty(), c.kept) << from << " -> " << c.to;
        EXPECT_EQ(!store.handlers.empty(), c.kept) << from << " -> " << c.to;
        // Rows that keep their data would pass it on; clearing here means each row is judged on
        // its own fill.
        store.pendingEvents.clear();
        store.eventCounts.ClearAndFree();
        store.handlers.clear();
    }
}

TEST_F(ListenerFixture, HoldersDropTheirStateDataOnAnyChange) {
    PacketStateHolder packets(app);
    SharedPairHolder pair(app);
    LargeTableHolder table(app);
    app.AddStateListener(&packets);
    app.AddStateListener(&pair);
    app.AddStateListener(&table);
    packets.sentCount = 4;
    packets.receivedCount = 9;
    // Shared by the pair and the id table, so its use count tells which of the two let go: three
    // owners before the change, and two after it, this variable and the table.
    SharedRef<int> first = MakeShared<int>(1);
    pair.value = 5;
    pair.first = first;
    pair.second = MakeShared<int>(2);
    pair.bytes = {1, 2, 3};
    table.ids.Insert(7) = first;

    app.SetState(20);
    EXPECT_EQ(packets.sentCount, 0u);
    EXPECT_EQ(packets.receivedCount, 0u);
    EXPECT_EQ(pair.value, 0);
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_EQ(pair.second, nullptr);
    EXPECT_TRUE(pair.bytes.empty());
    EXPECT_EQ(first.UseCount(), 2) << "the id cache keeps its entry";
    EXPECT_EQ(table.ids.Size(), 1u);
}

TEST_F(ListenerFixture, TheLargeIdCacheHoldsAtMostItsCapacityAndLetsTheOldestGo) {
    LargeTableHolder table(app);
    SharedRef<int> oldest = MakeShared<int>(0);
    // Id 0 goes in first and is not touched again, which makes it the least recently used entry.
    // The loop starts at 1 and brings the cache exactly to its capacity.
    table.ids.Insert(0) = oldest;
    for (int32_t id = 1; id < static_cast<int32_t>(LargeTableHolder::kCapacity); ++id)
        table.ids.Insert(id) = MakeShared<int>(id);
    EXPECT_EQ(table.ids.Size(), LargeTableHolder::kCapacity);
    EXPECT_EQ(oldest.UseCount(), 2);
    // The id must not be in the cache yet, or nothing would have to leave. The loop used the ids
    // below kCapacity, so this holds while kCapacity is at most 5000.
    table.ids.Insert(5000) = MakeShared<int>(5000);
    EXPECT_EQ(table.ids.Size(), LargeTableHolder::kCapacity);
    EXPECT_EQ(table.ids.Peek(0), nullptr) << "the least recently used id goes first";
    EXPECT_EQ(oldest.UseCount(), 1) << "and its shared object is released";
}

TEST_F(ListenerFixture, LeavingTheLoginScreenDropsTheThreeAndFourTextRecords) {
    TextRecordLists records(app);
    app.AddStateListener(&records);
    auto fill = [&] {
        records.ones = {{"kind"}};
        records.threes = {{"a", "b", "c"}};
        records.fours = {{"a", "b", "c", "d"}};
    };
    fill();
    app.SetState(10);  // entering 10 keeps them
    EXPECT_EQ(records.threes.size(), 1u);
    EXPECT_EQ(records.fours.size(), 1u);
    app.SetState(20);  // leaving 10 drops them
    // The one-text record outlives the change that drops the other two lists.
    EXPECT_EQ(records.ones.size(), 1u);
    EXPECT_TRUE(records.threes.empty());
    EXPECT_TRUE(records.fours.empty());
    // Filled again so the change 20 -> 30 has records to keep, which shows that leaving 10 is what
    // drops them and not just any change.
    fill();
    app.SetState(30);  // from 20: kept
    EXPECT_EQ(records.fours.size(), 1u);
}

TEST_F(ListenerFixture, TheSceneryChangeListResetsWhatItAppliedAndKeepsWhatWaits) {
    ZoneChangeList list;
    app.AddStateListener(&list);
    SharedRef<SceneryObjectChange> applied = SceneryObjectChange::Create(kSceneryChangeAdd, 12, -1, 0, 4, 5, 0, 0);
    // The key is taken from the change while it still has its values; the reset later sets its id
    // to -1.
    list.applied.emplace(ZoneChangeList::PlaceKey::Of(*applied), applied);
    list.pending.push_back(SceneryObjectChange::Create(kSceneryChangeAdd, 13, -1, 0, 6, 7, 0, 0));
    // Gives the list an area first, so the zero bounds checked below come from the state change.
    list.UpdateArea(0, 0, 64);
    app.SetState(36);
    EXPECT_TRUE(list.applied.empty());
    EXPECT_EQ(applied->id, -1) << "an applied change is reset";
    // Just the test's own reference is left, so the list has released the change as well as reset
    // it.
    EXPECT_EQ(applied.UseCount(), 1);
    EXPECT_EQ((std::vector<int32_t>{list.xMin, list.xMax, list.zMin, list.zMax}), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(list.pending.size(), 1u) << "a change still waiting for its square stays";
    // The list ends with this test body while the app lives on in the fixture, so it is taken off
    // the app first.
    app.RemoveStateListener(&list);
}

TEST_F(ListenerFixture, TheMarkerListsDropTheirMarkersOnEveryChangeAndKeepTheRequests) {
    TargetMarkerSet targets;
    GroundMarkerList ground;
    app.AddStateListener(&targets);
    app.AddStateListener(&ground);
    MarkerRequest request;
    request.slot = 2;
    request.kind = MarkerRequest::kNpc;
    targets.Request(request);
    // Marker and arrow are put in by hand at the index of the request's slot, so the test needs no
    // tick to build them.
    targets.markers[2] = std::make_unique<TargetMarker>(request, 0);
    targets.arrows[2] = std::make_unique<TargetArrow>(request, 0);
    ground.Add(0, 1024, 0, 1024, 0);
    // Confirms that Add produced a marker; without it the empty list after the change would prove
    // nothing.
    ASSERT_EQ(ground.markers.size(), 1u);
    app.SetState(20);
    EXPECT_FALSE(targets.markers[2]);
    EXPECT_FALSE(targets.arrows[2]);
    EXPECT_EQ(targets.requests[2].slot, 2) << "what the server asked for is built again";
    EXPECT_TRUE(ground.markers.empty());
    app.RemoveStateListener(&ground);
    app.RemoveStateListener(&targets);
}

// An entity that counts its releases and its end.
struct CountedEntity final : SceneEntity {
    // The counters belong to the test, because the entity itself is gone by the time they are
    // read.
    CountedEntity(int& released, int& destroyed)
        : SceneEntity(nullptr, SharedRef<WorldScene>(), 0, 0), released_(released), destroyed_(destroyed) {}
    ~CountedEntity() override { ++destroyed_; }
    void ReleaseResources() override { ++released_; }
    int& released_;
    int& destroyed_;
};

TEST_F(ListenerFixture, EntityHoldersReleaseAndDestroyTheirEntitiesOnEveryChange) {
    // The paths and their displays are declared before the slots object that is built on them, so
    // they are destroyed after it.
    TransientEntitySlots::Slots paths;
    TilePathDisplays shown;
    TransientEntitySlots slots(app, paths, shown);
    PooledEntryList pooled(app);
    EntityList entities(app);
    for (ClientStateListener* l : std::initializer_list<ClientStateListener*>{&slots, &pooled, &entities})
        app.AddStateListener(l);
    int released = 0, destroyed = 0;
    auto entity = [&] { return std::make_unique<CountedEntity>(released, destroyed); };
    paths[0] = std::make_unique<TilePath>();
    paths[7] = std::make_unique<TilePath>();
    pooled.entries.push_back(entity());
    entities.entries.push_back(entity());
    app.SetState(20);
    // One entity from the pooled list and one from the entity list. The tile paths are not counted
    // entities, so they are checked separately below.
    EXPECT_EQ(released, 2);
    EXPECT_EQ(destroyed, 2);
    for (const auto& p : paths) EXPECT_FALSE(p) << "the tile paths go";
    EXPECT_TRUE(pooled.entries.empty());
    EXPECT_TRUE(entities.entries.empty());
    app.SetState(20);  // no change: nothing more
    EXPECT_EQ(released, 2);
}

TEST_F(ListenerFixture, KeyedListsEmptyOnlyOnTheLoginScreen) {
    KeyedListMap keyed(app);
    app.AddStateListener(&keyed);
    auto fill = [&] {
        keyed.lists[4].push_back(KeyedListMap::Record{"a", "b", "c", "d", "e"});
        keyed.table.FindOrInsert(9).node->value[0] = "x";
    };
    struct Case {
        int32_t to;
        bool emptied;
    };
    // The rows run 0 -> 30 -> 23 -> 10 -> 20. The last one shows that leaving 10 keeps the data;
    // entering it is what empties both containers.
    for (const Case& c : {Case{30, false}, Case{23, false}, Case{10, true}, Case{20, false}}) {
        fill();
        app.SetState(c.to);
        EXPECT_EQ(keyed.lists.empty(), c.emptied) << "into state " << c.to;
        EXPECT_EQ(keyed.table.Empty(), c.emptied) << "into state " << c.to;
        keyed.lists.clear();
        keyed.table.ClearAndFree();
    }
}

TEST_F(ListenerFixture, StateValueDefaultsAreSetOnEnteringTheAccountScreens) {
    StateValueDefaults defaults(app);
    app.AddStateListener(&defaults);
    using Values = std::array<int32_t, 8>;
    EXPECT_EQ(defaults.values, (Values{-2, -2, -2, -2, -2, -2, -2, -2}));
    // The sevens are a marker: any that are left after a change show a value the listener did not
    // write.
    defaults.values = {7, 7, 7, 7, 7, 7, 7, 7};
    app.SetState(20);
    EXPECT_EQ(defaults.values, (Values{7, 7, 7, 7, 7, 7, 7, 7})) << "other states leave them";
    app.SetState(23);
    // No seven is left, so entering 23 writes all eight values.
    EXPECT_EQ(defaults.values, (Values{0, 0, 10, -3, -2, -2, -2, -2}));
    app.SetState(10);
    // Coming from 23, the one visible difference is the third value, which goes from 10 to 0.
    EXPECT_EQ(defaults.values, (Values{0, 0, 0, -3, -2, -2, -2, -2}));
}

}  // namespace
}  // namespace kel
