// The transform conventions every caller relies on (row vectors, A x B applies
// A first, right-handed rotations, translation in row 3), the 4x4 product and
// inverse, inverse lengths and bounds moved by a parent matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/math/bounds.h"
#include "core/math/matrix3.h"
#include "core/math/matrix4.h"
#include "core/math/vec3f.h"
#include "core/math_test_support.h"

namespace kel {
namespace {

using test::Near;
using test::ToMatrix4;

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// These sizes and alignments are fixed at compile time, so an added member or changed padding
// stops the build.
static_assert(alignof(Matrix4) == 16 && sizeof(Matrix4) == 64);
static_assert(alignof(Matrix4x3) == 16 && sizeof(Matrix4x3) == 48);
static_assert(sizeof(Vec3f) == 12 && sizeof(Matrix3) == 36 && sizeof(Vec3d) == 24);

Matrix4 Translation(float x, float y, float z) {
    return ToMatrix4(Matrix3::Identity, Vec3f{x, y, z});
}

Matrix4 Scale(float x, float y, float z) {
    // Only the diagonal is written, so the rest has to start at zero. The last 1 keeps the matrix
    // invertible and its determinant equal to x * y * z.
    Matrix4 m = Matrix4::Zero;
    m.At(0, 0) = x, m.At(1, 1) = y, m.At(2, 2) = z, m.At(3, 3) = 1;
    return m;
}

// The builders write through a reference. Returning the result lets a rotation be used inside an
// expression, with the axis chosen by function pointer.
Matrix3 Rotation(void (*build)(Matrix3&, float), float angle) {
    Matrix3 m;
    build(m, angle);
    return m;
}

// Straight from the definition of the product, as a reference.
Matrix4 Product(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Summing in double and rounding once keeps the reference closer to the true value
            // than a sum in float would be.
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(a.At(r, k)) * b.At(k, c);
            out.At(r, c) = float(sum);
        }
    return out;
}

Matrix4 Sample(int seed) {
    Matrix4 m;
    // The remainder is 0 to 18, so entries run from -2.25 to 2.25 in quarters, which float holds
    // exactly. For seed 3 and i = 0, 111 % 19 is 16, giving (16 - 9) / 4 = 1.75. The seed must not
    // be negative, or the remainder could be too.
    for (int i = 0; i < 16; ++i) m.m[i] = float(((seed * 37 + i * 11) % 19) - 9) / 4.0f;
    return m;
}

struct PointCase {
    const char* name;
    Matrix4 m;
    Vec3f in;
    Vec3f out;
};

TEST(MathConventions, PointsMoveAsRowVectorsTimesMatrix) {
    Matrix4 rotateThenMove, moveThenRotate;
    // The point (1, 0, 0) first turns to (0, 1, 0) and then moves to (5, 1, 0). In the other order
    // it moves to (6, 0, 0) and then turns to (0, 6, 0), so swapped operands show up.
    Matrix4Multiply(rotateThenMove, ToMatrix4(Rotation(Matrix3::RotationZ, kHalfPi)), Translation(5, 0, 0));
    Matrix4Multiply(moveThenRotate, Translation(5, 0, 0), ToMatrix4(Rotation(Matrix3::RotationZ, kHalfPi)));
    const PointCase cases[] = {
        // Right-handed: +y towards +z about x, +z towards +x about y, +x towards +y about z.
        {"x quarter turn", ToMatrix4(Rotation(Matrix3::RotationX, kHalfPi)), {0, 1, 0}, {0, 0, 1}},
        {"y quarter turn", ToMatrix4(Rotation(Matrix3::RotationY, kHalfPi)), {0, 0, 1}, {1, 0, 0}},
        {"z quarter turn", ToMatrix4(Rotation(Matrix3::RotationZ, kHalfPi)), {1, 0, 0}, {0, 1, 0}},
        {"z turn, opposite sense", ToMatrix4(Rotation(Matrix3::RotationZ, -kHalfPi)), {1, 0, 0}, {0, -1, 0}},
        {"translation in row 3", Translation(1, 2, 3), {1, 1, 1}, {2, 3, 4}},
        {"scale", Scale(2, 3, 4), {1, 1, 1}, {2, 3, 4}},
        // A x B applies A first.
        {"rotate, then move", rotateThenMove, {1, 0, 0}, {5, 1, 0}},
        {"move, then rotate", moveThenRotate, {1, 0, 0}, {0, 6, 0}},
    };
    for (const PointCase& c : cases) EXPECT_TRUE(Near(c.out, Vec3f::Transform(c.in, c.m))) << c.name;
}

TEST(MathConventions, RowsOfTheRotationAreTheImagesOfTheAxes) {
    const Matrix3 rotations[] = {Rotation(Matrix3::RotationX, 0.3f), Rotation(Matrix3::RotationY, -1.2f),
                                 Rotation(Matrix3::RotationZ, 2.5f)};
    for (const Matrix3& r : rotations) {
        // The row vector (1, 0, 0) times a matrix picks out its row 0, so a transposed rotation or
        // a column-vector product would fail here.
        EXPECT_TRUE(Near(r.Row(0), Vec3f::TransformByMatrix3(Vec3f::UnitX, r)));
        EXPECT_TRUE(Near(r.Row(1), Vec3f::TransformByMatrix3(Vec3f::UnitY, r)));
        EXPECT_TRUE(Near(r.Row(2), Vec3f::TransformByMatrix3(Vec3f::UnitZ, r)));
        // Right-handed frames stay right-handed.
        EXPECT_TRUE(Near(r.Row(2), Cross(r.Row(0), r.Row(1))));
    }
    // Fixes the sign of Cross on its own. Otherwise a flipped cross product and left-handed
    // rotations could cancel out in the loop above.
    EXPECT_TRUE(Near(Vec3f::UnitZ, Cross(Vec3f::UnitX, Vec3f::UnitY)));
}

TEST(MathConventions, TransformIgnoresTheFourthColumn) {
    Matrix4 m = Translation(1, 2, 3);
    // A transform that divided by the fourth component would get 2 x 7 - 2 + 9 = 21 and shrink the
    // result. The expected (3, 3, 3) is just the point plus the translation.
    m.At(0, 3) = 7, m.At(1, 3) = -2, m.At(2, 3) = 5, m.At(3, 3) = 9;
    EXPECT_TRUE(Near(Vec3f{3, 3, 3}, Vec3f::Transform(Vec3f{2, 1, 0}, m)));
}

TEST(MathMatrix, ProductMatchesTheDefinitionAndAllowsAliasing) {
    for (int seed = 0; seed < 6; ++seed) {
        const Matrix4 a = Sample(seed), b = Sample(seed + 7);
        const Matrix4 want = Product(a, b);
        Matrix4 out;
        Matrix4Multiply(out, a, b);
        EXPECT_TRUE(Near(want, out, 1e-4f)) << "seed " << seed;

        // The output is also an input here, so the product must not overwrite an element that it
        // still has to read. The next cases do the same for b and for both at once.
        Matrix4 intoA = a;
        Matrix4Multiply(intoA, intoA, b);
        EXPECT_TRUE(Near(want, intoA, 1e-4f)) << "out = a, seed " << seed;
        Matrix4 intoB = b;
        Matrix4Multiply(intoB, a, intoB);
        EXPECT_TRUE(Near(want, intoB, 1e-4f)) << "out = b, seed " << seed;
        Matrix4 square = a;
        Matrix4Multiply(square, square, square);
        EXPECT_TRUE(Near(Product(a, a), square, 1e-4f)) << "out = a = b, seed " << seed;
    }
}

TEST(MathMatrix, InverseRoundTripsAndGivesTheDeterminant) {
    Matrix4 rotated;
    // A rotation has determinant 1 and a translation does not change it, hence the 1 expected in
    // the table.
    Matrix4Multiply(rotated, ToMatrix4(Rotation(Matrix3::RotationY, 0.7f)), Translation(4, -2, 9));
    Matrix4 skewed = Scale(2, 3, 4);
    skewed.At(0, 1) = 1;
    skewed.At(3, 0) = 5;
    skewed.At(1, 3) = 0.5f;  // a projective column too
    struct Case {
        const char* name;
        Matrix4 m;
        // Here 0 means that no value is given to compare with, not that the matrix is singular.
        // The loop still demands a determinant other than 0.
        float det;
    } cases[] = {
        {"identity", Matrix4::Identity, 1},
        {"scale", Scale(2, 3, 4), 24},
        {"rotation and translation", rotated, 1},
        {"general", skewed, 0},  // determinant checked through the product only
        {"sample", Sample(3), 0},
    };
    for (const Case& c : cases) {
        // The inverse is written over its input, so c.m is kept for the products and the second
        // inversion.
        Matrix4 inverse = c.m;
        float det = 0;
        Matrix4Invert(inverse, &det);
        ASSERT_NE(0.0f, det) << c.name;
        if (c.det != 0) {
            EXPECT_NEAR(c.det, det, 1e-4f) << c.name;
        }
        Matrix4 product;
        Matrix4Multiply(product, c.m, inverse);
        EXPECT_TRUE(Near(Matrix4::Identity, product, 1e-4f)) << c.name << ": m x inverse";
        Matrix4Multiply(product, inverse, c.m);
        EXPECT_TRUE(Near(Matrix4::Identity, product, 1e-4f)) << c.name << ": inverse x m";
        // Inverting twice comes back, and the determinant inverts.
        float det2 = 0;
        Matrix4Invert(inverse, &det2);
        EXPECT_TRUE(Near(c.m, inverse, 1e-3f)) << c.name << ": inverted twice";
        // The determinant of an inverse is the reciprocal, for the scale case 24 x 1/24.
        EXPECT_NEAR(1.0f, det * det2, 1e-4f) << c.name;
    }
    Matrix4 noOut = Scale(2, 2, 2);
    // The determinant argument may be left out.
    Matrix4Invert(noOut);
    EXPECT_TRUE(Near(Scale(0.5f, 0.5f, 0.5f), noOut));
}

TEST(MathMatrix, SingularMatrixIsLeftBitForBitUnchanged) {
    Matrix4 twoEqualRows = Sample(5);
    // Two equal rows make the matrix singular although none of its rows has to be zero.
    for (int c = 0; c < 4; ++c) twoEqualRows.At(2, c) = twoEqualRows.At(1, c);
    Matrix4 withNan = Sample(2);
    withNan.m[6] = std::numeric_limits<float>::quiet_NaN();
    for (const Matrix4& original : {twoEqualRows, Matrix4::Zero, withNan}) {
        Matrix4 m = original;
        // Starts at a value that the check below rejects, so the function must write the
        // determinant even when it refuses to invert.
        float det = 123;
        Matrix4Invert(m, &det);
        EXPECT_TRUE(det == 0 || std::isnan(det)) << "det " << det;
        // Compares bytes because NaN never equals itself, so a comparison of floats would fail on
        // the unchanged NaN entry.
        EXPECT_EQ(0, std::memcmp(&original, &m, sizeof m)) << test::Show(m);
    }
}

TEST(MathVector, InverseLength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3f v;
        float want;
    } cases[] = {{{3, 4, 0}, 0.2f},  {{0, 0, 2}, 0.5f},        {{1, 1, 1}, 1 / std::sqrt(3.0f)},
                 {{-6, 0, 8}, 0.1f}, {{1e-3f, 0, 0}, 1000.0f}, {{0, 0, 0}, 0},
                 {{nan, 1, 0}, 0}};
    for (const Case& c : cases) {
        const float got = Vec3InverseLength(c.v);
        // The tolerance scales with the expected value: 0.002 for 1000, but exactly 0 for the zero
        // and NaN vectors, which must therefore give 0 itself.
        EXPECT_NEAR(c.want, got, c.want * 2e-6f) << test::Show(c.v);
        EXPECT_FALSE(std::isnan(got));
    }
    // Normalising the zero vector leaves it zero.
    EXPECT_TRUE(Near(Vec3f::Zero, Vec3f::Zero * Vec3InverseLength(Vec3f::Zero), 0));

    // The squares add up to 9 + 16 + 144 = 169, whose root is 13, so the double form can be
    // compared exactly.
    EXPECT_EQ(1.0 / 13.0, Vec3dInverseLength(Vec3d{3, 4, 12}));
    EXPECT_EQ(0.0, Vec3dInverseLength(Vec3d::Zero));
    EXPECT_EQ(0.0, Vec3dInverseLength(Vec3d{std::numeric_limits<double>::quiet_NaN(), 0, 0}));
}

TEST(MathBounds, MovedByTheParentMatrixLikeALocalMatrix) {
    Bounds b;
    Bounds::FromBox(b, AxisBox{{-1, 0, 2}, {3, 4, 6}});
    // The centre is the middle of the corners, such as (-1 + 3) / 2 = 1 for x, and each half
    // extent is half the difference, (3 - -1) / 2 = 2.
    EXPECT_TRUE(Near(Vec3f{1, 2, 4}, b.centre));
    EXPECT_TRUE(Near(Vec3f{2, 2, 2}, b.halfExtents));
    EXPECT_EQ(0, std::memcmp(&Matrix3::Identity, &b.axes, sizeof b.axes));

    // Parent: quarter turn about y, then move by (10, 0, 0).
    Matrix4 parent;
    Matrix4Multiply(parent, ToMatrix4(Rotation(Matrix3::RotationY, kHalfPi)), Translation(10, 0, 0));
    // Changes b in place. The axes start as the identity, so afterwards they equal the rows of the
    // parent's rotation. The translation may reach only the centre.
    Transform::ToMatrixTimes(b, parent);
    // The centre (1, 2, 4) turns to (4, 2, -1) and moves to (14, 2, -1).
    EXPECT_TRUE(Near(Vec3f{14, 2, -1}, b.centre));
    EXPECT_TRUE(Near(Vec3f{0, 0, -1}, b.axes.Row(0)));  // +x turns towards -z
    EXPECT_TRUE(Near(Vec3f{0, 1, 0}, b.axes.Row(1)));
    EXPECT_TRUE(Near(Vec3f{1, 0, 0}, b.axes.Row(2)));
    // Tolerance 0: the turn is carried by the axes, so the half extents must come through
    // untouched.
    EXPECT_TRUE(Near(Vec3f{2, 2, 2}, b.halfExtents, 0));
}

}  // namespace
}  // namespace kel
