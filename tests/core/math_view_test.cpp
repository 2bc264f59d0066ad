// Look-at views, the view-and-projection record and camera projections: known
// world points land where a left-handed view and a -1..1 clip depth put them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/math/camera_view.h"
#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "core/math/view_projection.h"
#include "core/math_test_support.h"

namespace kel {
namespace {

using test::Near;

// Builds views and projections, sends known points through them and compares the results with
// hand-worked positions. Points are row vectors, so the translation sits in row 3 and a view is
// multiplied by its projection on the right. Vec3f::Transform serves the views, while Project adds
// the division by w that perspective needs. The later tests tie the routes together: a camera's
// view must match the look-at view, and its eye must be recoverable from the matrix.
constexpr float kPi = std::numbers::pi_v<float>;

// (p, 1) x m with the division by w.
Vec3f Project(const Matrix4& m, const Vec3f& p) {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.At(0, c) + p.y * m.At(1, c) + p.z * m.At(2, c) + m.At(3, c);
    // A perspective w is the depth in view space, so points at depth 0 must not be passed in; the
    // perspective cases here start at the near plane, depth 1. For an orthographic matrix w stays
    // 1.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

struct LookCase {
    const char* name;
    Vec3f eye, target, up;
    // Matters when target has length 1 and is read as a direction. From eye (2, 0, 0), direction
    // (0, 0, 1) and distance 5, the point looked at is (2, 0, 5).
    float distance;
    Vec3f world;
    Vec3f view;
};

TEST(MathView, LookAtPutsTheTargetOnThePositiveZAxis) {
    const LookCase cases[] = {
        {"along +z", {0, 0, 0}, {0, 0, 5}, {0, 1, 0}, 0, {0, 0, 5}, {0, 0, 5}},
        {"right is up x forward", {0, 0, 0}, {0, 0, 5}, {0, 1, 0}, 0, {1, 2, 0}, {1, 2, 0}},
        {"moved eye", {1, 2, 3}, {1, 2, 10}, {0, 1, 0}, 0, {1, 2, 13}, {0, 0, 10}},
        {"looking along +x", {0, 0, 0}, {5, 0, 0}, {0, 1, 0}, 0, {0, 0, -1}, {1, 0, 0}},
        {"looking along +x, up", {0, 0, 0}, {5, 0, 0}, {0, 1, 0}, 0, {0, 3, 0}, {0, 3, 0}},
        {"unit target is a direction", {2, 0, 0}, {0, 0, 1}, {0, 1, 0}, 5, {2, 0, 5}, {0, 0, 5}},
        {"up need not be unit", {0, 0, 0}, {0, 0, 5}, {0, 7, 0}, 0, {1, 1, 1}, {1, 1, 1}},
        {"looking down", {0, 10, 0}, {0, 0, 0}, {0, 0, 1}, 0, {0, 0, 1}, {0, 1, 10}},
    };
    // For the view along +x, right is up x forward = (0, 1, 0) x (1, 0, 0) = (0, 0, -1), which is
    // why world (0, 0, -1) lands at x = 1.
    for (const LookCase& c : cases) {
        Matrix4 view;
        BuildLookAtMatrix(view, c.eye, c.target, c.up, c.distance);
        EXPECT_TRUE(Near(c.view, Vec3f::Transform(c.world, view))) << c.name;
        EXPECT_TRUE(Near(Vec3f::Zero, Vec3f::Transform(c.eye, view))) << c.name << ": the eye";
    }
}

TEST(MathView, LookAtFromTheOriginIsTheIdentityEitherWay) {
    Matrix4 byPoint, byDirection;
    BuildLookAtMatrix(byPoint, Vec3f::Zero, Vec3f{0, 0, 5}, Vec3f::UnitY, 0);
    // Direction (0, 0, 1) at distance 5 names the same point as target (0, 0, 5), so the two
    // matrices must match exactly.
    BuildLookAtMatrix(byDirection, Vec3f::Zero, Vec3f{0, 0, 1}, Vec3f::UnitY, 5);
    EXPECT_TRUE(Near(Matrix4::Identity, byPoint, 1e-6f));
    EXPECT_TRUE(Near(byPoint, byDirection, 0));
}

TEST(MathView, LookAtWithUpAlongTheViewIsDegenerateNotAFailure) {
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{1, 2, 3}, Vec3f{1, 9, 3}, Vec3f{0, 4, 0}, 0);
    // Up and forward are parallel, so their cross product is zero. The right and up columns
    // collapse to 0 rather than NaN, while the forward column stays usable with translation -(eye
    // . forward) = -2.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(0.0f, view.At(r, 0)) << "row " << r;
        EXPECT_EQ(0.0f, view.At(r, 1)) << "row " << r;
    }
    EXPECT_TRUE(Near(Vec3f{0, 1, 0}, Vec3f{view.At(0, 2), view.At(1, 2), view.At(2, 2)}));
    EXPECT_NEAR(-2.0f, view.At(3, 2), 1e-5f);
    EXPECT_EQ(1.0f, view.At(3, 3));
}

TEST(MathView, SetRecoversTheEyeAndMultiplies) {
    Matrix4 view, projection = Matrix4::Identity;
    BuildLookAtMatrix(view, Vec3f{3, -4, 7}, Vec3f{-2, 1, 0}, Vec3f::UnitY, 0);
    projection.At(0, 0) = 2, projection.At(3, 2) = -1;
    ViewProjection vp;
    ViewProjection::Reset(vp);
    ViewProjection::Set(vp, view, projection);
    // The eye isn't passed to Set, which has to work it out from the view. The wider tolerance
    // leaves room for rounding on the way.
    EXPECT_TRUE(Near(Vec3f{3, -4, 7}, vp.eye, 1e-4f));
    Matrix4 product;
    Matrix4Multiply(product, view, projection);
    EXPECT_TRUE(Near(product, vp.viewProjection, 0));
    EXPECT_EQ(0, std::memcmp(&view, &vp.view, sizeof view));

    // The record's own matrices as arguments: unchanged, eye and product recomputed.
    vp.eye = Vec3f{99, 99, 99};
    vp.viewProjection = Matrix4::Zero;
    ViewProjection::Set(vp, vp.view, vp.projection);
    EXPECT_EQ(0, std::memcmp(&view, &vp.view, sizeof view));
    EXPECT_EQ(0, std::memcmp(&projection, &vp.projection, sizeof projection));
    EXPECT_TRUE(Near(Vec3f{3, -4, 7}, vp.eye, 1e-4f));
    EXPECT_TRUE(Near(product, vp.viewProjection, 0));
}

TEST(MathView, SetWithASingularViewUsesTheViewItself) {
    Matrix4 view = Matrix4::Zero;
    view.At(0, 0) = 1, view.At(1, 1) = 2;  // third row zero: singular
    // The translation (1, 3, 5) meets the scales 1, 2 and 0, giving products 1, 6 and 0. The y
    // result of -6 shows that the view is used as it stands, since undoing a scale of 2 would give
    // -1.5.
    view.At(3, 0) = 1, view.At(3, 1) = 3, view.At(3, 2) = 5, view.At(3, 3) = 1;
    ViewProjection vp;
    ViewProjection::Set(vp, view, Matrix4::Identity);
    // -t x R = -(1, 6, 0).
    EXPECT_TRUE(Near(Vec3f{-1, -6, 0}, vp.eye, 0));

    ViewProjection::Reset(vp);
    EXPECT_TRUE(Near(Vec3f::Zero, vp.eye, 0));
    EXPECT_TRUE(Near(Matrix4::Identity, vp.viewProjection, 0));
}

TEST(MathView, DefaultCameraProjection) {
    const CameraView camera;
    ViewProjection vp;
    MakeProjectionFromFov(vp, camera);
    // The up axis goes through the inverse-length estimate: identity within float precision.
    EXPECT_TRUE(Near(Matrix4::Identity, vp.view, 1e-6f));
    const Matrix4& p = vp.projection;
    // 1.7320508 is 1 / tan(30 degrees), a vertical field of view of 60 degrees. Dividing it by an
    // aspect of 4/3 gives the 1.2990380 expected for x.
    EXPECT_NEAR(1.7320508f, p.At(1, 1), 1e-6f);
    EXPECT_NEAR(1.2990380f, p.At(0, 0), 1e-6f);
    EXPECT_NEAR(1.00002f, p.At(2, 2), 1e-6f);
    // Copies view depth into w, which is what makes the later division shrink distant points.
    EXPECT_EQ(1.0f, p.At(2, 3));
    EXPECT_NEAR(-0.2000020f, p.At(3, 2), 1e-7f);
    EXPECT_EQ(0.0f, p.At(3, 3));
    // The five entries checked above must be the only ones set; a stray term elsewhere would skew
    // the projection.
    int nonZero = 0;
    for (float e : p.m) nonZero += e != 0;
    EXPECT_EQ(5, nonZero) << test::Show(p);
}

TEST(MathView, PerspectiveMapsTheFrustumOntoMinusOneToOne) {
    CameraView camera;
    camera.fieldOfView = kPi / 2;  // tan(fov / 2) = 1
    camera.aspect = 2;
    camera.nearPlane = 1;
    camera.farPlane = 100;
    ViewProjection vp;
    MakeProjectionFromFov(vp, camera);
    struct Case {
        Vec3f view;
        float x, y, z;
    } cases[] = {
        {{0, 0, 1}, 0, 0, -1},      // centre of the near plane
        {{0, 0, 100}, 0, 0, 1},     // centre of the far plane
        {{0, 10, 10}, 0, 1, NAN},   // top edge: tan(fov / 2) = 1
        {{20, 0, 10}, 1, 0, NAN},   // right edge: aspect 2
        {{-2, -1, 1}, -1, -1, -1},  // bottom left corner of the near plane
        {{50, 25, 25}, 1, 1, NAN},
    };
    for (const Case& c : cases) {
        const Vec3f got = Project(vp.projection, c.view);
        EXPECT_NEAR(c.x, got.x, 1e-5f) << test::Show(c.view);
        EXPECT_NEAR(c.y, got.y, 1e-5f) << test::Show(c.view);
        // NAN in the table means that the depth isn't checked. Without this guard those rows would
        // fail, as nothing is near NaN.
        if (!std::isnan(c.z)) {
            EXPECT_NEAR(c.z, got.z, 1e-5f) << test::Show(c.view);
        }
    }
    // Depth grows with distance.
    EXPECT_LT(Project(vp.projection, Vec3f{0, 0, 10}).z, Project(vp.projection, Vec3f{0, 0, 11}).z);
}

TEST(MathView, OrthographicMapsTheBoxOntoMinusOneToOne) {
    CameraView camera;
    camera.projectionMode = 1;
    // The limits are off centre, so the translation terms matter too. x runs from -4 to 8 with
    // centre 2 and half width 6, so x = 5 maps to (5 - 2) / 6 = 0.5.
    camera.left = -4, camera.right = 8, camera.bottom = 1, camera.top = 3;
    camera.nearPlane = 2, camera.farPlane = 12;
    ViewProjection vp;
    MakeProjectionFromFov(vp, camera);
    struct Case {
        Vec3f view, clip;
    } cases[] = {
        {{-4, 1, 2}, {-1, -1, -1}},
        {{8, 3, 12}, {1, 1, 1}},
        {{2, 2, 7}, {0, 0, 0}},
        {{5, 1.5f, 4.5f}, {0.5f, -0.5f, -0.5f}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(c.clip, Project(vp.projection, c.view))) << test::Show(c.view);
}

TEST(MathView, TurnedAndMovedCameraSeesWhatIsInFrontOfIt) {
    CameraView camera;
    camera.fieldOfView = kPi / 2;
    camera.aspect = 1;
    camera.nearPlane = 1;
    camera.farPlane = 21;
    Quaternion::FromEuler(camera.orientation, kPi / 2, 0, 0);  // forward +z turns to +x
    camera.position = Vec3f{10, 2, 0};
    ViewProjection vp;
    MakeProjectionFromFov(vp, camera);
    // No tolerance here: the eye must equal the camera position, whereas the one recovered from
    // the view at the end may carry rounding.
    EXPECT_TRUE(Near(Vec3f{10, 2, 0}, vp.eye, 0));

    // Right is forward turned: -z; up stays +y.
    EXPECT_TRUE(Near(Vec3f{0, 0, 5}, Vec3f::Transform(Vec3f{15, 2, 0}, vp.view)));
    // Relative to the eye the point is (3, 1, -1). Forward is +x, giving depth 3, and right is -z,
    // giving x = 1.
    EXPECT_TRUE(Near(Vec3f{1, 1, 3}, Vec3f::Transform(Vec3f{13, 3, -1}, vp.view)));
    // The far point straight ahead lands at the centre of the far plane, and a
    // point on the near plane's top edge at the top of the near plane.
    EXPECT_TRUE(Near(Vec3f{0, 0, 1}, Project(vp.viewProjection, Vec3f{31, 2, 0})));
    EXPECT_TRUE(Near(Vec3f{0, 1, -1}, Project(vp.viewProjection, Vec3f{11, 3, 0})));

    // The record agrees with the look-at view of the same eye and forward.
    Matrix4 lookAt;
    BuildLookAtMatrix(lookAt, camera.position, Vec3f{20, 2, 0}, Vec3f::UnitY, 0);
    EXPECT_TRUE(Near(lookAt, vp.view));
    // And the eye comes back from the view.
    ViewProjection again;
    ViewProjection::Set(again, vp.view, vp.projection);
    EXPECT_TRUE(Near(camera.position, again.eye, 1e-5f));
}

TEST(MathView, NanOrientationGivesAZeroView) {
    CameraView camera;
    // A position away from the origin gives the zero check on row 3 its meaning, as a translation
    // built from intact axes would show up there.
    camera.position = Vec3f{1, 2, 3};
    ViewProjection vp;
    camera.orientation = Quaternion{0, 0, 0, std::nanf("")};
    MakeProjectionFromFov(vp, camera);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(0.0f, vp.view.At(r, c)) << r << "," << c;
    EXPECT_EQ(1.0f, vp.view.At(3, 3));
}

TEST(MathView, MoveLocalAlongTheCameraAxes) {
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Quaternion orientation;
        Vec3f offset, moved;
    } cases[] = {
        {"identity", Quaternion::Identity, {1, 2, 3}, {1, 2, 3}},
        {"length 2", {0, 0, 0, 2}, {1, 2, 3}, {1, 2, 3}},
        {"quarter yaw", {0, s, 0, s}, {1, 2, 3}, {3, 2, -1}},
        {"quarter yaw, length 3", {0, 3 * s, 0, 3 * s}, {1, 2, 3}, {3, 2, -1}},
        {"zero quaternion", {0, 0, 0, 0}, {1, 2, 3}, {0, 0, 0}},
    };
    // The orientation's length must not affect the move. Rotating (1, 2, 3) directly by the length
    // 3 quaternion, without normalising, would give (19, 2, -33) instead of (3, 2, -1). The pure
    // scalar of length 2 can't reveal this, because it leaves the offset alone either way. A zero
    // quaternion has no direction to normalise, and the camera stays where it is.
    for (const Case& c : cases) {
        CameraView camera;
        camera.orientation = c.orientation;
        camera.position = Vec3f{10, 20, 30};
        CameraView::MoveLocal(camera, c.offset);
        EXPECT_TRUE(Near(Vec3f{10, 20, 30} + c.moved, camera.position, 1e-5f)) << c.name;
    }
}

}  // namespace
}  // namespace kel
