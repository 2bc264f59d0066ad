// The application against the project's own update server with the default
// game data: real SDL mouse motion over the login screen's button runs its
// enter hook script, which lights the button up through the component
// commands and the change log; moving away runs the leave hook.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "platform/input_event_dispatch.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

constexpr uint32_t kLit = 16750848;   // the hover script's colour
constexpr uint32_t kOwn = 3170464;    // the button's own colour
constexpr int32_t kLoginGroup = 10;
constexpr int32_t kButton = kLoginGroup << 16 | 8;

class InterfaceHoverLoopback : public test::LoopbackAppTest {
protected:
    // Pushes a motion event and hands what SDL queued to the input target,
    // as the main loop does.
    static void MovePointer(MyrApp& app, int32_t x, int32_t y) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = x;
        motion.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&motion), 1) << SDL_GetError();
        SDL_Event event;
        while (SDL_PollEvent(&event)) DispatchInputEvent(app.GetInputTarget(), event);
    }
};

TEST_F(InterfaceHoverLoopback, TheLoginButtonLightsUpUnderThePointer) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() >= client_state::kLoginScreen; }));
    ASSERT_TRUE(app.InterfaceInput());
    // The login group is the root the walk sees.
    app.interfaceManager->rootId = kLoginGroup;
    LoadStatus status = LoadStatus::kNotYet;
    const ComponentRef button = app.interfaceManager->cache->GetComponent(status, kButton);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->colour, kOwn);

    // Centred 120 x 30 at y 260 in the 1280 x 720 launch size.
    MovePointer(app, 640, 275);
    ASSERT_TRUE(TickUntil(app, tick, [&] { return button->colour == kLit; })) << "colour " << button->colour;
    EXPECT_EQ(button->hoverState, 1);
    // The script's change is held against server values on their way.
    EXPECT_TRUE(app.Scripts()->changeLog.IsPending(6, kButton));

    MovePointer(app, 10, 10);
    ASSERT_TRUE(TickUntil(app, tick, [&] { return button->colour == kOwn; })) << "colour " << button->colour;
    EXPECT_EQ(button->hoverState, 0);
    app.Shutdown();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace kel
