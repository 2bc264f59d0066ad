// SDL events to input target calls. Offers allocate nothing.
#include "platform/input_event_dispatch.h"

#include "core/text/text_conversion.h"
#include "platform/touch_handlers.h"

namespace kel {

// Routes each SDL event by type to the input target, after mouse events that repeat a touch have
// been filtered out. Keys, text, pointer moves, the left button and the wheel go through the
// target's methods, which offer them to the children first. Middle and right buttons, joysticks,
// input records and audio device arrivals go straight to the fallback handler, so children do not
// see them. Along the way the shared pointer state and the joystick tables are kept current for
// code that polls instead of subscribing. Touch handlers get a separate update pass.
JoystickState& GlobalJoystickState() {
    static JoystickState state;
    return state;
}

namespace {

// Buttons 2 and 3 go straight to the fallback handler's sets; the handler set
// itself only keeps the left button.
void OtherButton(InputHandlerSet& target, uint8_t button, bool down, float x, float y) {
    // The held flag and position are stored before the fallback is looked up, so polling code sees
    // the press even when no fallback is connected. The caller passes only the middle or right
    // button, which is why the plain else can mean right.
    PointerState& pointer = GlobalPointerState();
    if (button == SDL_BUTTON_MIDDLE)
        pointer.middleHeld = down;
    else
        pointer.rightHeld = down;
    pointer.x = x;
    pointer.y = y;
    InputHandler* fallback = target.Fallback();
    if (fallback == nullptr) return;
    if (button == SDL_BUTTON_MIDDLE)
        (down ? fallback->middleButtonDown : fallback->middleButtonUp).OfferPoint(x, y);
    else
        (down ? fallback->rightButtonDown : fallback->rightButtonUp).OfferPoint(x, y);
}

void JoystickAxis(InputHandlerSet& target, const SDL_JoyAxisEvent& e) {
    JoystickState& joy = GlobalJoystickState();
    int32_t j = e.which;
    int32_t a = e.axis;
    int16_t v = e.value;
    // The table has room for joysticks 0 to 3 and axes 0 to 3. Events outside that range leave it
    // alone but are still offered to subscribers below, with their real numbers. The axis comes
    // from an unsigned field and needs no lower bound.
    if (j >= 0 && j < 4 && a < 4) joy.axes[j][a] = v;
    InputHandler* fallback = target.Fallback();
    if (fallback != nullptr) fallback->joystickAxis.Offer(j, a, v);
    // Axes from 5 up are reported a second time as triggers: axis 5 becomes trigger 1, a higher
    // one trigger 0. Axis 4 ends here, with neither table touched.
    if (a < 5) return;
    int32_t index = a == 5 ? 1 : 0;
    // Scales the positive half of the axis range to one byte: 32767 >> 7 is 255, and 16384 >> 7 is
    // 128.
    uint8_t value = static_cast<uint8_t>(v >> 7);
    if (j >= 0 && j < 8) joy.triggers[j][index] = value;
    if (fallback != nullptr) fallback->trigger.Offer(j, index, value);
}

void JoystickButton(InputHandlerSet& target, const SDL_JoyButtonEvent& e) {
    InputHandler* fallback = target.Fallback();
    // Unlike the axis path, this returns before the table is written, so button states are
    // recorded only while a fallback is connected.
    if (fallback == nullptr) return;
    int32_t j = e.which;
    int32_t b = e.button;
    bool pressed = e.state == SDL_PRESSED;
    if (j >= 0 && j < 4 && b < 16) GlobalJoystickState().buttons[j][b] = pressed ? 1 : 0;
    fallback->joystickButton.Offer(j, b, pressed);
}

// SDL also makes mouse events out of real touches; where touch handlers turn
// touches into the mouse themselves, those copies would press twice.
bool MadeFromTouch(const InputHandlerSet& target, uint32_t which) {
    // With no fallback or an empty update list nothing else turns the touch into a pointer, so
    // SDL's copy is let through as the only mouse input.
    return which == SDL_TOUCH_MOUSEID && target.Fallback() != nullptr &&
           !target.Fallback()->updateList.Empty();
}

}  // namespace

bool DispatchInputEvent(InputHandlerSet* target, const SDL_Event& event) {
    if (event.type == SDL_QUIT) return true;
    if (target == nullptr) return false;
    switch (event.type) {
        case SDL_KEYDOWN:
            // The scancode names the key's physical place, so this works on any keyboard layout.
            // The key's own code follows even if a child consumed the console code, and each of
            // the two gets its own down flag.
            if (event.key.keysym.scancode == SDL_SCANCODE_GRAVE) target->KeyDown(kConsoleKeyCode);
            target->KeyDown(event.key.keysym.sym);
            break;
        case SDL_KEYUP:
            if (event.key.keysym.scancode == SDL_SCANCODE_GRAVE) target->KeyUp(kConsoleKeyCode);
            target->KeyUp(event.key.keysym.sym);
            break;
        case SDL_TEXTINPUT: {
            // Only the first code point of an event is delivered.
            size_t position = 0;
            size_t limit = SDL_strlen(event.text.text);
            target->Text(static_cast<int32_t>(DecodeUtf8CodePoint(event.text.text, position, limit)));
            break;
        }
        case SDL_MOUSEMOTION:
            if (MadeFromTouch(*target, event.motion.which)) break;
            // A child that consumes the move ends the offer inside this call only; the record
            // below is still made, in SDL's whole window coordinates.
            target->DispatchPointer(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            // The window's own path, for whoever records it.
            if (InputHandler* fallback = target->Fallback())
                fallback->longInputRecord.Offer(event.motion.x, event.motion.y, 0, 0);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (MadeFromTouch(*target, event.button.which)) break;
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            float x = static_cast<float>(event.button.x);
            float y = static_cast<float>(event.button.y);
            // Only presses of buttons 1 to 3 are recorded, before anyone can consume them. The
            // stored number counts from zero: left 1 becomes 0, middle 2 becomes 1, right 3
            // becomes 2.
            if (InputHandler* fallback = target->Fallback(); fallback && down && event.button.button <= 3)
                fallback->shortInputRecord.Offer(event.button.x, event.button.y, event.button.button - 1, 0);
            switch (event.button.button) {
                case SDL_BUTTON_LEFT:
                    down ? target->LeftButtonDown(x, y) : target->LeftButtonUp(x, y);
                    break;
                case SDL_BUTTON_MIDDLE:
                case SDL_BUTTON_RIGHT:
                    OtherButton(*target, event.button.button, down, x, y);
                    break;
                case 4:  // old-style wheel steps
                    // Acting on the press alone makes one press and release count as a single
                    // step.
                    if (down) target->Wheel(0, 1);
                    break;
                case 5:
                    if (down) target->Wheel(0, -1);
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            if (MadeFromTouch(*target, event.wheel.which)) break;
            target->Wheel(static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y));
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            DispatchTouchEvent(*target, event);
            break;
        case SDL_JOYAXISMOTION:
            JoystickAxis(*target, event.jaxis);
            break;
        case SDL_AUDIODEVICEADDED:
            // A device came: sound that has none, or lost its own, tries again.
            if (InputHandler* fallback = target->Fallback()) fallback->audioDeviceRecovery.Offer();
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            JoystickButton(*target, event.jbutton);
            break;
        default:
            break;
    }
    return false;
}

void UpdateTouchHandlers(InputHandlerSet* target) {
    if (target == nullptr || target->Fallback() == nullptr) return;
    // The result of Update is ignored, so a handler that returns false does not keep later ones
    // from running.
    for (auto& entry : target->Fallback()->updateList) entry.key->Update();
}

}  // namespace kel
