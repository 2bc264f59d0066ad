// Quaternion products, rotations and conversions to and from Euler angles and
// rotation matrices.
#include "core/math/quaternion.h"

#include <cmath>

#include "core/math/matrix3.h"

namespace kel {

namespace {

Quaternion Hamilton(const Quaternion& p, const Quaternion& q) {
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
            p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

}  // namespace

void Quat::Multiply(Quaternion& q, const Quaternion& r) {
    q = Hamilton(q, r);
}

void QuaternionMultiply(Quaternion& out, const Quaternion& a, const Quaternion& b) {
    out = Hamilton(a, b);
}

void Quat::RotateVector(Vec3f& v, const Quaternion& q) {
    const Vec3f u{q.x, q.y, q.z};
    const Vec3f t = Cross(u, v);
    const Vec3f ut = Cross(u, t);
    v = Vec3f{v.x + 2 * (q.w * t.x + ut.x), v.y + 2 * (q.w * t.y + ut.y), v.z + 2 * (q.w * t.z + ut.z)};
}

void RotateVectorByQuatDouble(Vec3d& out, const Vec3d& v, const Quaterniond& q) {
    const Vec3d u{q.x, q.y, q.z};
    const Vec3d t = Cross(u, v);
    const Vec3d ut = Cross(u, t);
    out = Vec3d{v.x + 2 * (q.w * t.x + ut.x), v.y + 2 * (q.w * t.y + ut.y), v.z + 2 * (q.w * t.z + ut.z)};
}

Vec3f Quaternion::RotateInverse(const Quaternion& q, const Vec3f& v) {
    // Swapping the cross-product order is rotating by (-x, -y, -z, w).
    const Vec3f u{q.x, q.y, q.z};
    const Vec3f t = Cross(v, u);
    const Vec3f tu = Cross(t, u);
    return {v.x + 2 * (q.w * t.x + tu.x), v.y + 2 * (q.w * t.y + tu.y), v.z + 2 * (q.w * t.z + tu.z)};
}

void Quaternion::FromEuler(Quaternion& out, float yaw, float pitch, float roll) {
    float sy, cy, sp, cp, sr, cr;
    sincosf(yaw * 0.5f, &sy, &cy);
    sincosf(pitch * 0.5f, &sp, &cp);
    sincosf(roll * 0.5f, &sr, &cr);
    out = Quaternion{sy * cp * sr + cy * sp * cr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                     cy * cp * cr + sy * sp * sr};
}

void Quaternion::FromMatrix3(Quaternion& out, const Matrix3& m) {
    const float trace = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
    if (trace > 0) {
        const float s = std::sqrt(trace + 1);
        const float f = 0.5f / s;
        out = Quaternion{(m.At(1, 2) - m.At(2, 1)) * f, (m.At(2, 0) - m.At(0, 2)) * f,
                         (m.At(0, 1) - m.At(1, 0)) * f, s / 2};
        return;
    }
    // The largest diagonal element picks the component that is safe to divide
    // by; ties keep the earlier index.
    int i = m.At(1, 1) > m.At(0, 0) ? 1 : 0;
    if (m.At(2, 2) > m.At(i, i)) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float d = m.At(i, i) - m.At(j, j) - m.At(k, k);
    const float s = std::sqrt(d + 1);
    // d = -1 gives s = 0: f = s then zeroes every other component instead of dividing by 0.
    const float f = d != -1.0f ? 0.5f / s : s;
    float v[3];
    v[i] = s / 2;
    v[j] = (m.At(i, j) + m.At(j, i)) * f;
    v[k] = (m.At(i, k) + m.At(k, i)) * f;
    out = Quaternion{v[0], v[1], v[2], (m.At(j, k) - m.At(k, j)) * f};
}

}  // namespace kel
