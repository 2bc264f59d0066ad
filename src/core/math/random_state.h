// The one process-wide pseudo-random generator of the game code: a 30-bit
// linear congruential step whose partial products all fit in 32 bits. It is
// never seeded: every run draws the same sequence, and every draw anywhere
// advances it. Main thread only (client tick, world update, packets): it is
// neither locked nor atomic.
#pragma once

#include <cstdint>

namespace kel {

struct RandomState {
    int32_t state;       // always in [0, 2^30)
    int32_t multiplier;  // never changed after start-up

    static constexpr int32_t kStartState = 0x1234567;
    static constexpr int32_t kMultiplier = 31415821;
};

// Constant-initialised, so it holds its start values before any initialiser runs.
extern RandomState SharedRandom;

// Steps `r`: state <- (state * multiplier + 1) mod 2^30; returns the new state.
// The one way the state changes, also for callers that draw their own way.
int32_t RandomStep(RandomState& r);

// A value in [0, n) from the top 15 bits of the next shared state; 0 for n = 0.
// n must lie in [0, 65538] so that the scaling fits in 31 bits.
int32_t RandomBelow(int32_t n);

}  // namespace kel
