// The touch handlers: the pointer emulator (one finger is the left button, a
// long press a right click), the swipe and the pinch detectors, and the touch
// source that turns SDL finger events into their calls.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>

#include "core/containers/hash_table.h"
#include "core/containers/pooled_hash_map.h"
#include "core/containers/vector.h"
#include "platform/input_handler_set.h"

namespace kel {

// Milliseconds of a monotonic clock; the handlers take one so that tests can
// drive time.
using TouchClock = std::function<int64_t()>;
int64_t TouchClockNowMs();

// How long a still finger must stay down to become a right click, in
// milliseconds; 600 at start, changed by a script command. Main thread only.
int32_t LongPressTimeMs();
void SetLongPressTimeMs(int32_t ms);

// Threads: main thread only (the subscriber set guards itself).
class TouchPointerEmulator final : public TouchHandler {
public:
    explicit TouchPointerEmulator(InputHandlerSet* target, TouchClock clock = TouchClockNowMs);
    TouchPointerEmulator(const TouchPointerEmulator&) = delete;
    TouchPointerEmulator& operator=(const TouchPointerEmulator&) = delete;

    bool OnTouchDown(const TouchState& state, int64_t touchId, float x, float y) override;
    bool OnTouchUp(const TouchState& state, int64_t touchId, float x, float y) override;
    bool OnTouchMove(const TouchState& state, int64_t touchId, float x, float y) override;
    bool Update() override;

    SubscriberSet<> subscribers;  // not offered anything by the emulator itself

    int64_t PrimaryTouch() const { return primary_; }
    uint64_t ActiveTouches() const { return touches_.Size(); }

private:
    struct Record {
        TouchPoint start;
        TouchPoint current;
    };
    void SendPress(float x, float y);

    InputHandlerSet* target_;
    TouchClock clock_;
    // Inline nodes so that touches allocate nothing in normal use.
    GrowableHashMap<int64_t, Record, 791> touches_;
    int64_t primary_ = -1;
    int64_t firstTouchMs_ = 0;
    bool pressSent_ = false;
    bool releaseSent_ = false;
    bool longPressPending_ = false;
};

struct TouchSample {
    int64_t id = 0;
    float x = 0;
    float y = 0;
    int64_t timeMs = 0;
};

// One finger's path, oldest sample first.
struct TouchTrack {
    int64_t id = 0;
    Vector<TouchSample> samples;
    uint32_t sampleCount = 0;

    void Destroy() {
        samples = Vector<TouchSample>();
        sampleCount = 0;
    }
};

enum SwipeDirection : int32_t { kSwipeUp = 1, kSwipeDown = 2, kSwipeLeft = 3, kSwipeRight = 4 };

struct SwipeEvent {
    TouchSample start;  // id always -1; averages over the fingers
    TouchSample end;
    int32_t direction = 0;
    int32_t fingerCount = 0;
};

// Threads: main thread only (the subscriber set guards itself).
class SwipeDetector final : public TouchHandler {
public:
    explicit SwipeDetector(TouchClock clock = TouchClockNowMs) : clock_(std::move(clock)) {}
    SwipeDetector(const SwipeDetector&) = delete;
    SwipeDetector& operator=(const SwipeDetector&) = delete;

    bool OnTouchDown(const TouchState& state, int64_t touchId, float x, float y) override;
    bool OnTouchUp(const TouchState& state, int64_t touchId, float x, float y) override;
    bool OnTouchMove(const TouchState& state, int64_t touchId, float x, float y) override;

    SubscriberSet<const SwipeEvent&> subscribers;

private:
    // False when the finished tracks make no swipe.
    bool Evaluate(SwipeEvent& event);

    TouchClock clock_;
    HashTable<int64_t, TouchTrack> active_;
    HashTable<int64_t, TouchTrack> finished_;
};

// A finger's start point and, in the current point, its offset from there.
struct PinchFinger {
    TouchSample start{-1, 0, 0, 0};
    TouchSample current{-1, 0, 0, 0};
};

// Ids of -1 end the pinch.
struct PinchEvent {
    PinchFinger finger1;
    PinchFinger finger2;
};

// Threads: main thread only (the subscriber set guards itself).
class PinchDetector final : public TouchHandler {
public:
    explicit PinchDetector(TouchClock clock = TouchClockNowMs) : clock_(std::move(clock)) {}
    PinchDetector(const PinchDetector&) = delete;
    PinchDetector& operator=(const PinchDetector&) = delete;

    bool OnTouchDown(const TouchState& state, int64_t touchId, float x, float y) override;
    bool OnTouchUp(const TouchState& state, int64_t touchId, float x, float y) override;
    bool OnTouchMove(const TouchState& state, int64_t touchId, float x, float y) override;

    SubscriberSet<const PinchEvent&> subscribers;

private:
    bool Offer();

    TouchClock clock_;
    PinchEvent fingers_;
};

// The touches that the SDL finger events have made active. Main thread only.
TouchState& GlobalTouchState();

// Feeds one SDL finger event to every touch handler in the fallback
// handler's update list. The lifting touch is still in the state while the
// handlers see it go up. Positions are scaled from SDL's 0..1 to the window.
void DispatchTouchEvent(InputHandlerSet& target, const SDL_Event& event);

}  // namespace kel
