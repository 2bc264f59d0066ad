// Real SDL key and text events for the application's tests: pushed onto
// SDL's queue, then polled and dispatched to the program's input target as
// its event loop does.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/myr_app.h"
#include "app/pointer_events.h"

namespace kel::test {

inline void SendEvent(MyrApp& app, SDL_Event e) {
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    DispatchPendingEvents(app);
}

inline void SendKey(MyrApp& app, uint32_t type, SDL_Keycode key,
                    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(app.Window()->sdlWindow);
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode != SDL_SCANCODE_UNKNOWN ? scancode : SDL_GetScancodeFromKey(key);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SendEvent(app, e);
}

inline void PressKey(MyrApp& app, SDL_Keycode key) {
    SendKey(app, SDL_KEYDOWN, key);
    SendKey(app, SDL_KEYUP, key);
}

// One text event a character, as a keyboard types them.
inline void TypeText(MyrApp& app, const std::string& text) {
    for (char c : text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(app.Window()->sdlWindow);
        e.text.text[0] = c;
        SendEvent(app, e);
    }
}

// A key pressed and let go, with the character it types when it types one.
inline void PressTypingKey(MyrApp& app, SDL_Keycode key, char typed) {
    SendKey(app, SDL_KEYDOWN, key);
    if (typed) TypeText(app, std::string(1, typed));
    SendKey(app, SDL_KEYUP, key);
}

// The console key: the key left of 1, its character and its release.
inline void PressConsoleKey(MyrApp& app) {
    SendKey(app, SDL_KEYDOWN, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE);
    TypeText(app, "`");
    SendKey(app, SDL_KEYUP, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE);
}

}  // namespace kel::test
