// The main window: where it is placed, its title, its close and geometry
// hooks, its change notification, resize polling, fullscreen leaving and the
// state it reports. The window opens for real under the test display.
#include "platform/main_window.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "core/diag/error_reporter.h"

namespace kel {
namespace {

// Builds the 16-byte saved form, each value with its high byte first: x = 3000 (0x0BB8) becomes 00
// 00 0B B8.
std::vector<uint8_t> RectBlock(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<uint8_t> block;
    for (uint32_t v : {x, y, w, h})
        for (int shift = 24; shift >= 0; shift -= 8) block.push_back(uint8_t(v >> shift));
    return block;
}

// The same block at x = 3000 is refused with one display, which ends at 1920, and accepted with
// two, as the second covers 1920 to 4479. A block that is missing, shorter than 16 bytes or
// without area is refused as well.
TEST(WindowPlaceTest, SavedRectangleIsUsedOnlyWhenItMeetsADisplay) {
    const int kCentre = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const std::vector<SDL_Rect> one{{0, 0, 1920, 1080}};
    const std::vector<SDL_Rect> two{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        const char* name;
        std::vector<uint8_t> saved;
        // A reference, so the display lists must outlive the table; both are locals declared ahead
        // of it.
        const std::vector<SDL_Rect>& displays;
        WindowPlace want;
    } cases[] = {
        {"off every display", RectBlock(3000, 0, 1920, 1080), one, {kCentre, kCentre, 800, 600}},
        {"on the second display", RectBlock(3000, 0, 1920, 1080), two, {3000, 0, 1920, 1080}},
        {"on the first display", RectBlock(100, 50, 640, 480), one, {100, 50, 640, 480}},
        {"no block", {}, one, {kCentre, kCentre, 800, 600}},
        {"short block", std::vector<uint8_t>(15, 0), one, {kCentre, kCentre, 800, 600}},
        {"no area", RectBlock(10, 10, 0, 0), one, {kCentre, kCentre, 800, 600}},
    };
    for (const Case& c : cases) {
        // 800 by 600 is the size asked for. A refused block loses its size as well as its
        // position: the result is centred at 800 by 600, never the saved size at a new place.
        WindowPlace got = ChooseWindowPlace(c.saved, 800, 600, c.displays);
        EXPECT_TRUE(got.x == c.want.x && got.y == c.want.y && got.width == c.want.width &&
                    got.height == c.want.height)
            << c.name << ": got " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}

// Converting a float that does not fit the integer type is undefined behaviour in C++, so both
// helpers have to limit the value before the cast. Negative sizes and NaN become 0, and large ones
// stop at the type's maximum. 3e9 shows the difference between the two: it fits 32 unsigned bits
// but exceeds INT32_MAX.
TEST(RequestedSizeTest, OutOfRangeSizesTruncateWithinTheType) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float size;
        uint32_t asUnsigned;
        int asInt;
    } cases[] = {
        {640.75f, 640, 640},
        {0.0f, 0, 0},
        {-5.0f, 0, 0},
        {-inf, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {3e9f, 3000000000u, INT32_MAX},
        {1e12f, UINT32_MAX, INT32_MAX},
        {inf, UINT32_MAX, INT32_MAX},  // a launcher scale of 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestedSizeToUnsigned(c.size), c.asUnsigned) << "size " << c.size;
        EXPECT_EQ(RequestedSizeToInt(c.size), c.asInt) << "size " << c.size;
    }
}

// The application, as far as the window sees it.
class TestHost final : public WindowHost {
public:
    void ApplyLaunchConfig() override { ++launchConfigs; }
    const WindowCreateInfo& GetWindowCreateInfo() override { return info; }
    // The host owns the holder from here on, and a holder set earlier is destroyed by the
    // assignment.
    void SetWindow(std::unique_ptr<WindowHolder> fresh) override { holder = std::move(fresh); }
    WindowHolder* GetWindow() override { return holder.get(); }
    InputHandlerSet* GetInputTarget() override { return &target; }
    // Leaves two strong handles, one in `adopted` and one in the holder, and the lifetime tests
    // count on exactly these. SetWindow must have come first, because the holder is dereferenced
    // here. Turning on `reportGeometry` is what makes later move events reach SendWindowRect.
    void AdoptWindow(SharedRef<MainWindow> window) override {
        adopted = window;
        holder->window = window;
        holder->reportGeometry = true;
    }
    void SendWindowRect(WindowHolder& h) override {
        EXPECT_EQ(&h, holder.get());
        ++rectsSent;
    }
    // The pointer leads into this host, so the host has to outlive whoever keeps it.
    SubscriberSet<>::Callable* CloseRequestCallable() override { return &closeRequest; }

    WindowCreateInfo info;
    std::unique_ptr<WindowHolder> holder;
    InputHandlerSet target;
    SharedRef<MainWindow> adopted;
    int launchConfigs = 0;
    int rectsSent = 0;
    int closeRequests = 0;
    bool takeClose = true;
    // The result says whether the close was consumed. Tests switch `takeClose` to see both
    // outcomes, while the counter shows that the hook ran in either case.
    SubscriberSet<>::Callable closeRequest = [this] {
        ++closeRequests;
        return takeClose;
    };
};

class MainWindowTest : public ::testing::Test {
protected:
    // Windows are created hidden, so the tests do not flash them on the display; one test also
    // checks the resulting flag.
    void SetUp() override { host.info.startHidden = true; }
    // Both strong handles go before the video subsystem is shut down, because destroying the SDL
    // window still needs it. Quit events are enabled again since window creation sets them to
    // ignored, a setting that would otherwise carry over into the next test.
    void TearDown() override {
        host.adopted.Reset();
        host.holder.reset();
        // Each Create took one reference on video; quit events come back on.
        while (created_-- > 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_EventState(SDL_QUIT, SDL_ENABLE);
    }
    // EXPECT is used since gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    MainWindow& Window() {
        EXPECT_TRUE(host.adopted != nullptr);
        EXPECT_NE(host.adopted->sdlWindow, nullptr) << SDL_GetError();
        return *host.adopted;
    }
    // Empties the whole queue while counting, so events of other kinds are lost and a second call
    // sees only what arrived in between.
    int QueuedWindowEvents(uint8_t kind) {
        int count = 0;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_WINDOWEVENT && e.window.event == kind) ++count;
        return count;
    }
    // SDL runs the event filter inside SDL_PushEvent, so by the time this returns the hooks have
    // run and a test can check its counters without pumping. The window id ties the event to the
    // window under test.
    void PushWindowEvent(uint8_t kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = kind;
        e.window.windowID = SDL_GetWindowID(Window().sdlWindow);
        SDL_PushEvent(&e);
    }
    // Tests go through this wrapper so that TearDown gives back as many video references as were
    // taken.
    void Create() {
        MainWindow::Create(host);
        ++created_;
    }
    TestHost host;
    int created_ = 0;
};

TEST_F(MainWindowTest, EmptyTitleGivesMyrAppAndTheHolderCarriesTheSettings) {
    host.info.width = 640;
    host.info.height = 480;
    // The first two limits are the minimum width and height, read back from SDL below.
    host.info.limits[0] = 320;
    host.info.limits[1] = 200;
    Create();
    MainWindow& window = Window();
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdlWindow), "MyrApp");
    EXPECT_EQ(host.launchConfigs, 1);
    EXPECT_EQ(window.holder, host.holder.get());
    EXPECT_EQ(window.inputTarget, &host.target);
    EXPECT_EQ(host.holder->requestedWidthU, 640u);
    EXPECT_TRUE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_HIDDEN);
    int minW = 0, minH = 0;
    SDL_GetWindowMinimumSize(window.sdlWindow, &minW, &minH);
    EXPECT_EQ(minW, 320);
    EXPECT_EQ(minH, 200);
    // Creating the window switches quit events off for the whole process, not just for this
    // window.
    EXPECT_EQ(SDL_EventState(SDL_QUIT, SDL_QUERY), SDL_IGNORE);
}

TEST_F(MainWindowTest, WindowLivesUntilItsLastHandleGoes) {
    Create();
    MainWindow& window = Window();
    EXPECT_TRUE(window.self.Lock() == host.adopted) << "the weak self-handle must lock to the adopted window";
    // Comparing control blocks proves that both handles share one count. Two separate counts over
    // the same pointer would each destroy the window.
    EXPECT_EQ(host.holder->window.Block(), host.adopted.Block());
    EXPECT_EQ(host.adopted.UseCount(), 2) << "the holder and the GL layer hold it";
    // The id is taken while the window exists. Later checks look it up through SDL, which returns
    // null for an unknown id, instead of touching a pointer that may have died.
    const Uint32 id = SDL_GetWindowID(window.sdlWindow);
    host.holder.reset();
    ASSERT_NE(SDL_GetWindowFromID(id), nullptr) << "the GL layer's handle keeps the window";
    // A weak handle sees the end of the window without delaying it. After the Reset below, the
    // `window` reference must not be used.
    WeakRef<MainWindow> watch = host.adopted;
    host.adopted.Reset();
    EXPECT_TRUE(watch.Expired());
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "the SDL window outlived its last handle";
}

TEST_F(MainWindowTest, GivenTitleIsUsed) {
    host.info.title = "Myr test";
    Create();
    EXPECT_STREQ(SDL_GetWindowTitle(Window().sdlWindow), "Myr test");
}

TEST_F(MainWindowTest, ConsumedCloseNeverReachesTheQueue) {
    Create();
    // Events caused by the creation are pumped and thrown away, so that the counts below cover
    // only the pushed ones.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(host.closeRequests, 1);
    EXPECT_EQ(QueuedWindowEvents(SDL_WINDOWEVENT_CLOSE), 0);

    // With the close declined, the hook still runs but the event passes through, so it is found in
    // the queue once.
    host.takeClose = false;
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(host.closeRequests, 2);
    EXPECT_EQ(QueuedWindowEvents(SDL_WINDOWEVENT_CLOSE), 1);
}

// Three events give two reports, as gaining focus changes no geometry. The flag is read at each
// event, so clearing it on the holder takes effect from the next one.
TEST_F(MainWindowTest, MovesAreReportedOnlyWhileTheHolderAsks) {
    Create();
    PushWindowEvent(SDL_WINDOWEVENT_MOVED);
    PushWindowEvent(SDL_WINDOWEVENT_RESIZED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(host.rectsSent, 2);
    host.holder->reportGeometry = false;
    PushWindowEvent(SDL_WINDOWEVENT_MOVED);
    EXPECT_EQ(host.rectsSent, 2);
}

TEST_F(MainWindowTest, SizeAndDisplayChangesRunTheChangeNotification) {
    Create();
    MainWindow& window = Window();
    int changes = 0;
    // The lambda refers to a local of this test, while the window lives on until TearDown. The
    // slot is emptied further down, before that local goes away.
    window.changeNotification = [&changes] { ++changes; };
    const struct {
        uint8_t kind;
        // A running total: the size and display changes raise it to 3, and the events after them
        // must leave it there.
        int changes;  // after this event
    } events[] = {
        {SDL_WINDOWEVENT_SIZE_CHANGED, 1},    {SDL_WINDOWEVENT_RESIZED, 2},
        {SDL_WINDOWEVENT_DISPLAY_CHANGED, 3}, {SDL_WINDOWEVENT_MOVED, 3},
        {SDL_WINDOWEVENT_FOCUS_GAINED, 3},    {SDL_WINDOWEVENT_EXPOSED, 3},
        {SDL_WINDOWEVENT_MINIMIZED, 3},       {SDL_WINDOWEVENT_SHOWN, 3},
    };
    for (const auto& e : events) {
        PushWindowEvent(e.kind);
        EXPECT_EQ(changes, e.changes) << "after window event " << int(e.kind);
    }
    // An empty slot is no listener.
    window.changeNotification = nullptr;
    // The event has to pass over the empty slot without calling it, and the total stays at 3.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_EQ(changes, 3);
}

TEST_F(MainWindowTest, HooksEndWithTheHolder) {
    Create();
    // This handle keeps the window alive past its holder, so the checks below can tell hooks that
    // end with the holder from hooks that end with the window.
    SharedRef<MainWindow> kept = host.adopted;  // as the GL layer keeps it
    host.holder.reset();
    EXPECT_EQ(kept->holder, nullptr);
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    // SDL returns false when no filter is set. A filter belonging to someone else is accepted;
    // only one whose data pointer is this window fails the check.
    EXPECT_FALSE(SDL_GetEventFilter(&filter, &data) && data == kept.Get())
        << "the filter outlived the holder";
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);  // would reach a dead holder if the hooks stayed
    EXPECT_EQ(host.closeRequests, 0);
    kept.Reset();
    host.adopted.Reset();
}

// The first poll on a new cache reports a change and fills it, so an immediate second poll reports
// none. After that, one cached field at a time is spoiled to show that each is compared on its
// own.
TEST_F(MainWindowTest, PollSizeNoticesResizesAndWindowChanges) {
    host.info.width = 300;
    host.info.height = 200;
    Create();
    MainWindow& window = Window();
    WindowSizeCache cache;
    EXPECT_TRUE(window.PollSize(cache));
    int w = 0, h = 0;
    SDL_GetWindowSize(window.sdlWindow, &w, &h);
    EXPECT_EQ(cache.width, w);
    EXPECT_EQ(cache.height, h);
    EXPECT_TRUE(cache.window.Lock() == host.adopted);
    EXPECT_FALSE(window.PollSize(cache));
    // The size still matches here; the lost window handle alone must count as a change.
    cache.window.Reset();
    EXPECT_TRUE(window.PollSize(cache));
    cache.width = 1;
    EXPECT_TRUE(window.PollSize(cache));
}

// Outside fullscreen the state is 2. In fullscreen it is 3 while only one entry of `glPair` is
// set, and 1 once both hold 5. The fields are set by hand, so SDL itself never enters fullscreen.
TEST_F(MainWindowTest, WindowStateAndLeavingFullscreen) {
    Create();
    WindowHolder& holder = *host.holder;
    MainWindow& window = Window();
    EXPECT_EQ(GetWindowState(holder), 2);
    holder.fullscreen = true;
    EXPECT_EQ(GetWindowState(holder), 3);
    window.glPair[0] = 5;
    EXPECT_EQ(GetWindowState(holder), 3);
    window.glPair[1] = 5;
    EXPECT_EQ(GetWindowState(holder), 1);

    // Leaving has to clear two flags, this one on the window and `fullscreen` on the holder.
    window.fullscreenActive = 1;
    LeaveFullscreen(3, &holder);  // only modes 1 and 2 leave
    EXPECT_TRUE(holder.fullscreen);
    LeaveFullscreen(1, &holder);
    EXPECT_FALSE(holder.fullscreen);
    EXPECT_EQ(window.fullscreenActive, 0);
    LeaveFullscreen(2, &holder);  // not in fullscreen: nothing to do
    EXPECT_FALSE(holder.fullscreen);
}

TEST_F(MainWindowTest, CreateWithFailingHostReportsAndReturns) {
    // An application that cannot fix its launch settings throws; creation
    // must return normally and leave no window behind.
    class ThrowingHost final : public WindowHost {
    public:
        // The exception comes out of the host's own callback, so Create has to catch it and pass
        // it to the current error reporter.
        void ApplyLaunchConfig() override { throw std::runtime_error("no launch config"); }
        const WindowCreateInfo& GetWindowCreateInfo() override { return info; }
        void SetWindow(std::unique_ptr<WindowHolder>) override {}
        WindowHolder* GetWindow() override { return nullptr; }
        InputHandlerSet* GetInputTarget() override { return nullptr; }
        void AdoptWindow(SharedRef<MainWindow>) override { adopted = true; }
        void SendWindowRect(WindowHolder&) override {}
        SubscriberSet<>::Callable* CloseRequestCallable() override { return nullptr; }
        WindowCreateInfo info;
        bool adopted = false;
    } throwing;
    class Recorder final : public ErrorReporter {
    public:
        void ReportException(const KelException&) override { ++reports; }
        // The text is copied into a string, because what() points into the exception, which is
        // gone by the time the test looks.
        void ReportStdException(const std::exception& e) override { what = e.what(); }
        int reports = 0;
        std::string what;
    } recorder;
    // The recorder is a local object, so the earlier reporter has to be put back before it goes
    // out of scope. That happens ahead of the remaining checks.
    ErrorReporter* before = CurrentErrorReporter();
    SetCurrentErrorReporter(&recorder);
    // Called directly and not through the fixture's wrapper, so `created_` stays 0 and TearDown
    // releases no video reference for this attempt.
    EXPECT_NO_THROW(MainWindow::Create(throwing));
    SetCurrentErrorReporter(before);
    EXPECT_FALSE(throwing.adopted);
    EXPECT_EQ(recorder.what, "no launch config");
    // A std::runtime_error must take the standard exception path; the KelException path stays
    // unused.
    EXPECT_EQ(recorder.reports, 0);
}

}  // namespace
}  // namespace kel
