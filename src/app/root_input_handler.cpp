// The console key on top of the handler set's key and text offers.
#include "app/root_input_handler.h"

#include <SDL.h>

#include "platform/input_event_dispatch.h"

namespace kel {

bool ConsoleKeyNeedsAlt(int32_t environmentIndex, bool haveGraphicsSettings, int32_t consoleKeyPress) {
    return environmentIndex == 0 || !haveGraphicsSettings || consoleKeyPress == 1;
}

void RootInputHandler::KeyDown(int32_t key) {
    if (key != kConsoleKeyCode) {
        InputHandlerSet::KeyDown(key);
        return;
    }
    if (host_ == nullptr) return;
    if (host_->ConsoleKeyNeedsAlt() && !LookupKeyFlag(SDLK_LALT) && !LookupKeyFlag(SDLK_RALT)) return;
    consoleKeyHeld_ = true;
    // Keys are dispatched on the main thread only, where the action runs at
    // once; it is never offered to the handlers nor marked down.
    host_->ConsoleKeyAction();
}

void RootInputHandler::KeyUp(int32_t key) {
    InputHandlerSet::KeyUp(key);
    if (key == kConsoleKeyCode) consoleKeyHeld_ = false;
}

void RootInputHandler::Text(int32_t codePoint) {
    // The character typed with the console key belongs to the key.
    if (consoleKeyHeld_) return;
    InputHandlerSet::Text(codePoint);
}

}  // namespace kel
