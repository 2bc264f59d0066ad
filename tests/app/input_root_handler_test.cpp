// The root input handler's console key: when it needs Alt, that it never
// reaches the handlers nor the key-state map, and that its own character is
// dropped while it is held.
#include "app/root_input_handler.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input_event_dispatch.h"

namespace kel {
namespace {

// Environment 0 needs Alt whatever the setting says. In the other environments rows 1 and 3 with
// settings present and a press value of 0 or 2 do without Alt, while a press value of 1, or no
// settings at all, needs it again.
TEST(ConsoleKeyNeedsAltTest, LiveEnvironmentMissingSettingsOrTheSettingNeedAlt) {
    struct Case {
        int32_t environment;
        bool haveSettings;
        int32_t consoleKeyPress;
        bool want;
    } cases[] = {
        {0, true, 0, true},  {0, true, 2, true},  {1, true, 0, false},
        {3, true, 2, false}, {1, false, 0, true}, {1, true, 1, true},
    };
    for (Case c : cases)
        EXPECT_EQ(ConsoleKeyNeedsAlt(c.environment, c.haveSettings, c.consoleKeyPress), c.want)
            << "environment " << c.environment << " settings " << c.haveSettings << " press "
            << c.consoleKeyPress;
}

// The fixture is itself the host that the root asks about Alt and tells to act, so the host's
// action and the handlers' calls land in one log and their order can be compared as text.
class RootInputHandlerTest : public ::testing::Test, public ConsoleKeyHost {
protected:
    void SetUp() override {
        // The key flags are looked up without naming a handler, so one left set by an earlier test
        // would still be seen here.
        ResetKeyFlags();
        root.SetFallback(&fallback);
        // Each recorder returns false, which leaves the event unconsumed.
        keyDown = [this](int32_t k) {
            log.push_back("down " + std::to_string(k));
            return false;
        };
        keyUp = [this](int32_t k) {
            log.push_back("up " + std::to_string(k));
            return false;
        };
        text = [this](int32_t c) {
            log.push_back("text " + std::to_string(c));
            return false;
        };
        fallback.keyDown.Add(&keyDown);
        fallback.keyUp.Add(&keyUp);
        fallback.text.Add(&text);
    }
    bool ConsoleKeyNeedsAlt() override { return needsAlt; }
    void ConsoleKeyAction() override { log.push_back("console"); }

    // One press of the grave key as the event loop delivers it.
    void GravePress() {
        // One physical press gives two codes, the console code 7331 first and then the character's
        // key 96. The text comes while the console key is still down, which is the state that
        // decides whether it is dropped.
        root.KeyDown(kConsoleKeyCode);
        root.KeyDown(SDLK_BACKQUOTE);
        root.Text('`');
        root.KeyUp(kConsoleKeyCode);
        root.KeyUp(SDLK_BACKQUOTE);
    }
    std::string Log() const {
        std::string out;
        for (auto& line : log) out += line + "\n";
        return out;
    }

    RootInputHandler root{this};
    InputHandler fallback;
    std::function<bool(int32_t)> keyDown, keyUp, text;
    std::vector<std::string> log;
    bool needsAlt = false;
};

TEST_F(RootInputHandlerTest, ConsoleKeyAloneActsWhenAltIsNotNeeded) {
    GravePress();
    // The console code's press shows up as the action and not as "down 7331", and "text 96" is
    // missing because the key was held. Its release is still passed on.
    EXPECT_EQ(Log(), "console\ndown 96\nup 7331\nup 96\n");
    EXPECT_FALSE(LookupKeyFlag(kConsoleKeyCode));
    EXPECT_FALSE(root.ConsoleKeyHeld());
}

TEST_F(RootInputHandlerTest, WithoutAltTheKeyDoesNothingAndItsTextIsDelivered) {
    needsAlt = true;
    GravePress();
    // The console code's press is swallowed here too, but it does not count as held, so the text
    // gets through.
    EXPECT_EQ(Log(), "down 96\ntext 96\nup 7331\nup 96\n");
}

TEST_F(RootInputHandlerTest, AltHeldLetsTheKeyAct) {
    needsAlt = true;
    for (int32_t alt : {int32_t(SDLK_LALT), int32_t(SDLK_RALT)}) {
        // Both passes share one root; releasing Alt at the end of a pass keeps the left key from
        // standing in for the right one.
        log.clear();
        root.KeyDown(alt);
        root.KeyDown(kConsoleKeyCode);
        root.Text('`');
        root.KeyUp(kConsoleKeyCode);
        root.KeyUp(alt);
        EXPECT_EQ(Log(),
                  "down " + std::to_string(alt) + "\nconsole\nup 7331\nup " + std::to_string(alt) + "\n");
    }
}

TEST_F(RootInputHandlerTest, TextAfterTheReleaseIsDeliveredAgain) {
    root.KeyDown(kConsoleKeyCode);
    // Dropping goes by the held state and not by the character, so an "a" is lost as well.
    root.Text('a');
    EXPECT_TRUE(root.ConsoleKeyHeld());
    root.KeyUp(kConsoleKeyCode);
    root.Text('b');
    EXPECT_EQ(Log(), "console\nup 7331\ntext 98\n");
}

TEST_F(RootInputHandlerTest, ReleaseClearsTheFlagEvenWhenAChildTakesIt) {
    InputHandler child;
    // Returning true consumes the release, so the fallback never logs "up 7331"; the held state
    // must clear all the same, or later text would stay blocked.
    std::function<bool(int32_t)> takeAll = [](int32_t) { return true; };
    child.keyUp.Add(&takeAll);
    root.AddChild("console", &child);
    root.KeyDown(kConsoleKeyCode);
    root.KeyUp(kConsoleKeyCode);
    EXPECT_FALSE(root.ConsoleKeyHeld());
    root.Text('c');
    EXPECT_EQ(Log(), "console\ntext 99\n");
}

TEST_F(RootInputHandlerTest, NoHostMeansNoConsoleKey) {
    RootInputHandler bare;
    bare.SetFallback(&fallback);
    bare.KeyDown(kConsoleKeyCode);
    bare.Text('`');
    // Without a host the press is still kept from the fallback, yet nothing is held and the text
    // arrives.
    EXPECT_EQ(Log(), "text 96\n");
}

TEST_F(RootInputHandlerTest, RealGraveKeyEventsGoThroughTheRoot) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Starting video can queue events of its own; emptying the queue leaves the ones pushed below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_GRAVE;
    e.key.keysym.sym = SDLK_BACKQUOTE;
    SDL_PushEvent(&e);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.text[0] = '`';
    SDL_PushEvent(&t);
    // The queue holds copies, so the same event can be turned into the release with its key fields
    // kept.
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    SDL_Event event;
    while (SDL_PollEvent(&event)) DispatchInputEvent(&root, event);
    SDL_Quit();
    // The same log as GravePress gives: a single SDL key event is delivered as both 7331 and 96.
    EXPECT_EQ(Log(), "console\ndown 96\nup 7331\nup 96\n");
}

}  // namespace
}  // namespace kel
