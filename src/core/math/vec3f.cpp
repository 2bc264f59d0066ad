// The exact double inverse length and the vector-by-matrix transforms.
#include "core/math/vec3f.h"

#include <cmath>

#include "core/math/matrix3.h"
#include "core/math/matrix4.h"

namespace kel {

double Vec3dInverseLength(const Vec3d& v) {
    const double s = v.x * v.x + v.y * v.y + v.z * v.z;
    // Also taken when tiny components underflow: 1e-170 squared is already 0.
    if (s == 0.0 || std::isnan(s)) return 0.0;
    return 1.0 / std::sqrt(s);
}

// A row vector times m: v.x scales the first three elements, v.y the next three.
Vec3f Vec3f::TransformByMatrix3(const Vec3f& v, const Matrix3& m) {
    const float* e = m.m;
    return {v.x * e[0] + v.y * e[3] + v.z * e[6], v.x * e[1] + v.y * e[4] + v.z * e[7],
            v.x * e[2] + v.y * e[5] + v.z * e[8]};
}

// Elements 12 to 14 are the translation, added unscaled because w is taken as 1.
Vec3f Vec3f::Transform(const Vec3f& p, const Matrix4& m) {
    const float* e = m.m;
    return {p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
            p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]};
}

}  // namespace kel
