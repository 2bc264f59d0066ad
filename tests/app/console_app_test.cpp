// The developer console in the program as it starts against the project's
// own update server, driven by real SDL key and text events: the console key
// opens and closes it over the login screen, it edits, browses its history,
// pastes, completes, runs help and an overlay switch, and draws over the
// interfaces as the golden shows. The debug column's overlays read the
// running client's figures; their drawing is compared at a fixed clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app_console_client.h"
#include "app/client_session.h"
#include "app/key_events.h"
#include "app/windowed_loopback_fixture.h"
#include "console/client_console.h"
#include "console/debug_overlays.h"
#include "console/option_widgets.h"
#include "console/widget_list.h"
#include "console/widget_panel.h"
#include "gl/frame_step.h"
#include "ui/interface_manager.h"
#include "web/login_flow.h"
#include "web/server_connector.h"
#include "web/server_endpoint.h"

namespace kel {
namespace {

class ConsoleAppTest : public test::WindowedLoopbackFixture {
protected:
    void Key(uint32_t type, SDL_Keycode key) { test::SendKey(*app, type, key); }
    void Press(SDL_Keycode key) { test::PressKey(*app, key); }
    void Text(const std::string& text) { test::TypeText(*app, text); }
    void ConsoleKey() { test::PressConsoleKey(*app); }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) StepFrame();
    }
    ClientConsole& Console() { return *app->console.console; }
    // The console open over the login screen at 1280 x 720. The snow falls
    // by the wall clock: a golden is taken without it.
    void OpenConsoleForAGolden() {
        ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
        Console().snowEnabled = false;
        ConsoleKey();
        ASSERT_TRUE(Console().open);
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (auto it = Console().lines.rbegin(); it != Console().lines.rend(); ++it) out.push_back(it->text);
        return out;
    }
};

TEST_F(ConsoleAppTest, TheConsoleKeyOpensItOverTheLoginScreenAndItEditsCompletesAndRuns) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    ASSERT_TRUE(app->console.console);
    EXPECT_FALSE(Console().open);
    ConsoleKey();
    ASSERT_TRUE(Console().open) << "the console key opens it";
    EXPECT_EQ(Console().input.text, "") << "the key's own character is swallowed";
    ASSERT_EQ(Console().lines.size(), 1u);
    EXPECT_EQ(Console().lines.front().text, ConsoleWelcomeText(0));
    Steps(2);
    EXPECT_GT(Console().lineHeight, 0) << "drawn with the interface's font";
    ASSERT_TRUE(Console().snow) << "snow falls while the console is open";
    EXPECT_GT(Console().snow->ActiveCount(), 0);
    EXPECT_EQ(Console().snow->columns.size(), size_t(1280));

    // Typing and the word jumps.
    Text("abc def");
    EXPECT_EQ(Console().input.text, "abc def");
    Key(SDL_KEYDOWN, SDLK_LCTRL);
    Press(SDLK_LEFT);
    EXPECT_EQ(Console().input.caret, 4);
    Press(SDLK_BACKSPACE);
    Key(SDL_KEYUP, SDLK_LCTRL);
    EXPECT_EQ(Console().input.text, "def");
    Press(SDLK_HOME);
    Text("x");
    EXPECT_EQ(Console().input.text, "xdef");
    Press(SDLK_ESCAPE);
    EXPECT_EQ(Console().input.text, "");

    // Completion of the command word, then help run through the queue.
    Text("he");
    Press(SDLK_TAB);
    Steps(1);
    EXPECT_EQ(Console().input.text, "help");
    Press(SDLK_RETURN);
    Steps(2);
    std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 7u);
    EXPECT_EQ(texts[1], "help");
    EXPECT_EQ(texts[2], "commands - This command");

    // The overlay switch flips the column.
    const uint8_t before = app->interfaces.interfaceManager->overlays.visible;
    Text("displayfps");
    Press(SDLK_RETURN);
    Steps(2);
    DebugOverlaySet& overlays = app->interfaces.interfaceManager->overlays;
    EXPECT_NE(overlays.visible, before);
    EXPECT_EQ(overlays.graphMode, 1);
    for (auto& overlay : overlays.widgets) EXPECT_EQ(overlay->enabled, 1) << "kind " << overlay->kind;

    // History: Up recalls the last line, Up again the one before.
    Press(SDLK_UP);
    EXPECT_EQ(Console().input.text, "displayfps");
    Press(SDLK_UP);
    EXPECT_EQ(Console().input.text, "help");
    Press(SDLK_DOWN);
    Press(SDLK_DOWN);
    EXPECT_EQ(Console().input.text, "");

    // Paste: one line into the input, several into the queue.
    ASSERT_EQ(SDL_SetClipboardText("cls\n"), 0) << SDL_GetError();
    Key(SDL_KEYDOWN, SDLK_LCTRL);
    Press(SDLK_v);
    Key(SDL_KEYUP, SDLK_LCTRL);
    EXPECT_EQ(Console().input.text, "cls");
    Press(SDLK_ESCAPE);
    ASSERT_EQ(SDL_SetClipboardText("help\r\nrenderer\r\n"), 0);
    Key(SDL_KEYDOWN, SDLK_LCTRL);
    Press(SDLK_v);
    Key(SDL_KEYUP, SDLK_LCTRL);
    Steps(3);
    texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "renderer"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Backend: OpenGL  (XGL)"), texts.end());

    // While open the keys are the console's: the console key closes it.
    ConsoleKey();
    EXPECT_FALSE(Console().open);
    EXPECT_FALSE(Console().snow) << "the settled snow starts again at the next opening";
    Text("q");
    EXPECT_EQ(Console().input.text, "") << "closed: typing reaches the game, not the console";

    // With the console closed the interface is walked again: the column
    // displayfps showed hangs from the login screen's anchor, 8 in from the
    // right edge.
    Steps(2);
    EXPECT_EQ(overlays.visible, 1);
    EXPECT_EQ(overlays.columnX, 1280 - 8);
    const int32_t* drawn = overlays.widgets[0]->rect;
    EXPECT_GT(drawn[2], 0) << "the frame rate is drawn";
    EXPECT_GE(drawn[0], 0);
    EXPECT_LE(drawn[0] + drawn[2], 1280 - 8);
}

// Built at start-up, the console takes a third of the canvas it is built on;
// a later change of the window leaves its height as it is.
TEST_F(ConsoleAppTest, TheConsoleTakesAThirdOfTheCanvasItIsBuiltOn) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    const int32_t built = app->interfaces.canvas2D->height;
    ASSERT_GT(built, 0);
    EXPECT_EQ(Console().height, built / 3);
    ResizeWindow(1280, 720);
    EXPECT_EQ(Console().height, built / 3);
}

// On the login screen of a named environment "setlobby" points the lobby
// endpoint at node N + 1099 with ports node + 40000 and node + 50000 on the
// server's host in the game's domain, and keeps the two values it was given;
// "enabledesktopsso" sets the login flow's switch.
TEST_F(ConsoleAppTest, TheLoginSetReachesTheLobbyEndpointAndTheLoginFlow) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    ASSERT_EQ(app->GetState(), 10);
    ASSERT_TRUE(app->connection.serverConnector);
    ConsoleKey();
    Text("setlobby 25 lobby1");
    Press(SDLK_RETURN);
    Steps(2);
    EXPECT_EQ(Console().lines.front().text, "Lobby server now node 25 on lobby1");
    const SharedRef<ServerEndpoint>& lobby = app->connection.serverConnector->lobbyEndpoint;
    ASSERT_TRUE(lobby);
    EXPECT_EQ(lobby->nodeId, 1124);
    EXPECT_EQ(lobby->port, 41124);
    EXPECT_EQ(lobby->alternatePort, 51124);
    const std::string host(lobby->host.CStr(), lobby->host.Length());
    EXPECT_EQ(host.rfind("lobby1.", 0), 0u) << host;
    EXPECT_EQ(host.substr(host.size() - 4), ".com") << host;
    SettingsGroup& kept = app->interfaces.session->DirectLoginGroup();
    char text[16] = {};
    uint32_t length = sizeof text - 1;
    ASSERT_TRUE(kept.GetBytes("lobbyID", text, length));
    EXPECT_EQ(std::string(text, length), "25");
    length = sizeof text - 1;
    ASSERT_TRUE(kept.GetBytes("host", text, length));
    EXPECT_EQ(std::string(text, length), "lobby1");

    // The login flow's switch for the desktop's one-time login.
    ASSERT_TRUE(app->connection.loginFlow);
    EXPECT_FALSE(app->connection.loginFlow->oneTimeLoginOnDesktop);
    Text("enabledesktopsso");
    Press(SDLK_RETURN);
    Steps(2);
    EXPECT_EQ(Console().lines.front().text, "Enabled OTL on Desktop");
    EXPECT_TRUE(app->connection.loginFlow->oneTimeLoginOnDesktop);
}

// Each run of the program types one line more; what the earlier runs typed
// comes back from the "console" group and the next save keeps it.
TEST_F(ConsoleAppTest, TheHistoryOfEarlierRunsComesBackAndTheNextSaveKeepsIt) {
    const std::vector<std::vector<std::string>> typedInRun = {{"help", "cls"}, {"renderer"}, {}};
    std::vector<std::string> expected;
    for (size_t run = 0; run < typedInRun.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        if (run > 0) {
            app.reset();
            app = std::make_unique<MyrApp>(&clock, &threads);
            app->randomSeed = 1;
        }
        ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
        ASSERT_TRUE(RunUntil([&] { return Console().history.entries.size() >= expected.size(); }))
            << "the earlier runs' lines never came back";
        EXPECT_EQ(Console().history.entries, expected);
        ConsoleKey();
        ASSERT_TRUE(Console().open);
        for (const std::string& line : typedInRun[run]) {
            Text(line);
            Press(SDLK_RETURN);
            Steps(2);
            expected.push_back(line);
        }
        ConsoleKey();  // closing saves
        ASSERT_FALSE(Console().open);
    }
}

TEST_F(ConsoleAppTest, TheOpenConsoleDrawsOverTheInterfacesAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(OpenConsoleForAGolden());
    Text("cls");
    Press(SDLK_RETURN);
    Steps(2);
    ASSERT_TRUE(Console().lines.empty());
    Console().AddLine("plain output", console_kind::kPlain);
    Console().AddLine("an error line", console_kind::kError);
    Console().AddLine("left\bright", console_kind::kHelp);
    Text("help");
    Press(SDLK_RETURN);
    Steps(2);
    Text("dl tester secret");
    // The caret blinks by the tick; the golden is taken in its shown phase.
    while (tick_ % 30 != 20) StepFrame();
    Steps(1);
    EXPECT_EQ(Console().history.entries.back(), "help");
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("console_open_1280x720.png", "console_open_actual.png", 1280, 720));
    if (test::UpdatingGoldens())
        GTEST_SKIP() << "golden written: " << GoldenPath("console_open_1280x720.png");
}

TEST_F(ConsoleAppTest, TheMatchesPopupFollowsThePointerAndTheKeysAndAClickChoosesAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(OpenConsoleForAGolden());
    Text("disp");
    Press(SDLK_TAB);
    Steps(2);
    EXPECT_EQ(Console().input.text, "displayfps") << "extended to the common prefix";
    ASSERT_TRUE(Console().completion);
    std::shared_ptr<WidgetList> list = Console().matchList.lock();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 3u);
    ASSERT_GT(list->rowHeight, 0);
    ASSERT_GT(list->rowsBottom, list->rowsTop) << "drawn above the input strip";
    EXPECT_LT(list->rowsBottom, Console().inputRect[1]);

    // The pointer over the third row selects it and gives the list the keys.
    const int x = list->rowsLeft + 10;
    MovePointerTo(x, list->rowsTop + 2 * list->rowHeight + 3);
    EXPECT_EQ(list->selected, 2);
    Press(SDLK_UP);
    EXPECT_EQ(list->selected, 1) << "Up moves the list, not the history";
    EXPECT_EQ(Console().input.text, "displayfps");
    Steps(2);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("console_matches_1280x720.png", "console_matches_actual.png", 1280, 720));

    // A click on the first row makes it the input, with a blank.
    MovePointerTo(x, list->rowsTop + 3);
    for (uint32_t type : {uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = list->rowsTop + 3;
        test::SendEvent(*app, e);
    }
    EXPECT_FALSE(Console().completion);
    EXPECT_EQ(Console().input.text, "displayfps ");
    Steps(1);
    if (test::UpdatingGoldens())
        GTEST_SKIP() << "golden written: " << GoldenPath("console_matches_1280x720.png");
}

// A completion's matches stay over the output while the completed line runs,
// until Escape puts them away, and the build caption hangs below the
// console, clear of a full console's output (the renderer's capabilities
// reach its right edge), as the golden of the console's right side shows.
TEST_F(ConsoleAppTest, TheMatchesStayUntilEscapeAndTheCaptionStaysClearOfTheOutput) {
    ASSERT_NO_FATAL_FAILURE(OpenConsoleForAGolden());
    // A line that changes nothing behind the translucent console.
    Text("dis");
    Press(SDLK_TAB);
    Steps(1);
    ASSERT_TRUE(Console().completion);
    EXPECT_EQ(Console().input.text, "dis");
    Text("ablesnow");
    Press(SDLK_RETURN);
    Steps(2);
    ASSERT_GE(Texts().size(), 2u);
    EXPECT_EQ(Texts()[1], "disablesnow");
    EXPECT_TRUE(Console().completion) << "running a line leaves the Matches box where it is";
    Press(SDLK_ESCAPE);
    EXPECT_FALSE(Console().completion) << "Escape puts the Matches box away";
    Text("renderer");
    Press(SDLK_RETURN);
    Steps(3);
    ASSERT_GT(Console().lineHeight, 0);
    const int32_t visible = (Console().height - Console().lineHeight - 2) / Console().lineHeight;
    ASSERT_GT(Console().totalWrappedLines, visible) << "the output fills the console";
    const int32_t bottom = Console().height + Console().lineHeight + 4;
    ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden(
        "console_caption_1280x720.png", "console_caption_actual.png", 1280, 720, 1280 - 360, 0, 360, bottom));
    if (test::UpdatingGoldens())
        GTEST_SKIP() << "golden written: " << GoldenPath("console_caption_1280x720.png");
}

TEST_F(ConsoleAppTest, TheOverlaysShowTheRunningClientsFigures) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    DebugOverlaySet& overlays = app->interfaces.interfaceManager->overlays;
    ASSERT_EQ(overlays.widgets.size(), 4u);
    EXPECT_EQ(overlays.widgets[0]->kind, DebugOverlay::kFrameRate);
    EXPECT_EQ(overlays.widgets[3]->kind, DebugOverlay::kConnection);
    EXPECT_TRUE(overlaysShownAtStart) << "shown from the start outside the live environment";
    EXPECT_EQ(overlays.graphMode, 1) << "the graphs are shown from the start";
    EXPECT_EQ(overlays.hoverExpand, 1) << "and the pointer expands an overlay";
    overlays.visible = 1;
    overlays.widgets[3]->enabled = 1;
    Steps(120);
    auto& memory = static_cast<MemoryOverlay&>(*overlays.widgets[1]);
    // The allocator's own figure is 0 where the pools pass through to the
    // heap (the sanitizer build), so only its history is checked here.
    EXPECT_GE(memory.currentBytes, 0);
    EXPECT_GT(memory.history.Count(), 0u);
    EXPECT_GT(overlays.widgets[0]->history.Count(), 0u) << "the frame rate's graph moves";
    EXPECT_GT(overlays.widgets[0]->width, 0);
    auto& disk = static_cast<DiskCacheOverlay&>(*overlays.widgets[2]);
    EXPECT_GT(disk.width, 0);
    EXPECT_GT(overlays.widgets[3]->height, overlays.widgets[3]->collapsedHeight) << "three rows of links";
    const ConnectionFigures links = app->console.client->Connection();
    EXPECT_GT(links.receivedTotal, 0u) << "the update link's bytes count in the data line";
    EXPECT_GT(links.sentTotal, 0u);
    EXPECT_EQ(links.game.pingMs, -1) << "no game link on the login screen";
}

// The running client's "FPS" options reach its own frame statistics.
TEST_F(ConsoleAppTest, TheFrameRateOptionsResizeTheClientsSampleWindowAndResetItsRates) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    DebugOverlaySet& overlays = app->interfaces.interfaceManager->overlays;
    auto options = std::make_shared<WidgetGroup>();
    AddOverlayOptions(overlays, *options);
    ASSERT_FALSE(options->children.empty());
    auto& fps = static_cast<WidgetGroup&>(*options->children[0]);
    std::vector<std::string> names;
    for (auto& child : fps.children) names.push_back(child->name);
    ASSERT_EQ(names,
              (std::vector<std::string>{"Display FPS Counter", "Keep FPS counter expanded",
                                        "FPS Sample Count", "FPS Update Delay (s)", "Reset FPS Counter"}));
    auto& samples = static_cast<WidgetSlider&>(*fps.children[2]);
    fps.Refresh();
    EXPECT_FLOAT_EQ(samples.value, 15.0f) << "the client's own window";
    samples.SetValueAndNotify(30.0f);
    const FrameStats& stats = app->Frames().stats;
    EXPECT_EQ(stats.sampleCount, 30u);
    EXPECT_EQ(stats.intervalRing.size(), 30u);
    Steps(40);
    EXPECT_GT(stats.framesPerSecond, 0.0f) << "frames go on over the new window";
    EXPECT_LT(stats.intervalIndex, 30u);
    fps.children[4]->OnMouseButton(false, 0, 0);
    EXPECT_EQ(stats.runningCount, 0u);
    EXPECT_EQ(stats.bestRate, 0u);
    EXPECT_EQ(overlays.widgets[0]->history.Count(), 0u) << "the graph is emptied";
    Steps(3);
    EXPECT_GT(stats.runningCount, 0u) << "the statistics start again from the next frame";
    EXPECT_LT(stats.worstRate, 2147483647u);
}

TEST_F(ConsoleAppTest, TheColumnAtAFixedClockIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    DebugOverlaySet& overlays = interfaces.overlays;
    // Fixed figures in the real overlays, over a fixed clock.
    overlays.widgets.clear();
    overlays.initialised = 0;
    overlays.widgets.push_back(std::make_unique<FrameRateOverlay>([] {
        FrameFigures f;
        f.fps = 45.0f;
        f.workMs = 4.0f;
        f.meanFps = 50;
        f.bestFps = 60;
        f.worstFps = 30;
        f.lastFrameNs = 16000000;
        return f;
    }));
    overlays.widgets.push_back(std::make_unique<MemoryOverlay>([](int64_t& current, int64_t& peak) {
        current = 1048577;
        peak = 3 * 1048576;
    }));
    overlays.widgets.push_back(std::make_unique<DiskCacheOverlay>([]() -> DiskCache* { return nullptr; }));
    overlays.widgets.push_back(std::make_unique<ConnectionStatusOverlay>([] {
        ConnectionFigures f;
        f.game.connecting = true;
        return f;
    }));
    overlays.widgets[3]->enabled = 1;
    overlays.visible = 1;
    overlays.graphMode = 1;
    // The pointer stays off the column: only the kept one expands.
    overlays.hoverExpand = 1;
    uint64_t now = 100000;
    interfaces.services.nowMs = [&now] { return now; };
    overlays.widgets[0]->history.windowSeconds = 15;
    for (int i = 0; i < 30; ++i) {
        overlays.widgets[0]->history.AddSample(now - 15000 + uint64_t(i) * 500, 20 + (i * 7) % 50);
    }
    overlays.widgets[0]->keepExpanded = 1;
    Steps(1);
    now += 600;
    Steps(2);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("overlay_column_1280x720.png", "overlay_column_actual.png", 1280, 720));
    // Hover expand off: the kept widget collapses with the rest, though
    // its box stays ticked.
    overlays.hoverExpand = 0;
    Steps(1);
    now += 600;
    Steps(2);
    EXPECT_EQ(overlays.widgets[0]->state, 0);
    EXPECT_EQ(overlays.widgets[0]->keepExpanded, 1);
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("overlay_column_collapsed_1280x720.png",
                                                    "overlay_column_collapsed_actual.png", 1280, 720));
    interfaces.services.nowMs = nullptr;
    if (test::UpdatingGoldens())
        GTEST_SKIP() << "goldens written: " << GoldenPath("overlay_column_1280x720.png") << ", "
                     << GoldenPath("overlay_column_collapsed_1280x720.png");
}

}  // namespace
}  // namespace kel
