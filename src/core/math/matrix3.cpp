// Rotation builders of the 3x3 matrix.
#include "core/math/matrix3.h"

#include <cmath>

#include "core/math/quaternion.h"

namespace kel {

// A quarter turn gives c = 0 and s = 1, so the row vector (0, 1, 0) comes out as (0, 0, 1), up to
// rounding.
void Matrix3::RotationX(Matrix3& out, float angle) {
    float s, c;
    sincosf(angle, &s, &c);
    out = Matrix3{{1, 0, 0, 0, c, s, 0, -s, c}};
}

void Matrix3::RotationY(Matrix3& out, float angle) {
    float s, c;
    sincosf(angle, &s, &c);
    out = Matrix3{{c, 0, -s, 0, 1, 0, s, 0, c}};
}

void Matrix3::RotationZ(Matrix3& out, float angle) {
    float s, c;
    sincosf(angle, &s, &c);
    out = Matrix3{{c, s, 0, -s, c, 0, 0, 0, 1}};
}

// The entries use only products of two components, so q and -q give the same matrix. With z = w =
// 0.7071 the first row is (0, 1, 0), the same as RotationZ for a quarter turn.
void Matrix3::FromQuaternion(Matrix3& out, const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    out = Matrix3{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),  //
                   2 * (x * y - w * z), 1 - 2 * (z * z + x * x), 2 * (y * z + w * x),  //
                   2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
}

}  // namespace kel
