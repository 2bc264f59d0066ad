// Rotation quaternions, (x, y, z, w) with w last; identity (0, 0, 0, 1).
// Products are Hamilton products with (x, y, z) the vector part; rotating v by
// q is q v q*. Nothing here normalises: a non-unit q scales and skews.
#pragma once

#include "core/math/vec3f.h"

namespace kel {

struct Matrix3;

struct Quaternion {
    float x, y, z, w;

    // Rotation of v by the conjugate of q, i.e. the inverse rotation: brings a
    // world direction into the object's own frame.
    static Vec3f RotateInverse(const Quaternion& q, const Vec3f& v);
    // qY(yaw) x qX(pitch) x qZ(roll): roll about z acts first, then pitch
    // about x, then yaw about y.
    static void FromEuler(Quaternion& out, float yaw, float pitch, float roll);
    // The quaternion of a rotation matrix (q or -q of the rotation it was made from).
    static void FromMatrix3(Quaternion& out, const Matrix3& m);

    static const Quaternion Identity;
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

// The double-precision quaternion of the camera code, in the same order.
struct Quaterniond {
    double x, y, z, w;
};

namespace Quat {
// q <- q (x) r.
void Multiply(Quaternion& q, const Quaternion& r);
// v <- rotation of v by q.
void RotateVector(Vec3f& v, const Quaternion& q);
}  // namespace Quat

// out <- a (x) b; out may be a or b.
void QuaternionMultiply(Quaternion& out, const Quaternion& a, const Quaternion& b);
// out <- rotation of v by q; out may be v.
void RotateVectorByQuatDouble(Vec3d& out, const Vec3d& v, const Quaterniond& q);

}  // namespace kel
