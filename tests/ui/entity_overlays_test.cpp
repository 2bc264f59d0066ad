// Hitmark and health-bar arithmetic: the motion and fades at their ends, and
// the divisors a definition or the server can make 0.
#include <gtest/gtest.h>

#include "ui/entity_overlays.h"

namespace kel {
namespace {

TEST(EntityOverlays, AHitmarkStartsOverItsAnchorAndEndsMovedByItsScroll) {
    // Anchor (100, 200), pen 40 wide, scroll (30, 50), 60 cycles.
    const HitmarkPlace start = PlaceHitmark(30, 50, 60, 60, 100, 200, 40);
    EXPECT_EQ(start.x, 100 - 20);
    EXPECT_EQ(start.y, 200 - 12);
    const HitmarkPlace end = PlaceHitmark(30, 50, 0, 60, 100, 200, 40);
    EXPECT_EQ(end.x, 100 - 20 + 30);
    EXPECT_EQ(end.y, 200 - 12 - 50);
}

TEST(EntityOverlays, AHitmarkWithoutADurationStandsWhereItEnds) {
    const HitmarkPlace place = PlaceHitmark(30, 50, 5, 0, 100, 200, 40);
    EXPECT_EQ(place.x, 110);
    EXPECT_EQ(place.y, 138);
}

struct AlphaCase {
    int32_t remaining, duration, fadeStart, alpha;
};

TEST(EntityOverlays, HitmarkAlphaStaysOpaqueUntilItsFadeAndFallsToZero) {
    const AlphaCase cases[] = {
        {60, 60, -1, 255},                    // no fade
        {40, 60, 20, 255},                    // r = duration - fade start
        {20, 60, 20, 127},                    // half way down
        {0, 60, 20, 0},                       // the end
        {5, 60, 60, 255},                     // fade start = duration: the divisor is 0
        {0, 60, 60, 0},    {5, 10, 20, 255},  // fade start past the duration
    };
    for (const AlphaCase& c : cases)
        EXPECT_EQ(HitmarkAlpha(c.remaining, c.duration, c.fadeStart), c.alpha)
            << c.remaining << " of " << c.duration << ", fade from " << c.fadeStart;
}

TEST(EntityOverlays, AHealthBarFillsOverItsDurationAndFadesAfterIt) {
    const HealthBarChange change{100, 0, 255, 10};
    const HealthBarTiming timing{20, 0, 40};
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 105).width, 50);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 105).alpha, 255);
    const HealthBarLook over = LookOfHealthBar(change, timing, 100, 130);
    EXPECT_EQ(over.width, 100);
    // (10 + 40 - 30) * 256 / (40 - 20) = 256: opaque; at d = 45 it is 64.
    EXPECT_EQ(over.alpha, 255);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 145).alpha, 64);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 150).alpha, 0);
}

TEST(EntityOverlays, AStepHoldsTheFillBetweenSteps) {
    const HealthBarChange change{0, 0, 255, 10};
    const HealthBarTiming timing{-1, 4, 0};
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 7).width, 40) << "d 7 counts as 4";
}

TEST(EntityOverlays, AHealthBarWhoseFadeStartsAtItsStayDoesNotDivideByZero) {
    const HealthBarChange change{0, 255, 128, 10};
    const HealthBarTiming timing{30, 0, 30};
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 20).alpha, 255);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 40).alpha, 0);
}

TEST(EntityOverlays, AChangeWithoutADurationShowsItsEndFill) {
    const HealthBarChange change{0, 0, 255, 0};
    EXPECT_EQ(LookOfHealthBar(change, {}, 100, -1).width, 100);
    EXPECT_EQ(LookOfHealthBar(change, {}, 100, 0).width, 100);
}

TEST(EntityOverlays, ATinyEndFillIsStillTwoWide) {
    const HealthBarChange change{0, 0, 1, 10};
    EXPECT_EQ(LookOfHealthBar(change, {}, 100, 20).width, 2) << "1 x 100 / 255 is 0";
}

}  // namespace
}  // namespace kel
