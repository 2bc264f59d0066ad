// Real SDL pointer events for the application's tests: pushed onto SDL's
// queue, then polled and dispatched to the program's input target as its
// event loop does.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "app/myr_app.h"
#include "platform/input_event_dispatch.h"

namespace kel::test {

// Dispatches everything SDL holds to the program's input.
inline void DispatchPendingEvents(MyrApp& app) {
    SDL_Event polled;
    while (SDL_PollEvent(&polled)) DispatchInputEvent(app.GetInputTarget(), polled);
}

// Pushes button events at (x, y), in order, without dispatching them.
inline void PushButtonEvents(MyrApp& app, std::initializer_list<Uint32> types, int x, int y,
                             uint8_t button = SDL_BUTTON_LEFT) {
    for (Uint32 type : types) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(app.Window()->sdlWindow);
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
}

// A press, a release, or both (a click shorter than a tick), dispatched.
inline void PressButton(MyrApp& app, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    PushButtonEvents(app, {SDL_MOUSEBUTTONDOWN}, x, y, button);
    DispatchPendingEvents(app);
}
inline void ReleaseButton(MyrApp& app, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    PushButtonEvents(app, {SDL_MOUSEBUTTONUP}, x, y, button);
    DispatchPendingEvents(app);
}
inline void ClickBetweenTicks(MyrApp& app, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    PushButtonEvents(app, {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}, x, y, button);
    DispatchPendingEvents(app);
}

// A pointer motion to (x, y), with the left button held when `held`.
inline void PushMotion(MyrApp& app, int x, int y, bool held = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(app.Window()->sdlWindow);
    e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    DispatchPendingEvents(app);
}

}  // namespace kel::test
