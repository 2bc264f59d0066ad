// The 4x4 transform: sixteen floats, row-major, element (r, c) at 4r + c, the
// translation in row 3. Row vectors: a point moves as (p, 1) x M and A x B
// applies A first (world = local x parent, view-projection = view x projection).
// 16-byte aligned because the product works on whole rows as 4-float vectors.
#pragma once

#include "core/math/matrix3.h"
#include "core/math/vec3f.h"

namespace kel {

struct alignas(16) Matrix4 {
    float m[16];

    float& At(int r, int c) { return m[4 * r + c]; }
    float At(int r, int c) const { return m[4 * r + c]; }

    // Rotation rows into rows 0-2 (fourth column 0), position into row 3, (3, 3) = 1.
    static void FromRotationAndPosition(Matrix4& out, const Matrix3& rotation, const Vec3f& position);

    static const Matrix4 Identity;
    static const Matrix4 Zero;
};

// The bone transform of the animation code: three rotation rows, then the
// translation row; copied whole as three 16-byte blocks.
struct alignas(16) Matrix4x3 {
    float m[12];

    static const Matrix4x3 Identity;
};

inline constexpr Matrix4 Matrix4::Identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
inline constexpr Matrix4 Matrix4::Zero{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr Matrix4x3 Matrix4x3::Identity{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};

// out = a x b. Reads all of a and b before writing, so out may be a or b.
void Matrix4Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);

// Inverts m in place and hands back its determinant through `det` when given
// (also when it is 0). A singular (or NaN) matrix is left bit for bit unchanged;
// the caller tells by the determinant.
void Matrix4Invert(Matrix4& m, float* det = nullptr);

}  // namespace kel
