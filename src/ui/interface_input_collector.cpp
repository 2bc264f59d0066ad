// Interface input collector.
#include "ui/interface_input_collector.h"

#include <utility>

namespace kel {

// Folds raw input events into one pending snapshot that a periodic call drains. Pointer position
// and button state are overwritten and persist, while wheel steps, key events and text events pile
// up until taken. Presses wait in a separate queue, so a click that starts and ends between two
// snapshots is still reported. The callbacks capture this object, so it has to stay at one address
// while they are subscribed.
InterfaceInputCollector::InterfaceInputCollector() {
    // Each answers false: the events go on to the other handlers.
    move_ = [this](float x, float y) {
        pending_.pointerX = static_cast<int32_t>(x);
        pending_.pointerY = static_cast<int32_t>(y);
        return false;
    };
    down_ = [this](float x, float y) {
        pending_.pointerX = static_cast<int32_t>(x);
        pending_.pointerY = static_cast<int32_t>(y);
        pending_.buttonDown = true;
        // With 16 presses waiting, the newest is dropped; position and button state still update.
        if (presses_.size() < kMaxPendingPresses) presses_.push_back({x, y});
        return false;
    };
    up_ = [this](float x, float y) {
        pending_.pointerX = static_cast<int32_t>(x);
        pending_.pointerY = static_cast<int32_t>(y);
        pending_.buttonDown = false;
        return false;
    };
    wheel_ = [this](float, float, float, float dy) {
        // Each event is truncated alone and its sign flipped: dy of -2.0 adds 2 steps, but two
        // events of 0.5 add none.
        pending_.wheelSteps -= static_cast<int32_t>(dy);
        return false;
    };
    key_ = [this](int32_t key) {
        // Key and text events draw from the same counter, so their order across both lists can be
        // rebuilt.
        pending_.keyEvents.push_back({++keyTime_, key, 0});
        return false;
    };
    text_ = [this](int32_t codePoint) {
        pending_.secondEvents.push_back({++keyTime_, 0, codePoint});
        return false;
    };
    handler_.pointerMove.Add(&move_);
    handler_.leftButtonDown.Add(&down_);
    handler_.leftButtonUp.Add(&up_);
    handler_.wheel.Add(&wheel_);
    handler_.keyDown.Add(&key_);
    handler_.text.Add(&text_);
}

void InterfaceInputCollector::TakeInputSnapshot(InterfaceInputSnapshot& snapshot) {
    snapshot.pointerX = pending_.pointerX;
    snapshot.pointerY = pending_.pointerY;
    snapshot.buttonDown = pending_.buttonDown;
    // Without a press, pressX and pressY keep their old values; read them only when this is set.
    snapshot.pressEvent = !presses_.empty();
    if (snapshot.pressEvent) {
        snapshot.pressX = presses_.front().x;
        snapshot.pressY = presses_.front().y;
        presses_.pop_front();
    }
    snapshot.wheelSteps = pending_.wheelSteps;
    // The swap brings the caller's previous events back into pending, so the clears below must
    // follow or they would be delivered again.
    snapshot.keyEvents.swap(pending_.keyEvents);
    snapshot.secondEvents.swap(pending_.secondEvents);
    pending_.keyEvents.clear();
    pending_.secondEvents.clear();
    pending_.wheelSteps = 0;
}

}  // namespace kel
