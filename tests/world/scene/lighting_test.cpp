// Sampling a lighting transition at the frame clock.
#include <gtest/gtest.h>

#include "world/scene/lighting.h"

namespace kel {
namespace {

// Checks how a lighting transition blends its two ends over time. Filled gives every coefficient
// one value, so a single expected number describes a whole sampled result, and exact comparison
// works because the chosen values have exact float forms.
LightingParams Filled(float v) {
    LightingParams p;
    for (LightingVec4& c : p.coefficients)
        for (float& f : c.v) f = v;
    return p;
}

TEST(LightingTransition, SamplesFromBeforeTheStartAndToFromTheEndOn) {
    struct Case {
        uint64_t start, end, now;
        float expected;
    };
    // The halfway row has t = (500 - 100) / (900 - 100) = 0.5, giving 2 + 0.5 * 6 = 5. Times are
    // unsigned, so now = 99 must not reach the subtraction of start = 100.
    const Case cases[] = {
        {0, 0, 0, 8.0f},  // a new square's transition gives `to` at once
        {0, 0, 123456, 8.0f},  {100, 850, 850, 8.0f}, {100, 850, 100, 2.0f},  // t = 0
        {100, 850, 99, 2.0f},  {100, 900, 500, 5.0f},                         // halfway: the average
        {900, 100, 500, 8.0f},                                                // end before start: now >= end
    };
    for (const Case& c : cases) {
        LightingTransition t;
        t.startTime = c.start;
        t.endTime = c.end;
        t.from = Filled(2.0f);
        t.to = Filled(8.0f);
        LightingParams out;
        LightingTransition::Sample(out, t, c.now);
        EXPECT_TRUE(out == Filled(c.expected)) << c.start << " " << c.end << " " << c.now;
    }
}

TEST(LightingTransition, ANewTransitionHoldsTheDefaultsOnBothSides) {
    LightingTransition t;
    LightingParams defaults;
    LightingParams::InitDefaults(defaults);
    EXPECT_TRUE(t.from == defaults);
    EXPECT_TRUE(t.to == defaults);
    EXPECT_EQ(t.startTime, 0u);
    EXPECT_EQ(t.endTime, 0u);
}

// Here t = 1.5 runs past the end: 1 + 1.5 * 2 = 4.
TEST(LightingTransition, LerpIsNotClamped) {
    LightingParams out;
    LerpLightingState(out, Filled(1.0f), Filled(3.0f), 1.5f);
    EXPECT_TRUE(out == Filled(4.0f));
}

}  // namespace
}  // namespace kel
