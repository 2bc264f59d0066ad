// The 3x3 rotation matrix: nine floats, row-major, element (r, c) at 3r + c.
// Row i is the image of axis i, so v x M rotates a row vector v; rotations are
// right-handed and angles are radians.
#pragma once

#include "core/math/vec3f.h"

namespace kel {

struct Quaternion;

struct Matrix3 {
    float m[9];

    float& At(int r, int c) { return m[3 * r + c]; }
    float At(int r, int c) const { return m[3 * r + c]; }
    Vec3f Row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }

    // Rows (1, 0, 0), (0, c, s), (0, -s, c): +y turns towards +z.
    static void RotationX(Matrix3& out, float angle);
    // Rows (c, 0, -s), (0, 1, 0), (s, 0, c): +z turns towards +x.
    static void RotationY(Matrix3& out, float angle);
    // Rows (c, s, 0), (-s, c, 0), (0, 0, 1): +x turns towards +y.
    static void RotationZ(Matrix3& out, float angle);
    // The matrix whose v x M equals the rotation of v by a unit q (the
    // transpose of the column-vector textbook form); q is not normalised.
    static void FromQuaternion(Matrix3& out, const Quaternion& q);

    static const Matrix3 Identity;
};

inline constexpr Matrix3 Matrix3::Identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

}  // namespace kel
