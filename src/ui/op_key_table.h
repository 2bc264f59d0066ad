// The key bindings of a component's ops: for each of the 11 op slots (ops
// 1..10, then the target op) the key codes and modifier masks that run it and
// how often it repeats while held. Slot s of the record format is index s - 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kel {

// Main thread only.
struct OpKeyTable {
    static constexpr int kSlots = 11;

    uint8_t active = 0;
    std::array<std::vector<int32_t>, kSlots> keyCodes;
    std::array<std::vector<int32_t>, kSlots> modifierMasks;
    std::array<int32_t, kSlots> repeatIntervals{};
    std::array<int32_t, kSlots> nextAllowedTicks{};
    std::array<int32_t, kSlots> firstRepeatDelays{};
    uint8_t flag = 0;
    std::array<int32_t, kSlots> eventKeyCodes = MinusOnes();
    int32_t extra0 = 0;
    int32_t extra1 = 0;

private:
    static constexpr std::array<int32_t, kSlots> MinusOnes() {
        std::array<int32_t, kSlots> values{};
        for (int32_t& v : values) v = -1;
        return values;
    }
};

}  // namespace kel
