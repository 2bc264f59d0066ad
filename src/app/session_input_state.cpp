// The session's input callables and the SDL-to-game key table.
#include "app/session_input_state.h"

#include <SDL.h>

#include <cassert>
#include <cstring>

#include "core/containers/hash_table.h"
#include "gl/frame_step.h"
#include "platform/input_event_dispatch.h"

namespace kel {

namespace {

// Process-wide; built by the first session and kept for the process's life.
HashTable<int32_t, int32_t>& KeyTable() {
    static HashTable<int32_t, int32_t> table;
    return table;
}

void AddKey(int32_t sdlKey, int32_t gameKey) {
    // Writes through the found or new node, so adding the same SDL key again replaces its game
    // code.
    KeyTable().FindOrInsert(sdlKey).node->value = gameKey;
}

void AddRun(const int32_t* keys, int32_t count, int32_t firstGameKey) {
    // Codes follow array order, not SDL order: the top letter run starts at 32, so q gets 32, w 33
    // and p, the tenth, 41.
    for (int32_t i = 0; i < count; ++i) AddKey(keys[i], firstGameKey + i);
}

void BuildKeyTable() {
    for (int32_t i = 0; i < 12; ++i) AddKey(SDLK_F1 + i, 1 + i);
    AddKey(SDLK_ESCAPE, 13);
    // Zero stands last, as on the keyboard, so 1 gets 16 and 0 gets 25, just below minus at 26.
    const int32_t digits[] = {SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7, SDLK_8, SDLK_9, SDLK_0};
    AddRun(digits, 10, 16);
    const int32_t pad[] = {SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4, SDLK_KP_5,
                           SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9, SDLK_KP_0};
    // Keypad digits take the same codes as the digit row: keypad 1 and plain 1 both give 16 and
    // share one slot in the key tables.
    AddRun(pad, 10, 16);
    AddKey(SDLK_MINUS, 26);
    AddKey(SDLK_EQUALS, 27);
    AddKey(kConsoleKeyCode, 28);
    const int32_t top[] = {SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i, SDLK_o, SDLK_p};
    AddRun(top, 10, 32);
    AddKey(SDLK_LEFTBRACKET, 42);
    AddKey(SDLK_RIGHTBRACKET, 43);
    const int32_t home[] = {SDLK_a, SDLK_s, SDLK_d, SDLK_f, SDLK_g, SDLK_h, SDLK_j, SDLK_k, SDLK_l};
    AddRun(home, 9, 48);
    AddKey(SDLK_SEMICOLON, 57);
    AddKey(SDLK_QUOTE, 58);
    AddKey(-1, 59);
    const int32_t bottom[] = {SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b, SDLK_n, SDLK_m};
    AddRun(bottom, 7, 64);
    const int32_t punctuation[] = {SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH, SDLK_BACKSLASH};
    AddRun(punctuation, 4, 71);
    const int32_t edit[] = {SDLK_TAB, SDLK_LSHIFT, SDLK_LCTRL, SDLK_SPACE};
    AddRun(edit, 4, 80);
    AddKey(SDLK_RETURN, 84);
    AddKey(SDLK_KP_ENTER, 84);
    AddKey(SDLK_BACKSPACE, 85);
    AddKey(SDLK_LALT, 86);
    const int32_t padOps[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_KP_MULTIPLY, SDLK_KP_DIVIDE};
    AddRun(padOps, 4, 87);
    AddKey(SDLK_CLEAR, 91);
    const int32_t arrows[] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN};
    AddRun(arrows, 4, 96);
    AddKey(SDLK_INSERT, 100);
    AddKey(SDLK_DELETE, 101);
    AddKey(SDLK_KP_PERIOD, 101);
    const int32_t paging[] = {SDLK_HOME, SDLK_END, SDLK_PAGEUP, SDLK_PAGEDOWN};
    AddRun(paging, 4, 102);
}

// The modifier bit of a shift, alt, control or system key of either side; 0
// for any other key. The right-hand codes differ from the left only in bit 2.
int32_t ModifierBit(int32_t sdlKey) {
    // Clearing bit 2 folds right onto left: right shift ends in 0xE5 and left shift in 0xE1, so
    // both reach the shift case.
    switch (sdlKey & ~4) {
        case SDLK_LSHIFT:
            return key_modifier::kShift;
        case SDLK_LALT:
            return key_modifier::kAlt;
        case SDLK_LCTRL:
            return key_modifier::kControl;
        case SDLK_LGUI:
            return key_modifier::kSystem;
        default:
            return 0;
    }
}

uint64_t NowMs() {
    // The stamp is the frame clock's stored time, not a fresh reading, so events handled before
    // that clock moves on carry equal times.
    return FrameClock::Instance().currentMs;
}

}  // namespace

int32_t SessionInputState::GameKeyCode(int32_t sdlKey) {
    // No key is entered with code 0, so 0 can only mean "not found". Until the first session has
    // built the table, every key gives 0.
    const auto* node = KeyTable().Find(sdlKey);
    return node ? node->value : 0;
}

SessionInputState::SessionInputState(InputHandler& handler, CanvasMapper toCanvas)
    : handler_(handler), toCanvas_(std::move(toCanvas)) {
    assert(toCanvas_);
    if (KeyTable().Empty()) BuildKeyTable();

    // The handler's sets are given the addresses of these members, and the lambdas capture this,
    // so the object must stay where it was built until the destructor removes them.
    keyDown_ = [this](int32_t key) { return OnKeyDown(key); };
    keyUp_ = [this](int32_t key) { return OnKeyUp(key); };
    text_ = [this](int32_t c) { return OnText(c); };
    leftDown_ = [this](float x, float y) { return OnButtonDown(0, x, y); };
    leftUp_ = [this](float, float) { return OnButtonUp(0); };
    middleDown_ = [this](float x, float y) { return OnButtonDown(1, x, y); };
    middleUp_ = [this](float, float) { return OnButtonUp(1); };
    rightDown_ = [this](float x, float y) { return OnButtonDown(2, x, y); };
    rightUp_ = [this](float, float) { return OnButtonUp(2); };
    pointerMove_ = [this](float x, float y) { return OnPointerMove(x, y); };
    // Only the fourth value is added up. Neither TickSnapshot nor ResetPointer clears the total.
    wheel_ = [this](float, float, float, float dy) {
        wheelTotal += dy;
        return true;
    };
    // The first argument is ignored here and in the two below, so events that differ only in it
    // share one set of axes, buttons and triggers.
    axis_ = [this](int32_t, int32_t axis, int16_t value) { return OnJoystickAxis(axis, value); };
    button_ = [this](int32_t, int32_t b, bool pressed) { return OnJoystickButton(b, pressed); };
    trigger_ = [this](int32_t, int32_t t, uint8_t value) { return OnTrigger(t, value); };

    handler_.keyDown.Add(&keyDown_);
    handler_.keyUp.Add(&keyUp_);
    handler_.text.Add(&text_);
    handler_.leftButtonDown.Add(&leftDown_);
    handler_.leftButtonUp.Add(&leftUp_);
    handler_.middleButtonDown.Add(&middleDown_);
    handler_.middleButtonUp.Add(&middleUp_);
    handler_.rightButtonDown.Add(&rightDown_);
    handler_.rightButtonUp.Add(&rightUp_);
    handler_.pointerMove.Add(&pointerMove_);
    handler_.wheel.Add(&wheel_);
    handler_.joystickAxis.Add(&axis_);
    handler_.joystickButton.Add(&button_);
    handler_.trigger.Add(&trigger_);
}

SessionInputState::~SessionInputState() {
    // The handler outlives the session; its sets must not keep our callables.
    handler_.keyDown.Remove(&keyDown_);
    handler_.keyUp.Remove(&keyUp_);
    handler_.text.Remove(&text_);
    handler_.leftButtonDown.Remove(&leftDown_);
    handler_.leftButtonUp.Remove(&leftUp_);
    handler_.middleButtonDown.Remove(&middleDown_);
    handler_.middleButtonUp.Remove(&middleUp_);
    handler_.rightButtonDown.Remove(&rightDown_);
    handler_.rightButtonUp.Remove(&rightUp_);
    handler_.pointerMove.Remove(&pointerMove_);
    handler_.wheel.Remove(&wheel_);
    handler_.joystickAxis.Remove(&axis_);
    handler_.joystickButton.Remove(&button_);
    handler_.trigger.Remove(&trigger_);
}

int32_t SessionInputState::MapKey(int32_t sdlKey) const {
    // With remapping on, the result is a table code. With it off, a is 97 and passes through,
    // while F1, whose SDL code lies far above 512, gives 0.
    if (keyRemapping) return GameKeyCode(sdlKey);
    // Raw codes index the key tables directly; codes beyond them are dropped.
    return sdlKey > 0 && sdlKey < kKeySlots ? sdlKey : 0;
}

bool SessionInputState::OnKeyDown(int32_t sdlKey) {
    const int32_t before = modifiers;
    // Taken before the key is mapped, so a modifier key without a game code still sets its bit
    // although the method then returns early.
    modifiers |= ModifierBit(sdlKey);
    // Bits only accumulate here, so a modifier pressed and released between two snapshots stays
    // visible until the next one.
    modifiersThisTick |= modifiers;
    const int32_t key = MapKey(sdlKey);
    if (key <= 0 || key >= kKeySlots) return false;
    bool repeat = false;
    // A further press of a held key is a repeat only if no other key was recorded since and this
    // press added no modifier bit. Hold a, press s, and another a press is stored with repeat 0.
    // Held keys are not counted again.
    if (held[key])
        repeat = key == lastKey && modifiers == before;
    else
        ++keysHeld;
    // Counts each key once between snapshots, however many presses or repeats arrive.
    if (!pressedThisTick[key]) {
        pressedThisTick[key] = 1;
        ++keysPressedThisTick;
    }
    lastKey = key;
    held[key] = 1;
    keyRing.Put({key, 0, static_cast<uint8_t>(repeat), modifiers, NowMs()});
    return false;
}

bool SessionInputState::OnKeyUp(int32_t sdlKey) {
    modifiers &= ~ModifierBit(sdlKey);
    const int32_t key = MapKey(sdlKey);
    if (key <= 0 || key >= kKeySlots) return false;
    // A release without a recorded press must not lower the count. The pressed mark is left alone,
    // so a quick tap still shows until the next snapshot.
    if (held[key]) --keysHeld;
    held[key] = 0;
    return false;
}

bool SessionInputState::OnText(int32_t codePoint) {
    // The mask keeps shift, alt and control and drops the system bit: modifiers 9, system with
    // shift, is stored as 1.
    textRing.Put({-1, codePoint, 0, modifiers & 7, NowMs()});
    return false;
}

bool SessionInputState::OnButtonDown(int32_t button, float x, float y) {
    buttonHeld[button] = 1;
    pressX = x;
    pressY = y;
    float cx = 0, cy = 0;
    toCanvas_(x, y, cx, cy);
    // Only presses enter the click ring, with both window and canvas points; a release just clears
    // the held flag.
    clickRing.Put({button, x, y, cx, cy, NowMs(), 1});
    return true;
}

bool SessionInputState::OnButtonUp(int32_t button) {
    buttonHeld[button] = 0;
    return true;
}

bool SessionInputState::OnPointerMove(float x, float y) {
    windowX = x;
    windowY = y;
    toCanvas_(x, y, canvasX, canvasY);
    motionRing.Put({-1, x, y, canvasX, canvasY, NowMs(), 1});
    return true;
}

bool SessionInputState::OnJoystickButton(int32_t button, bool pressed) {
    // Buttons past the table are not stored; the event is still taken.
    if (button < 0 || button >= kJoystickButtons) return true;
    joystickButtonsHeld += pressed ? 1 : -1;
    joystickHeld[button] = pressed ? 1 : 0;
    // Unlike mouse buttons, joystick releases are recorded too. The ring of 16 slots keeps the
    // latest 15 changes.
    joystickRing.Put({button, static_cast<uint8_t>(pressed ? 1 : 0)});
    return true;
}

bool SessionInputState::OnJoystickAxis(int32_t axis, int16_t value) {
    // An axis outside the table is ignored but still reported as taken; a valid one keeps its last
    // value until the next event.
    if (axis >= 0 && axis < kAxes) axes[axis] = value;
    return true;
}

bool SessionInputState::OnTrigger(int32_t trigger, uint8_t value) {
    if (trigger >= 0 && trigger < kTriggers) triggers[trigger] = value;
    return true;
}

void SessionInputState::TickSnapshot() {
    // Starts from the held keys rather than from zero, so a key kept down counts as pressed in
    // every tick, while one already released drops out. The count below is set from keysHeld to
    // match.
    std::memcpy(pressedThisTick, held, sizeof held);
    modifiersThisTick = modifiers;
    keysPressedThisTick = keysHeld;
    // Retires one click per call, so three queued clicks take three snapshots to clear. The index
    // wraps from 49 to 0. The other rings are not advanced here.
    if (!clickRing.Empty()) clickRing.read = clickRing.read + 1 == clickRing.kSlots ? 0 : clickRing.read + 1;
}

void SessionInputState::ResetPointer() {
    // Keys, modifiers, the wheel total and the last pointer position are kept; draining moves the
    // read index up to the write index and leaves the old entries in their slots.
    buttonHeld[0] = buttonHeld[1] = buttonHeld[2] = 0;
    clickRing.Drain();
    motionRing.Drain();
}

}  // namespace kel
