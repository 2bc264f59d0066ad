// The movement speeds every step carries. Four shared objects, compared by
// address; their value + 1 indexes per-speed tables. Wire fields name them by
// index 0 to 3; index 4 of a jump is no speed at all but "place at once".
#pragma once

#include <cstdint>

namespace kel {

struct MoveSpeed {
    int32_t value;

    static const MoveSpeed Instant;  // index 0, value -1
    static const MoveSpeed Slow;     // index 1, value 0
    static const MoveSpeed Walk;     // index 2, value 1
    static const MoveSpeed Run;      // index 3, value 2

    // The speed of a wire index 0..3; null for any other index.
    static const MoveSpeed* OfIndex(uint32_t index);
};

inline constexpr MoveSpeed MoveSpeed::Instant{-1};
inline constexpr MoveSpeed MoveSpeed::Slow{0};
inline constexpr MoveSpeed MoveSpeed::Walk{1};
inline constexpr MoveSpeed MoveSpeed::Run{2};

inline const MoveSpeed* MoveSpeed::OfIndex(uint32_t index) {
    static const MoveSpeed* const kSpeeds[4] = {&Instant, &Slow, &Walk, &Run};
    return index < 4 ? kSpeeds[index] : nullptr;
}

// The jump code that places a player where it lands instead of walking it
// there. Named apart from Instant (index 0, which still queues a step).
inline constexpr uint32_t kPlaceAtOnceCode = 4;

}  // namespace kel
