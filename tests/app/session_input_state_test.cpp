// The session's input state filled from real SDL events through the input
// target: the key table, held and pressed keys, repeats, modifiers, the
// rings, the pointer, the wheel and the joystick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>

#include "app/session_input_state.h"
#include "gl/frame_step.h"
#include "platform/input_event_dispatch.h"
#include "platform/input_handler_set.h"

namespace kel {
namespace {

// The pieces form a chain: target passes dispatched events to handler, and handler calls the
// callables that state has subscribed. Tests push SDL events in at one end and read the public
// fields of state at the other.
class SessionInputStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The event queue outlives a single test, so leftovers are dropped here; otherwise the
        // polling loop in Deliver would pass them to this test's state.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        target.SetFallback(&handler);
        ResetKeyFlags();
        // The clock is a process-wide singleton that tests overwrite to get known timestamps, so
        // its value is kept here and put back in TearDown.
        savedMs_ = FrameClock::Instance().currentMs;
        // The canvas is the window at half size, shifted by 10 across.
        state = std::make_unique<SessionInputState>(handler, [](float x, float y, float& cx, float& cy) {
            cx = x / 2 + 10;
            cy = y / 2;
        });
    }
    void TearDown() override {
        state.reset();
        FrameClock::Instance().currentMs = savedMs_;
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Goes through SDL's own queue, then the event loop's dispatch.
    void Deliver(SDL_Event event) {
        // A failed assertion here returns from this helper alone; the test body carries on with
        // the event undelivered.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(&target, polled);
    }
    // The event's own repeat and modifier fields stay zero, so the repeat flags and modifier bits
    // the tests expect cannot be read from the event; they have to follow from the sequence of
    // presses and releases.
    void Key(bool down, SDL_Keycode key) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
        Deliver(e);
    }
    void Text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The copy stops one byte short of the buffer and the event starts zeroed, so the text
        // stays terminated. Longer text is cut at a byte, perhaps inside a UTF-8 character.
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        Deliver(e);
    }
    void Button(bool down, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Deliver(e);
    }
    void Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        Deliver(e);
    }
    int32_t Game(SDL_Keycode key) { return SessionInputState::GameKeyCode(key); }
    // The write index names the slot to be filled next, so the newest record lies one before it,
    // or in the final slot when write has wrapped to 0. Call it after at least one key event has
    // been recorded. The result refers into the ring, not to a copy.
    const KeyEventRecord& LastKeyEvent() {
        const auto& ring = state->keyRing;
        return ring.entries[ring.write == 0 ? ring.kSlots - 1 : ring.write - 1];
    }

    // Declaration order matters: members are destroyed in reverse, so handler outlives both
    // target, which holds its address, and state, whose destructor takes its callables out of it.
    InputHandler handler;
    InputHandlerSet target;
    std::unique_ptr<SessionInputState> state;
    uint64_t savedMs_ = 0;
};

// Several SDL keys may share one game code, as both Enter keys give 84. Code 0 means no game key,
// which is why F1 starts at 1. The right-hand modifiers give 0 while left Shift, Ctrl and Alt have
// codes of their own.
TEST_F(SessionInputStateTest, TheKeyTableMapsSdlKeysToGameKeys) {
    struct Case {
        SDL_Keycode sdl;
        int32_t game;
    } cases[] = {
        {SDLK_F1, 1},       {SDLK_F12, 12},         {SDLK_ESCAPE, 13},       {SDLK_1, 16},
        {SDLK_9, 24},       {SDLK_0, 25},           {SDLK_KP_1, 16},         {SDLK_KP_0, 25},
        {SDLK_MINUS, 26},   {SDLK_EQUALS, 27},      {kConsoleKeyCode, 28},   {SDLK_q, 32},
        {SDLK_p, 41},       {SDLK_LEFTBRACKET, 42}, {SDLK_RIGHTBRACKET, 43}, {SDLK_a, 48},
        {SDLK_l, 56},       {SDLK_SEMICOLON, 57},   {SDLK_QUOTE, 58},        {-1, 59},
        {SDLK_z, 64},       {SDLK_m, 70},           {SDLK_COMMA, 71},        {SDLK_BACKSLASH, 74},
        {SDLK_TAB, 80},     {SDLK_LSHIFT, 81},      {SDLK_LCTRL, 82},        {SDLK_SPACE, 83},
        {SDLK_RETURN, 84},  {SDLK_KP_ENTER, 84},    {SDLK_BACKSPACE, 85},    {SDLK_LALT, 86},
        {SDLK_KP_PLUS, 87}, {SDLK_KP_DIVIDE, 90},   {SDLK_CLEAR, 91},        {SDLK_LEFT, 96},
        {SDLK_DOWN, 99},    {SDLK_INSERT, 100},     {SDLK_DELETE, 101},      {SDLK_KP_PERIOD, 101},
        {SDLK_HOME, 102},   {SDLK_PAGEDOWN, 105},   {SDLK_RSHIFT, 0},        {SDLK_RCTRL, 0},
        {SDLK_RALT, 0},     {SDLK_LGUI, 0},         {SDLK_F13, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Game(c.sdl), c.game) << "SDL key " << c.sdl;
}

// The presses a, a, b, a, a give repeat flags 0, 1, 0, 0, 1: being held is not enough, the key
// must also be the one pressed last. Repeats still enter the ring, hence five records, but
// keysHeld counts distinct keys, hence 2.
TEST_F(SessionInputStateTest, RepeatIsSetOnlyWhileTheKeyIsTheLastPressed) {
    FrameClock::Instance().currentMs = 1000;
    Key(true, SDLK_a);
    EXPECT_EQ(LastKeyEvent().repeat, 0);
    Key(true, SDLK_a);
    EXPECT_EQ(LastKeyEvent().repeat, 1) << "auto-repeat of the one held key";
    Key(true, SDLK_b);
    EXPECT_EQ(LastKeyEvent().repeat, 0);
    Key(true, SDLK_a);
    EXPECT_EQ(LastKeyEvent().repeat, 0) << "another key came in between";
    Key(true, SDLK_a);
    EXPECT_EQ(LastKeyEvent().repeat, 1);
    EXPECT_EQ(state->keysHeld, 2);
    EXPECT_EQ(state->lastKey, Game(SDLK_a));
    EXPECT_EQ(LastKeyEvent().key, Game(SDLK_a));
    EXPECT_EQ(LastKeyEvent().timeMs, 1000u);
    EXPECT_EQ(state->keyRing.Waiting(), 5);
    Key(false, SDLK_a);
    Key(false, SDLK_a);  // a second release is not counted twice
    // Without a check that the key is still held, the second release would bring the count to 0
    // while b is down.
    EXPECT_EQ(state->keysHeld, 1);
    EXPECT_EQ(state->held[Game(SDLK_a)], 0);
    EXPECT_EQ(state->held[Game(SDLK_b)], 1);
}

// held follows the key at once, while pressedThisTick latches, so code that looks once per tick
// still sees a tap that began and ended between two looks. The snapshot then rebuilds the latch
// from the keys still held.
TEST_F(SessionInputStateTest, APressWithinOneTickStaysPressedUntilTheSnapshot) {
    Key(true, SDLK_SPACE);
    Key(false, SDLK_SPACE);
    const int32_t space = Game(SDLK_SPACE);
    EXPECT_EQ(state->held[space], 0);
    EXPECT_EQ(state->pressedThisTick[space], 1);
    EXPECT_EQ(state->keysPressedThisTick, 1);
    Key(true, SDLK_w);
    state->TickSnapshot();
    EXPECT_EQ(state->pressedThisTick[space], 0);
    EXPECT_EQ(state->pressedThisTick[Game(SDLK_w)], 1) << "held keys carry into the next tick";
    EXPECT_EQ(state->keysPressedThisTick, 1);
}

TEST_F(SessionInputStateTest, ModifiersComeFromEitherSideAndGoWithTheirKey) {
    Key(true, SDLK_RSHIFT);
    EXPECT_EQ(state->modifiers, key_modifier::kShift) << "right shift has no game key but is a modifier";
    // The modifier bit is set even though the key's game code is 0, so modifier tracking must not
    // depend on the key having a code. Such keys leave no record in the ring.
    EXPECT_EQ(state->keyRing.Waiting(), 0);
    Key(true, SDLK_RCTRL);
    Key(true, SDLK_LGUI);
    EXPECT_EQ(state->modifiers, key_modifier::kShift | key_modifier::kControl | key_modifier::kSystem);
    Key(true, SDLK_x);
    // 13 is all three bits together. Text below carries 5, which makes the system bit 8 and leaves
    // shift and control sharing the other 5.
    EXPECT_EQ(LastKeyEvent().modifiers, 13);
    Text("x");
    const KeyEventRecord& text = state->textRing.entries[0];
    // A key of -1 marks a record that carries a character rather than a game key.
    EXPECT_EQ(text.key, -1);
    EXPECT_EQ(text.codePoint, 'x');
    EXPECT_EQ(text.modifiers, 5) << "the system key is not passed with text";
    Key(false, SDLK_LCTRL);  // the other side's key releases the bit too
    Key(false, SDLK_RSHIFT);
    EXPECT_EQ(state->modifiers, key_modifier::kSystem);
    EXPECT_EQ(state->modifiersThisTick, 13) << "what was seen this tick stays until the snapshot";
    state->TickSnapshot();
    EXPECT_EQ(state->modifiersThisTick, key_modifier::kSystem);
}

TEST_F(SessionInputStateTest, TheKeyRingKeepsTheLast254EventsWithNobodyReading) {
    // The timestamps run from 100 to 354 and so number the events. The 255th push finds the ring
    // full and moves the read position on by one, so the oldest waiting record becomes the one
    // stamped 101 and the newest is kept.
    for (int i = 0; i < 255; ++i) {
        FrameClock::Instance().currentMs = 100 + i;
        Key(true, SDLK_a);
    }
    const auto& ring = state->keyRing;
    EXPECT_EQ(ring.Waiting(), 254);
    EXPECT_EQ(ring.entries[ring.read].timeMs, 101u) << "the first event was dropped";
    EXPECT_EQ(LastKeyEvent().timeMs, 354u);
}

TEST_F(SessionInputStateTest, KeyCallablesLeaveTheEventToLaterSubscribers) {
    int seen = 0;
    // Returning true consumes an event and ends the offer; false passes it on. This callable is
    // added after the ones from state, so it is reached because state's key callable returned
    // false.
    SubscriberSet<int32_t>::Callable other = [&](int32_t) {
        ++seen;
        return false;
    };
    handler.keyDown.Add(&other);
    Key(true, SDLK_a);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(state->held[Game(SDLK_a)], 1);
    // The handler keeps the callable's address and outlives this test body, so the local must be
    // removed before it goes out of scope.
    handler.keyDown.Remove(&other);
    EXPECT_TRUE(handler.leftButtonDown.Offer(1, 2)) << "pointer callables consume";
    EXPECT_TRUE(handler.joystickAxis.Offer(0, 0, 5));
}

TEST_F(SessionInputStateTest, ButtonsFillTheClickRingWithWindowAndCanvasPoints) {
    FrameClock::Instance().currentMs = 77;
    struct Case {
        uint8_t sdlButton;
        int32_t button;
    } cases[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_MIDDLE, 1}, {SDL_BUTTON_RIGHT, 2}};
    int n = 0;
    for (const Case& c : cases) {
        // The x position moves by n so that the three records can be told apart. For n = 0 the
        // window point (40, 60) becomes canvas point (40 / 2 + 10, 60 / 2) = (30, 30).
        Button(true, c.sdlButton, 40 + n, 60);
        EXPECT_EQ(state->buttonHeld[c.button], 1) << "button " << c.button;
        const PointerEventRecord& click = state->clickRing.entries[n];
        EXPECT_EQ(click.button, c.button);
        EXPECT_EQ(click.x, 40.0f + n);
        EXPECT_EQ(click.canvasX, (40.0f + n) / 2 + 10);
        EXPECT_EQ(click.canvasY, 30.0f);
        EXPECT_EQ(click.timeMs, 77u);
        EXPECT_EQ(click.last, 1);
        // The release comes at (0, 0) on purpose: pressX still reads 42 after the loop, so
        // releases do not move the press point, and with three clicks waiting they add no click
        // record either.
        Button(false, c.sdlButton, 0, 0);
        EXPECT_EQ(state->buttonHeld[c.button], 0);
        ++n;
    }
    EXPECT_EQ(state->pressX, 42.0f);
    EXPECT_EQ(state->clickRing.Waiting(), 3);
    state->TickSnapshot();
    EXPECT_EQ(state->clickRing.Waiting(), 2) << "each tick takes one click";
}

// Button 4 counts as one step up and button 5 as one step down, added to the same total as real
// wheel events: 1 + 1 - 1 + 3 = 4.
TEST_F(SessionInputStateTest, OldStyleWheelButtonsOnlyMoveTheWheel) {
    Button(true, 4, 5, 5);
    Button(true, 4, 5, 5);
    Button(true, 5, 5, 5);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 3;
    Deliver(e);
    EXPECT_EQ(state->wheelTotal, 4.0f);
    EXPECT_TRUE(state->clickRing.Empty());
    EXPECT_EQ(state->buttonHeld[0] + state->buttonHeld[1] + state->buttonHeld[2], 0);
}

TEST_F(SessionInputStateTest, MovesKeepTheLastPointAndFillTheMotionRing) {
    // Until the first motion event the window position is -1, which is distinct from the valid
    // corner at 0.
    EXPECT_EQ(state->windowX, -1.0f);
    EXPECT_EQ(state->windowY, -1.0f);
    Motion(100, 50);
    Motion(120, 80);
    EXPECT_EQ(state->windowX, 120.0f);
    EXPECT_EQ(state->canvasX, 70.0f);
    EXPECT_EQ(state->canvasY, 40.0f);
    ASSERT_EQ(state->motionRing.Waiting(), 2);
    // Button 0 is the left button, so a plain move is recorded with -1 instead.
    EXPECT_EQ(state->motionRing.entries[0].button, -1);
    EXPECT_EQ(state->motionRing.entries[0].x, 100.0f);
    Button(true, SDL_BUTTON_LEFT, 1, 1);
    // The left button is still down here and no release follows: the reset itself clears the held
    // flag and empties both rings.
    state->ResetPointer();
    EXPECT_EQ(state->buttonHeld[0], 0);
    EXPECT_TRUE(state->clickRing.Empty());
    EXPECT_TRUE(state->motionRing.Empty());
}

// Buttons 0 to 15 have slots. Button 16 changes neither the held count nor the ring, so the
// release of button 3 lands in entry 2, straight after the two accepted presses.
TEST_F(SessionInputStateTest, JoystickValuesOutsideTheTablesAreNotStored) {
    auto joyButton = [&](bool down, uint8_t button) {
        SDL_Event e{};
        e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.which = 0;
        e.jbutton.button = button;
        e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        Deliver(e);
    };
    auto axis = [&](uint8_t a, int16_t value) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = 0;
        e.jaxis.axis = a;
        e.jaxis.value = value;
        Deliver(e);
    };
    joyButton(true, 3);
    joyButton(true, 15);
    joyButton(true, 16);  // past the table
    EXPECT_EQ(state->joystickButtonsHeld, 2);
    EXPECT_EQ(state->joystickHeld[3], 1);
    EXPECT_EQ(state->joystickHeld[15], 1);
    EXPECT_EQ(state->joystickRing.Waiting(), 2);
    joyButton(false, 3);
    EXPECT_EQ(state->joystickButtonsHeld, 1);
    EXPECT_EQ(state->joystickHeld[3], 0);
    EXPECT_EQ(state->joystickRing.entries[2].pressed, 0);

    axis(2, -1234);
    axis(4, 999);  // no axis slot; no trigger either
    // Trigger values are scaled down by 128: 0x4000 becomes 0x80 and 0x2000 becomes 0x40.
    axis(5, 0x4000);
    axis(6, 0x2000);
    EXPECT_EQ(state->axes[2], -1234);
    EXPECT_EQ(state->axes[3], 0);
    EXPECT_EQ(state->triggers[1], 0x80) << "axis 5 is the second trigger";
    EXPECT_EQ(state->triggers[0], 0x40) << "higher axes are the first trigger";
}

TEST_F(SessionInputStateTest, RawKeyCodesBeyondTheTablesAreDropped) {
    // With remapping off, the SDL keycode itself is the index into held. SDLK_a is 97 and fits,
    // but SDLK_LEFT has bit 30 set, so it must be rejected before any table is indexed. The count
    // and the ring therefore show one key.
    state->keyRemapping = 0;
    Key(true, SDLK_a);  // 97
    Key(true, SDLK_LEFT);
    EXPECT_EQ(state->held[SDLK_a], 1);
    EXPECT_EQ(state->keysHeld, 1);
    EXPECT_EQ(state->keyRing.Waiting(), 1);
}

TEST_F(SessionInputStateTest, DestructionTakesEveryCallableOutOfTheHandler) {
    // A count of exactly 1 shows that state is the sole subscriber, so the zero totals after its
    // destruction prove that it removed its own callables.
    EXPECT_EQ(handler.keyDown.Count(), 1u);
    EXPECT_EQ(handler.pointerMove.Count(), 1u);
    EXPECT_EQ(handler.trigger.Count(), 1u);
    state.reset();
    EXPECT_EQ(handler.keyDown.Count() + handler.keyUp.Count() + handler.text.Count(), 0u);
    EXPECT_EQ(handler.leftButtonDown.Count() + handler.rightButtonUp.Count() + handler.wheel.Count() +
                  handler.pointerMove.Count(),
              0u);
    EXPECT_EQ(handler.joystickAxis.Count() + handler.joystickButton.Count() + handler.trigger.Count(), 0u);
    Key(true, SDLK_a);  // reaches nobody, and nothing dangles
}

}  // namespace
}  // namespace kel
