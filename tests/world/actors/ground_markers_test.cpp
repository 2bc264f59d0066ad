// The clicks' ground markers: where they stand, their fades, which click
// leaves a new one, when the step removes them and how their sprite pulses.
#include <gtest/gtest.h>

#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"
#include "world/actors/ground_markers.h"

namespace kel {
namespace {

class GroundMarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        actors.services.nowMs = [this] { return now; };
        list().groundHeight = [this](int32_t level, float x, float z, int32_t& h) {
            if (!loaded) return false;
            h = level * 1000 + static_cast<int32_t>(x + z) % 100;
            return true;
        };
    }
    GroundMarkerList& list() { return actors.groundMarkers; }
    void StepAt(uint64_t ms) {
        now = ms;
        StepWorldEntities(actors, static_cast<uint32_t>(ms / 20));
    }

    ActorList actors;
    uint64_t now = 0;
    bool loaded = true;
};

TEST_F(GroundMarkersTest, AMarkerStandsAtTheTilesCentreOverItsGround) {
    list().Add(1, 512 * 10, 0, 512 * 20, 1000);
    ASSERT_EQ(list().markers.size(), 1u);
    const GroundMarker& m = *list().markers[0];
    EXPECT_EQ(m.node[0], 512 * 10 + 256);
    EXPECT_EQ(m.node[2], 512 * 20 + 256);
    EXPECT_EQ(m.node[1], 1000 + (512 * 30 + 512) % 100 + 25);
    loaded = false;
    list().Add(0, 512 * 11, 0, 512 * 20, 1000);
    EXPECT_EQ(list().markers[1]->node[1], 0.0f) << "no square there: the marker stands at 0";
}

TEST_F(GroundMarkersTest, TheNextClickFadesTheLastOneOutAndTheStepRemovesIt) {
    list().Add(0, 512 * 10, 0, 512 * 10, 1000);
    EXPECT_FLOAT_EQ(list().markers[0]->fade.ValueAt(1050), 0.5f) << "fades in over 100 ms";
    list().Add(0, 512 * 12, 0, 512 * 10, 1050);
    ASSERT_EQ(list().markers.size(), 2u);
    EXPECT_TRUE(list().markers[0]->fadingOut);
    EXPECT_FALSE(list().markers[1]->fadingOut);
    StepAt(1249);
    EXPECT_EQ(list().markers.size(), 2u) << "gone before its 200 ms fade ended";
    StepAt(1250);
    ASSERT_EQ(list().markers.size(), 1u);
    EXPECT_EQ(list().markers[0]->x, 512 * 12);
    StepAt(5000);
    EXPECT_EQ(list().markers.size(), 1u) << "the last click's marker went by itself";
}

TEST_F(GroundMarkersTest, ASecondClickOnTheSameSpotOnlyFadesTheFirst) {
    list().Add(0, 512 * 10, 0, 512 * 10, 1000);
    list().Add(0, 512 * 10, 0, 512 * 10, 1500);
    ASSERT_EQ(list().markers.size(), 1u);
    EXPECT_TRUE(list().markers[0]->fadingOut);
    // The same tile on another level is another spot.
    list().Add(1, 512 * 10, 0, 512 * 10, 1600);
    EXPECT_EQ(list().markers.size(), 2u);
}

// The server's destination marker: the standing ones fade out, and one
// fading out at that very spot fades back in instead of a second.
TEST_F(GroundMarkersTest, TheServersMarkerBringsAFadingOneBackAtItsSpot) {
    list().Add(0, 512 * 10, 0, 512 * 10, 1000);
    list().PlaceDestination(0, 512 * 12, 512 * 10, 1200);
    ASSERT_EQ(list().markers.size(), 2u);
    EXPECT_TRUE(list().markers[0]->fadingOut);
    EXPECT_FALSE(list().markers[1]->fadingOut);
    list().PlaceDestination(0, 512 * 10, 512 * 10, 1300);
    ASSERT_EQ(list().markers.size(), 2u) << "no second marker at the first spot";
    EXPECT_FALSE(list().markers[0]->fadingOut) << "the first fades back in";
    EXPECT_TRUE(list().markers[1]->fadingOut);
    list().FadeOutAll(1400);
    EXPECT_TRUE(list().markers[0]->fadingOut);
}

TEST_F(GroundMarkersTest, AnInstantFadeOutGoesOnTheNextStepAndAListThatIsOffAddsNothing) {
    list().Add(0, 512 * 10, 0, 512 * 10, 1000);
    list().markers[0]->fadeOutMs = 0;
    list().Add(0, 512 * 11, 0, 512 * 10, 1200);
    // The step in the click's own millisecond: the new marker is still at
    // nothing, fading in.
    StepAt(1200);
    ASSERT_EQ(list().markers.size(), 1u);
    EXPECT_EQ(list().markers[0]->x, 512 * 11);
    list().enabled = false;
    list().Add(0, 512 * 12, 0, 512 * 10, 1300);
    EXPECT_EQ(list().markers.size(), 1u);
    EXPECT_FALSE(list().markers[0]->fadingOut) << "a click that leaves nothing faded the marker";
}

TEST(GroundMarkerPulseTest, FromTheMiddleDownThenUpAndDownAtItsHalfPeriod) {
    GroundMarker m(0, 0, 0, 0, 1000);
    struct Case {
        uint64_t ms;
        float pulse;
    } cases[] = {
        {1000, 0.5f},
        {1000 + 375 / 2, 0.25f},  // the ease is symmetric about its middle
        {1375, 0.0f},             // the bottom: it turns to rise
        {1375 + 375, 0.5f},
        {1375 + 750, 1.0f},  // the top: it turns to fall
        {1375 + 750 + 750, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(m.Pulse(c.ms), c.pulse, 2e-3f) << c.ms;
}

}  // namespace
}  // namespace kel
