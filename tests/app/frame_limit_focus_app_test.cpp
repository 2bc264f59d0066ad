// Which frame-rate limit the frame step holds, started as the program does:
// the foreground limit belongs to the game's own window having the keyboard,
// not to any window of the process having it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/windowed_loopback_fixture.h"
#include "gl/frame_step.h"
#include "platform/main_window.h"

namespace kel {
namespace {

class FrameLimitFocusAppTest : public test::WindowedLoopbackFixture {
protected:
    // Gives `window` the X input focus and pumps until SDL reports it.
    static bool FocusOn(SDL_Window* window) {
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        for (int i = 0; i < 2000; ++i) {
            SDL_SetWindowInputFocus(window);
            SDL_PumpEvents();
            if (SDL_GetKeyboardFocus() == window) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// On the held clock the limit's wait is what the frame step sleeps: the
// clock moves by exactly the rest of the period.
TEST_F(FrameLimitFocusAppTest, OnlyTheGamesWindowWithTheKeyboardHoldsTheForegroundLimit) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    SDL_Window* game = app->Window()->sdlWindow;
    ASSERT_NE(game, nullptr);
    SDL_Window* other = SDL_CreateWindow("other", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    FrameStepper& frames = app->Frames();
    clock.Hold();
    app->FrameStep(0.016f);

    // Each frame is set up afresh: the ticks it runs copy the limits from the settings.
    auto waitOfOneFrame = [&] {
        frames.foregroundLimit = 10;  // 100 ms a frame
        frames.backgroundLimit = 0;
        const uint64_t before = clock.now;
        app->FrameStep(0.016f);
        return clock.now - before;
    };
    ASSERT_TRUE(FocusOn(other)) << "the X server gives the other window the keyboard";
    EXPECT_EQ(waitOfOneFrame(), 0u) << "another window has the keyboard: the background limit, none";
    ASSERT_TRUE(FocusOn(game));
    EXPECT_EQ(waitOfOneFrame(), 100'000'000u) << "the game's window has it: the foreground limit";
    clock.Release();
    SDL_DestroyWindow(other);
}

}  // namespace
}  // namespace kel
