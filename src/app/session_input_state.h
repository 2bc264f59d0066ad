// The input state the game reads each client tick: held and pressed keys,
// modifiers, pointer and buttons, wheel, joystick, and four rings of
// time-stamped events. Filled by callables in the application's fallback
// input handler; the client tick takes the per-tick snapshot.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/input_handler_set.h"

namespace kel {

// A ring of N slots holding at most N - 1 waiting entries: a write that
// catches up with the read index drops the oldest entry.
template <typename T, int32_t N>
struct EventRing {
    static constexpr int32_t kSlots = N;

    void Put(const T& entry) {
        entries[write] = entry;
        write = write + 1 == N ? 0 : write + 1;
        if (write == read) read = read + 1 == N ? 0 : read + 1;
    }
    int32_t Waiting() const { return write >= read ? write - read : write + N - read; }
    bool Empty() const { return read == write; }
    // Drops everything waiting.
    void Drain() { read = write; }

    T entries[N] = {};
    int32_t read = 0;
    int32_t write = 0;
};

struct KeyEventRecord {
    int32_t key = 0;  // game key code, -1 for text
    int32_t codePoint = 0;
    uint8_t repeat = 0;
    int32_t modifiers = 0;
    uint64_t timeMs = 0;
};

struct PointerEventRecord {
    int32_t button = 0;  // 0 left, 1 middle, 2 right, -1 a move
    float x = 0;
    float y = 0;
    float canvasX = 0;
    float canvasY = 0;
    uint64_t timeMs = 0;
    int32_t last = 1;
};

struct JoystickButtonRecord {
    int32_t button = 0;
    uint8_t pressed = 0;
};

// Modifier mask bits.
namespace key_modifier {
constexpr int32_t kShift = 1;
constexpr int32_t kAlt = 2;
constexpr int32_t kControl = 4;
constexpr int32_t kSystem = 8;
}  // namespace key_modifier

// Main thread only: the callables run inside the event loop's offers (under
// the offering set's mutex) and the client tick reads on the same thread.
class SessionInputState {
public:
    static constexpr int32_t kKeySlots = 512;
    static constexpr int32_t kJoystickButtons = 16;
    static constexpr int32_t kAxes = 4;
    static constexpr int32_t kTriggers = 2;

    // Window point to interface canvas point.
    using CanvasMapper = std::function<void(float x, float y, float& canvasX, float& canvasY)>;

    // Registers the callables with `handler`; the destructor takes them out.
    SessionInputState(InputHandler& handler, CanvasMapper toCanvas);
    ~SessionInputState();
    SessionInputState(const SessionInputState&) = delete;
    SessionInputState& operator=(const SessionInputState&) = delete;

    // The game key code of an SDL key code; 0 when the key has none.
    static int32_t GameKeyCode(int32_t sdlKey);

    // The per-tick snapshot the client tick takes before reading.
    void TickSnapshot();
    // What the application's input reset clears: held buttons, click and motion rings.
    void ResetPointer();
    // The SDL key was down at some time in this tick.
    bool PressedThisTick(int32_t sdlKey) const {
        const int32_t key = MapKey(sdlKey);
        return key > 0 && key < kKeySlots && pressedThisTick[key] != 0;
    }

    // Keyboard.
    uint8_t keyRemapping = 1;
    int32_t keysHeld = 0;
    int32_t keysPressedThisTick = 0;
    int32_t lastKey = 0;
    uint8_t held[kKeySlots] = {};
    uint8_t pressedThisTick[kKeySlots] = {};
    // Shift 1, alt 2, control 4, system 8. Scripts read the first three as
    // the input flag word (control also marks the player option packets),
    // the same three the text events carry.
    int32_t modifiers = 0;
    int32_t modifiersThisTick = 0;
    EventRing<KeyEventRecord, 255> keyRing;
    EventRing<KeyEventRecord, 255> textRing;

    // Pointer.
    float windowX = -1;
    float windowY = -1;
    float canvasX = 0;
    float canvasY = 0;
    float pressX = 0;
    float pressY = 0;
    uint8_t buttonHeld[3] = {};
    float wheelTotal = 0;
    EventRing<PointerEventRecord, 50> clickRing;
    EventRing<PointerEventRecord, 200> motionRing;

    // Joystick.
    int32_t joystickButtonsHeld = 0;
    uint8_t joystickHeld[kJoystickButtons] = {};
    EventRing<JoystickButtonRecord, 16> joystickRing;
    int16_t axes[kAxes] = {};
    uint8_t triggers[kTriggers] = {};

private:
    bool OnKeyDown(int32_t sdlKey);
    bool OnKeyUp(int32_t sdlKey);
    bool OnText(int32_t codePoint);
    bool OnButtonDown(int32_t button, float x, float y);
    bool OnButtonUp(int32_t button);
    bool OnPointerMove(float x, float y);
    bool OnJoystickButton(int32_t button, bool pressed);
    bool OnJoystickAxis(int32_t axis, int16_t value);
    bool OnTrigger(int32_t trigger, uint8_t value);
    // The game key code of `sdlKey` under the remapping flag; 0 for none.
    int32_t MapKey(int32_t sdlKey) const;

    InputHandler& handler_;
    CanvasMapper toCanvas_;

    SubscriberSet<int32_t>::Callable keyDown_, keyUp_, text_;
    SubscriberSet<float, float>::Callable leftDown_, leftUp_, middleDown_, middleUp_, rightDown_, rightUp_,
        pointerMove_;
    SubscriberSet<float, float, float, float>::Callable wheel_;
    SubscriberSet<int32_t, int32_t, int16_t>::Callable axis_;
    SubscriberSet<int32_t, int32_t, bool>::Callable button_;
    SubscriberSet<int32_t, int32_t, uint8_t>::Callable trigger_;
};

}  // namespace kel
