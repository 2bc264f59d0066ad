// The developer console in the world, against the loopback game server: the
// lines it does not know go to the server (packet 84) and the server's
// answers come back as the console's own lines, completions and commands;
// local completion still works, and getcamerapos reads the world's camera.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/key_events.h"
#include "app/world_loopback_fixture.h"
#include "console/client_console.h"
#include "console/widget_list.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

class ConsoleWorldApp : public test::WorldLoopback {
protected:
    void EnterWorldWithConsoleOpen() {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(1280, 720));
        test::PressConsoleKey(*app);
        ASSERT_TRUE(Console().open);
    }
    ClientConsole& Console() { return *app->console.console; }
    // The server answers within a few of its reads: 300 frames are plenty
    // and keep a missing answer from holding the test for minutes.
    template <typename Done>
    bool Soon(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) Frame();
        return done();
    }
    // Typed and sent with Return, then frames until `done`.
    template <typename Done>
    bool Run(const std::string& line, Done done) {
        test::TypeText(*app, line);
        test::PressKey(*app, SDLK_RETURN);
        return Soon(done);
    }
    bool HasLine(const std::string& text, int32_t kind) {
        for (const ConsoleLine& line : Console().lines)
            if (line.text == text && line.kind == kind) return true;
        return false;
    }
    std::string Shown() {
        std::string out;
        for (auto it = Console().lines.rbegin(); it != Console().lines.rend(); ++it)
            out += std::to_string(it->kind) + " " + it->text + "\n";
        return out;
    }
};

TEST_F(ConsoleWorldApp, TheServerAnswersCompletionsAndLinesAndRunsCommandsOnTheClient) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldWithConsoleOpen());
    ASSERT_EQ(app->GetState(), client_state::kInGame);

    // A word only the server knows: its one match, with a blank after it.
    test::TypeText(*app, "ech");
    test::PressKey(*app, SDLK_TAB);
    ASSERT_TRUE(Soon([&] { return Console().input.text != "ech"; })) << "the server never answered";
    EXPECT_EQ(Console().input.text, "echo ");
    EXPECT_FALSE(Console().completion);
    test::TypeText(*app, "over the lake");
    test::PressKey(*app, SDLK_RETURN);
    EXPECT_TRUE(Soon([&] { return HasLine("over the lake", console_kind::kPlain); })) << Shown();

    // The server knows no "disp...": the client's own three come in its answer.
    test::TypeText(*app, "disp");
    test::PressKey(*app, SDLK_TAB);
    ASSERT_TRUE(Soon([&] { return Console().completion != nullptr; })) << Shown();
    EXPECT_EQ(Console().input.text, "displayfps");
    std::shared_ptr<WidgetList> list = Console().matchList.lock();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->items, (std::vector<std::string>{"displayfps", "displayfpsfull", "displayfpssmall"}));
    DebugOverlaySet& overlays = app->interfaces.interfaceManager->overlays;
    const uint8_t shown = overlays.visible;
    test::PressKey(*app, SDLK_RETURN);
    ASSERT_TRUE(Soon([&] { return overlays.visible != shown; })) << Shown();
    EXPECT_TRUE(Console().completion) << "the line ran; its matches stay until Escape";
    test::PressKey(*app, SDLK_ESCAPE);
    EXPECT_FALSE(Console().completion);
    ASSERT_EQ(overlays.visible, 1) << "the tests start with the column hidden";
    // The game interface's anchor puts the column 8 in from the right edge,
    // once the closed console lets the interface be walked again.
    test::PressConsoleKey(*app);
    EXPECT_TRUE(Soon([&] { return overlays.columnX == 1280 - 8 && overlays.widgets[0]->rect[2] > 0; }))
        << "the column is at " << overlays.columnX;
    test::PressConsoleKey(*app);
    ASSERT_TRUE(Console().open);

    // An unknown word: the server's error line, in the error colour.
    ASSERT_TRUE(Run("frobnicate now", [&] {
        return HasLine("Unknown developer command: frobnicate", console_kind::kError);
    })) << Shown();

    // A command the server hands back to run on the client.
    ASSERT_TRUE(Run("clientrun displayfps", [&] { return overlays.visible == shown; })) << Shown();

    // Where the camera stands: level 0 and the player's square (50, 50) for
    // what it looks at, as "level,squareX,squareZ,tileX,tileZ (...)".
    ASSERT_TRUE(Run("getcamerapos", [&] {
        return Console().lines.size() >= 2 && Console().lines.front().text.rfind("Look: ", 0) == 0;
    })) << Shown();
    const std::string look = Console().lines.front().text;
    const std::string pos = std::next(Console().lines.begin())->text;
    EXPECT_EQ(look.rfind("Look: 0,50,50,", 0), 0u) << look;
    ASSERT_EQ(pos.rfind("Pos: ", 0), 0u) << pos;
    EXPECT_NE(pos.rfind("Pos: -1,", 0), 0u) << pos;

    // Left Control and left Shift with the wheel: a teleport line from the
    // player's tile, which only the server knows ("tele" is no local word).
    test::SendKey(*app, SDL_KEYDOWN, SDLK_LCTRL);
    test::SendKey(*app, SDL_KEYDOWN, SDLK_LSHIFT);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
    wheel.wheel.y = 1;
    test::SendEvent(*app, wheel);
    test::SendKey(*app, SDL_KEYUP, SDLK_LSHIFT);
    test::SendKey(*app, SDL_KEYUP, SDLK_LCTRL);
    EXPECT_TRUE(Soon([&] { return HasLine("Unknown developer command: tele", console_kind::kError); }))
        << Shown();
}

}  // namespace
}  // namespace kel
