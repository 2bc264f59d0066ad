// The shared 30-bit generator: its fixed sequence, its range and the scaling
// of a draw into [0, n).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "core/math/random_state.h"

namespace kel {
namespace {

// Two signed words, state first, as the start-up tables lay them out.
static_assert(sizeof(RandomState) == 8 && offsetof(RandomState, multiplier) == 4);

// Puts the shared generator back to its start values for one test and
// restores whatever it held afterwards (draws happen on this thread only).
class SharedRandomScope {
public:
    SharedRandomScope() : saved_(SharedRandom) {
        SharedRandom = {RandomState::kStartState, RandomState::kMultiplier};
    }
    ~SharedRandomScope() { SharedRandom = saved_; }

private:
    RandomState saved_;
};

// (state * 31415821 + 1) mod 2^30 from the start state 0x1234567, worked out
// with exact integers; a draw is (new state >> 15) * n >> 15.
struct Draw {
    int32_t n;
    int32_t state;
    int32_t result;
};
const Draw kFirstDraws[] = {
    {100, 503273532, 46},     {100, 547455757, 50}, {100, 732261802, 68},      {255, 650182051, 154},
    {10000, 686537544, 6393}, {1, 242545321, 0},    {65538, 927031446, 56581}, {7, 141753247, 0},
};

TEST(MathRandom, FixedSequenceFromTheStartState) {
    SharedRandomScope scope;
    ASSERT_EQ(31415821, SharedRandom.multiplier);
    for (const Draw& d : kFirstDraws) {
        EXPECT_EQ(d.result, RandomBelow(d.n)) << "RandomBelow(" << d.n << ")";
        EXPECT_EQ(d.state, SharedRandom.state) << "after RandomBelow(" << d.n << ")";
    }
    EXPECT_EQ(31415821, SharedRandom.multiplier);
}

TEST(MathRandom, SameCallsGiveTheSameResults) {
    int32_t first[64], second[64];
    {
        SharedRandomScope scope;
        for (int i = 0; i < 64; ++i) first[i] = RandomBelow(i * 1000);
    }
    {
        SharedRandomScope scope;
        for (int i = 0; i < 64; ++i) second[i] = RandomBelow(i * 1000);
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(first[i], second[i]) << "draw " << i;
}

TEST(MathRandom, StepMatchesTheExactProductForAnyState) {
    const int32_t states[] = {0, 1, 0x7fff, 0x8000, 0x3fffffff, 0x2aaaaaaa, 123456789, 1 << 29};
    for (int32_t s : states) {
        RandomState r{s, RandomState::kMultiplier};
        const int64_t want = (int64_t(s) * RandomState::kMultiplier + 1) % (int64_t(1) << 30);
        EXPECT_EQ(want, RandomStep(r)) << "from " << s;
        EXPECT_EQ(want, r.state);
    }
}

TEST(MathRandom, StaysInRangeAndZeroOrOneAlwaysGivesZero) {
    SharedRandomScope scope;
    int32_t previous = SharedRandom.state;
    for (int i = 0; i < 100000; ++i) {
        const int32_t n = (i % 3 == 0) ? 0 : (i % 3 == 1) ? 1 : 65538;
        const int32_t v = RandomBelow(n);
        const int32_t s = SharedRandom.state;
        ASSERT_TRUE(s >= 0 && s < (1 << 30)) << "state " << s << " after draw " << i;
        ASSERT_NE(previous, s) << "a draw of " << n << " did not advance the state";
        previous = s;
        if (n <= 1) {
            ASSERT_EQ(0, v);
        } else {
            ASSERT_TRUE(v >= 0 && v < n) << v;
            ASSERT_EQ(((s >> 15) * int64_t(n)) >> 15, v);
        }
    }
}

}  // namespace
}  // namespace kel
