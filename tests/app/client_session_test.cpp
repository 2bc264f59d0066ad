// The client session: what it registers and takes back, its reaction to
// client state changes, the swipe gestures, and its two groups ("vt-varc"
// and "directlogin") on real SQLite stores across a restart.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_console_client.h"
#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/game_link_fixture.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "cache/background_download.h"
#include "cache/kvstore_test_support.h"
#include "console/client_console.h"
#include "core/containers/value_type_descriptor.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/game_server.h"
#include "platform/input_event_dispatch.h"
#include "platform/input_handler_set.h"
#include "platform/user_folder.h"
#include "ui/interface_manager.h"
#include "web/login_flow.h"

namespace kel {
namespace {

// Shared fixture: a MyrApp with no window around it, a temporary cache and user folder, and the
// few subsystems the session touches, planted by hand. SetUp() leaves `session` empty, so a test
// can prepare state first and then calls Build(), or Restart() to get a second session on the same
// stores.
class ClientSessionTest : public ::testing::Test {
protected:
    // The base folders have to be set before the storage owner is planted, so that its stores land
    // in this test's temporary folder and not in a real user's.
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        test::Plant(app.data.storageOwner, "Game");
    }
    // The session goes first because its groups write through the storage owner; the flush then
    // runs while the owner still exists. The owner check lets a test that never got one, or
    // dropped it, end without a null access.
    void TearDown() override {
        session.reset();
        if (app.data.storageOwner.get()) {
            EXPECT_TRUE(app.data.storageOwner->FlushStores(20000));
        }
        app.data.storageOwner.reset();
    }
    // Registers the session as a state listener by hand, which the tests that drive app.SetState()
    // rely on. Restart() builds a new session without this step, so a test that needs state
    // changes after a restart must add the listener itself.
    void Build() {
        session = std::make_unique<ClientSession>(app);
        app.AddStateListener(session.get());
    }
    // A new run of the program against the same user folder.
    void Restart() {
        // Order matters here: the old session ends, its writes are flushed, the owner is replaced,
        // and only then is the new session built. Whatever the new session reads has therefore
        // come from the stores and not from objects left in memory.
        session.reset();
        ASSERT_TRUE(app.data.storageOwner->FlushStores(20000));
        test::Plant(app.data.storageOwner, "Game");
        session = std::make_unique<ClientSession>(app);
    }
    // Groups load in the background, so the test pumps until the load has arrived. Reads made
    // earlier give the caller's default and would hide a lost value.
    static void Load(SettingsGroup& g) {
        ASSERT_TRUE(kvtest::PumpUntil([&] { return g.Loaded(); }));
    }

    // Declared first and so destroyed last: the folder outlives every member that may still have a
    // store open in it.
    kvtest::TempFolder temp_;
    ThreadRegistry threads;
    // Takes a pointer to `threads`, which must stay declared above it. The references below point
    // at objects planted into this app, so they in turn must come after it.
    MyrApp app{nullptr, &threads};
    BackgroundDownload& download = test::Plant(app.data.backgroundDownload);
    DefinitionRegistry& registry = test::Plant(app.data.definitionRegistry);
    InterfaceManager& interfaces = test::Plant(app.interfaces.interfaceManager);
    // Must precede `console`, which is constructed with a reference to it.
    AppConsoleClient consoleClient{app};
    ClientConsole& console = test::Plant(app.console.console, nullptr, ConsoleView{}, consoleClient);
    LoginFlow& login = test::Plant(app.connection.loginFlow, app);
    std::unique_ptr<ClientSession> session;

    // Welcome lines the console printed.
    int Greetings() const {
        // Counts exact matches with the welcome text, so other console output does not disturb the
        // tests that expect a single greeting.
        int n = 0;
        for (const ConsoleLine& line : console.lines) n += line.text == ConsoleWelcomeText(0) ? 1 : 0;
        return n;
    }
};

// The fallback handler belongs to the app and is there before and after the session. A count of
// one proves one registration, and the zeros after the reset prove that no subscription to a
// destroyed session is left behind.
TEST_F(ClientSessionTest, RegistersItsInputAndTouchHandlersAndTakesThemBack) {
    InputHandler& fallback = app.FallbackInput();
    Build();
    EXPECT_EQ(fallback.keyDown.Count(), 1u);
    EXPECT_EQ(fallback.pointerMove.Count(), 1u);
    EXPECT_EQ(fallback.joystickButton.Count(), 1u);
    EXPECT_EQ(fallback.updateList.Size(), 3u) << "swipe, touch pointer and pinch";
    EXPECT_EQ(session->Swipes().subscribers.Count(), 1u);
    EXPECT_EQ(session->Pinches().subscribers.Count(), 1u);
    EXPECT_EQ(session->tickFraction, 0.02f);
    EXPECT_EQ(session->Input().keyRemapping, 1);
    EXPECT_EQ(session->DirectLoginGroup().Name(), "directlogin");
    EXPECT_EQ(session->PersistentVars().group.Name(), "vt-varc");
    app.SetState(0);  // nothing to call
    session.reset();
    EXPECT_EQ(fallback.keyDown.Count() + fallback.pointerMove.Count() + fallback.joystickButton.Count(), 0u);
    EXPECT_TRUE(fallback.updateList.Empty()) << "the handler outlives the session";
}

// A limit of 0 stops the download and 500 lets it run. The states are ordered so that nearly every
// case follows one with the other limit: 10 sets 500, 30 sets 0, 20 sets 500 again. A change that
// did nothing would thus show up as the previous value.
TEST_F(ClientSessionTest, TheBackgroundDownloadRunsOnlyOutsideTheGame) {
    // The expectations hold for the client that owns slot 0, so the test stops here if another
    // process on the machine has it.
    ASSERT_EQ(AcquireInstanceLock(), 0) << "another client holds instance slot 0";
    Build();
    struct Case {
        int32_t state;
        int32_t limit;
    } cases[] = {{10, 500}, {30, 0}, {20, 500}, {35, 0}, {23, 500}, {36, 0}, {10, 500}, {37, 0}, {40, 0}};
    for (const Case& c : cases) {
        app.SetState(c.state);
        EXPECT_EQ(download.parallelLimit, c.limit) << "state " << c.state;
    }
}

TEST_F(ClientSessionTest, EveryStateChangeResetsTheStats) {
    Build();
    session->stats = std::make_unique<StatTable>();
    session->stats->count = 2;
    session->stats->entries = std::make_unique<StatTableEntry[]>(2);
    for (int32_t state : {10, 30, 20}) {
        // Filled again before each state, because the previous change has already reset the
        // entries; without this only state 10 would be tested.
        for (uint32_t i = 0; i < 2; ++i) session->stats->entries[i] = {nullptr, 1, 900, 40, 38};
        app.SetState(state);
        for (uint32_t i = 0; i < 2; ++i) {
            const StatTableEntry& e = session->stats->entries[i];
            EXPECT_EQ(e.experience, 0) << "state " << state;
            EXPECT_EQ(e.level, 1) << "state " << state;
            EXPECT_EQ(e.baseLevel, 1) << "state " << state;
            EXPECT_EQ(e.flag, 1) << "the flag is not the session's to reset";
        }
    }
}

// State 30 raises the flag and 35 lowers it again, so the flag follows the current state and does
// not merely stay set after the first entry.
TEST_F(ClientSessionTest, EnteringAndLeavingTheGameSetTheRegistrysInGameFlag) {
    Build();
    app.SetState(10);
    EXPECT_EQ(registry.inGame, 0);
    app.SetState(30);
    EXPECT_EQ(registry.inGame, 1);
    app.SetState(35);
    EXPECT_EQ(registry.inGame, 0);
}

// Checks the batch position after each state change. NextPending() is the index of the next entry
// to send: 8 after the first packet, and 0 once the batch has been started over, so that a new
// link gets all ten entries again.
TEST_F(ClientSessionTest, ALostLinkStartsTheClientVariablesBatchOver) {
    Build();
    AppScriptClient& scripts = test::Plant(app.script.scriptClient, app);
    VariableStore& store = scripts.variableStore;
    ::gameserver::GameServer server;
    ServerConnection link;
    std::shared_ptr<::gameserver::GameSession> peer;
    ASSERT_NO_FATAL_FAILURE(test::OpenGameLink(server, link, peer));
    // Ten entries of 202 bytes: the first packet takes eight of them.
    std::vector<std::unique_ptr<VarDefinition>> variables;
    for (int32_t id = 1; id <= 10; ++id) {
        variables.push_back(std::make_unique<VarDefinition>(nullptr, id));
        variables.back()->storageClass = 2;
        // 198 characters plus 4 bytes around them give the 202 bytes per entry. Eight entries take
        // 1616 bytes and a ninth would make 1818, so changing this length also changes the 8
        // expected below.
        const std::string text(198, 'x');
        AnyValue value;
        value.FromStringRange(text.data(), text.data() + text.size());
        value.SetDescriptor(&ValueTypeDescriptor::Text());
        store.Store(*variables.back(), value);
    }
    uint64_t now = 1000;
    // Brings every case to the same starting point, position 8, whatever the previous state did.
    // The clock moves on with each call (2000, 3000 and so on), so no two syncs carry the same
    // time. The assertions only leave the lambda, hence the ASSERT_NO_FATAL_FAILURE around its
    // call.
    auto sendFirstPacket = [&] {
        store.RestartBatch();
        store.SyncToServer(&link, now += 1000);
        ASSERT_TRUE(link.Flush());
        ASSERT_EQ(store.NextPending(), 8u);
    };
    // Only 35, 36 and 37 start the batch over. The other three states must leave the position at
    // 8, or entries already sent would go out twice.
    struct Case {
        int32_t state;
        bool restarts;
    } const cases[] = {{30, false}, {20, false}, {35, true}, {36, true}, {37, true}, {10, false}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(sendFirstPacket());
        app.SetState(c.state);
        EXPECT_EQ(store.NextPending(), c.restarts ? 0u : 8u) << "state " << c.state;
    }
    // The link is closed by the client's side before the server it is connected to stops.
    link.Close();
    server.Stop();
}

// One entry under the same id goes into each of the three tables, so a table left out of the
// clearing would show as not empty.
TEST_F(ClientSessionTest, AStateChangeClearsTheClientVariables) {
    Build();
    app.world.clientVariables.current.FindOrInsert(7).node->value.AssignInt(3);
    app.world.clientVariables.pending.FindOrInsert(7).node->value.AssignInt(4);
    app.world.clientVariables.changes.FindOrInsert(7);
    app.SetState(10);
    EXPECT_TRUE(app.world.clientVariables.current.Empty());
    EXPECT_TRUE(app.world.clientVariables.pending.Empty());
    EXPECT_TRUE(app.world.clientVariables.changes.Empty());
}

TEST_F(ClientSessionTest, TheLoginScreenShowsTheClientOnlyOnceThereIsARootInterface) {
    Build();
    FrameStepper& frames = app.Frames();
    frames.tickOnly = true;
    frames.tickLength = 40;
    // A root id of -1 stands for no root interface; any real id, such as the 5 used below, lets
    // the login screen switch the frames on.
    interfaces.rootId = -1;
    app.SetState(10);
    EXPECT_TRUE(frames.tickOnly) << "no root interface yet";
    EXPECT_EQ(frames.tickLength, 40u);

    // Goes by way of state 20 so that entering 10 is a change again and the session is told of it.
    // The root interface is set in between.
    app.SetState(20);
    interfaces.rootId = 5;
    app.SetState(10);
    EXPECT_FALSE(frames.tickOnly);
    EXPECT_EQ(frames.tickLength, 20u);

    // Already at 20 ms: the tick counters are left alone.
    app.SetState(20);
    frames.tickOnly = true;
    // An arbitrary mark: if the tick length were set again although it is already 20, the counters
    // would start over and the 77 would be lost.
    frames.ticksDone = 77;
    app.SetState(10);
    EXPECT_FALSE(frames.tickOnly);
    EXPECT_EQ(frames.ticksDone, 77u);
}

// The key is pressed and released before the tick, yet its press still counts as 1, so a short tap
// between two ticks is not lost. The tick then clears the count and empties the click ring, so
// each press is seen by one tick only.
TEST_F(ClientSessionTest, TheTickInTheLoginScreenTakesTheInputSnapshot) {
    Build();
    app.SetState(10);
    InputHandler& fallback = app.FallbackInput();
    fallback.keyDown.Offer(SDLK_a);
    fallback.keyUp.Offer(SDLK_a);
    fallback.leftButtonDown.Offer(3, 4);
    SessionInputState& input = session->Input();
    const int32_t a = SessionInputState::GameKeyCode(SDLK_a);
    ASSERT_EQ(input.pressedThisTick[a], 1);
    ASSERT_EQ(input.clickRing.Waiting(), 1);
    session->ClientMainTick(1, 5, true);
    EXPECT_EQ(input.pressedThisTick[a], 0);
    EXPECT_TRUE(input.clickRing.Empty());
}

TEST_F(ClientSessionTest, ATapOnTheScreenIsALeftClickInTheInputState) {
    // The event queue has to be up for SDL_PushEvent() and SDL_PollEvent() to work without a
    // window.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    InputHandlerSet& target = *app.GetInputTarget();
    target.SetFallback(&app.FallbackInput());  // as the start-up hooks it
    Build();
    // Sends one finger event through the real SDL queue and the input dispatch. Coordinates are
    // fractions of the window, as SDL reports them for touch. The loop empties the queue but
    // dispatches only the given type, so unrelated events cannot reach the handlers.
    auto finger = [&](uint32_t type) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 9;
        e.tfinger.x = 0.25f;
        e.tfinger.y = 0.5f;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled))
            if (polled.type == type) DispatchInputEvent(&target, polled);
    };
    finger(SDL_FINGERDOWN);
    finger(SDL_FINGERUP);
    SessionInputState& input = session->Input();
    ASSERT_EQ(input.clickRing.Waiting(), 1) << "the touch pointer pressed the left button";
    EXPECT_EQ(input.clickRing.entries[0].button, 0);
    EXPECT_EQ(input.buttonHeld[0], 0) << "and let it go";
    EXPECT_EQ(session->TouchPointer().ActiveTouches(), 0u);
    // Unhooks the handler again before the event subsystem is shut down.
    target.SetFallback(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

SwipeEvent Swipe(int32_t direction, int32_t fingers) {
    SwipeEvent e;
    e.direction = direction;
    e.fingerCount = fingers;
    return e;
}

// Three swipes open, close and reopen the console, while the greeting count stays at 1. Offer()
// gives true for three fingers as well, so its result does not tell whether the console toggled;
// the test has to look at `open`.
TEST_F(ClientSessionTest, AFourFingerSwipeDownTogglesTheConsoleAndGreetsOnce) {
    Build();
    SubscriberSet<const SwipeEvent&>& swipes = session->Swipes().subscribers;
    EXPECT_TRUE(swipes.Offer(Swipe(kSwipeDown, 3)));
    EXPECT_FALSE(console.open) << "three fingers do nothing";
    EXPECT_TRUE(swipes.Offer(Swipe(kSwipeDown, 4)));
    EXPECT_TRUE(console.open);
    EXPECT_EQ(Greetings(), 1);
    swipes.Offer(Swipe(kSwipeDown, 4));
    EXPECT_FALSE(console.open);
    swipes.Offer(Swipe(kSwipeDown, 4));
    EXPECT_TRUE(console.open);
    EXPECT_EQ(Greetings(), 1) << "the greeting is printed only the first time";
    swipes.Offer(Swipe(kSwipeUp, 4));
    EXPECT_TRUE(console.open) << "other directions do nothing";
}

// The remembered direct login as the console key, the shortcut pairs and the
// console command leave it: a user in "directlogin", a password in the store.
class DirectLoginShortcutTest : public ClientSessionTest {
protected:
    // The session lives in the application here, because ConsoleKeyAction() finds it there. The
    // base fixture's `session` stays empty, so these tests use S() and RestartSession() in place
    // of Build() and Restart().
    void SetUp() override {
        ClientSessionTest::SetUp();
        app.connection.credentialStore = std::make_unique<test::MemoryCredentialStore>();
        // The console key reaches the session through the application.
        app.interfaces.session = std::make_unique<ClientSession>(app);
    }
    // Key flags are shared by the whole process, so a Shift or Ctrl left set would leak into the
    // next test. The session must go before the base class flushes and drops the storage owner.
    void TearDown() override {
        ResetKeyFlags();
        app.interfaces.session.reset();
        ClientSessionTest::TearDown();
    }
    ClientSession* S() { return app.interfaces.session.get(); }
    // Follows the order of Restart(). The credential store is not replaced, so passwords in it
    // outlast the restart just as a system store would.
    void RestartSession() {
        app.interfaces.session.reset();
        ASSERT_TRUE(app.data.storageOwner->FlushStores(20000));
        test::Plant(app.data.storageOwner, "Game");
        app.interfaces.session = std::make_unique<ClientSession>(app);
    }
    // The cast holds because SetUp() put a MemoryCredentialStore there; a test that plants another
    // kind must not call this.
    test::MemoryCredentialStore& Store() {
        return static_cast<test::MemoryCredentialStore&>(*app.connection.credentialStore);
    }
    // The next case starts with an idle flow, a shut console and no lines.
    void Fresh() {
        // Step 0 is the idle flow; a login still under way would make Busy() true for the next
        // case. The remembered user and the credential store are left alone, so a case that needs
        // them different sets them itself.
        login.step = 0;
        login.userName.clear();
        login.password.clear();
        console.open = false;
        console.lines.clear();
        ResetKeyFlags();
    }
    // Both text and kind must match, so a message printed in the wrong kind counts as missing.
    int Lines(const std::string& text, int32_t kind) const {
        int n = 0;
        for (const ConsoleLine& line : console.lines) n += line.text == text && line.kind == kind ? 1 : 0;
        return n;
    }
    static constexpr const char* kMissing =
        "No previous direct login attempt found - please login manually the first time";
};

TEST_F(DirectLoginShortcutTest, TheConsoleCommandRemembersTheUserAndTheStoreThePassword) {
    app.SetState(client_state::kLoginScreen);
    // What the console's "directlogin tester letmein" hands the application.
    consoleClient.DirectLogin("tester", "letmein", "");
    EXPECT_EQ(S()->DirectLoginUser(), "tester");
    EXPECT_EQ(Store().items["directlogin"], "letmein");
    EXPECT_EQ(S()->DirectLoginGroup().GetLength("password"), 0u) << "never in the group";
    RestartSession();
    EXPECT_EQ(S()->DirectLoginUser(), "tester") << "kept across a restart";
}

// A login needs all of these at once: Shift, a known environment other than 0, a remembered user
// and a password. With environment 3 and Shift but no password, the usage line appears once and
// the flow stays idle. Without Shift, or in the live environment, not even that line is printed.
TEST_F(DirectLoginShortcutTest, ShiftWithTheConsoleKeyLogsInAgainOffTheLiveEnvironment) {
    struct Case {
        const char* what;
        std::optional<int32_t> environment;
        bool shift;
        const char* user;          // remembered in the group
        const char* password;      // in the credential store
        const char* oldPassword;   // an older client's rotated group value
        const char* loggedInWith;  // null: no login
        bool missing;
    } cases[] = {
        {"nothing remembered", 3, true, "", nullptr, nullptr, nullptr, true},
        {"a user without a password", 3, true, "tester", nullptr, nullptr, nullptr, true},
        {"user and password", 3, true, "tester", "letmein", nullptr, "letmein", false},
        {"the old group value moves first", 3, true, "tester", nullptr, "Secret-7", "Secret-7", false},
        {"the live environment only toggles", 0, true, "tester", "letmein", nullptr, nullptr, false},
        {"an unknown environment counts as live", std::nullopt, true, "tester", "letmein", nullptr, nullptr,
         false},
        {"without Shift the key only toggles", 3, false, "tester", "letmein", nullptr, nullptr, false},
    };
    app.SetState(client_state::kLoginScreen);
    for (const Case& c : cases) {
        Fresh();
        // Removes what the previous case left, including the password that the old group value
        // moved into the store. The user needs no clearing, as each case writes its own, an empty
        // one included.
        Store().items.clear();
        app.parameters.environment = c.environment;
        S()->RememberDirectLoginUser(c.user);
        if (c.password) Store().items["directlogin"] = c.password;
        // An older client kept the password in the group with its letters rotated by 13, so
        // "Secret-7" is written as "Frperg-7". The login has to turn it back and move it to the
        // credential store, which the end of the loop checks.
        if (c.oldPassword) {
            const std::string rotated = test::Rot13(c.oldPassword);
            S()->DirectLoginGroup().Set("password", rotated.data(), static_cast<uint32_t>(rotated.size()));
        }
        if (c.shift) SetKeyFlag(SDLK_RSHIFT, true);
        consoleClient.ConsoleKeyAction();
        EXPECT_TRUE(console.open) << c.what << ": the console toggles in every case";
        EXPECT_EQ(Lines(kMissing, console_kind::kUsage), c.missing ? 1 : 0) << c.what;
        EXPECT_EQ(Lines("Attempting direct login as: tester", console_kind::kHelp), c.loggedInWith ? 1 : 0)
            << c.what;
        EXPECT_EQ(login.Busy(), c.loggedInWith != nullptr) << c.what;
        if (c.loggedInWith) {
            EXPECT_EQ(login.userName, "tester") << c.what;
            EXPECT_EQ(login.password, c.loggedInWith) << c.what;
            EXPECT_FALSE(login.trustDevice) << c.what;
        }
        for (const ConsoleLine& line : console.lines)
            EXPECT_EQ(line.text.find("Secret"), std::string::npos) << "a password is never printed";
        if (c.oldPassword) {
            EXPECT_EQ(Store().items["directlogin"], c.oldPassword) << c.what;
            EXPECT_EQ(S()->DirectLoginGroup().GetLength("password"), 0u) << c.what;
        }
    }
}

// Rights of 1 open the console as usual; rights of 2 switch the camera and leave the console shut.
// The camera flag is cleared in each round so that its value comes from this key press.
TEST_F(DirectLoginShortcutTest, CtrlSwitchesTheCameraOnlyWithRightsAboveOne) {
    app.parameters.environment = 3;
    app.world.camera.gameCamera.mode = 6;
    for (const int32_t rights : {1, 2}) {
        Fresh();
        app.world.camera.freeFlyActive = false;
        app.connection.loginRecord.received = true;
        app.connection.loginRecord.info.rights = rights;
        SetKeyFlag(SDLK_LCTRL, true);
        consoleClient.ConsoleKeyAction();
        EXPECT_EQ(app.world.camera.freeFlyActive, rights > 1) << rights;
        EXPECT_EQ(console.open, rights <= 1) << rights;
    }
    Fresh();
    // The rights still hold 2 from the last round, so only the missing record can be the reason
    // for the console to open. The right Ctrl key is used here, the left one above.
    app.connection.loginRecord.received = false;
    SetKeyFlag(SDLK_RCTRL, true);
    consoleClient.ConsoleKeyAction();
    EXPECT_TRUE(console.open) << "no login record: the console";
}

// Pair (2, 4) toggles even in the game and in the live environment. Pair (3, 4) toggles and logs
// in, but only in state 10 with an environment other than 0; otherwise it does nothing at all.
// Fresh() clears the flow's user name, so finding "tester" there proves that this case started the
// login.
TEST_F(DirectLoginShortcutTest, TheShortcutPairsToggleAndLogInOnlyOnTheLoginScreen) {
    S()->RememberDirectLoginUser("tester");
    Store().items["directlogin"] = "letmein";
    struct Case {
        const char* what;
        int32_t state;
        std::optional<int32_t> environment;
        int32_t group, code;
        bool toggles, logsIn;
    } cases[] = {
        {"(2, 4) toggles", 30, 0, 2, 4, true, false},
        {"(3, 4) on the login screen", 10, 3, 3, 4, true, true},
        {"(3, 4) in the lobby", 20, 3, 3, 4, false, false},
        {"(3, 4) in the live environment", 10, 0, 3, 4, false, false},
        {"another pair", 10, 3, 3, 3, false, false},
        {"(4, 4)", 10, 3, 4, 4, false, false},
    };
    for (const Case& c : cases) {
        Fresh();
        app.SetState(c.state);
        app.parameters.environment = c.environment;
        S()->OnShortcutPair(c.group, c.code);
        EXPECT_EQ(console.open, c.toggles) << c.what;
        EXPECT_EQ(login.userName == "tester", c.logsIn) << c.what;
    }
    // The touch form: a four-finger swipe left is (3, 4).
    Fresh();
    app.SetState(client_state::kLoginScreen);
    app.parameters.environment = 3;
    S()->Swipes().subscribers.Offer(Swipe(kSwipeLeft, 4));
    EXPECT_TRUE(console.open);
    EXPECT_EQ(login.password, "letmein");
    Fresh();
    S()->Swipes().subscribers.Offer(Swipe(kSwipeLeft, 3));
    EXPECT_FALSE(console.open) << "three fingers are no pair";
    EXPECT_FALSE(login.Busy());
}

// The integer and the text are written in one run and read in the next. Of the 100 characters set
// only 80 come back, and id 14, which was never set, gives the caller's default.
TEST_F(ClientSessionTest, PersistentVariablesSurviveARestartAndTextsAreCutTo80) {
    Build();
    PersistentVarDomain& vars = session->PersistentVars();
    EXPECT_EQ(vars.GetInt(12, -5), -5) << "before the load the default is read";
    Load(vars.group);
    EXPECT_EQ(vars.loaded, 1);
    vars.SetInt(12, 4711);
    vars.SetText(13, std::string(100, 'q'));
    Restart();
    PersistentVarDomain& again = session->PersistentVars();
    Load(again.group);
    EXPECT_EQ(again.GetInt(12, 0), 4711);
    EXPECT_EQ(again.GetText(13, ""), std::string(80, 'q'));
    EXPECT_EQ(again.GetText(14, "none"), "none");
    char raw[16];
    // Tells GetBytes() how much room the buffer has; "4711" and its terminator need 5 of the 16
    // bytes.
    uint32_t length = sizeof raw;
    ASSERT_TRUE(again.group.GetBytes("12", raw, length)) << "stored under the id in decimal";
    EXPECT_STREQ(raw, "4711");
}

// Credential store that notes each call as "name:secret" and answers with `accept`. A refused
// secret is recorded too, so `kept` counts attempts and not successes.
class RecordingCredentials final : public CredentialStore {
public:
    bool Store(const char* name, const std::string& secret) override {
        kept.emplace_back(std::string(name) + ":" + secret);
        return accept;
    }
    std::vector<std::string> kept;
    bool accept = true;
};

TEST_F(ClientSessionTest, TheDirectLoginRemembersTheUserButNeverAPassword) {
    Build();
    session->RememberDirectLoginUser("tester");
    Restart();
    EXPECT_EQ(session->DirectLoginUser(), "tester");
    EXPECT_EQ(session->DirectLoginGroup().GetLength("password"), 0u);
    EXPECT_EQ(session->DirectLoginGroup().EntryCount(), 1u) << "only the user name is stored";
}

// Moving the password must not lose it: the group value may go only after a store has accepted it.
// Without a store, or with one that refuses, the call returns false and the value stays. Once
// moved, a further call finds nothing and does not reach the store again.
TEST_F(ClientSessionTest, AnOldPasswordStaysPutWithoutACredentialStoreAndMovesIntoOne) {
    {
        // What an older client left: the password with its letters rotated.
        SettingsGroup old;
        old.Open(*app.data.storageOwner, 1, "directlogin");
        const std::string rotated = test::Rot13("Secret-7");
        old.Set("password", rotated.data(), static_cast<uint32_t>(rotated.size()));
        ASSERT_TRUE(app.data.storageOwner->FlushStores(20000));
    }
    Build();
    EXPECT_FALSE(session->MoveStoredPassword(nullptr));
    RecordingCredentials refusing;
    refusing.accept = false;
    EXPECT_FALSE(session->MoveStoredPassword(&refusing));
    Restart();
    // Rotating letters keeps the length, so the 8 bytes of "Secret-7" show that the value is whole
    // after both failed moves.
    EXPECT_EQ(session->DirectLoginGroup().GetLength("password"), 8u) << "left where it was";

    RecordingCredentials credentials;
    EXPECT_TRUE(session->MoveStoredPassword(&credentials));
    EXPECT_EQ(credentials.kept, (std::vector<std::string>{"directlogin:Secret-7"}));
    // The restart shows that the removal reached the disk; otherwise the old password would come
    // back with the next run.
    Restart();
    EXPECT_EQ(session->DirectLoginGroup().GetLength("password"), 0u) << "gone from the group";
    EXPECT_EQ(session->DirectLoginGroup().EntryCount(), 0u) << "the key itself, not only its value";
    EXPECT_FALSE(session->MoveStoredPassword(&credentials));
    EXPECT_EQ(credentials.kept.size(), 1u);
}

}  // namespace
}  // namespace kel
