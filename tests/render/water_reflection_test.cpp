// The water reflection's choice of surface, its height fade and its mirror,
// from the cases the reflection must get right.
#include "render/water_reflection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kel {
namespace {

WaterSurfaceView Surface(float x0, float z0, float x1, float z1, float height, float upY = 1.0f) {
    WaterSurfaceView s;
    s.worldBox = BoundingBox::Empty();
    const float a[3] = {x0, height, z0}, b[3] = {x1, height, z1};
    BoundingBox::ExtendByPoint(s.worldBox, a);
    BoundingBox::ExtendByPoint(s.worldBox, b);
    s.upY = upY;
    s.height = height;
    return s;
}

TEST(WaterReflectionTest, NearestHorizontalSurfaceAcrossSquares) {
    const Vec3f eye{0.0f, 500.0f, 0.0f};
    int32_t best = 0x7FFFFFFF, height = -1;
    // Squared distances 400 and 100, in two squares visited in either order.
    const std::vector<WaterSurfaceView> far{Surface(20, -5, 30, 5, 40)};
    const std::vector<WaterSurfaceView> near{Surface(10, -5, 30, 5, 70)};
    EXPECT_TRUE(WaterReflection::NearestHeight(far, nullptr, eye, best, height));
    EXPECT_TRUE(WaterReflection::NearestHeight(near, nullptr, eye, best, height));
    EXPECT_EQ(height, 70);
    EXPECT_EQ(best, 100);
    best = 0x7FFFFFFF;
    EXPECT_TRUE(WaterReflection::NearestHeight(near, nullptr, eye, best, height));
    EXPECT_FALSE(WaterReflection::NearestHeight(far, nullptr, eye, best, height));
    EXPECT_EQ(height, 70);
    // Standing over a box (inside it on all axes) is distance 0; a tilted
    // surface is never chosen.
    best = 0x7FFFFFFF;
    const std::vector<WaterSurfaceView> under{Surface(-10, -10, 10, 10, 0, 1.0f),
                                              Surface(-50, -50, 50, 50, 90, 0.9f)};
    WaterSurfaceView tall = under[0];
    tall.worldBox.max[1] = 1000.0f;
    EXPECT_TRUE(WaterReflection::NearestHeight({tall, under[1]}, nullptr, eye, best, height));
    EXPECT_EQ(best, 0);
    EXPECT_EQ(height, 0);
}

TEST(WaterReflectionTest, AJumpFadesOutTakesTheHeightAndFadesIn) {
    WaterReflection r;
    r.TakeHeight(100, 0.25f);
    EXPECT_EQ(r.waterHeight, 100);
    EXPECT_EQ(r.currentContribution, 1.0f);
    r.TakeHeight(150, 0.25f);  // a small change is taken at once
    EXPECT_EQ(r.waterHeight, 150);
    r.TakeHeight(300, 0.25f);
    EXPECT_EQ(r.waterHeight, 150);
    EXPECT_FLOAT_EQ(r.currentContribution, 0.75f);
    for (int i = 0; i < 3; ++i) r.TakeHeight(300, 0.25f);
    EXPECT_EQ(r.waterHeight, 300);
    EXPECT_EQ(r.currentContribution, 0.0f);
    EXPECT_EQ(r.targetContribution, 1.0f);
    for (int i = 0; i < 3; ++i) r.TakeHeight(300, 0.25f);
    EXPECT_FLOAT_EQ(r.currentContribution, 0.75f);
    r.TakeHeight(300, 0.5f);
    EXPECT_EQ(r.currentContribution, 1.0f);
}

TEST(WaterReflectionTest, MirrorPlaneSitsAboveTheWater) {
    WaterReflection r;
    r.waterHeight = 0;
    ViewProjection camera;
    Matrix4 view, projection = Matrix4::Identity;
    const Vec3f eye{100.0f, 300.0f, 50.0f};
    BuildLookAtMatrix(view, eye, Vec3f{100.0f, 0.0f, 1050.0f}, Vec3f{0.0f, 1.0f, 0.0f}, 0.0f);
    ViewProjection::Set(camera, view, projection);
    r.BuildMirror(camera);
    EXPECT_EQ((std::vector<float>{r.clipPlane[0], r.clipPlane[1], r.clipPlane[2], r.clipPlane[3]}),
              (std::vector<float>{0, 1, 0, 0}));
    // Mirrored in y = 25: the eye at 300 goes to -250.
    EXPECT_NEAR(r.mirroredEye.y, -250.0f, 1e-3f);
    EXPECT_NEAR(r.mirroredEye.x, 100.0f, 1e-3f);
    // The camera looks down towards +z; its mirror looks up towards +z.
    EXPECT_GT(r.mirroredTarget.z, r.mirroredEye.z);
    EXPECT_GT(r.mirroredTarget.y, r.mirroredEye.y);
    EXPECT_NEAR(r.mirroredCamera.eye.y, -250.0f, 1e-2f);
    r.waterHeight = 40;
    r.BuildMirror(camera);
    EXPECT_EQ(r.clipPlane[3], -40.0f);
    EXPECT_NEAR(r.mirroredEye.y, 2 * 65.0f - 300.0f, 1e-3f);
}

// Where water lies on the reflection image: corners projected and halved
// into 0..1, in a box that keeps the origin it starts as.
TEST(WaterReflectionTest, ScreenBoxOfAWaterOnTheImage) {
    // A perspective of w = z, so a corner twice as far lands half as far out.
    Matrix4 perspective = Matrix4::Identity;
    perspective.m[15] = 0.0f;
    perspective.m[11] = 1.0f;
    struct Case {
        const char* name;
        Matrix4 viewProjection;
        WaterSurfaceView water;
        float min[3], max[3];
    } cases[] = {
        {"the whole square", Matrix4::Identity, Surface(-1, -1, 1, 1, 0), {0, 0, 0}, {1, 0.5f, 1}},
        {"off to one side, the origin kept",
         Matrix4::Identity,
         Surface(2, 0, 4, 0, 0),
         {0, 0, 0},
         {2.5f, 0.5f, 0.5f}},
        {"through a perspective", perspective, Surface(-2, 2, 2, 4, 0), {0, 0, 0}, {1, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        float lo[3], hi[3];
        WaterReflection::ScreenBox(c.water.worldBox, c.viewProjection, lo, hi);
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(lo[a], c.min[a]) << c.name << " axis " << a;
            EXPECT_FLOAT_EQ(hi[a], c.max[a]) << c.name << " axis " << a;
        }
    }
}

}  // namespace
}  // namespace kel
