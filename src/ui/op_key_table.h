// The key bindings of a component's ops: for each of the 11 op slots (ops
// 1..10, then the target op) the key codes and modifier masks that run it,
// a typed character that runs it, and how often it repeats while held. Slot
// s of the record format is index s - 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kel {

// Main thread only.
struct OpKeyTable {
    static constexpr int kSlots = 11;
    static constexpr int kTargetSlot = 10;

    // Replaces a slot's keys and their modifier masks together; keeps the
    // keys-present flag in step.
    void SetKeys(int slot, std::vector<int32_t> codes, std::vector<int32_t> masks) {
        const bool any = !codes.empty();
        keyCodes[static_cast<size_t>(slot)] = std::move(codes);
        modifierMasks[static_cast<size_t>(slot)] = std::move(masks);
        if (any) {
            active = 1;
            return;
        }
        for (const auto& list : keyCodes)
            if (!list.empty()) return;
        active = 0;
    }
    // Sets a slot's character key (-1 none); the flag stays set while any
    // slot still holds one, or the character given is above 0.
    void SetCharKey(int slot, int32_t character) {
        eventKeyCodes[static_cast<size_t>(slot)] = character;
        if (character > 0) {
            flag = 1;
            return;
        }
        for (int32_t key : eventKeyCodes)
            if (key != -1) {
                flag = 1;
                return;
            }
        flag = 0;
    }

    // Keys present.
    uint8_t active = 0;
    std::array<std::vector<int32_t>, kSlots> keyCodes;
    std::array<std::vector<int32_t>, kSlots> modifierMasks;
    std::array<int32_t, kSlots> repeatIntervals{};
    // The tick before which the slot does not fire again.
    std::array<int32_t, kSlots> nextAllowedTicks{};
    std::array<int32_t, kSlots> firstRepeatDelays{};
    // Character keys present.
    uint8_t flag = 0;
    // Character keys; -1 none.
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
