// Start-up and shut-down of the application object: creation order, the
// progress values, the shut-down stages, and every owned object deleted once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/fake_launcher.h"
#include "app/launch_parameters.h"
#include "app/myr_app.h"
#include "app/preload_list.h"
#include "app/state_listeners.h"
#include "world/scene/cycle_ticket_registry.h"
#include "console/client_console.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "net/input_event_reporter.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "script/script_manager.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/server_connector.h"

namespace kel {
namespace {

using test::kGoodArgs;

using StartupTest = test::TracedAppTest;

// Names as they follow the "create " prefix in the trace. Three tests read this list: one compares
// the exact order, the destructor test compares it sorted, and the second-run test checks each
// name by itself. A new traced subsystem has to be entered at the place where it is made, and in
// kDeletionOrder as well.
const std::vector<std::string> kCreationOrder = {"LoadingScreen",
                                                 "StorageOwner",
                                                 "ServerConnector",
                                                 "Kx9Client",
                                                 "BackgroundDownload",
                                                 "DefinitionRegistry",
                                                 "AssetManager",
                                                 "Renderer",
                                                 "TextureManager",
                                                 "SpriteCache",
                                                 "WorldState",
                                                 "ModelBuildService",
                                                 "AnimationInstanceBaker",
                                                 "GraphicsSettings",
                                                 "CycleTicketRegistry",
                                                 "InputEventReporter",
                                                 "ClientSession",
                                                 "WorldDrawObject",
                                                 "PacketStateHolder",
                                                 "LargeTableHolder",
                                                 "InterfaceManager",
                                                 "ScriptManager",
                                                 "PacketHandlerOwner",
                                                 "KeyedListMap",
                                                 "StateValueDefaults",
                                                 "LoginConnection",
                                                 "SharedPairHolder",
                                                 "LoginFlow",
                                                 "InterfaceEventStore",
                                                 "ZoneChangeList",
                                                 "TextRecordLists",
                                                 "LocalPlayerState",
                                                 "PooledEntryList",
                                                 "EntityList",
                                                 "TargetMarkerSet",
                                                 "GroundMarkerList",
                                                 "TransientEntitySlots",
                                                 "PreloadList",
                                                 "AudioSystem",
                                                 "AudioNameList",
                                                 "ConsoleClient",
                                                 "Console",
                                                 "PlayerGroup"};

// The listeners the client must hold, in the order it calls them last to first.
std::vector<ClientStateListener*> ExpectedListeners(const MyrApp& a) {
    // Call this again after each CreateSubsystems: the entries taken with get() point to objects
    // that a second run replaces, while members held by value, such as the camera, keep their
    // address. The const_casts are needed for those value members, because a const MyrApp makes
    // them const too, whereas get() still yields a pointer to a mutable object.
    return {a.connection.serverConnector.get(), a.world.cycleTickets.get(), a.interfaces.inputEventReporter.get(),
            a.interfaces.session.get(),         a.world.worldDrawObject.get(),
            a.connection.packetState.get(),     const_cast<CameraSystem*>(&a.world.camera),
            a.world.largeTable.get(),
            a.interfaces.interfaceManager.get(), a.script.scriptManager.get(),
            a.connection.packetHandlers.get(),  a.connection.keyedLists.get(),
            a.connection.stateDefaults.get(),   a.connection.loginConnection.get(),
            a.connection.sharedPair.get(),
            a.connection.loginFlow.get(),       a.interfaces.interfaceEvents.get(),
            const_cast<ZoneChangeList*>(&a.world.zoneChanges), a.world.gameKindHolder.get(),
            a.world.playerState.get(),          const_cast<GroundItemStore*>(&a.world.groundItems),
            const_cast<WorldSpotEffects*>(&a.world.actors.worldSpotEffects),
            a.world.pooledEntries.get(),        a.world.entityList.get(),
            const_cast<TargetMarkerSet*>(&a.world.actors.targetMarkers),
            const_cast<GroundMarkerList*>(&a.world.actors.groundMarkers),
            a.world.transientSlots.get(),       a.data.preloadList.get(),
            a.sound.audioNames.get(),           a.console.console.get()};
}

// Both checks compare whole vectors, so an extra, repeated or missing event fails as surely as one
// out of place.
TEST_F(StartupTest, CreatesEverySubsystemInOrderAndReportsProgress) {
    ASSERT_TRUE(StartWith(kGoodArgs)) << app->StartupError();
    EXPECT_EQ(test::EventsWithPrefix(events, "create "), kCreationOrder);
    // The values are compared as text and rise with gaps up to 25, the figure the loading screen
    // is left showing. The quit test hooks the step "progress 11", so changing these numbers
    // affects it too.
    EXPECT_EQ(test::EventsWithPrefix(events, "progress "),
              (std::vector<std::string>{"3", "6", "7", "10", "11", "12", "15", "16", "17", "18", "21", "24",
                                        "25"}));
}

TEST_F(StartupTest, TheConsoleShowsTheBuildLineWithThePlatformName) {
    ASSERT_TRUE(StartWith(kGoodArgs)) << app->StartupError();
    // Stops the test before the pointer is followed on the next line.
    ASSERT_TRUE(app->console.console);
    EXPECT_EQ(app->console.console->caption, "Build: 910:1/Myr-Linux");
}

// The order matters because the client walks this list when it calls its listeners, so a listener
// registered at another place would be called at another time.
TEST_F(StartupTest, RegistersTheListenersInTheTablesOrder) {
    ASSERT_TRUE(StartWith(kGoodArgs)) << app->StartupError();
    const std::vector<ClientStateListener*> expected = ExpectedListeners(*app);
    // Two lists with a null at the same position would compare equal, so nulls are ruled out
    // before the comparison.
    for (ClientStateListener* l : expected) ASSERT_NE(l, nullptr);
    EXPECT_EQ(app->StateListeners(), expected);
}

// The value of parameter 46 is a row index, and the kind comes from that row rather than being the
// index: row 0 gives kind 1, row 3 gives kind 2, rows 1 and 2 both give 0.
TEST_F(StartupTest, TheFirstGameRowSetsTheGameKind) {
    struct Case {
        const char* row;
        int32_t kind;
    };
    // CurrentGameKind is a free function that takes no app, so a value left by the previous case
    // could show through. The first three cases expect 1, 2 and 0 in turn, so such a leftover
    // would fail.
    for (const Case& c : {Case{"0", 1}, Case{"3", 2}, Case{"1", 0}, Case{"2", 0}}) {
        std::vector<std::string> args = kGoodArgs;
        // This is a fixed index: the program name is at 0, names are at odd positions and their
        // values at even ones, so 46 stands at 7. A pair added before it in kGoodArgs would shift
        // it, which Replaced() avoids by searching for the name.
        args[8] = c.row;  // the value after 46
        // Declared before the app that receives its address, so it is destroyed after the app at
        // the end of each pass.
        ThreadRegistry registry;
        MyrApp started(nullptr, &registry);
        // These apps are built without the fixture, so the window has to be switched off by hand,
        // before Start runs.
        started.openWindow = false;
        LaunchConfig config;
        config.args = args;
        ASSERT_TRUE(started.Start(config)) << started.StartupError();
        EXPECT_EQ(CurrentGameKind(), c.kind) << "game row " << c.row;
    }
}

// The order expected from Shutdown, which is not creation reversed: ServerConnector is made third
// and deleted last. It holds each name of kCreationOrder once, plus ErrorReportUploader, which has
// no "create " event at start-up and is not deleted when the destructor runs without a shut-down.
const std::vector<std::string> kDeletionOrder = {"PreloadList",
                                                 "BackgroundDownload",
                                                 "PlayerGroup",
                                                 "GraphicsSettings",
                                                 "StorageOwner",
                                                 "AnimationInstanceBaker",
                                                 "ModelBuildService",
                                                 "AssetManager",
                                                 "EntityList",
                                                 "PooledEntryList",
                                                 "ZoneChangeList",
                                                 "TransientEntitySlots",
                                                 "TargetMarkerSet",
                                                 "GroundMarkerList",
                                                 "ScriptManager",
                                                 "WorldState",
                                                 "CycleTicketRegistry",
                                                 "KeyedListMap",
                                                 "TextRecordLists",
                                                 "LocalPlayerState",
                                                 "ClientSession",
                                                 "WorldDrawObject",
                                                 "LoginFlow",
                                                 "InterfaceManager",
                                                 "InterfaceEventStore",
                                                 "Console",
                                                 "ConsoleClient",
                                                 "PacketHandlerOwner",
                                                 "InputEventReporter",
                                                 "AudioNameList",
                                                 "LargeTableHolder",
                                                 "PacketStateHolder",
                                                 "LoginConnection",
                                                 "StateValueDefaults",
                                                 "SharedPairHolder",
                                                 "SpriteCache",
                                                 "TextureManager",
                                                 "DefinitionRegistry",
                                                 "Renderer",
                                                 "Kx9Client",
                                                 "AudioSystem",
                                                 "LoadingScreen",
                                                 "ErrorReportUploader",
                                                 "ServerConnector"};

TEST_F(StartupTest, ShutDownRunsItsStagesInOrderAndDeletesEachObjectOnce) {
    ASSERT_TRUE(StartWith(kGoodArgs)) << app->StartupError();
    // Puts the app in another state first, so that finding 10 after the shut-down proves a change
    // was made.
    app->SetState(30);
    // A handle in a holder: it goes only when the holder is deleted.
    SharedRef<int> probe = MakeShared<int>(5);
    // The table's copy raises the count to 2, the local handle being the other owner. A count of 1
    // after Shutdown therefore shows that the holder has let go of its contents.
    app->world.largeTable->ids.Insert(1) = probe;
    // Drops the start-up events, so the lists below hold what the shut-down and the destructor
    // trace.
    events.clear();
    // The state, the probe and the listeners are checked between this call and the reset, since
    // they are read through the app and must already be right before its destructor runs.
    app->Shutdown();
    EXPECT_EQ(app->GetState(), 10) << "the login flow's reset leaves the game";
    EXPECT_EQ(probe.UseCount(), 1) << "the holders were deleted";
    EXPECT_TRUE(app->StateListeners().empty()) << "no deleted listener may be called again";
    // Runs the destructor before the events are gathered. Anything it deleted a second time, or a
    // stage it ran again, would be appended and break the exact comparisons below.
    app.reset();
    std::vector<std::string> stages = test::EventsWithPrefix(events, "stage ");
    EXPECT_EQ(stages, (std::vector<std::string>{"reset login", "stop named workers", "destroy subsystems",
                                                "release render", "stop thread pool"}));
    EXPECT_EQ(test::EventsWithPrefix(events, "delete "), kDeletionOrder)
        << "the destructor must not delete again what the shut-down deleted";
}

// Covers the path where the owner drops a started app without calling Shutdown, so the destructor
// has to do the whole job.
TEST_F(StartupTest, TheDestructorDeletesWhatNoShutDownDeleted) {
    ASSERT_TRUE(StartWith(kGoodArgs));
    events.clear();
    app.reset();
    std::vector<std::string> deleted = test::EventsWithPrefix(events, "delete ");
    // Sorting both sides leaves the destructor's order untested on purpose. Duplicates survive
    // sorting, so an object deleted twice still fails.
    std::sort(deleted.begin(), deleted.end());
    std::vector<std::string> expected = kCreationOrder;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(deleted, expected);
}

TEST_F(StartupTest, ASecondRunReplacesEveryObjectAndKeepsTheAudioSystem) {
    ASSERT_TRUE(StartWith(kGoodArgs));
    events.clear();
    // Called directly on the running app, past Start and its parameter checks, so that the old
    // objects are still in place when their replacements are made.
    ASSERT_TRUE(app->CreateSubsystems());
    std::map<std::string, int> created, deleted;
    for (const std::string& e : test::EventsWithPrefix(events, "create ")) ++created[e];
    for (const std::string& e : test::EventsWithPrefix(events, "delete ")) ++deleted[e];
    // Asked with count() because operator[] would insert the name with a zero.
    EXPECT_EQ(created.count("AudioSystem"), 0u) << "the audio system is made only when absent";
    for (const std::string& name : kCreationOrder) {
        // Its creation was checked above. The loop would demand one creation and one deletion,
        // which is wrong for an object that is kept.
        if (name == "AudioSystem") continue;
        // operator[] yields 0 for a name with no event, so a subsystem that was skipped fails here
        // instead of going unnoticed.
        EXPECT_EQ(created[name], 1) << name;
        EXPECT_EQ(deleted[name], 1) << name;
    }
    // The expected list is built after the second run and so holds the new pointers. A stale
    // listener, or a new one appended at the end, would make the lists differ.
    EXPECT_EQ(app->StateListeners(), ExpectedListeners(*app))
        << "replaced listeners are unregistered and their successors take their places";
}

TEST_F(StartupTest, AQuitRequestEndsTheStartUpAfterTheCurrentStage) {
    // Replaces the fixture's trace function, so it has to go on recording events itself or the
    // checks below would find none.
    app->trace = [this](const std::string& e) {
        events.push_back(e);
        // Raises the flag from inside the start-up, at a known step, which makes the stopping
        // point the same on each run.
        if (e == "progress 11") app->quitRequested = true;
    };
    EXPECT_FALSE(StartWith(kGoodArgs));
    // BackgroundDownload is the fifth name in kCreationOrder; DefinitionRegistry, the sixth, must
    // not be made once the quit is seen.
    EXPECT_EQ(test::EventsWithPrefix(events, "create ").back(), "BackgroundDownload");
    EXPECT_NE(app->StartupError().find("quit"), std::string::npos) << app->StartupError();
}

// A whole command line, program name included, and the text that the start-up error must contain
// for it.
struct MissingCase {
    std::vector<std::string> args;
    const char* named;
};

// Not derived from the traced fixture, so the test body builds its own registry, event list and
// app.
class StartupMissingTest : public ::testing::TestWithParam<MissingCase> {};

// Returns kGoodArgs without the first pair of that name. If the name is absent the list comes back
// unchanged, and the case using it then fails because the start succeeds.
std::vector<std::string> Without(const char* number) {
    std::vector<std::string> args = kGoodArgs;
    // Steps over names only. The bound i + 1 guarantees that a value follows, so the two-element
    // erase stays inside the vector.
    for (size_t i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == number) {
            // Name and value go together. Removing one alone would move the later names to even
            // positions, where they are read as values.
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    return args;
}

// A table parameter whose value names no row of its table.
std::vector<std::string> Replaced(const char* number, const char* value) {
    std::vector<std::string> args = kGoodArgs;
    // There is no break here, so each pair with this name gets the new value, unlike Without,
    // which stops at the first.
    for (size_t i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == number) args[i + 1] = value;
    return args;
}

TEST_P(StartupMissingTest, FailsBeforeAnySubsystemAndNamesTheParameter) {
    ThreadRegistry threads;
    std::vector<std::string> events;  // outlives the app, which traces as it goes
    MyrApp app(nullptr, &threads);
    app.openWindow = false;
    app.trace = [&](const std::string& e) { events.push_back(e); };
    LaunchConfig config;
    config.args = GetParam().args;
    EXPECT_FALSE(app.Start(config));
    // Only the loading screen, made before the parameters are checked.
    EXPECT_EQ(test::EventsWithPrefix(events, "create "), (std::vector<std::string>{"LoadingScreen"}));
    // The error has to name the parameter, so a start that fails for some other reason does not
    // pass.
    EXPECT_NE(app.StartupError().find(GetParam().named), std::string::npos) << app.StartupError();
}

// With no parameters at all, 50 is the one reported. The table parameters 27, 46 and 26 are given
// bad values instead of being left out, because a missing one selects row 0 and would not fail.
// Both ends of the range are tried: 5 is too high for 46, though 3 is accepted, and -1 is too low
// for 26.
INSTANTIATE_TEST_SUITE_P(Startup, StartupMissingTest,
                         ::testing::Values(MissingCase{{"myrclient"}, "parameter 50"},
                                           MissingCase{Without("50"), "parameter 50"},
                                           MissingCase{Without("38"), "parameter 38"},
                                           MissingCase{Replaced("27", "11"), "parameter 27"},
                                           MissingCase{Replaced("46", "5"), "parameter 46"},
                                           MissingCase{Replaced("26", "-1"), "parameter 26"}));

TEST_F(StartupTest, WithTheLauncherThereIsNoLoadingScreen) {
    test::FakeLauncher launcher;  // the link must come up for the start to go on
    std::vector<std::string> args = kGoodArgs;
    char id[32];
    // Written in hexadecimal without a prefix, the base in which the parameter is read. A 64-bit
    // value needs at most 16 digits and the terminator, so 32 bytes are enough.
    std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(launcher.id));
    // The name lands on an odd position, where it is recognised, as long as kGoodArgs is the
    // program name followed by complete pairs.
    args.insert(args.end(), {"launcher", id});
    ASSERT_TRUE(StartWith(args)) << app->StartupError();
    EXPECT_FALSE(app->HasLoadingScreen());
    // StorageOwner is second in kCreationOrder, so the loading screen was left out and not merely
    // made later.
    EXPECT_EQ(test::EventsWithPrefix(events, "create ").front(), "StorageOwner");
}

TEST_F(StartupTest, TheLoadingScreenGetsTheProgressAndLastsTwoFrames) {
    ASSERT_TRUE(StartWith(kGoodArgs));
    ASSERT_TRUE(app->HasLoadingScreen());
    EXPECT_FLOAT_EQ(app->interfaces.loadingScreen->progress, 25.0f);
    // The second argument runs 0, 1, 2. The screen outlives the first two calls and is deleted
    // during the third.
    app->TickClient(1, 0, true);
    app->TickClient(2, 1, true);
    EXPECT_TRUE(app->HasLoadingScreen());
    app->TickClient(3, 2, true);
    EXPECT_FALSE(app->HasLoadingScreen());
    // The events were not cleared after the start, so this also shows that start-up itself deleted
    // nothing.
    EXPECT_EQ(test::EventsWithPrefix(events, "delete "), (std::vector<std::string>{"LoadingScreen"}));
}

// In this list index 1 is the name "x" and index 2 its value "50". The name 50 first counts at
// index 3, giving 8, and the repeat at index 5 with 9 is ignored.
TEST(StartupParameters, ReadOnlyOddPositionsAndTheFirstMatch) {
    LaunchParameters p =
        LaunchParameters::Parse({"myrclient", "x", "50", "50", "8", "50", "9", "launcher", "0x1f"});
    EXPECT_EQ(p.firstServerNode, 8) << "the 50 at an even position is a value, not a name";
    EXPECT_EQ(p.launcherId, 0x1fu);
    // Digits are read up to the first other character, so trailing text is dropped and does not
    // reject the value.
    EXPECT_EQ(LaunchParameters::Parse({"myrclient", "50", "12abc"}).firstServerNode, 12);
    EXPECT_EQ(LaunchParameters::Parse({"myrclient", "27"}).environment, 0)
        << "a name without a value is not given, and a missing table parameter selects row 0";
}

}  // namespace
}  // namespace kel
