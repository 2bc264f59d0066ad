// Collects the pointer, wheel and key events the input handler set offers
// between two ticks, without taking them from anyone, and hands them to the
// component input as the tick's snapshot.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/input_handler_set.h"
#include "ui/component_input.h"

namespace kel {

// Main thread only.
class InterfaceInputCollector {
public:
    InterfaceInputCollector();
    InterfaceInputCollector(const InterfaceInputCollector&) = delete;
    InterfaceInputCollector& operator=(const InterfaceInputCollector&) = delete;

    // The handler to add as a child of the input target.
    InputHandler& Handler() { return handler_; }
    // Moves what came since the last call into `snapshot`; the pointer and
    // button state carry over. Presses are handed on one a tick, oldest
    // first, each with where it happened.
    void TakeInputSnapshot(InterfaceInputSnapshot& snapshot);

private:
    struct PressPoint {
        float x, y;
    };
    // More presses than a player makes between two ticks are dropped.
    static constexpr size_t kMaxPendingPresses = 16;

    InputHandler handler_;
    InterfaceInputSnapshot pending_;
    std::deque<PressPoint> presses_;
    uint64_t keyTime_ = 0;
    SubscriberSet<float, float>::Callable move_, down_, up_;
    SubscriberSet<float, float, float, float>::Callable wheel_;
    SubscriberSet<int32_t>::Callable key_, text_;
};

}  // namespace kel
