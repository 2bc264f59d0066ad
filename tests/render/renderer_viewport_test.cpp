// The window viewport's scale and letterbox mapping, the built-in light and
// the float ramps.
#include <gtest/gtest.h>

#include <memory>

#include "gl/device/gl_device.h"
#include "render/viewport.h"

namespace kel::test {
namespace {

// A device for the viewport to register with; no context is needed.
class ViewportTest : public ::testing::Test {
protected:
    // Declared before viewport_ because members are constructed in declaration order and destroyed
    // in reverse, so the device exists for the viewport's whole life.
    std::unique_ptr<GlDevice> device_ = std::make_unique<GlDevice>();
    WindowViewport viewport_{nullptr, nullptr};

    // Layout fields set before this call count in its update; a test that changes one afterwards
    // has to call UpdateScale itself.
    void Window(int32_t w, int32_t h) {
        viewport_.windowWidth = w;
        viewport_.windowHeight = h;
        viewport_.UpdateScale();
    }
};

TEST_F(ViewportTest, ScaleKeepsTheCanvasWithinItsLimits) {
    struct Case {
        int32_t w, h;
        float scale;
    };
    // Window size times scale gives the canvas: 640 x 480 grows to 800 x 600, 20000 x 15000
    // shrinks to 16000 x 12000, and the other two keep 1.
    const Case cases[] = {{640, 480, 1.25f}, {1920, 1080, 1.0f}, {20000, 15000, 0.8f}, {800, 600, 1.0f}};
    for (const Case& c : cases) {
        Window(c.w, c.h);
        EXPECT_FLOAT_EQ(viewport_.scale, c.scale) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(viewport_.effectiveScale, c.scale);
        EXPECT_FLOAT_EQ(viewport_.inverseScale, 1.0f / c.scale);
        EXPECT_FLOAT_EQ(viewport_.fit, 1.0f);
    }
}

TEST_F(ViewportTest, SameSizeRewritesNothing) {
    Window(640, 480);
    // Cleared by hand, so the check below fails if an update with an unchanged size raises the
    // flag again.
    viewport_.changed = false;
    viewport_.UpdateScale();
    EXPECT_FALSE(viewport_.changed);
    Window(1024, 768);
    EXPECT_TRUE(viewport_.changed);
}

TEST_F(ViewportTest, FixedLayoutSizeAndMaximumScale) {
    viewport_.fixedWidth = 1600;
    viewport_.fixedHeight = 1200;
    // 1600 / 800 and 1200 / 600 both give 2, which the maximum of 1.5 then cuts down although the
    // window stays the same.
    Window(800, 600);
    EXPECT_FLOAT_EQ(viewport_.scale, 2.0f);
    viewport_.maximumScale = 1.5f;
    viewport_.UpdateScale();
    EXPECT_FLOAT_EQ(viewport_.scale, 1.5f);
}

TEST_F(ViewportTest, ToRelativeWithoutLetterboxMultipliesByTheScale) {
    Window(640, 480);
    float x = 100.0f, y = 40.0f;
    viewport_.ToRelative(x, y, true);
    EXPECT_FLOAT_EQ(x, 125.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
}

TEST_F(ViewportTest, LetterboxFitsTheRectangleWithBars) {
    viewport_.letterboxX = 10;
    viewport_.letterboxY = 20;
    viewport_.letterboxWidth = 800;
    viewport_.letterboxHeight = 400;
    Window(1000, 1000);  // the letterbox is twice as wide as high: bars above and below, 500 high
    float x = 500.0f, y = 500.0f;
    // The bar above is (1000 - 500) / 2 = 250 high, so y is (500 - 250) * 0.8 + 20 = 220; x has no
    // bar and is 500 * 0.8 + 10 = 410.
    viewport_.ToRelative(x, y, true);
    EXPECT_FLOAT_EQ(x, 410.0f);
    EXPECT_FLOAT_EQ(y, 220.0f);
    // The canvas (1000 x 1000 at scale 1) holds the letterbox 1.25 times.
    EXPECT_FLOAT_EQ(viewport_.scale, 1.0f);
    // The smaller of 1000 / 800 and 1000 / 400; the effective scale is the scale divided by it, 1
    // / 1.25 = 0.8.
    EXPECT_FLOAT_EQ(viewport_.fit, 1.25f);
    EXPECT_FLOAT_EQ(viewport_.effectiveScale, 0.8f);
    Window(600, 200);  // a window wider than 2: bars left and right, 400 wide
    // Both coordinates are set afresh because ToRelative overwrote them. Here x is (300 - 100) * 2
    // + 10 = 410, with 100 the left bar.
    x = 300.0f;
    y = 0.0f;
    viewport_.ToRelative(x, y, true);
    EXPECT_FLOAT_EQ(x, 410.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);
}

TEST(FloatTweenTest, RampsAndRetargets) {
    FloatTween tween;
    EXPECT_EQ(tween.ValueAt(12345), 0.0f) << "start = end = 0 holds its target";
    tween.SetTarget(10.0f, 1000, 2000);
    EXPECT_FLOAT_EQ(tween.ValueAt(1999), 0.0f);
    // A quarter of the 1000-long ramp from 2000 has passed, so the value is a quarter of 10;
    // before the start time it stays at the start value.
    EXPECT_FLOAT_EQ(tween.ValueAt(2250), 2.5f);
    EXPECT_FLOAT_EQ(tween.ValueAt(3000), 10.0f);
    // Repeating the target at time 2000 must leave the ramp from 0 to 10 intact, since the next
    // call relies on reading 5 at 2500.
    tween.SetTarget(10.0f, 1000, 2000);
    tween.SetTarget(20.0f, 100, 2500);  // halfway: the new ramp starts at 5
    EXPECT_FLOAT_EQ(tween.startValue, 5.0f);
    // Half of the 100-long ramp from 5 to 20: 5 + 15 / 2 = 12.5.
    EXPECT_FLOAT_EQ(tween.ValueAt(2550), 12.5f);
    // A zero duration takes the target at the very time of the call.
    tween.SetTarget(-1.0f, 0, 2600);
    EXPECT_FLOAT_EQ(tween.ValueAt(2600), -1.0f);
}

TEST(LightSettingsTest, ResetHoldsTheBuiltInLightAtOnce) {
    LightSettings light;
    // A stale start time, so the test fails if Reset leaves old timing in place.
    light.sunColour.startTime = 99;
    LightSettings::Reset(light);
    EXPECT_EQ(light.sunColour.startTime, 0u);
    EXPECT_EQ(light.direction.endTime, 0u);
    // The squares of y and z add up to 1 (0.8448 + 0.1552), which makes the direction unit length
    // with x about 0.
    EXPECT_FLOAT_EQ(light.direction.target[1], -0.9191450f);
    EXPECT_FLOAT_EQ(light.direction.target[2], 0.3939193f);
    EXPECT_FLOAT_EQ(light.sunColour.target[0], 1.5f);
    EXPECT_FLOAT_EQ(light.thirdColour.target[2], 0.2f);
    EXPECT_FLOAT_EQ(light.ambientColour.target[1], 0.5f);
}

}  // namespace
}  // namespace kel::test
