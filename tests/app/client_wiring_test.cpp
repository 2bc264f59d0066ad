// What the running client does with its window each frame and tick, through
// the application on the tests' X server: the swap interval, the frame-rate
// settings, the window's close button with and without the launcher, the
// window size reaching the main context, the frame statistics, the per-frame
// objects, a held touch turning into a right click, and joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "app/windowed_app_fixture.h"
#include "app/client_session.h"
#include "app/fake_launcher.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/resources/gl_resource.h"
#include "platform/graphics_settings.h"
#include "platform/input_event_dispatch.h"
#include "platform/settings_group.h"
#include "platform/touch_handlers.h"

namespace kel {
namespace {

using test::kGoodArgs;

// An application started with its window, as the program entry starts it.
class WindowedAppTest : public test::WindowedAppFixture {
protected:
    bool Start(const std::vector<std::string>& args = kGoodArgs) {
        if (!StartApp(args)) return false;
        app->SetRunning(true);
        return true;
    }
    SDL_Window* Window() const { return app->Window() ? app->Window()->sdlWindow : nullptr; }
    // One pass of the main loop: every pending event to the input target,
    // then the frame step.
    void LoopPass() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) DispatchInputEvent(app->GetInputTarget(), event);
        app->FrameStep(0.016f);
    }
    // Gives up only after both 200 passes and two seconds: a loaded machine
    // makes each pass slower, and a held touch needs its time.
    template <typename Done>
    bool LoopUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int pass = 0; !done(); ++pass) {
            if (pass >= 200 && std::chrono::steady_clock::now() > until) return false;
            LoopPass();
        }
        return true;
    }
};

// Asks the window to close as its close button does; true when a close
// listener took it (SDL then drops the event).
bool PushClose(SDL_Window* window) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window);
    return SDL_PushEvent(&close) == 0;
}

std::vector<std::string> LauncherArgs(const test::FakeLauncher& launcher) {
    std::vector<std::string> args = kGoodArgs;
    char id[32];
    std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(launcher.id));
    args.insert(args.end(), {"launcher", id});
    return args;
}

// The opcodes of the messages the fake launcher received.
std::vector<int> Opcodes(test::FakeLauncher& launcher) {
    std::vector<int> out;
    for (const std::vector<uint8_t>& m : launcher.Messages())
        if (m.size() >= 4) out.push_back(m[2] << 8 | m[3]);
    return out;
}

bool Contains(const std::vector<int>& values, int value) {
    for (int v : values)
        if (v == value) return true;
    return false;
}

TEST_F(WindowedAppTest, TheStartUpAsksForOneSwapPerRefresh) {
    ASSERT_TRUE(Start()) << app->StartupError();
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    const GlDevice* device = GlDevice::Get();
    ASSERT_NE(device, nullptr);
    if (!device->hasSwapControl) {
        EXPECT_EQ(context->stateCache->swapMode, 0) << "without GLX_EXT_swap_control nothing is set";
        GTEST_SKIP() << "the driver offers no GLX_EXT_swap_control";
    }
    EXPECT_EQ(context->stateCache->swapMode, 1);
    // Where SDL cannot reach the driver's swap control (the virtual X
    // server's software GLX) the interval stays 0; anywhere else it is 1.
    if (SDL_GL_GetSwapInterval() != 1) {
        EXPECT_NE(SDL_GL_SetSwapInterval(1), 0) << "SDL could set the interval, the start-up did not";
    }
}

TEST_F(WindowedAppTest, WithoutTheLauncherClosingTheWindowQuits) {
    ASSERT_TRUE(Start()) << app->StartupError();
    ASSERT_NE(Window(), nullptr);
    EXPECT_FALSE(PushClose(Window())) << "with no one to ask, the close is not taken";
    EXPECT_FALSE(app->running);
    EXPECT_TRUE(app->quitRequested);
}

TEST_F(WindowedAppTest, UnderTheLauncherClosingTheWindowAsksTheLauncher) {
    test::FakeLauncher launcher;
    ASSERT_TRUE(launcher.Made());
    ASSERT_TRUE(Start(LauncherArgs(launcher))) << app->StartupError();
    ASSERT_NE(Window(), nullptr);
    EXPECT_TRUE(PushClose(Window())) << "the launcher decides, so the close is taken";
    EXPECT_TRUE(app->running) << "the client waits for the launcher's answer";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Contains(Opcodes(launcher), 32) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Contains(Opcodes(launcher), 32)) << "no close request (32) reached the launcher";
    app->Shutdown();
}

// The frame-rate limits as the settings give them, after one client tick.
struct LimitCase {
    int32_t foreground, background;
    uint32_t foregroundLimit, backgroundLimit;
};

class FrameRateSettingsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FrameRateSettingsTest, EachTickCopiesTheSettingsIntoTheFrameLimits) {
    ThreadRegistry threads;
    std::unique_ptr<MyrApp> app = test::StartWithoutWindow(threads);
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->render.graphicsSettings, nullptr);
    // A value the frames held before is replaced, not kept.
    app->Frames().foregroundLimit = 1;
    app->Frames().backgroundLimit = 1;
    // The stored settings arrive with the ticks; the test's values go on top.
    GraphicsSettings& settings = *app->render.graphicsSettings;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(settings.group && settings.group->Loaded()) && std::chrono::steady_clock::now() < until)
        app->FrameStep(0.0f);
    ASSERT_TRUE(settings.group && settings.group->Loaded()) << "the group \"Config\" never loaded";
    const LimitCase c = GetParam();
    app->render.graphicsSettings->maxForegroundFps->value = c.foreground;
    app->render.graphicsSettings->maxBackgroundFps->value = c.background;
    uint64_t ticks = app->Frames().tickCount;
    until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (app->Frames().tickCount == ticks && std::chrono::steady_clock::now() < until) app->FrameStep(0.0f);
    ASSERT_GT(app->Frames().tickCount, ticks) << "no tick ran";
    EXPECT_EQ(app->Frames().foregroundLimit, c.foregroundLimit);
    EXPECT_EQ(app->Frames().backgroundLimit, c.backgroundLimit);
    // A change later on reaches the limits with the next tick.
    app->render.graphicsSettings->maxForegroundFps->value = 30;
    ticks = app->Frames().tickCount;
    while (app->Frames().tickCount == ticks && std::chrono::steady_clock::now() < until) app->FrameStep(0.0f);
    EXPECT_EQ(app->Frames().foregroundLimit, 30u);
    app->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(ClientWiring, FrameRateSettingsTest,
                         ::testing::Values(LimitCase{70, 15, 70, 15}, LimitCase{299, 5, 299, 5},
                                           LimitCase{300, 300, 0, 0}, LimitCase{0, 0, 0, 0}));

TEST_F(WindowedAppTest, ANewWindowSizeReachesTheMainContext) {
    ASSERT_TRUE(Start()) << app->StartupError();
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    app->LeaveTickOnlyMode();
    int w = 0, h = 0;
    SDL_GetWindowSize(Window(), &w, &h);
    const int wantW = w == 640 ? 700 : 640;
    const int wantH = h == 400 ? 420 : 400;
    SDL_SetWindowSize(Window(), wantW, wantH);
    ASSERT_TRUE(LoopUntil([&] {
        SDL_GetWindowSize(Window(), &w, &h);
        return w == wantW && h == wantH;
    })) << "the X server kept the window at " << w << " x " << h;
    LoopPass();
    EXPECT_EQ(context->width, wantW);
    EXPECT_EQ(context->height, wantH);
    EXPECT_EQ(app->DrawableWidth(), wantW);
    EXPECT_EQ(app->DrawableHeight(), wantH);
}

TEST_F(WindowedAppTest, DrawnFramesFillTheFrameStatistics) {
    ASSERT_TRUE(Start()) << app->StartupError();
    app->LeaveTickOnlyMode();
    const FrameStats& stats = app->Frames().stats;
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        app->FrameStep(0.025f);
    }
    EXPECT_EQ(stats.intervalIndex, 4u);
    EXPECT_EQ(stats.ticksIndex, 4u);
    EXPECT_EQ(stats.runningCount, 4u);
    uint32_t ticks = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // The first interval runs from 0, later ones are about 25 ms.
        if (i > 0) {
            EXPECT_GE(stats.intervalRing[i], 20000000u) << "frame " << i;
        }
        EXPECT_GT(stats.workRing[i], 0u) << "frame " << i;
        ticks += stats.ticksRing[i];
    }
    EXPECT_GE(ticks, 3u) << "frames 25 ms apart run a tick each";
    EXPECT_EQ(stats.frameWork, stats.frameEnd - stats.frameStart);
}

class CountingPerFrame final : public PerFrameGlResource {
public:
    void OnFrame() override { ++calls; }
    int calls = 0;
};

TEST_F(WindowedAppTest, PerFrameObjectsAreCalledOnceForEveryFrameOutsideTickOnlyMode) {
    ASSERT_TRUE(Start()) << app->StartupError();
    CountingPerFrame counter;
    app->FrameStep(0.0f);  // tick-only
    EXPECT_EQ(counter.calls, 0);
    app->LeaveTickOnlyMode();
    app->FrameStep(0.0f);
    app->FrameStep(0.0f);
    EXPECT_EQ(counter.calls, 2);
}

// Restores the long-press time the test shortened.
class LongPressTime {
public:
    explicit LongPressTime(int32_t ms) : old_(LongPressTimeMs()) { SetLongPressTimeMs(ms); }
    ~LongPressTime() { SetLongPressTimeMs(old_); }

private:
    int32_t old_;
};

TEST_F(WindowedAppTest, AHeldTouchBecomesARightClickAtItsStart) {
    ASSERT_TRUE(Start()) << app->StartupError();
    ASSERT_NE(app->interfaces.session, nullptr);
    ASSERT_NE(Window(), nullptr);
    LongPressTime shorter(50);
    int w = 0, h = 0;
    SDL_GetWindowSize(Window(), &w, &h);
    SDL_Event down{};
    down.type = SDL_FINGERDOWN;
    down.tfinger.touchId = 7;
    down.tfinger.fingerId = 1;
    down.tfinger.x = 0.25f;
    down.tfinger.y = 0.5f;
    down.tfinger.windowID = SDL_GetWindowID(Window());
    ASSERT_EQ(SDL_PushEvent(&down), 1) << SDL_GetError();

    const SessionInputState& input = app->interfaces.session->Input();
    auto clicks = [&](int32_t button) {
        std::vector<PointerEventRecord> out;
        for (int32_t i = 0; i < input.clickRing.write; ++i)
            if (input.clickRing.entries[i].button == button) out.push_back(input.clickRing.entries[i]);
        return out;
    };
    ASSERT_TRUE(LoopUntil([&] { return !clicks(2).empty(); })) << "no right click after a held touch";
    std::vector<PointerEventRecord> right = clicks(2);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_FLOAT_EQ(right[0].x, 0.25f * static_cast<float>(w));
    EXPECT_FLOAT_EQ(right[0].y, 0.5f * static_cast<float>(h));
    EXPECT_EQ(input.buttonHeld[2], 0) << "the long press releases the right button again";

    SDL_Event up = down;
    up.type = SDL_FINGERUP;
    ASSERT_EQ(SDL_PushEvent(&up), 1) << SDL_GetError();
    LoopPass();
    EXPECT_TRUE(clicks(0).empty()) << "a long press sends no left button";
    EXPECT_EQ(clicks(2).size(), 1u);
}

TEST_F(WindowedAppTest, AnAttachedJoystickIsOpenedAndItsAxesReachTheSession) {
    ASSERT_TRUE(Start()) << app->StartupError();
    ASSERT_NE(app->interfaces.session, nullptr);
    ASSERT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u) << "the start-up starts SDL's joysticks";
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    LoopPass();
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joystick, nullptr) << "the frame step did not open the attached joystick";
    // SDL drops joystick events while none of its windows has the input focus,
    // which on a loaded machine comes some passes after the window is shown.
    SDL_SetWindowInputFocus(app->Window()->sdlWindow);
    ASSERT_TRUE(LoopUntil([] { return SDL_GetKeyboardFocus() != nullptr; })) << "the window never took the focus";
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 2, 12345), 0) << SDL_GetError();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED), 0) << SDL_GetError();
    const SessionInputState& input = app->interfaces.session->Input();
    EXPECT_TRUE(LoopUntil([&] { return input.axes[2] == 12345 && input.joystickHeld[3] == 1; }))
        << "axis 2 is " << input.axes[2] << ", button 3 " << int(input.joystickHeld[3]);
    // Detached, it is closed; SDL keeps the record until then.
    SDL_JoystickDetachVirtual(index);
    LoopPass();
    EXPECT_EQ(SDL_JoystickFromInstanceID(id), nullptr);
}

}  // namespace
}  // namespace kel
