// Quaternion products, rotations of vectors, Euler angles and the conversions
// to and from rotation matrices, checked against each other and against the
// rotation builders.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/math/matrix3.h"
#include "core/math/quaternion.h"
#include "core/math/vec3f.h"
#include "core/math_test_support.h"

namespace kel {
namespace {

using test::Near;

// Checks one rotation by several routes. AxisAngle builds reference quaternions straight from sine
// and cosine, and the tests set them against the products, matrix conversions, Euler conversion
// and vector rotation, using Near for the comparison. kUnits and kVectors feed the agreement
// tests, while hand-worked tables pin down what agreement alone would miss, such as factor order
// and the choice on a tie. The tests change only their own locals, so they can run in any order.
constexpr float kPi = std::numbers::pi_v<float>;

// Scales the axis to unit length first, so callers may pass (1, 2, 3), but a zero axis has no
// direction to give. The half angle goes into sine and cosine: a quarter turn about z gives (0, 0,
// 0.7071, 0.7071).
Quaternion AxisAngle(Vec3f axis, float angle) {
    axis = axis * Vec3InverseLength(axis);
    const float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

// q and -q describe the same rotation, because q enters twice when a vector is turned. A trip
// through a matrix therefore can't preserve the sign.
Quaternion Negated(const Quaternion& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}

// Unit quaternions that reach every branch of the matrix conversion:
// positive trace, and each of the three diagonal elements the largest.
const Quaternion kUnits[] = {
    Quaternion::Identity,
    AxisAngle({1, 0, 0}, 0.4f),
    AxisAngle({0, 1, 0}, -2.0f),
    AxisAngle({0, 0, 1}, 1.3f),
    AxisAngle({1, 2, 3}, 2.9f),
    AxisAngle({1, 0.1f, 0.1f}, 3.0f),   // x largest, trace < 0
    AxisAngle({0.1f, 1, -0.2f}, 3.0f),  // y largest
    AxisAngle({0.2f, 0.1f, 1}, 3.1f),   // z largest
    AxisAngle({-4, 1, 2}, -1.1f),
};

// The unit axes expose one matrix row at a time; the last two vectors add mixed signs and lengths
// other than 1.
const Vec3f kVectors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -2, 3}, {-0.5f, 4, 0.25f}};

TEST(MathQuaternion, HamiltonProduct) {
    const Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    struct Case {
        Quaternion a, b, want;
    } cases[] = {
        {i, j, k},
        {j, i, {0, 0, -1, 0}},
        {j, k, i},
        {k, i, j},
        {i, i, {0, 0, 0, -1}},
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {24, 48, 48, -6}},
        {{1, 2, 3, 4}, Quaternion::Identity, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Quaternion out;
        QuaternionMultiply(out, c.a, c.b);
        EXPECT_TRUE(Near(c.want, out)) << test::Show(c.a) << " x " << test::Show(c.b);
        Quaternion q = c.a;
        Quat::Multiply(q, c.b);
        EXPECT_TRUE(Near(c.want, q)) << "in place";
        // The output shares storage with the left factor, so the inputs must be read before
        // anything is stored. With (1, 2, 3, 4) x (5, 6, 7, 8), storing x = 24 too early would
        // turn y from 48 into 24 - 168 + 16 + 15 = -113.
        Quaternion aliased = c.a;
        QuaternionMultiply(aliased, aliased, c.b);
        EXPECT_TRUE(Near(c.want, aliased)) << "out = a";
    }
}

TEST(MathQuaternion, RotationByQuaternionAgreesWithItsMatrix) {
    for (const Quaternion& q : kUnits) {
        Matrix3 m;
        Matrix3::FromQuaternion(m, q);
        for (const Vec3f& v : kVectors) {
            Vec3f rotated = v;
            Quat::RotateVector(rotated, q);
            EXPECT_TRUE(Near(Vec3f::TransformByMatrix3(v, m), rotated, 1e-5f)) << test::Show(q);
            // Feeds the turned vector back through the inverse, which must restore v.
            EXPECT_TRUE(Near(v, Quaternion::RotateInverse(q, rotated), 1e-5f)) << test::Show(q);

            Vec3d out;
            const Quaterniond qd{q.x, q.y, q.z, q.w};
            RotateVectorByQuatDouble(out, Vec3d{v.x, v.y, v.z}, qd);
            EXPECT_TRUE(Near(rotated, Vec3f{float(out.x), float(out.y), float(out.z)}, 1e-5f));
        }
    }
}

TEST(MathQuaternion, AxisQuaternionsMatchTheRotationBuilders) {
    struct Case {
        void (*build)(Matrix3&, float);
        Vec3f axis;
    } cases[] = {
        {Matrix3::RotationX, {1, 0, 0}}, {Matrix3::RotationY, {0, 1, 0}}, {Matrix3::RotationZ, {0, 0, 1}}};
    for (const Case& c : cases)
        for (float angle : {0.5f, -1.5f, 3.0f}) {
            Matrix3 built, fromQ;
            c.build(built, angle);
            Matrix3::FromQuaternion(fromQ, AxisAngle(c.axis, angle));
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(built.m[i], fromQ.m[i], 1e-6f) << "element " << i;
        }
}

TEST(MathQuaternion, FromMatrixGivesTheQuaternionBackUpToSign) {
    for (const Quaternion& q : kUnits) {
        Matrix3 m;
        Matrix3::FromQuaternion(m, q);
        Quaternion back;
        Quaternion::FromMatrix3(back, m);
        // Either sign passes, but all four components must agree with the same sign.
        EXPECT_TRUE(Near(q, back, 2e-5f) || Near(Negated(q), back, 2e-5f))
            << "q " << test::Show(q) << ", back " << test::Show(back);
    }
    // Half a turn about x: trace -1, the branch on the x component.
    const Matrix3 halfTurnX{{1, 0, 0, 0, -1, 0, 0, 0, -1}};
    Quaternion q;
    Quaternion::FromMatrix3(q, halfTurnX);
    EXPECT_TRUE(Near(Quaternion{1, 0, 0, 0}, q, 0));
    // Half a turn about (1, 1, 0).
    const Matrix3 halfTurnXY{{0, 1, 0, 1, 0, 0, 0, 0, -1}};
    // The x and y diagonals tie at 0 here, yet starting from either gives the same answer since
    // the matrix is symmetric. The tie rule needs the lopsided matrices of the next test.
    Quaternion::FromMatrix3(q, halfTurnXY);
    EXPECT_TRUE(Near(Quaternion{std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}, q));
}

TEST(MathQuaternion, FromMatrixKeepsTheEarlierIndexOnADiagonalTie) {
    // Lopsided off-diagonals make the chosen component visible in the result.
    const float h = std::sqrt(0.5f), f = 0.5f / std::sqrt(2.0f);
    struct Case {
        const char* name;
        Matrix3 m;
        Quaternion want;
    } cases[] = {
        {"x equals y, both largest: x", {{0, 1, 0, 0, 0, 0, 0, 0, -1}}, {h, f, 0, 0}},
        {"all three equal: x", {{0, 1, 0, 0, 0, 0, 0, 0, 0}}, {0.5f, 0.5f, 0, 0}},
        {"z equals the larger y: y", {{-1, 1, 0, 0, 0, 0, 0, 0, 0}}, {f, h, 0, 0}},
    };
    for (const Case& c : cases) {
        Quaternion q;
        Quaternion::FromMatrix3(q, c.m);
        EXPECT_TRUE(Near(c.want, q)) << c.name;
    }
}

TEST(MathQuaternion, FromEulerIsYawThenPitchThenRollAsProduct) {
    Quaternion q;
    Quaternion::FromEuler(q, 0, 0, 0);
    EXPECT_TRUE(Near(Quaternion::Identity, q, 0));
    Quaternion::FromEuler(q, 1.2f, 0, 0);
    EXPECT_TRUE(Near(Quaternion{0, std::sin(0.6f), 0, std::cos(0.6f)}, q, 1e-6f));

    // The first three rows isolate one angle, so swapped parameters show up; the last two mix all
    // three, where the order of the factors matters.
    const float angles[][3] = {
        {0.3f, 0, 0}, {0, 0.4f, 0}, {0, 0, 0.5f}, {0.7f, -0.2f, 1.1f}, {-2.5f, 1.0f, -0.3f}};
    for (const auto& a : angles) {
        const float yaw = a[0], pitch = a[1], roll = a[2];
        Quaternion::FromEuler(q, yaw, pitch, roll);
        // Multiplying on the right builds yaw * pitch * roll. The rightmost factor acts on a
        // vector first, which is why the matrices below are applied in the reverse of this order.
        Quaternion want = AxisAngle({0, 1, 0}, yaw);
        Quat::Multiply(want, AxisAngle({1, 0, 0}, pitch));
        Quat::Multiply(want, AxisAngle({0, 0, 1}, roll));
        EXPECT_TRUE(Near(want, q)) << yaw << " " << pitch << " " << roll;

        // Applied to a row vector: roll about z first, then pitch, then yaw.
        Matrix3 rz, rx, ry;
        Matrix3::RotationZ(rz, roll);
        Matrix3::RotationX(rx, pitch);
        Matrix3::RotationY(ry, yaw);
        for (const Vec3f& v : kVectors) {
            const Vec3f byMatrices = Vec3f::TransformByMatrix3(
                Vec3f::TransformByMatrix3(Vec3f::TransformByMatrix3(v, rz), rx), ry);
            Vec3f byQ = v;
            Quat::RotateVector(byQ, q);
            EXPECT_TRUE(Near(byMatrices, byQ)) << yaw << " " << pitch << " " << roll;
        }
    }
    // A quarter yaw turns the forward axis +z towards +x.
    Quaternion::FromEuler(q, kPi / 2, 0, 0);
    Vec3f forward = Vec3f::UnitZ;
    Quat::RotateVector(forward, q);
    EXPECT_TRUE(Near(Vec3f::UnitX, forward));
}

TEST(MathQuaternion, NonUnitQuaternionIsNotNormalised) {
    // Not normalised: a pure scalar leaves v as it is (t = 0), and a rotation
    // quaternion of length 2 turns (1, 0, 0) into (-3, 4, 0), not into (0, 4, 0).
    Vec3f v{1, 2, 3};
    Quat::RotateVector(v, Quaternion{0, 0, 0, 2});
    EXPECT_TRUE(Near(Vec3f{1, 2, 3}, v, 0));
    Vec3f w{1, 0, 0};
    const Quaternion q = AxisAngle({0, 0, 1}, kPi / 2);
    // Here q is (0, 0, sqrt(2), sqrt(2)), so t = 2 * (q x w) = (0, 2.828, 0). Adding w-component *
    // t = (0, 4, 0) and q x t = (-4, 0, 0) to (1, 0, 0) gives (-3, 4, 0).
    Quat::RotateVector(w, Quaternion{2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w});
    EXPECT_TRUE(Near(Vec3f{-3, 4, 0}, w));
}

}  // namespace
}  // namespace kel
