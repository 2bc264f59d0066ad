// Input handlers: bundles of subscriber sets, one per kind of input event, and
// the handler set that offers each event to its children in name order, then
// to its fallback handler. The first consumer wins. Also the process-wide
// pointer state and key-state map that the offers keep.
#pragma once
#include <cstdint>
#include <string>

#include "core/containers/ordered_map.h"
#include "platform/subscriber_set.h"

namespace kel {

class InputHandlerSet;

// A touch point as a touch source reports it.
struct TouchPoint {
    int64_t id = 0;
    float x = 0;
    float y = 0;
    uint64_t timeMs = 0;
};

// What a touch source passes with each touch: the active touches by id.
struct TouchState {
    uint32_t activeCount = 0;
    OrderedMap<int64_t, TouchPoint> points;
};

// Touch gesture handlers; the desktop loop delivers no touches, so only
// Update runs here, once per frame.
class TouchHandler {
public:
    virtual ~TouchHandler() = default;
    virtual bool OnTouchDown(const TouchState& state, int64_t touchId, float x, float y) = 0;
    virtual bool OnTouchUp(const TouchState& state, int64_t touchId, float x, float y) = 0;
    virtual bool OnTouchMove(const TouchState& state, int64_t touchId, float x, float y) = 0;
    virtual bool Update() { return true; }
};

// Pointer records that the application resets; kept here for their owner.
struct PointerRecord {
    int32_t id = 0;
    uint32_t words[3] = {0, 0, 0};
    void* data = nullptr;
};

// Threads: the subscriber sets guard themselves (see SubscriberSet); the
// pointer records and the update list are main-thread only.
class InputHandler {
public:
    explicit InputHandler(InputHandlerSet* owner = nullptr) : owner(owner) {}
    InputHandler(const InputHandler&) = delete;
    InputHandler& operator=(const InputHandler&) = delete;

    InputHandlerSet* owner;

    // Every pointer record back to its empty state (id -1), none counted.
    void ResetPointers();
    // Empties every subscriber set and the touch update list and resets the
    // pointer records; the handler itself stays usable.
    void Reset();

    SubscriberSet<float, float> leftButtonDown;
    SubscriberSet<float, float> leftButtonUp;
    SubscriberSet<float, float> middleButtonDown;
    SubscriberSet<float, float> middleButtonUp;
    SubscriberSet<float, float> rightButtonDown;
    SubscriberSet<float, float> rightButtonUp;
    SubscriberSet<float, float> pointerMove;
    // pointer x, pointer y, dx, dy
    SubscriberSet<float, float, float, float> wheel;
    SubscriberSet<int32_t> keyDown;
    SubscriberSet<int32_t> keyUp;
    SubscriberSet<int32_t> text;  // Unicode code point
    SubscriberSet<int64_t, float, float> touchDown;
    // joystick, button, pressed
    SubscriberSet<int32_t, int32_t, bool> joystickButton;
    // joystick, axis, value
    SubscriberSet<int32_t, int32_t, int16_t> joystickAxis;
    // joystick, trigger, value
    SubscriberSet<int32_t, int32_t, uint8_t> trigger;
    // Called when the audio device must be reopened.
    SubscriberSet<> audioDeviceRecovery;
    // Player input the game link reports: four values each, the short and
    // the long record.
    SubscriberSet<int32_t, int32_t, int32_t, int32_t> shortInputRecord;
    SubscriberSet<int32_t, int32_t, int32_t, int32_t> longInputRecord;

    uint32_t pointerCount = 0;
    PointerRecord pointers[32];

    // Ordered by address; the event loop calls each Update once per frame.
    OrderedSet<TouchHandler*> updateList;
};

// The pointer position and held buttons, shared by the event loop, the
// handler set and the touch emulator. Main thread writes; reads take no lock.
struct PointerState {
    float x = 0;
    float y = 0;
    bool leftHeld = false;
    bool middleHeld = false;
    bool rightHeld = false;
};
PointerState& GlobalPointerState();

// The key-state map: key code to down flag. Main thread only. A key never
// seen reads as up.
bool LookupKeyFlag(int32_t key);
void SetKeyFlag(int32_t key, bool down);
// Forgets every key; for tests and for a fresh session.
void ResetKeyFlags();

// Threads: main thread only, except that the handlers' subscriber sets take
// registrations from any thread.
class InputHandlerSet {
public:
    InputHandlerSet() = default;
    InputHandlerSet(const InputHandlerSet&) = delete;
    InputHandlerSet& operator=(const InputHandlerSet&) = delete;
    virtual ~InputHandlerSet() = default;

    virtual void KeyDown(int32_t key);
    virtual void KeyUp(int32_t key);
    virtual void Text(int32_t codePoint);

    void DispatchPointer(float x, float y);
    void LeftButtonDown(float x, float y);
    void LeftButtonUp(float x, float y);
    void Wheel(float dx, float dy);

    // Null when none is connected; events then end with the children.
    InputHandler* Fallback() const { return fallback_; }
    void SetFallback(InputHandler* handler) { fallback_ = handler; }
    InputHandler* Current() const { return current_; }
    void SetCurrent(InputHandler* handler) { current_ = handler; }

    // A child under a name it keeps until removed; a second one under the
    // same name replaces the first.
    void AddChild(const std::string& name, InputHandler* handler);
    bool RemoveChild(const std::string& name);
    const OrderedMap<std::string, InputHandler*>& Children() const { return children_; }

    float LastPointerX() const { return lastX_; }
    float LastPointerY() const { return lastY_; }

private:
    InputHandler* fallback_ = nullptr;
    InputHandler* current_ = nullptr;
    OrderedMap<std::string, InputHandler*> children_;
    float lastX_ = 0;
    float lastY_ = 0;
};

}  // namespace kel
