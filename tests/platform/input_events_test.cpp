// Real SDL events, pushed into SDL's queue and polled back, reach the handler
// set's subscribers: keys (the grave key first as the console key), text,
// mouse buttons 1 to 5, wheel, joysticks and quit.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "platform/input_event_dispatch.h"

namespace kel {
namespace {

// Feeds events through SDL's own queue into the dispatcher and reads what came out as lines of a
// text log. SetUp attaches recorders to the subscriber sets of a fallback handler. Push then
// queues events, Pump drains the queue through DispatchInputEvent, the recorders call Note, and
// Log joins the lines, so one comparison checks content and order together. Pointer, joystick and
// key states are global and are cleared before each test. Subscribers are passed by address, which
// is why the recorders are kept as fixture members.
class InputEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Starting the subsystems can queue events of its own, such as those for devices found;
        // left there, they would show up in the first log.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        GlobalPointerState() = PointerState{};
        GlobalJoystickState() = JoystickState{};
        ResetKeyFlags();
        set.SetFallback(&fallback);
        Points(fallback.leftButtonDown, "ldown");
        Points(fallback.leftButtonUp, "lup");
        Points(fallback.middleButtonDown, "mdown");
        Points(fallback.middleButtonUp, "mup");
        Points(fallback.rightButtonDown, "rdown");
        Points(fallback.rightButtonUp, "rup");
        Points(fallback.pointerMove, "move");
        Ints(fallback.keyDown, "kdown");
        Ints(fallback.keyUp, "kup");
        Ints(fallback.text, "text");
        wheel = [this](float x, float y, float dx, float dy) {
            Note("wheel", {x, y, dx, dy});
            return false;
        };
        fallback.wheel.Add(&wheel);
        button = [this](int32_t j, int32_t b, bool pressed) {
            // All values go through float so that one Note serves every kind of event.
            Note("jbutton", {float(j), float(b), float(pressed)});
            return false;
        };
        fallback.joystickButton.Add(&button);
        axis = [this](int32_t j, int32_t a, int16_t v) {
            Note("jaxis", {float(j), float(a), float(v)});
            return false;
        };
        fallback.joystickAxis.Add(&axis);
        trigger = [this](int32_t j, int32_t t, uint8_t v) {
            Note("trigger", {float(j), float(t), float(v)});
            return false;
        };
        fallback.trigger.Add(&trigger);
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK); }

    void Note(const std::string& what, std::vector<float> values) {
        std::string line = what;
        // The cast drops the decimals, so 255 prints as "255" and not as "255.000000". The numbers
        // used here are whole and far below 2^24, up to which float is exact.
        for (float v : values) line += " " + std::to_string(int(v));
        log.push_back(line);
    }
    void Points(SubscriberSet<float, float>& s, const std::string& what) {
        // The label is captured by value, because the reference parameter is gone by the time an
        // event arrives. The recorders sit in a std::list, whose elements keep their addresses as
        // more are added; a vector would move them and leave the sets with stale pointers.
        points.emplace_back([this, what](float x, float y) {
            Note(what, {x, y});
            return false;
        });
        s.Add(&points.back());
    }
    void Ints(SubscriberSet<int32_t>& s, const std::string& what) {
        ints.emplace_back([this, what](int32_t v) {
            Note(what, {float(v)});
            return false;
        });
        s.Add(&ints.back());
    }

    // SDL returns 1 for a queued event, 0 for one that was filtered out and a negative number on
    // error. A failed ASSERT here leaves only Push, and the test body goes on.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // Polls everything queued; true when a quit came through.
    bool Pump() {
        // Gathered over the whole queue, so events that stand behind a quit are still dispatched.
        bool quit = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) quit |= DispatchInputEvent(&set, event);
        return quit;
    }
    std::string Log() const {
        std::string out;
        // Each entry ends with a line break, the last one too, so the expected strings must do the
        // same.
        for (auto& line : log) out += line + "\n";
        return out;
    }

    static SDL_Event Key(uint32_t type, SDL_Scancode code, SDL_Keycode sym) {
        // Zeroing first leaves no stray values in the fields that are not set here.
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        return e;
    }
    static SDL_Event Button(uint32_t type, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    }

    InputHandlerSet set;
    InputHandler fallback;
    std::list<std::function<bool(float, float)>> points;
    std::list<std::function<bool(int32_t)>> ints;
    std::function<bool(float, float, float, float)> wheel;
    std::function<bool(int32_t, int32_t, bool)> button;
    std::function<bool(int32_t, int32_t, int16_t)> axis;
    std::function<bool(int32_t, int32_t, uint8_t)> trigger;
    std::vector<std::string> log;
};

TEST_F(InputEventsTest, KeysSendTheConsoleKeyBeforeTheGraveKey) {
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a));
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE));
    Push(Key(SDL_KEYUP, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE));
    Push(Key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a));
    EXPECT_FALSE(Pump());
    // Pressing the grave key gives two codes, 7331 for the console and then its own 96, and
    // releasing it gives the same pair in the same order. The A key, 97, sends only itself.
    EXPECT_EQ(Log(), "kdown 97\nkdown 7331\nkdown 96\nkup 7331\nkup 96\nkup 97\n");
    // The flag table is global, so the release of A must have cleared what its press set.
    EXPECT_FALSE(LookupKeyFlag(SDLK_a));
}

TEST_F(InputEventsTest, TextDeliversOnlyTheFirstCodePoint) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text,
                "\xE2\x82\xAC"
                "b");  // euro sign, then b
    Push(e);
    Pump();
    // The three bytes E2 82 AC form one code point, 0x20AC, which is 8364. There is no second line
    // for the b.
    EXPECT_EQ(Log(), "text 8364\n");
}

TEST_F(InputEventsTest, MouseButtonsOneToFiveAndMotion) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 11;
    move.motion.y = 12;
    Push(move);
    // Coordinates grow with the button number, so a line such as "mdown 22 32" shows that button 2
    // kept its own position. Button 6 goes in to show that numbers past 5 are ignored.
    for (uint8_t b = 1; b <= 6; ++b) Push(Button(SDL_MOUSEBUTTONDOWN, b, 20 + b, 30 + b));
    for (uint8_t b = 1; b <= 6; ++b) Push(Button(SDL_MOUSEBUTTONUP, b, 40 + b, 50 + b));
    Pump();
    // Buttons 4 and 5 are wheel steps at the last pointer position; 6 does nothing.
    EXPECT_EQ(Log(),
              "move 11 12\n"
              "ldown 21 31\nmdown 22 32\nrdown 23 33\nwheel 11 12 0 1\nwheel 11 12 0 -1\n"
              "lup 41 51\nmup 42 52\nrup 43 53\n");
    // Set by the release of button 3. Buttons 4 to 6 were released later, at 44 to 46, and did not
    // move the pointer state. The wheel lines above carry the position of the last motion, 11 12,
    // although presses had come in between.
    EXPECT_EQ(GlobalPointerState().x, 43);
    EXPECT_FALSE(GlobalPointerState().leftHeld || GlobalPointerState().middleHeld ||
                 GlobalPointerState().rightHeld);
}

// The window's path and presses go to the two record sets in window
// points (buttons from 0); a new audio device to the recovery set.
TEST_F(InputEventsTest, TheRecordSetsHearTheWindowsPathAndPressesAndRecoveryANewDevice) {
    // These sets are subscribed here and not in SetUp, so that the logs of the other tests stay
    // free of their lines.
    std::function<bool(int32_t, int32_t, int32_t, int32_t)> shortRecord = [this](int32_t a, int32_t b, int32_t c,
                                                                                int32_t d) {
        Note("short", {float(a), float(b), float(c), float(d)});
        return false;
    };
    std::function<bool(int32_t, int32_t, int32_t, int32_t)> longRecord = [this](int32_t a, int32_t b, int32_t c,
                                                                               int32_t d) {
        Note("long", {float(a), float(b), float(c), float(d)});
        return false;
    };
    std::function<bool()> recovery = [this] {
        Note("recover", {});
        return true;
    };
    fallback.shortInputRecord.Add(&shortRecord);
    fallback.longInputRecord.Add(&longRecord);
    fallback.audioDeviceRecovery.Add(&recovery);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 11;
    // A negative coordinate must come through unchanged and not be cut to 0.
    move.motion.y = -2;
    Push(move);
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 6));
    Push(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 5, 6));
    Push(Button(SDL_MOUSEBUTTONDOWN, 4, 7, 8));
    SDL_Event added{};
    added.type = SDL_AUDIODEVICEADDED;
    Push(added);
    Pump();
    // The motion gives its plain line first and its record second, while the press gives the
    // record first. SDL's right button is 3 and is recorded as 2, as records count from 0. Neither
    // the release nor button 4 makes a short record.
    EXPECT_EQ(Log(), "move 11 -2\nlong 11 -2 0 0\nshort 5 6 2 0\nrdown 5 6\nrup 5 6\nwheel 11 -2 0 1\nrecover\n");
    // The fallback handler outlives these local functions, so their addresses must be taken out
    // before the test returns.
    fallback.shortInputRecord.Remove(&shortRecord);
    fallback.longInputRecord.Remove(&longRecord);
    fallback.audioDeviceRecovery.Remove(&recovery);
}

TEST_F(InputEventsTest, MiddleAndRightButtonsSetTheirHeldFlags) {
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2));
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3, 4));
    Pump();
    // No release was sent, so both buttons count as held at the same time; the second press does
    // not clear the first.
    EXPECT_TRUE(GlobalPointerState().middleHeld);
    EXPECT_TRUE(GlobalPointerState().rightHeld);
    EXPECT_EQ(GlobalPointerState().x, 3);
    EXPECT_EQ(GlobalPointerState().y, 4);
}

TEST_F(InputEventsTest, WheelEvent) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = 2;
    e.wheel.y = -3;
    Push(e);
    Pump();
    // No motion came after the reset, so the position is 0 0. The steps keep their signs and their
    // order, x before y.
    EXPECT_EQ(Log(), "wheel 0 0 2 -3\n");
}

TEST_F(InputEventsTest, JoystickAxesTriggersAndButtons) {
    struct Case {
        int32_t which;
        uint8_t axis;
        int16_t value;
    };
    // The rows cover an ordinary axis, the two axes that also act as triggers, each at one end of
    // its range, and a joystick number the state table has no room for.
    for (Case c : {Case{0, 2, -1000}, Case{1, 5, 32767}, Case{2, 6, -32768}, Case{9, 1, 5}}) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = c.which;
        e.jaxis.axis = c.axis;
        e.jaxis.value = c.value;
        Push(e);
    }
    SDL_Event b{};
    b.type = SDL_JOYBUTTONDOWN;
    b.jbutton.which = 3;
    b.jbutton.button = 15;
    b.jbutton.state = SDL_PRESSED;
    Push(b);
    b.type = SDL_JOYBUTTONUP;
    b.jbutton.which = 4;  // outside the table: offered, not stored
    b.jbutton.state = SDL_RELEASED;
    Push(b);
    Pump();
    // Axis 5 feeds trigger 1 and axis 6 feeds trigger 0, each after its own axis line. The signed
    // 16-bit range is mapped to 0 to 255: 32767 becomes 255 and -32768 becomes 0. Axis 2 has no
    // trigger line. Joystick 9 is still offered to subscribers.
    EXPECT_EQ(Log(),
              "jaxis 0 2 -1000\n"
              "jaxis 1 5 32767\ntrigger 1 1 255\n"
              "jaxis 2 6 -32768\ntrigger 2 0 0\n"
              "jaxis 9 1 5\n"
              "jbutton 3 15 1\njbutton 4 15 0\n");
    // The dispatcher also stores the latest values, for code that asks for the state instead of
    // subscribing.
    const JoystickState& joy = GlobalJoystickState();
    EXPECT_EQ(joy.axes[0][2], -1000);
    EXPECT_EQ(joy.triggers[1][1], 255);
    EXPECT_EQ(joy.triggers[2][0], 0);
    EXPECT_EQ(joy.buttons[3][15], 1);
}

TEST_F(InputEventsTest, QuitIsReportedEvenWithoutTarget) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    // Queued behind the quit, so the null target also has to cope with an event that would
    // otherwise reach a subscriber.
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a));
    bool sawQuit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) sawQuit |= DispatchInputEvent(nullptr, event);
    EXPECT_TRUE(sawQuit);
    // The recorders are still attached to the fallback, but the events went to a null set, so
    // nothing may be heard.
    EXPECT_EQ(Log(), "");
    Push(quit);
    EXPECT_TRUE(Pump());
}

TEST_F(InputEventsTest, TouchHandlersAreUpdatedOncePerFrame) {
    struct Counting final : TouchHandler {
        bool OnTouchDown(const TouchState&, int64_t, float, float) override { return false; }
        bool OnTouchUp(const TouchState&, int64_t, float, float) override { return false; }
        bool OnTouchMove(const TouchState&, int64_t, float, float) override { return false; }
        bool Update() override {
            ++updates;
            return true;
        }
        int updates = 0;
    } first, second;
    fallback.updateList.FindOrInsert(&first);
    fallback.updateList.FindOrInsert(&second);
    // A second insertion of the same handler finds the entry already there, so one frame still
    // updates it once.
    fallback.updateList.FindOrInsert(&first);
    UpdateTouchHandlers(&set);
    // A null set is accepted and does nothing; the counts below stay at 1.
    UpdateTouchHandlers(nullptr);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(second.updates, 1);
    // Without a fallback the set reaches no list. The handlers are still in the fallback's own
    // list, yet the count must not rise.
    set.SetFallback(nullptr);
    UpdateTouchHandlers(&set);
    EXPECT_EQ(first.updates, 1);
}

TEST_F(InputEventsTest, TouchHandlersAreUpdatedInAddressOrder) {
    struct Ordered final : TouchHandler {
        bool OnTouchDown(const TouchState&, int64_t, float, float) override { return false; }
        bool OnTouchUp(const TouchState&, int64_t, float, float) override { return false; }
        bool OnTouchMove(const TouchState&, int64_t, float, float) override { return false; }
        bool Update() override {
            order->push_back(index);
            return true;
        }
        std::vector<int>* order = nullptr;
        int index = 0;
    } handlers[4];
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        handlers[i].order = &order;
        handlers[i].index = i;
    }
    // Array elements lie at rising addresses, so the index order is the address order. Inserting
    // as 2, 0, 3, 1 makes the two orders differ, and the expected 0, 1, 2, 3 can come only from
    // sorting by address.
    for (int i : {2, 0, 3, 1}) fallback.updateList.FindOrInsert(&handlers[i]);
    UpdateTouchHandlers(&set);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}))
        << "the update list runs in address order, not insertion order";
}

}  // namespace
}  // namespace kel
