// The shared generator's state and its step.
#include "core/math/random_state.h"

#include <cassert>

namespace kel {

constinit RandomState SharedRandom{RandomState::kStartState, RandomState::kMultiplier};

int32_t RandomStep(RandomState& r) {
    // 15-bit limbs keep each partial product below 2^30; the top-by-top
    // product only adds multiples of 2^30 and is left out. The shifted sum
    // may wrap modulo 2^32, which the mask makes harmless.
    const uint32_t s = static_cast<uint32_t>(r.state);
    const uint32_t a = static_cast<uint32_t>(r.multiplier);
    const uint32_t sLo = s & 0x7fff, sHi = s >> 15;
    const uint32_t aLo = a & 0x7fff, aHi = a >> 15;
    const uint32_t next = ((((sHi * aLo + aHi * sLo) << 15) + sLo * aLo + 1) & 0x3fffffff);
    r.state = static_cast<int32_t>(next);
    return r.state;
}

int32_t RandomBelow(int32_t n) {
    assert(n >= 0 && n <= 65538);
    const uint32_t top = static_cast<uint32_t>(RandomStep(SharedRandom)) >> 15;
    return static_cast<int32_t>((top * static_cast<uint32_t>(n)) >> 15);
}

}  // namespace kel
