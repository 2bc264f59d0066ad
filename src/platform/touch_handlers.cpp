// Touch handlers and the SDL touch source. Everything here runs on the main
// thread, inside the event loop.
#include "platform/touch_handlers.h"

#include <chrono>
#include <cmath>

namespace kel {

namespace {

// Turns SDL finger events into emulated mouse input, swipes and pinches. DispatchTouchEvent scales
// a finger's position to window units, keeps the shared TouchState and calls the handlers in the
// fallback's update list. From those calls the pointer emulator and the two detectors build their
// own records of the fingers. The state gains a finger before the down calls and loses it after
// the up calls, so activeCount includes the finger in both. A long press is found by Update, which
// has to be called repeatedly because a resting finger need not cause events.
int32_t gLongPressTimeMs = 600;

// A move of more than this many units from the start is no longer a tap.
constexpr float kTapSlop = 10.0f;

}  // namespace

// A steady clock does not jump when the system time is set; its values are good for differences,
// not as dates.
int64_t TouchClockNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int32_t LongPressTimeMs() {
    return gLongPressTimeMs;
}
void SetLongPressTimeMs(int32_t ms) {
    gLongPressTimeMs = ms;
}

// ---- pointer emulator ----

TouchPointerEmulator::TouchPointerEmulator(InputHandlerSet* target, TouchClock clock)
    : target_(target), clock_(std::move(clock)) {
    assert(target_ != nullptr);
}

// The pointer is moved to the spot before the button goes down there. Callers pass the touch's
// starting point, so a drag begins where the finger landed and not where it crossed the tap limit.
void TouchPointerEmulator::SendPress(float x, float y) {
    target_->DispatchPointer(x, y);
    target_->LeftButtonDown(x, y);
}

// The first finger of a gesture arms the long press and resets both sent flags; a further finger
// cancels the long press and is only recorded. No button goes down yet, since the touch may still
// become a tap, a drag, a long press or a gesture.
bool TouchPointerEmulator::OnTouchDown(const TouchState&, int64_t touchId, float x, float y) {
    longPressPending_ = false;
    int64_t now = clock_();
    if (touches_.Empty()) {
        firstTouchMs_ = now;
        longPressPending_ = true;
        primary_ = touchId;
        pressSent_ = false;
        releaseSent_ = false;
        target_->DispatchPointer(x, y);
        // Each handler's own offer stops at its first consumer; the next
        // handler is offered the touch all the same.
        for (const auto& child : target_->Children()) child.value->touchDown.Offer(touchId, x, y);
        if (InputHandler* fallback = target_->Fallback()) fallback->touchDown.Offer(touchId, x, y);
    }
    TouchPoint point{touchId, x, y, static_cast<uint64_t>(now)};
    Record& record = touches_.FindOrInsert(touchId).node->value;
    record.start = point;
    record.current = point;
    return true;
}

bool TouchPointerEmulator::OnTouchMove(const TouchState&, int64_t touchId, float x, float y) {
    auto inserted = touches_.FindOrInsert(touchId);
    Record& record = inserted.node->value;
    TouchPoint point{touchId, x, y, static_cast<uint64_t>(clock_())};
    // A move for an unrecorded touch starts its record here, so its distance from the start is 0.
    if (inserted.inserted) record.start = point;
    record.current = point;
    // Each axis is tested alone and the limit itself still counts as a tap: from (100, 100), a
    // move to (110, 110) stays a tap and one to (111, 100) becomes a drag.
    if (touchId == primary_ && !pressSent_ &&
        (std::fabs(x - record.start.x) > kTapSlop || std::fabs(y - record.start.y) > kTapSlop)) {
        longPressPending_ = false;
        if (touches_.Size() == 1) {
            SendPress(record.start.x, record.start.y);
            pressSent_ = true;
        } else {
            // Several fingers are a gesture, not a drag.
            pressSent_ = true;
            // Marking both as sent without sending them keeps the rest of the gesture from
            // producing a left click.
            releaseSent_ = true;
        }
    }
    if (touchId == primary_) target_->DispatchPointer(x, y);
    return true;
}

bool TouchPointerEmulator::OnTouchUp(const TouchState&, int64_t touchId, float x, float y) {
    longPressPending_ = false;
    // A finger that lifts while others are down, with no press sent yet, ends a gesture; setting
    // both flags suppresses the click.
    if (!pressSent_ && touches_.Size() != 1) {
        pressSent_ = true;
        releaseSent_ = true;
    }
    float startX = x;
    float startY = y;
    if (auto* node = touches_.Find(touchId)) {
        startX = node->value.start.x;
        startY = node->value.start.y;
    }
    touches_.EraseKey(touchId);
    // Still no press means a tap, so press and release both go out now. Down at (50, 50) and up at
    // (53, 52) presses at the first point and releases at the second.
    if (!pressSent_) {
        SendPress(startX, startY);
        pressSent_ = true;
    }
    // True after a long press or a gesture, whose lift must not release a button that was never
    // pressed.
    if (releaseSent_) return true;
    target_->DispatchPointer(x, y);
    target_->LeftButtonUp(x, y);
    releaseSent_ = true;
    primary_ = -1;
    return true;
}

// Turns a finger that has rested longer than the limit into a right click at its starting point.
// With the default 600, an age of 600 ms does nothing yet and 601 ms fires.
bool TouchPointerEmulator::Update() {
    if (!longPressPending_ || touches_.Empty()) return true;
    if (clock_() - firstTouchMs_ <= LongPressTimeMs()) return true;
    const TouchPoint& start = touches_.begin()->value.start;
    float x = start.x;
    float y = start.y;
    PointerState& pointer = GlobalPointerState();
    InputHandler* fallback = target_->Fallback();
    pointer.rightHeld = true;
    pointer.x = x;
    pointer.y = y;
    if (fallback != nullptr) fallback->rightButtonDown.OfferPoint(x, y);
    // With this flag and releaseSent_ set, the later move and lift of the finger add no left click
    // to the right click.
    pressSent_ = true;
    pointer.rightHeld = false;
    // The position is written again so that the release is offered at the same spot, whatever the
    // press handlers did to the shared pointer.
    pointer.x = x;
    pointer.y = y;
    if (fallback != nullptr) fallback->rightButtonUp.OfferPoint(x, y);
    releaseSent_ = true;
    longPressPending_ = false;
    return true;
}

// ---- swipe detector ----

bool SwipeDetector::OnTouchDown(const TouchState&, int64_t touchId, float x, float y) {
    TouchTrack& track = active_.FindOrInsert(touchId).node->value;
    track.Destroy();
    track.id = touchId;
    track.samples.PushBack(TouchSample{touchId, x, y, clock_()});
    track.sampleCount = 1;
    return true;
}

bool SwipeDetector::OnTouchMove(const TouchState&, int64_t touchId, float x, float y) {
    // A move without an earlier down opens a track, and its first sample then serves as the start.
    TouchTrack& track = active_.FindOrInsert(touchId).node->value;
    track.id = touchId;
    track.samples.PushBack(TouchSample{touchId, x, y, clock_()});
    ++track.sampleCount;
    return true;
}

// The lift adds no sample, so a track ends at its last recorded move. Finished tracks wait until
// no finger is active, and then the whole gesture is judged at once.
bool SwipeDetector::OnTouchUp(const TouchState&, int64_t touchId, float, float) {
    if (auto* node = active_.Find(touchId)) {
        // A finger id can finish twice while another finger stays down; the later track replaces
        // the earlier one.
        TouchTrack& finished = finished_.FindOrInsert(touchId).node->value;
        finished.Destroy();
        finished.id = node->value.id;
        finished.samples = std::move(node->value.samples);
        finished.sampleCount = node->value.sampleCount;
        active_.EraseKey(touchId);
    }
    if (!active_.Empty()) return false;
    SwipeEvent event;
    if (Evaluate(event)) subscribers.Offer(event);
    // Cleared whether or not a swipe was found, so that old tracks do not count in the next
    // gesture.
    finished_.ClearAndFree();
    return false;
}

// Sorts each track into horizontal, vertical or neither, by whether one axis moved at least twice
// as far as the other. A move of (100, 10) is horizontal; (60, 50) is neither, and counts in the
// averages but does not prevent a swipe.
bool SwipeDetector::Evaluate(SwipeEvent& event) {
    int64_t fingers = 0;
    int32_t horizontalSum = 0, horizontal = 0, verticalSum = 0, vertical = 0;
    int64_t firstTimes = 0, lastTimes = 0;
    float firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    for (auto& node : finished_) {
        const Vector<TouchSample>& samples = node.value.samples;
        if (samples.Size() == 0) continue;
        const TouchSample& first = samples[0];
        const TouchSample& last = samples.Back();
        float dx = last.x - first.x;
        float dy = last.y - first.y;
        // The horizontal test comes first: a finger that never moved passes
        // it, and counts as a horizontal track that did not go right.
        if (std::fabs(dy) * 2 <= std::fabs(dx)) {
            horizontalSum += last.x > first.x ? 1 : -1;
            ++horizontal;
        } else if (std::fabs(dy) >= std::fabs(dx) * 2) {
            verticalSum += last.y > first.y ? 1 : -1;
            ++vertical;
        }
        ++fingers;
        firstTimes += first.timeMs;
        lastTimes += last.timeMs;
        firstX += first.x;
        firstY += first.y;
        lastX += last.x;
        lastY += last.y;
    }
    // Also guards the divisions by fingers below.
    if (fingers == 0) return false;
    // The sum reaches the count in size only when all horizontal tracks went the same way: two to
    // the right give 2 and 2, one each way gives 0 and 2 and is rejected.
    if (vertical == 0 && horizontal >= 1 && std::abs(horizontalSum) == horizontal) {
        event.direction = horizontalSum < 1 ? kSwipeLeft : kSwipeRight;
        event.fingerCount = horizontal;
    } else if (horizontal == 0 && vertical >= 1 && std::abs(verticalSum) == vertical) {
        // Window y grows downwards, so a negative sum means up.
        event.direction = verticalSum < 1 ? kSwipeUp : kSwipeDown;
        event.fingerCount = vertical;
    } else {
        return false;
    }
    float scale = 1.0f / static_cast<float>(fingers);
    // Start and end are averages over all tracks with samples, so they belong to no single finger
    // and carry the id -1.
    event.start = TouchSample{-1, firstX * scale, firstY * scale, firstTimes / fingers};
    event.end = TouchSample{-1, lastX * scale, lastY * scale, lastTimes / fingers};
    return true;
}

// ---- pinch detector ----

bool PinchDetector::Offer() {
    return subscribers.Offer(fingers_);
}

namespace {

// Prefers the position and time recorded in the state; the arguments serve only when the touch has
// no entry there.
TouchSample PointOf(const TouchState& state, int64_t id, float x, float y, int64_t now) {
    auto it = state.points.Find(id);
    if (it == state.points.end()) return TouchSample{id, x, y, now};
    return TouchSample{it->value.id, it->value.x, it->value.y, static_cast<int64_t>(it->value.timeMs)};
}

}  // namespace

// Relies on activeCount already including this finger: the first fills finger1, the second fills
// finger2 and announces the pinch with both current points unset.
bool PinchDetector::OnTouchDown(const TouchState& state, int64_t touchId, float x, float y) {
    if (state.activeCount == 1) {
        fingers_.finger1.start = PointOf(state, touchId, x, y, clock_());
        return false;
    }
    if (state.activeCount == 2) {
        fingers_.finger2.start = PointOf(state, touchId, x, y, clock_());
        fingers_.finger1.current = TouchSample{-1, 0, 0, 0};
        fingers_.finger2.current = TouchSample{-1, 0, 0, 0};
        Offer();
        return true;
    }
    // A further finger ends a pinch that has a start recorded: the subscribers get the same
    // default event that OnTouchUp sends.
    if (fingers_.finger1.start.id == -1 && fingers_.finger2.start.id == -1) return false;
    fingers_ = PinchEvent{};
    Offer();
    return false;
}

bool PinchDetector::OnTouchUp(const TouchState& state, int64_t touchId, float, float) {
    // The count still includes the lifting finger, so the end is announced when the last finger
    // lifts, not when the first of two does.
    if (state.activeCount > 1) return false;
    for (PinchFinger* finger : {&fingers_.finger1, &fingers_.finger2})
        if (finger->start.id == touchId) finger->start = TouchSample{-1, 0, 0, 0};
    PinchEvent ended;
    subscribers.Offer(ended);
    return true;
}

bool PinchDetector::OnTouchMove(const TouchState& state, int64_t touchId, float x, float y) {
    if (fingers_.finger1.start.id == -1 || fingers_.finger2.start.id == -1 || state.activeCount != 2)
        return false;
    PinchFinger* finger = nullptr;
    if (fingers_.finger1.start.id == touchId)
        finger = &fingers_.finger1;
    else if (fingers_.finger2.start.id == touchId)
        finger = &fingers_.finger2;
    if (finger == nullptr) return false;  // a finger that is not part of the pinch
    // current holds the distance from the start, not a position: from (200, 300) to (230, 290) it
    // becomes (30, -10).
    finger->current = TouchSample{touchId, x - finger->start.x, y - finger->start.y, clock_()};
    Offer();
    return true;
}

// ---- touch source ----

TouchState& GlobalTouchState() {
    static TouchState state;
    return state;
}

namespace {

// SDL gives finger positions as fractions of the window.
void WindowScale(uint32_t windowId, float& width, float& height) {
    int w = 0, h = 0;
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    // Without the event's window, the one under the mouse is used, and after that the size of
    // display 0.
    if (window == nullptr) window = SDL_GetMouseFocus();
    if (window != nullptr) {
        SDL_GetWindowSize(window, &w, &h);
    } else {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(0, &bounds) == 0) {
            w = bounds.w;
            h = bounds.h;
        }
    }
    // An unknown size becomes 1, which leaves the fractions as they are.
    width = w > 0 ? static_cast<float>(w) : 1.0f;
    height = h > 0 ? static_cast<float>(h) : 1.0f;
}

}  // namespace

void DispatchTouchEvent(InputHandlerSet& target, const SDL_Event& event) {
    const SDL_TouchFingerEvent& finger = event.tfinger;
    // Touches that SDL makes up from the mouse would feed the mouse back.
    if (finger.touchId == SDL_MOUSE_TOUCHID) return;
    InputHandler* fallback = target.Fallback();
    // The touch is not recorded either, so its moves and lift stay ignored even if a fallback is
    // set by then.
    if (fallback == nullptr) return;
    float width = 1, height = 1;
    WindowScale(finger.windowID, width, height);
    // A fraction of 0.25 in a window 1280 wide becomes 320.
    float x = finger.x * width;
    float y = finger.y * height;
    int64_t id = finger.fingerId;
    TouchState& state = GlobalTouchState();
    auto& handlers = fallback->updateList;
    switch (event.type) {
        case SDL_FINGERDOWN: {
            // The state is updated before the handlers run, because PinchDetector tells the first
            // finger from the second by activeCount.
            state.points.FindOrInsert(id).position->value = TouchPoint{id, x, y, finger.timestamp};
            state.activeCount = static_cast<uint32_t>(state.points.Size());
            // The results are ignored, so a handler that returns true does not keep the touch from
            // the others.
            for (auto& entry : handlers) entry.key->OnTouchDown(state, id, x, y);
            break;
        }
        case SDL_FINGERMOTION: {
            // A finger whose going down was not seen (it went down before the
            // window had focus) is ignored until it lifts.
            if (!state.points.Contains(id)) return;
            for (auto& entry : handlers) entry.key->OnTouchMove(state, id, x, y);
            break;
        }
        case SDL_FINGERUP: {
            if (!state.points.Contains(id)) return;
            for (auto& entry : handlers) entry.key->OnTouchUp(state, id, x, y);
            // Erased only after the handlers ran: PinchDetector::OnTouchUp expects a count of 1
            // for the last finger.
            state.points.EraseKey(id);
            state.activeCount = static_cast<uint32_t>(state.points.Size());
            break;
        }
        default:
            break;
    }
}

}  // namespace kel
