// The bright pass's exposure limit over frame-clock time: the start value up
// to the start, the end value from the end on, a straight line between.
#include <gtest/gtest.h>

#include "shader/post/bloom_bright_pass.h"

namespace kel {
namespace {

TEST(ExposureRamp, HoldsThenRampsThenHolds) {
    const ExposureRamp ramp{1000, 1.0f, 3000, 3.0f};
    struct Case {
        uint64_t now;
        float limit;
    };
    for (const Case& c : {Case{0, 1.0f}, Case{999, 1.0f}, Case{1000, 1.0f}, Case{1500, 1.5f}, Case{2000, 2.0f},
                          Case{2999, 2.999f}, Case{3000, 3.0f}, Case{100000, 3.0f}})
        EXPECT_FLOAT_EQ(ExposureLimitAt(ramp, c.now), c.limit) << "at " << c.now << " ms";
}

TEST(ExposureRamp, AStepWhenStartAndEndAreOneTime) {
    const ExposureRamp step{500, 4.0f, 500, 8.0f};
    EXPECT_EQ(ExposureLimitAt(step, 499), 4.0f);
    EXPECT_EQ(ExposureLimitAt(step, 500), 8.0f);
    EXPECT_EQ(ExposureLimitAt(step, 501), 8.0f);
}

TEST(ExposureRamp, ADownwardRampAndLargeClockValues) {
    const uint64_t base = 1ull << 40;
    const ExposureRamp down{base, 2.0f, base + 4, 0.0f};
    EXPECT_FLOAT_EQ(ExposureLimitAt(down, base + 1), 1.5f);
    EXPECT_FLOAT_EQ(ExposureLimitAt(down, base + 3), 0.5f);
}

}  // namespace
}  // namespace kel
