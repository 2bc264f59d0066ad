// The screen circle of a bounding sphere and the common point of three
// planes, on boxes and matrices whose results are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_draw/bounding_sphere_projection.h"

namespace kel {
namespace {

Matrix4 Identity() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.m[5 * i] = 1.0f;
    return m;
}

BoundingBox Box(float lo, float hi) {
    return BoundingBox{{lo, lo, lo, 0.0f}, {hi, hi, hi}, -1.0f};
}

TEST(BoundingSphereProjection, EmptyBoxFailsAndKeepsTheCircle) {
    ScreenCircle circle{7, 8, 9, true};
    BoundingBox box = BoundingBox::Empty();
    const Matrix4 id = Identity();
    EXPECT_FALSE(ScreenProjection::ProjectBoundingSphere(circle, id, id, id, 800, 600, box));
    EXPECT_FALSE(circle.valid);
    EXPECT_EQ((std::vector<int32_t>{circle.x, circle.y, circle.radius}), (std::vector<int32_t>{7, 8, 9}));
}

TEST(BoundingSphereProjection, RadiusIsComputedOnceAndKeptInTheBox) {
    ScreenCircle circle;
    BoundingBox box = Box(0.0f, 2.0f);
    const Matrix4 id = Identity();
    ASSERT_TRUE(ScreenProjection::ProjectBoundingSphere(circle, id, id, id, 800, 600, box));
    EXPECT_FLOAT_EQ(box.radius, 0.5f * std::sqrt(12.0f));
    box.radius = 2.0f;  // a kept radius is used as it is
    ASSERT_TRUE(ScreenProjection::ProjectBoundingSphere(circle, id, id, id, 800, 600, box));
    EXPECT_EQ(circle.radius, 800);
}

struct Case {
    const char* name;
    float lo, hi;  // the box, the same on each axis
    float shiftX;  // the view-projection's x translation
    float w;       // the view-projection's w for the centre (column 3, row 3)
    int32_t width, height;
    bool result;
    int32_t x, y, radius;
};

TEST(BoundingSphereProjection, CirclesOfATable) {
    const Case cases[] = {
        {"centred", -1, 1, 0, 1, 800, 600, true, 400, 300, 693},
        {"nx -1", -1, 1, -1, 1, 800, 600, true, 0, 300, 693},
        {"nx +1", -1, 1, 1, 1, 800, 600, true, 800, 300, 693},
        {"x 399.5 rounds out", -1, 1, -0.00125f, 1, 800, 600, true, 400, 300, 693},
        {"x -0.5 rounds out", -1, 1, -1.00125f, 1, 800, 600, true, -1, 300, 693},
        // Behind the eye with the eye inside the sphere: the whole viewport.
        {"eye inside", -1, 1, 0, -1, 800, 600, true, 400, 300, 1400},
        {"eye inside, odd width", -1, 1, 0, -1, 801, 600, true, 400, 300, 1401},
        // Behind the eye, centre 2 units away along each axis, radius sqrt(3): outside.
        {"wholly behind", 1, 3, 0, -1, 800, 600, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4 viewProjection = Identity();
        viewProjection.m[12] = c.shiftX;
        viewProjection.m[15] = c.w;
        const Matrix4 id = Identity();
        BoundingBox box = Box(c.lo, c.hi);
        ScreenCircle circle;
        EXPECT_EQ(
            ScreenProjection::ProjectBoundingSphere(circle, id, id, viewProjection, c.width, c.height, box),
            c.result);
        EXPECT_EQ(circle.valid, c.result);
        if (c.result) {
            EXPECT_EQ((std::vector<int32_t>{circle.x, circle.y, circle.radius}),
                      (std::vector<int32_t>{c.x, c.y, c.radius}));
        }
    }
}

TEST(BoundingSphereProjection, EyeExactlyOnTheSphereFails) {
    // Centre (1, 0, 0) in eye space, radius 1: r² equals the distance².
    BoundingBox box{{0.0f, 0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 1.0f};
    Matrix4 viewProjection = Identity();
    viewProjection.m[15] = -2.0f;  // w = -2 + 0 for the centre: behind
    const Matrix4 id = Identity();
    ScreenCircle circle;
    EXPECT_FALSE(ScreenProjection::ProjectBoundingSphere(circle, id, id, viewProjection, 800, 600, box));
}

TEST(PlaneIntersection, AxisPlanesMeetAtTheirOffsets) {
    const Plane x{{1, 0, 0}, -1}, y{{0, 1, 0}, -2}, z{{0, 0, 1}, -3};
    float p[3];
    Plane::IntersectThree(x, y, z, p);
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2]}), (std::vector<float>{1, 2, 3}));
    const Plane x2{{1, 0, 0}, -5};
    Plane::IntersectThree(x, x2, z, p);
    EXPECT_FALSE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
}

}  // namespace
}  // namespace kel
