// The camera's value types: quaternions of doubles (x, y, z, w with w
// the scalar part), the game's angle units and the 100 ms glide.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/math/vec3f.h"

namespace kel {

inline Vec3d operator-(const Vec3d& a, const Vec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline bool operator==(const Vec3d& a, const Vec3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline double Length(const Vec3d& v) {
    return std::sqrt(Dot(v, v));
}
// Zero stays zero.
inline Vec3d Normalised(const Vec3d& v) {
    const double n = Length(v);
    return n > 0 ? v * (1.0 / n) : Vec3d{0, 0, 0};
}

struct Quatd {
    double x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(Quatd a, Quatd b) = default;
};

// a × b: b's rotation first, then a's.
inline Quatd operator*(Quatd a, Quatd b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quatd Conjugate(Quatd q) {
    return {-q.x, -q.y, -q.z, q.w};
}
inline double Dot(Quatd a, Quatd b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// A zero-length quaternion becomes the identity.
inline Quatd Normalised(Quatd q) {
    const double n = std::sqrt(Dot(q, q));
    if (n <= 0) return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
inline Quatd AxisAngle(Vec3d axis, double angle) {
    const double s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}
// v + 2w(q × v) + 2 q × (q × v).
inline Vec3d Rotate(Vec3d v, Quatd q) {
    const Vec3d u{q.x, q.y, q.z};
    const Vec3d t = Cross(u, v);
    return v + t * (2 * q.w) + Cross(u, t) * 2.0;
}

constexpr float kRadiansPerUnit = 0.0003834952f;  // 2 pi / 16384
constexpr double kUnitsPerRadian = 2607.5945876921437;
constexpr double kPi = 3.14159265358979323846;

// An angle of 16384 units a turn, reduced into -8191..8192, in radians.
inline double UnitsToRadians(int32_t units) {
    int32_t v = units;
    if (v < 0) {
        v = 16384 - ((-v) & 0x3fff);
        if (v == 16384) v = 0;
    } else {
        v &= 0x3fff;
    }
    if (v > 8192) v -= 16384;
    return static_cast<double>(static_cast<float>(v) * kRadiansPerUnit);
}

// The elevation of the forward axis (0, 0, 1) under q, in [0, 2 pi).
inline double Elevation(Quatd q) {
    const Vec3d v = Rotate({0, 0, 1}, q);
    const double a = std::acos(std::fmax(-1.0, std::fmin(1.0, v.y)));
    double e = (a > kPi / 2 ? 5 * kPi / 2 : kPi / 2) - a;
    e = std::fmod(e, 2 * kPi);
    if (e < 0) e += 2 * kPi;
    return e;
}

// A value that glides linearly to each new setting over 100 ms of the frame
// clock.
template <typename T>
struct TimedLerp {
    uint64_t startTime = 0;
    T start{};
    uint64_t endTime = 0;
    T end{};

    T At(uint64_t t) const;
    void Set(const T& v, uint64_t t) {
        start = At(t);
        startTime = t;
        endTime = t + 100;
        end = v;
    }
    // Both ends at v: no glide.
    void Jump(const T& v) {
        start = end = v;
        startTime = endTime = 0;
    }
};

template <>
inline Vec3d TimedLerp<Vec3d>::At(uint64_t t) const {
    if (t < startTime) return start;
    if (t >= endTime) return end;
    const double f = static_cast<double>(t - startTime) / static_cast<double>(endTime - startTime);
    return start + (end - start) * f;
}

template <>
inline Quatd TimedLerp<Quatd>::At(uint64_t t) const {
    if (t < startTime) return start;
    if (t >= endTime) return end;
    const double f =
        static_cast<float>(static_cast<double>(t - startTime) / static_cast<double>(endTime - startTime));
    // Component-wise, not renormalised.
    return {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f, start.z + (end.z - start.z) * f,
            start.w + (end.w - start.w) * f};
}

// The view matrix: rows of four, the axes in the columns, the translation in
// m[12..14]; points are row vectors multiplied on the left.
struct ViewMatrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Each of the four rows becomes its first three values times r (rows of three).
inline void RotateBy(ViewMatrix& v, const float r[9]) {
    for (int row = 0; row < 4; ++row) {
        float* m = v.m + row * 4;
        const float a = m[0], b = m[1], c = m[2];
        for (int j = 0; j < 3; ++j) m[j] = a * r[j] + b * r[3 + j] + c * r[6 + j];
    }
}

}  // namespace kel
