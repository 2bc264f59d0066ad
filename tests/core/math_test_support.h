// Comparisons of the maths records that print both sides when they differ.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/math/matrix3.h"
#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "core/math/vec3f.h"

namespace kel::test {

// Gives the maths tests readable failures: the Near overloads compare component by component and,
// on a mismatch, return a failure carrying both values as formatted by Show. Tests can stream
// further context onto the result. ToMatrix4 lifts a rotation into a 4x4 matrix so that it can go
// through the same comparison.
inline std::string Show(const Vec3f& v) {
    char text[96];
    snprintf(text, sizeof text, "(%.7g, %.7g, %.7g)", v.x, v.y, v.z);
    return text;
}

inline std::string Show(const Quaternion& q) {
    char text[128];
    snprintf(text, sizeof text, "(%.7g, %.7g, %.7g, %.7g)", q.x, q.y, q.z, q.w);
    return text;
}

inline std::string Show(const Matrix4& m) {
    std::string out;
    // Holds one row at a time: four numbers of up to 13 characters, such as -1.234567e-38, plus
    // brackets and spaces fit.
    char text[96];
    for (int r = 0; r < 4; ++r) {
        snprintf(text, sizeof text, "[%.7g %.7g %.7g %.7g]", m.At(r, 0), m.At(r, 1), m.At(r, 2), m.At(r, 3));
        out += text;
    }
    return out;
}

// The limit is inclusive, so a tolerance of 0 demands equal values, though 0 and -0 still match. A
// NaN on either side fails, as its comparison is false.
inline testing::AssertionResult Near(const Vec3f& want, const Vec3f& got, float tol = 1e-5f) {
    if (std::fabs(want.x - got.x) <= tol && std::fabs(want.y - got.y) <= tol &&
        std::fabs(want.z - got.z) <= tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << Show(want) << ", got " << Show(got);
}

inline testing::AssertionResult Near(const Quaternion& want, const Quaternion& got, float tol = 1e-5f) {
    if (std::fabs(want.x - got.x) <= tol && std::fabs(want.y - got.y) <= tol &&
        std::fabs(want.z - got.z) <= tol && std::fabs(want.w - got.w) <= tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << Show(want) << ", got " << Show(got);
}

inline testing::AssertionResult Near(const Matrix4& want, const Matrix4& got, float tol = 1e-5f) {
    // The negated <= makes NaN count as a difference; the first such element is the one named.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(want.m[i] - got.m[i]) <= tol))
            return testing::AssertionFailure()
                   << "element " << i << " differs:\nexpected " << Show(want) << "\ngot      " << Show(got);
    return testing::AssertionSuccess();
}

inline Matrix4 ToMatrix4(const Matrix3& r, const Vec3f& position = Vec3f::Zero) {
    Matrix4 m;
    Matrix4::FromRotationAndPosition(m, r, position);
    return m;
}

}  // namespace kel::test
