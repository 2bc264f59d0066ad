// A flag with two marks: raised when a value drops below the low mark (where
// raising is allowed), lowered only once it is back at the high mark. The
// world update, the camera and the scene step use it so that a value hovering
// at one mark does not flip their choice every frame.
#pragma once

#include <cstdint>
#include <limits>

namespace kel {

// Main thread only.
struct Hysteresis {
    Hysteresis(int32_t low, int32_t high) : lowMark(low), highMark(high) {}

    // Takes a new value; answers the smallest value seen so far.
    int32_t Update(int32_t newValue, bool allowRaise);

    int32_t lowMark;
    int32_t highMark;
    int32_t value = 0;
    int32_t minimumSeen = std::numeric_limits<int32_t>::max();
    bool flag = false;
    int32_t counter = 0;
};

}  // namespace kel
