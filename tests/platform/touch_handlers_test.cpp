// Real SDL finger events, pushed into SDL's queue and polled back, become
// mouse input through the pointer emulator, and swipes and pinches through
// the detectors. A test clock stands in for time.
#include "platform/touch_handlers.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "platform/input_event_dispatch.h"

namespace kel {
namespace {

// SDL finger events carry positions as fractions of the window. FingerEvent divides by these
// sizes, and the expected results are in window units again.
constexpr int kWidth = 1000;
constexpr int kHeight = 800;

struct Finger {
    int64_t id;
    float x, y;  // window units
};

// Down, Move and Up put events in the queue, Pump dispatches them, and the subscribers write down
// what reached them. They all return false, so no recorder takes an event away from another.
class TouchHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("touch", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // Creating the window can queue events of its own; they are dropped so that the first Pump
        // sees just what the test pushed.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The pointer and touch states are global, so whatever an earlier test left in them is
        // reset here.
        GlobalPointerState() = PointerState{};
        GlobalTouchState().points.Clear();
        GlobalTouchState().activeCount = 0;
        // This setting also outlives a test, and one test below lowers it to 50.
        SetLongPressTimeMs(600);
        set.SetFallback(&fallback);
        set.AddChild("hud", &child);
        // Mouse events are recorded on the fallback handler and raw touches on the child, so the
        // log also shows in what order the two are reached.
        Points(fallback.leftButtonDown, "ldown");
        Points(fallback.leftButtonUp, "lup");
        Points(fallback.rightButtonDown, "rdown");
        Points(fallback.rightButtonUp, "rup");
        Points(fallback.pointerMove, "move");
        touchDown = [this](int64_t id, float x, float y) {
            Note("touch " + std::to_string(id), {x, y});
            return false;
        };
        child.touchDown.Add(&touchDown);
        swipe = [this](const SwipeEvent& e) {
            swipes.push_back(e);
            return false;
        };
        swipeDetector.subscribers.Add(&swipe);
        pinch = [this](const PinchEvent& e) {
            pinches.push_back(e);
            return false;
        };
        pinchDetector.subscribers.Add(&pinch);
        // The three touch handlers work from the fallback's update list. The last test empties
        // this list to show what happens without them.
        fallback.updateList.FindOrInsert(&emulator);
        fallback.updateList.FindOrInsert(&swipeDetector);
        fallback.updateList.FindOrInsert(&pinchDetector);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // TearDown also runs after a failed assertion in SetUp, when there may be no window.
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Rounding hides the small error of turning units into fractions and back: 107.99999 is still
    // logged as 108.
    void Note(const std::string& what, std::vector<float> values) {
        std::string line = what;
        for (float v : values) line += " " + std::to_string(std::lround(v));
        log.push_back(line);
    }
    void Points(SubscriberSet<float, float>& s, const std::string& what) {
        points.emplace_back([this, what](float x, float y) {
            Note(what, {x, y});
            return false;
        });
        // The set keeps the address of the list element, so the callable must stay where it is.
        s.Add(&points.back());
    }
    std::string Log() const {
        std::string out;
        for (auto& line : log) out += line + "\n";
        return out;
    }

    // A position of 100 in a window 1000 wide is sent as 0.1. The default device number stands for
    // a real touch device; one test passes SDL's own number for the mouse instead.
    SDL_Event FingerEvent(uint32_t type, Finger f, SDL_TouchID device = 1) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = device;
        e.tfinger.fingerId = f.id;
        e.tfinger.x = f.x / kWidth;
        e.tfinger.y = f.y / kHeight;
        e.tfinger.windowID = SDL_GetWindowID(window);
        return e;
    }
    // SDL copies the event into its queue and returns 1; it returns 0 when a filter drops the
    // event and a negative number on failure.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void Down(Finger f) { Push(FingerEvent(SDL_FINGERDOWN, f)); }
    void Move(Finger f) { Push(FingerEvent(SDL_FINGERMOTION, f)); }
    void Up(Finger f) { Push(FingerEvent(SDL_FINGERUP, f)); }
    // Handlers read the test clock while this loop runs, not when an event is pushed. To give two
    // events different times, a test has to pump between them.
    void Pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) DispatchInputEvent(&set, event);
    }

    SDL_Window* window = nullptr;
    int64_t now = 1000;
    // Declared before the emulator, which is given its address, so the set is constructed first
    // and destroyed last.
    InputHandlerSet set;
    InputHandler fallback;
    InputHandler child;
    TouchPointerEmulator emulator{&set, [this] { return now; }};
    SwipeDetector swipeDetector{[this] { return now; }};
    PinchDetector pinchDetector{[this] { return now; }};
    // A list and not a vector, because adding to a list leaves the earlier elements at their
    // addresses.
    std::list<std::function<bool(float, float)>> points;
    // These callables are members because the subscriber sets point to them for as long as the
    // test dispatches events.
    std::function<bool(int64_t, float, float)> touchDown;
    std::function<bool(const SwipeEvent&)> swipe;
    std::function<bool(const PinchEvent&)> pinch;
    std::vector<std::string> log;
    std::vector<SwipeEvent> swipes;
    std::vector<PinchEvent> pinches;
};

TEST_F(TouchHandlersTest, TapPressesAtTheStartAndReleasesWhereTheFingerLifts) {
    Down({5, 100, 200});
    Pump();
    // A touch alone moves the pointer but presses nothing, since it can still become a tap, a
    // drag, a long press or a gesture of several fingers.
    EXPECT_EQ(Log(), "move 100 200\ntouch 5 100 200\n");
    // The finger is 8 and 5 units off, about 9.4 in a straight line.
    Move({5, 108, 195});  // within 10 units: still a tap
    Up({5, 108, 195});
    now += 100;
    Pump();
    UpdateTouchHandlers(&set);
    // The press held back until now is replayed: the pointer returns to the start, presses there,
    // goes to the point of lifting and releases. The move to 108 195 before that is the finger's
    // own motion.
    EXPECT_EQ(Log(),
              "move 100 200\ntouch 5 100 200\nmove 108 195\n"
              "move 100 200\nldown 100 200\nmove 108 195\nlup 108 195\n");
    EXPECT_FALSE(GlobalPointerState().leftHeld);
    EXPECT_EQ(emulator.PrimaryTouch(), -1);
    EXPECT_EQ(emulator.ActiveTouches(), 0u);
    EXPECT_TRUE(GlobalTouchState().points.Empty());
}

TEST_F(TouchHandlersTest, DragPressesOnceTheFingerLeavesTheTapArea) {
    Down({1, 100, 100});
    // 11 units is just past the limit of 10, so the left button goes down at the start point while
    // the finger is still on the screen.
    Move({1, 100, 111});
    Pump();
    EXPECT_TRUE(GlobalPointerState().leftHeld);
    Move({1, 150, 160});
    Up({1, 150, 160});
    Pump();
    // Once the button is held, motions pass straight through. The second move to 150 160 belongs
    // to the lift, which places the pointer before it releases the button.
    EXPECT_EQ(Log(),
              "move 100 100\ntouch 1 100 100\n"
              "move 100 100\nldown 100 100\nmove 100 111\n"
              "move 150 160\nmove 150 160\nlup 150 160\n");
    EXPECT_FALSE(GlobalPointerState().leftHeld);
}

TEST_F(TouchHandlersTest, LongPressIsARightClickAndNoLeftPress) {
    struct Case {
        int64_t heldMs;
        bool rightClick;
    };
    // The limit itself does not count as long: 600 ms still gives a left click, 601 ms a right
    // click.
    for (Case c : {Case{600, false}, Case{601, true}, Case{2000, true}}) {
        log.clear();
        Down({2, 300, 400});
        Pump();
        // The clock keeps running from case to case; what matters is the time since this case's
        // touch.
        now += c.heldMs;
        UpdateTouchHandlers(&set);
        UpdateTouchHandlers(&set);  // a second frame sends nothing more
        Up({2, 302, 401});
        Pump();
        // After a right click the lift adds nothing, not even a move to 302 401. After a shorter
        // hold it completes an ordinary tap.
        std::string expected = "move 300 400\n";
        if (c.rightClick)
            expected += "rdown 300 400\nrup 300 400\n";
        else
            expected += "move 300 400\nldown 300 400\nmove 302 401\nlup 302 401\n";
        // The child's touch-down line sits after the first move.
        expected.insert(std::string("move 300 400\n").size(), "touch 2 300 400\n");
        EXPECT_EQ(Log(), expected) << "held " << c.heldMs << " ms";
        // Press and release of the right button are sent together, so it is not held afterwards.
        EXPECT_FALSE(GlobalPointerState().rightHeld);
    }
}

TEST_F(TouchHandlersTest, LongPressTimeCanBeChanged) {
    SetLongPressTimeMs(50);
    Down({2, 10, 20});
    Pump();
    // One millisecond past the new limit is enough, while the 600 ms set in SetUp would still make
    // this a tap.
    now += 51;
    UpdateTouchHandlers(&set);
    EXPECT_EQ(Log(), "move 10 20\ntouch 2 10 20\nrdown 10 20\nrup 10 20\n");
}

// In both rounds the first finger ends 100 units from its start, which would be a drag if it were
// alone. The second finger rules out the left button, whether or not a motion comes before the
// lifts.
TEST_F(TouchHandlersTest, TwoFingersSendNoLeftButton) {
    for (bool moveFirst : {false, true}) {
        log.clear();
        Down({1, 100, 100});
        Down({2, 300, 100});
        if (moveFirst) Move({1, 100, 200});
        Up({2, 300, 100});
        Up({1, 100, 200});
        now += 5000;
        Pump();
        UpdateTouchHandlers(&set);
        std::string all = Log();
        EXPECT_EQ(all.find("ldown"), std::string::npos) << all;
        EXPECT_EQ(all.find("lup"), std::string::npos) << all;
        EXPECT_EQ(all.find("rdown"), std::string::npos) << all;
        EXPECT_FALSE(GlobalPointerState().leftHeld);
    }
}

TEST_F(TouchHandlersTest, SwipesAreRecognisedFromTheFingersPaths) {
    struct Path {
        Finger from, to;
    };
    struct Case {
        const char* name;
        std::vector<Path> paths;
        int32_t direction;  // 0: no swipe
        int32_t fingers;
    };
    // A path is vertical or horizontal when one distance is at least twice the other: 300 across
    // and 50 down is a right swipe, 200 by 200 is neither. Diagonal fingers are left out of the
    // count, but fingers that disagree on direction cancel the swipe. Window y grows downwards, so
    // a rising y is a swipe down.
    const std::vector<Case> cases = {
        {"three down",
         {{{1, 100, 100}, {1, 110, 300}}, {{2, 200, 100}, {2, 190, 320}}, {{3, 300, 100}, {3, 300, 250}}},
         kSwipeDown,
         3},
        {"two down one up",
         {{{1, 100, 100}, {1, 100, 300}}, {{2, 200, 100}, {2, 200, 300}}, {{3, 300, 300}, {3, 300, 100}}},
         0,
         0},
        {"one up", {{{1, 100, 300}, {1, 120, 100}}}, kSwipeUp, 1},
        {"one right", {{{1, 100, 100}, {1, 400, 150}}}, kSwipeRight, 1},
        {"two left", {{{1, 400, 100}, {1, 100, 100}}, {{2, 400, 200}, {2, 150, 200}}}, kSwipeLeft, 2},
        {"right and down", {{{1, 100, 100}, {1, 400, 100}}, {{2, 100, 100}, {2, 100, 400}}}, 0, 0},
        {"diagonal only", {{{1, 100, 100}, {1, 300, 300}}}, 0, 0},
        {"diagonal beside down",
         {{{1, 100, 100}, {1, 300, 300}}, {{2, 500, 100}, {2, 500, 301}}},
         kSwipeDown,
         1},
        // A finger that did not move passes the horizontal test (0 * 2 <= 0)
        // and, not having gone right, counts to the left.
        {"tap", {{{1, 100, 100}, {1, 100, 100}}}, kSwipeLeft, 1},
        {"three down beside a still finger",
         {{{1, 100, 100}, {1, 100, 300}},
          {{2, 200, 100}, {2, 200, 300}},
          {{3, 300, 100}, {3, 300, 300}},
          {{4, 400, 100}, {4, 400, 100}}},
         0,
         0},
        {"two left beside a still finger",
         {{{1, 400, 100}, {1, 100, 100}}, {{2, 400, 200}, {2, 150, 200}}, {{3, 500, 300}, {3, 500, 300}}},
         kSwipeLeft,
         3},
    };
    for (const Case& c : cases) {
        swipes.clear();
        // Each finger goes down before one of them moves, so the detector sees them as a single
        // gesture.
        for (const Path& p : c.paths) Down(p.from);
        Pump();
        now += 40;
        for (const Path& p : c.paths) Move(p.to);
        Pump();
        now += 10;
        for (const Path& p : c.paths) Up(p.to);
        Pump();
        if (c.direction == 0) {
            // The text after the check is evaluated just on failure, when there is a swipe to take
            // from the front.
            EXPECT_TRUE(swipes.empty()) << c.name << ": direction " << swipes.front().direction;
            continue;
        }
        ASSERT_EQ(swipes.size(), 1u) << c.name;
        EXPECT_EQ(swipes[0].direction, c.direction) << c.name;
        EXPECT_EQ(swipes[0].fingerCount, c.fingers) << c.name;
        // Start and end are the averages over every finger, diagonal ones too.
        float n = float(c.paths.size()), sx = 0, sy = 0, ex = 0, ey = 0;
        for (const Path& p : c.paths) {
            sx += p.from.x;
            sy += p.from.y;
            ex += p.to.x;
            ey += p.to.y;
        }
        // For "diagonal beside down" the start is (300, 100), from x values 100 and 500, and the
        // end is (400, 300.5), although one finger was counted.
        EXPECT_NEAR(swipes[0].start.x, sx / n, 0.01) << c.name;
        EXPECT_NEAR(swipes[0].start.y, sy / n, 0.01) << c.name;
        EXPECT_NEAR(swipes[0].end.x, ex / n, 0.01) << c.name;
        EXPECT_NEAR(swipes[0].end.y, ey / n, 0.01) << c.name;
        // An averaged point belongs to no finger, so its id is -1.
        EXPECT_EQ(swipes[0].start.id, -1);
        EXPECT_EQ(swipes[0].end.id, -1);
        // The end time is that of the last motion. The lifts come 10 ms later and do not make it
        // 50.
        EXPECT_EQ(swipes[0].end.timeMs - swipes[0].start.timeMs, 40) << c.name;
    }
}

TEST_F(TouchHandlersTest, SwipeWaitsForTheLastFinger) {
    Down({1, 100, 100});
    Down({2, 200, 100});
    Move({1, 100, 300});
    Move({2, 200, 300});
    Up({1, 100, 300});
    Pump();
    // One finger has lifted, but the other is still down and could yet change the result.
    EXPECT_TRUE(swipes.empty());
    Up({2, 200, 300});
    Pump();
    ASSERT_EQ(swipes.size(), 1u);
    EXPECT_EQ(swipes[0].fingerCount, 2);
    // The tracks are forgotten: a new one-finger swipe counts one finger.
    swipes.clear();
    Down({1, 100, 100});
    Move({1, 400, 100});
    Up({1, 400, 100});
    Pump();
    ASSERT_EQ(swipes.size(), 1u);
    EXPECT_EQ(swipes[0].direction, kSwipeRight);
    EXPECT_EQ(swipes[0].fingerCount, 1);
}

TEST_F(TouchHandlersTest, PinchFollowsTwoFingersUntilTheyLift) {
    Down({1, 100, 100});
    Pump();
    EXPECT_TRUE(pinches.empty());
    Down({2, 300, 100});
    Pump();
    ASSERT_EQ(pinches.size(), 1u);
    EXPECT_EQ(pinches[0].finger1.start.id, 1);
    EXPECT_EQ(pinches[0].finger2.start.id, 2);
    EXPECT_NEAR(pinches[0].finger2.start.x, 300, 0.01);
    // An id of -1 in `current` means that this finger has not moved in this event.
    EXPECT_EQ(pinches[0].finger1.current.id, -1);
    now = 5000;
    Move({2, 350, 90});
    Pump();
    ASSERT_EQ(pinches.size(), 2u);
    EXPECT_EQ(pinches[1].finger2.current.id, 2);
    // `current` holds a change, not a position: from (300, 100) to (350, 90) is 50 and -10.
    EXPECT_NEAR(pinches[1].finger2.current.x, 50, 0.01);
    EXPECT_NEAR(pinches[1].finger2.current.y, -10, 0.01);
    EXPECT_EQ(pinches[1].finger2.current.timeMs, 5000);
    EXPECT_EQ(pinches[1].finger1.current.id, -1);
    Up({2, 350, 90});
    Move({1, 50, 100});  // one finger left: no pinch moves
    Pump();
    // Lifting one of the two fingers sends nothing by itself; the closing event waits for the last
    // finger.
    EXPECT_EQ(pinches.size(), 2u);
    Up({1, 50, 100});
    Pump();
    ASSERT_EQ(pinches.size(), 3u);
    // The closing event has no fingers: its ids are -1 and its coordinates zero. Subscribers
    // recognise the end of a pinch by this.
    EXPECT_EQ(pinches[2].finger1.start.id, -1);
    EXPECT_EQ(pinches[2].finger2.start.id, -1);
    EXPECT_FLOAT_EQ(pinches[2].finger1.start.x, 0);
}

TEST_F(TouchHandlersTest, ThirdFingerEndsThePinch) {
    Down({1, 100, 100});
    Down({2, 300, 100});
    Down({3, 500, 100});
    Pump();
    // The first event comes with the second finger, and the third finger adds the closing one.
    // After that, moving a finger of the old pair reports nothing.
    ASSERT_EQ(pinches.size(), 2u);
    EXPECT_EQ(pinches[1].finger1.start.id, -1);
    EXPECT_EQ(pinches[1].finger2.start.id, -1);
    Move({2, 320, 100});
    Pump();
    EXPECT_EQ(pinches.size(), 2u);
}

TEST_F(TouchHandlersTest, SourceIgnoresUnknownFingersAndTouchesMadeFromTheMouse) {
    // Finger 9 never went down, so its motion and its lift have no track to belong to.
    Move({9, 100, 100});
    Up({9, 100, 100});
    // SDL marks touches it makes from mouse events with this device number. Taking them as fingers
    // would handle the same mouse input twice.
    Push(FingerEvent(SDL_FINGERDOWN, {4, 10, 10}, SDL_MOUSE_TOUCHID));
    Pump();
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(GlobalTouchState().points.Empty());
    EXPECT_EQ(emulator.ActiveTouches(), 0u);
}

TEST_F(TouchHandlersTest, MouseCopiesOfTouchesAreDroppedOnlyWhileTouchHandlersRun) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    // SDL marks mouse events it makes from touches this way. The emulator already turns touches
    // into mouse input, so letting these through as well would click twice.
    e.button.which = SDL_TOUCH_MOUSEID;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 7;
    e.button.y = 8;
    Push(e);
    Pump();
    EXPECT_EQ(Log(), "");
    // With the list empty there is no emulator to stand in for them, so the same event now reaches
    // the fallback.
    fallback.updateList.Clear();
    Push(e);
    Pump();
    EXPECT_EQ(Log(), "ldown 7 8\n");
}

}  // namespace
}  // namespace kel
