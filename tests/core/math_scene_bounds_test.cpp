// Boxes, frustum tests, the screen projection and the pick capsule on tables
// of hand-worked cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/math/scene_bounds.h"

namespace kel {
namespace {

// Builds boxes from plain numbers and runs them through extension, transformation, frustum tests
// and screen projection, then checks pick capsules on integer points. Box sets a radius of 5 on
// purpose: a test that later reads -1 proves that the operation replaced the old radius. Cube
// supplies the frustum tests with a volume from -1 to 1 on each axis, which keeps plane distances
// easy to work out by hand.
BoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return BoundingBox{{x0, y0, z0, 0.0f}, {x1, y1, z1}, 5.0f};
}

TEST(BoundingBoxTest, FirstPointOfTheEmptyBoxIsTheBox) {
    BoundingBox box = BoundingBox::Empty();
    const float p[3] = {1, 2, 3};
    // The empty box must not contribute limits of its own, or the point would fail to become both
    // minimum and maximum.
    BoundingBox::ExtendByPoint(box, p);
    EXPECT_EQ(box.min[0], 1.0f);
    EXPECT_EQ(box.max[2], 3.0f);
    EXPECT_EQ(box.radius, -1.0f);
}

TEST(BoundingBoxTest, CornersFollowTheirBits) {
    const BoundingBox box = Box(0, 10, 20, 1, 11, 21);
    struct Case {
        uint32_t i;
        float x, y, z;
    } cases[] = {{0, 0, 11, 20}, {1, 1, 11, 20}, {2, 0, 10, 20}, {6, 0, 10, 21}, {7, 1, 10, 21}, {9, 0, 11, 20}};
    for (const Case& c : cases) {
        float out[3];
        BoundingBox::Corner(box, c.i, out);
        EXPECT_EQ(out[0], c.x) << c.i;
        EXPECT_EQ(out[1], c.y) << c.i;
        EXPECT_EQ(out[2], c.z) << c.i;
    }
}

TEST(BoundingBoxTest, TransformMovesAndTurnsTheExtents) {
    BoundingBox box = Box(0, 0, 0, 2, 1, 4);
    Matrix4 move = Matrix4::Identity;
    move.m[12] = 10.0f;
    BoundingBox::Transform(box, move);
    EXPECT_EQ(box.min[0], 10.0f);
    EXPECT_EQ(box.max[0], 12.0f);
    EXPECT_EQ(box.radius, -1.0f);
    // 90 degrees about y, column form: x -> -z, z -> x.
    Matrix4 turn = Matrix4::Zero;
    turn.m[2] = -1.0f;  // column 0 = (0, 0, -1)
    turn.m[5] = 1.0f;
    turn.m[8] = 1.0f;  // column 2 = (1, 0, 0)
    turn.m[15] = 1.0f;
    // The corner with x = 2 lands at z = -2 and the one with z = 4 at x = 4. The old maximum x
    // thus becomes the new minimum z, so the limits must be sorted again after the turn.
    BoundingBox turned = Box(0, 0, 0, 2, 1, 4);
    BoundingBox::Transform(turned, turn);
    EXPECT_EQ(turned.max[0] - turned.min[0], 4.0f);
    EXPECT_EQ(turned.max[2] - turned.min[2], 2.0f);
    EXPECT_EQ(turned.min[2], -2.0f);
}

TEST(BoundingBoxTest, OrientedBoxOfABoxIsCentreAndHalves) {
    Bounds b;
    // Centre and half extents are both (1, 2, 3) with unturned axes, so the way back gives 3 + 3 =
    // 6 for the largest z and 2 - 2 = 0 for the smallest y.
    Bounds::FromBox(b, Box(0, 0, 0, 2, 4, 6).ToAxisBox());
    EXPECT_EQ(b.centre.y, 2.0f);
    EXPECT_EQ(b.halfExtents.z, 3.0f);
    EXPECT_EQ(b.axes.m[0], 1.0f);
    EXPECT_EQ(b.axes.m[1], 0.0f);
    BoundingBox back;
    BoundingBox::FromOrientedBox(back, b);
    EXPECT_EQ(back.max[2], 6.0f);
    EXPECT_EQ(back.min[1], 0.0f);
}

Frustum Cube() {
    Frustum f;
    Frustum::SetFromMatrices(f, Matrix4::Identity, Matrix4::Identity);
    return f;
}

TEST(FrustumTest, DefaultAndCubePlanes) {
    const Frustum d;
    EXPECT_EQ(d.planes[3].n[1], 1.0f);
    EXPECT_EQ(d.viewProjection.m[0], 0.0f);
    const Frustum f = Cube();
    // Right plane: x <= 1 as -x + 1 >= 0.
    EXPECT_NEAR(f.planes[0].n[0], -1.0f, 1e-6f);
    EXPECT_NEAR(f.planes[0].d, 1.0f, 1e-6f);
    EXPECT_NEAR(f.planes[5].n[2], 1.0f, 1e-6f);
}

TEST(FrustumTest, IntersectsBoxTouchingAndOutside) {
    const Frustum f = Cube();
    struct Case {
        BoundingBox box;
        bool inside;
    } cases[] = {
        {Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), true},
        {Box(1.0f, 0, 0, 2.0f, 0.5f, 0.5f), true},   // touches the right plane: sum 0
        {Box(1.5f, 0, 0, 2.0f, 0.5f, 0.5f), false},
        {Box(0, -3, 0, 0.5f, -2, 0.5f), false},
    };
    // The corner farthest along a plane's normal decides. Against the right plane, a box starting
    // at x = 1.5 gives -1.5 + 1 = -0.5 and is out.
    for (const Case& c : cases) EXPECT_EQ(Frustum::IntersectsBox(f, c.box), c.inside) << c.box.min[0];
    // A sum of -0 counts as outside: d = -0 plus the farthest corner's -0.
    Frustum zero;
    for (Plane& p : zero.planes) p = Plane{{-1, -1, -1}, -0.0f};
    EXPECT_FALSE(Frustum::IntersectsBox(zero, Box(0, 0, 0, 0, 0, 0)));
    // -0 + 0 is +0, which now counts as inside. Since -0 >= 0 is true in floating point, a plain
    // comparison couldn't separate these two cases; the sign of the sum must decide.
    for (Plane& p : zero.planes) p.d = 0.0f;
    EXPECT_TRUE(Frustum::IntersectsBox(zero, Box(0, 0, 0, 0, 0, 0)));
}

TEST(FrustumTest, ClassifyNeedsStrictlyInside) {
    const Frustum f = Cube();
    auto classify = [&](const BoundingBox& box) {
        Bounds b;
        Bounds::FromBox(b, box.ToAxisBox());
        return Frustum::ClassifyBounds(f, b);
    };
    EXPECT_EQ(classify(Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)), 1);
    // The centre is 0.5 from the right plane and the half extent is 0.5 too; equality isn't enough
    // for 1, so the answer is 2, as for a crossing box.
    EXPECT_EQ(classify(Box(0, 0, 0, 1, 0.5f, 0.5f)), 2);  // touches from inside
    EXPECT_EQ(classify(Box(0.5f, 0, 0, 1.5f, 0.5f, 0.5f)), 2);
    EXPECT_EQ(classify(Box(2, 2, 2, 3, 3, 3)), 0);
}

TEST(ScreenProjectionTest, ProjectsAndRejectsBehindAndNear) {
    const Matrix4 P = Matrix4::Identity;
    ScreenRect out;
    // Identity: clip = world; the box spans y 0..0.5 at x 0. The radius point
    // (0.25 + T.x) / (1 + T.w) lands at 112.5, 12 pixels right of the top.
    ASSERT_TRUE(ScreenProjection::ProjectBox(out, P, P, 200, 100, Box(-0.25f, 0, -0.1f, 0.25f, 0.5f, 0.1f)));
    EXPECT_EQ(out.valid, 1);
    // Pixels are (clip + 1) / 2 times the size: x 0 gives 100 of 200, y 0 gives 50 and y 0.5 gives
    // 75 of 100, so y grows upwards.
    EXPECT_EQ(out.bottomX, 100);
    EXPECT_EQ(out.bottomY, 50);
    EXPECT_EQ(out.topY, 75);
    EXPECT_EQ(out.radius, 12);
    Matrix4 behind = Matrix4::Identity;
    behind.m[15] = -1.0f;
    EXPECT_FALSE(ScreenProjection::ProjectBox(out, P, behind, 200, 100, Box(0, 0, 0, 1, 1, 1)));
    // The same record held 1 after the successful call, so a rejected box must clear the flag.
    EXPECT_EQ(out.valid, 0);
    EXPECT_FALSE(ScreenProjection::ProjectBox(out, P, P, 200, 100, Box(0, 0, -3, 1, 1, -2)));
}

TEST(RangeSegmentTest, CapsuleCases) {
    const RangeSegment seg{0, 0, 10, 0, 2};
    struct Case {
        int32_t px, py, extra;
        bool in;
    } cases[] = {{5, 1, 0, true}, {5, 2, 0, false}, {5, 2, 1, true}, {-1, 0, 0, true}, {12, 0, 0, false},
                 {11, 1, 0, true}};
    for (const Case& c : cases) EXPECT_EQ(seg.Contains(c.px, c.py, c.extra), c.in) << c.px << "," << c.py;
    // With equal ends there is no length to divide by; the capsule becomes a circle, and (4, 4) is
    // in because 1 + 1 < 4.
    const RangeSegment point{3, 3, 3, 3, 2};
    EXPECT_TRUE(point.Contains(4, 4, 0));
    EXPECT_FALSE(point.Contains(5, 3, 0));  // exactly at the radius is outside
}

}  // namespace
}  // namespace kel
