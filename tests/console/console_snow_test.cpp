// The console snow at a fixed clock: the steady fall by elapsed time, flakes
// settling on the strip's top edge, the roll of a unit to a lower neighbour,
// the full pool and the gust's drift.
#include <gtest/gtest.h>

#include <vector>

#include "console/console_snow.h"

namespace kel {
namespace {

TEST(ConsoleSnowTest, AUnitRollsToALowerNeighbourTheLeftOneFirst) {
    struct Case {
        std::vector<uint16_t> before;
        int32_t at;
        std::vector<uint16_t> after;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, 1, {0, 1, 0}},
        {{0, 1, 0}, 1, {1, 1, 0}},  // left first
        {{1, 1, 0}, 1, {1, 1, 1}},
        {{2, 1, 0, 0}, 0, {2, 1, 1, 0}},  // rolls on while the next is lower
        {{0, 3, 3, 0}, 2, {0, 3, 3, 1}},
        {{5}, 0, {6}},
    };
    for (const Case& c : cases) {
        ConsoleSnow snow(0);
        snow.columns = c.before;
        snow.Drop(c.at);
        EXPECT_EQ(snow.columns, c.after) << "dropped at " << c.at;
    }
}

TEST(ConsoleSnowTest, FlakesFallByTheClockSettleOnTheStripAndPileUp) {
    ConsoleSnow snow(1000);
    snow.nextGust = ~uint64_t{0} >> 1;  // no gust in this run
    const int32_t width = 200, strip = 100;
    uint64_t now = 1000;
    snow.Update(now, width, strip);
    EXPECT_EQ(snow.ActiveCount(), 1) << "one flake on the first frame";
    // 100 flakes a second: 20 ms frames for 4 s, time to fall the 100 pixels.
    int32_t settled = 0;
    for (int i = 0; i < 200; ++i) {
        now += 20;
        snow.Update(now, width, strip);
        for (int32_t k = 0; k < snow.ActiveCount(); ++k) {
            ASSERT_LE(snow.Active(k).y, float(strip) + 2) << "flakes end at the strip";
            ASSERT_LT(snow.Active(k).brightness, 120);
        }
    }
    for (uint16_t h : snow.columns) settled += h;
    EXPECT_GT(settled, 100) << "flakes settle on the strip's top edge";
    EXPECT_GT(snow.ActiveCount(), 150) << "about 60 px a second: the last 1.7 s are still falling";
    EXPECT_LT(snow.ActiveCount(), 260);
}

TEST(ConsoleSnowTest, TheFullPoolSkipsSpawnsAndKeepsTheCredit) {
    ConsoleSnow snow(0);
    snow.nextGust = ~uint64_t{0} >> 1;
    snow.Update(1000, 640, 10000);
    snow.Update(21000, 640, 10000);  // 20 s owe 2000 flakes; the strip is far below
    EXPECT_EQ(snow.ActiveCount(), ConsoleSnow::kCapacity);
    EXPECT_GE(snow.spawnCredit, 999.0f);
}

TEST(ConsoleSnowTest, AGustCrossesTheCanvasWithDriftingFlakesAndEnds) {
    ConsoleSnow snow(0);
    snow.nextGust = 1000;
    uint64_t now = 1000;
    snow.Update(now, 400, 300);
    ASSERT_TRUE(snow.gustActive);
    EXPECT_EQ(snow.gustX, -200);
    EXPECT_GE(snow.nextGust, now + 15000);
    bool drifted = false;
    while (snow.gustActive && now < 60000) {
        now += 20;
        snow.Update(now, 400, 300);
        for (int32_t k = 0; k < snow.ActiveCount(); ++k) drifted = drifted || snow.Active(k).drift >= 200;
    }
    EXPECT_FALSE(snow.gustActive);
    EXPECT_EQ(snow.gustX, -1);
    EXPECT_TRUE(drifted);
}

}  // namespace
}  // namespace kel
