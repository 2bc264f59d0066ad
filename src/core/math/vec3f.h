// The small vector records of the camera, scene and render code, and their
// inverse lengths. Row vectors throughout: a point is transformed as (p, 1) x M.
// Every operation is a plain function: no allocation, no lock, no failure.
#pragma once

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kel {

struct Matrix3;
struct Matrix4;

struct Vec2f {
    float x, y;

    static const Vec2f One;
};

struct Vec3f {
    float x, y, z;

    // v x m.
    static Vec3f TransformByMatrix3(const Vec3f& v, const Matrix3& m);
    // (p, 1) x m, first three columns; the fourth column is never read, so
    // there is no division by w.
    static Vec3f Transform(const Vec3f& p, const Matrix4& m);

    static const Vec3f UnitX;
    static const Vec3f UnitY;  // the world's up direction
    static const Vec3f UnitZ;
    static const Vec3f Zero;
    static const Vec3f One;
};

struct Vec4f {
    float x, y, z, w;

    static const Vec4f Zero;
};

// The double-precision vector of the camera code.
struct Vec3d {
    double x, y, z;

    static const Vec3d Zero;
    static const Vec3d UnitX;
    static const Vec3d UnitY;
    static const Vec3d UnitZ;
};

// Constant-initialised, so they hold their values before any initialiser runs.
inline constexpr Vec2f Vec2f::One{1.0f, 1.0f};
inline constexpr Vec3f Vec3f::UnitX{1.0f, 0.0f, 0.0f};
inline constexpr Vec3f Vec3f::UnitY{0.0f, 1.0f, 0.0f};
inline constexpr Vec3f Vec3f::UnitZ{0.0f, 0.0f, 1.0f};
inline constexpr Vec3f Vec3f::Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vec3f Vec3f::One{1.0f, 1.0f, 1.0f};
inline constexpr Vec4f Vec4f::Zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vec3d Vec3d::Zero{0.0, 0.0, 0.0};
inline constexpr Vec3d Vec3d::UnitX{1.0, 0.0, 0.0};
inline constexpr Vec3d Vec3d::UnitY{0.0, 1.0, 0.0};
inline constexpr Vec3d Vec3d::UnitZ{0.0, 0.0, 1.0};

inline float Dot(const Vec3f& a, const Vec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Dot(const Vec3d& a, const Vec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3f Cross(const Vec3f& a, const Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3d Cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3f operator+(const Vec3f& a, const Vec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3f operator-(const Vec3f& a, const Vec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3f operator*(const Vec3f& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline Vec3d operator+(const Vec3d& a, const Vec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator*(const Vec3d& a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}

// 1 / sqrt(s) from the processor's estimate and one Newton step (about 1e-6
// relative error); 0 for s = 0 or NaN. Inline: it runs for every node, bone
// and particle.
inline float InverseLengthOfSquared(float s) {
    if (s == 0.0f || std::isnan(s)) return 0.0f;
#if defined(__SSE__)
    const float y0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
#else
    const float y0 = 1.0f / std::sqrt(s);
#endif
    // The step takes the ~12-bit estimate to near float precision.
    return (y0 * s * y0 - 3.0f) * (y0 * -0.5f);
}

// 1 / length of v; 0 for a zero vector or a NaN length, so that normalising
// by multiplying with it leaves the zero vector zero.
inline float Vec3InverseLength(const Vec3f& v) {
    return InverseLengthOfSquared((v.x * v.x + v.y * v.y) + v.z * v.z);
}

// 1 / sqrt(x^2 + y^2 + z^2) exactly; 0 when the squared length is 0 or NaN.
double Vec3dInverseLength(const Vec3d& v);

}  // namespace kel
