// A fixture for the application tests that start the client with its GL
// window: it skips where there is no display with GL, and takes the window
// system down after the application so the next test starts clean.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "gl/frame_step.h"
#include "ui/interface_manager.h"

namespace kel::test {

// The steady clock until a test holds it; from then on it moves only when the
// test moves it (or the frame limit sleeps on it).
class HeldFrameClock final : public FrameClockSource {
public:
    uint64_t NowNs() override { return held ? now : FrameClockSource::Steady().NowNs(); }
    void SleepNs(uint64_t ns) override {
        if (held)
            now += ns;
        else
            FrameClockSource::Steady().SleepNs(ns);
    }
    void Hold() {
        now = FrameClockSource::Steady().NowNs();
        held = true;
    }
    // Back to the steady clock, which has gone on meanwhile.
    void Release() { held = false; }

    bool held = false;
    uint64_t now = 0;
};

// SDL's video brought up on a display that can give a GL context. A derived
// SetUp calls this one first and returns when IsSkipped(); a derived TearDown
// calls this one last.
class GlDisplayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::string(driver) == "dummy") GTEST_SKIP() << "needs a display with GL";
        videoUp_ = true;
    }
    void TearDown() override {
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool videoUp_ = false;
};

// An application made with its window but not yet started.
class WindowedAppFixture : public GlDisplayFixture {
protected:
    void SetUp() override {
        GlDisplayFixture::SetUp();
        if (IsSkipped()) return;
        app = std::make_unique<MyrApp>(&clock, &threads);
        // Fixed draws, so that the palettes and every frame are the same each run.
        app->randomSeed = 1;
    }
    void TearDown() override {
        app.reset();
        GlDisplayFixture::TearDown();
    }
    // Starts the application as the program entry does.
    bool StartApp(const std::vector<std::string>& args = kGoodArgs) {
        LaunchConfig config;
        config.args = args;
        const bool started = app->Start(config);
        // Outside the live environment the debug column shows from the start,
        // with figures that move with the machine's load: the tests that look
        // at it show it themselves.
        if (started && app->interfaces.interfaceManager) {
            overlaysShownAtStart = app->interfaces.interfaceManager->overlays.visible != 0;
            app->interfaces.interfaceManager->overlays.visible = 0;
        }
        return started;
    }

    // The debug column as the start-up left it, before StartApp hid it.
    bool overlaysShownAtStart = false;
    // Declared before the application, which reads it to its end.
    HeldFrameClock clock;
    ThreadRegistry threads;
    std::unique_ptr<MyrApp> app;
};

// The windowed application started with the good arguments and drawing frames.
class DrawingAppFixture : public WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(StartApp()) << app->StartupError();
        app->LeaveTickOnlyMode();
    }
};

}  // namespace kel::test
