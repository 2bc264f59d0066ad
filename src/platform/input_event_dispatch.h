// Turns one SDL event into the calls of the input target: keys (the grave
// key sends the console key first), text, pointer, buttons, wheel, touches
// and joysticks. The event loop calls it for each polled event on the main thread.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "platform/input_handler_set.h"

namespace kel {

// Sent before the real code of the grave-accent key.
inline constexpr int32_t kConsoleKeyCode = 7331;

// Joystick tables, written only by DispatchInputEvent on the main thread and
// read without locks by camera controllers.
struct JoystickState {
    int16_t axes[4][4] = {};
    uint8_t triggers[8][2] = {};
    uint8_t buttons[4][16] = {};
};
JoystickState& GlobalJoystickState();

// Delivers the event to target (which may be null: the event is dropped).
// True for a quit event, which the caller honours even without a target.
bool DispatchInputEvent(InputHandlerSet* target, const SDL_Event& event);

// The per-frame update of every touch handler in the fallback handler's
// update list, in the list's order.
void UpdateTouchHandlers(InputHandlerSet* target);

}  // namespace kel
