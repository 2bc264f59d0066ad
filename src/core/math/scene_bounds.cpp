// Boxes, frusta, the screen projection of overhead texts and the capsule
// test. Comparisons that meet a NaN take the branch the box code relies on:
// a NaN point still replaces an empty box's corner.
#include "core/math/scene_bounds.h"

#include <cfloat>
#include <cmath>

namespace kel {

// Writes m x in with w left undivided. Each out[i] reads all of in, so out must not be the same
// array as in.
void TransformPoint4(const Matrix4& m, const float in[4], float out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = m.m[i] * in[0] + m.m[4 + i] * in[1] + m.m[8 + i] * in[2] + m.m[12 + i] * in[3];
}

BoundingBox BoundingBox::Empty() {
    // The corners start inverted, so the first finite point added becomes both of them.
    return BoundingBox{{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}, -1.0f};
}

void BoundingBox::ExtendByPoint(BoundingBox& box, const float p[3]) {
    for (int i = 0; i < 3; ++i) {
        // The negated test is also true for NaN, so a NaN coordinate lands in min, and the next
        // point overwrites it because comparisons with NaN are false. The max test never lets a
        // NaN in.
        if (!(p[i] >= box.min[i])) box.min[i] = p[i];
        if (p[i] > box.max[i]) box.max[i] = p[i];
    }
    box.radius = -1.0f;
}

// Feeds both corners of other through ExtendByPoint, so either one can move either side of box. An
// Empty() other would therefore raise box.max to FLT_MAX and drop box.min to -FLT_MAX; Merge
// leaves box's corners alone in that case.
void BoundingBox::MergeAndResetRadius(BoundingBox& box, const BoundingBox& other) {
    ExtendByPoint(box, other.min);
    ExtendByPoint(box, other.max);
}

// Compares min only with min and max only with max, so merging an Empty() box changes nothing but
// the radius.
void BoundingBox::Merge(BoundingBox& box, const BoundingBox& other) {
    for (int i = 0; i < 3; ++i) {
        if (!(other.min[i] >= box.min[i])) box.min[i] = other.min[i];
        if (other.max[i] > box.max[i]) box.max[i] = other.max[i];
    }
    box.radius = -1.0f;
}

void BoundingBox::Translate(BoundingBox& box, const float v[3]) {
    for (int i = 0; i < 3; ++i) {
        box.min[i] += v[i];
        box.max[i] += v[i];
    }
    box.radius = -1.0f;
}

// Finds the new extents without visiting eight corners: each output axis starts at the translation
// and adds, per input axis, the smaller product to lo and the larger to hi. With e = -1 and a side
// from 1 to 3, the products -1 and -3 add -3 to lo and -1 to hi. An Empty() box does not stay
// empty, since this ordering turns its corners the right way round.
void BoundingBox::Transform(BoundingBox& box, const Matrix4& m) {
    // Results are collected apart because every output axis still reads the old min and max.
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = hi[i] = m.m[12 + i];
        for (int j = 0; j < 3; ++j) {
            const float e = m.m[4 * j + i];
            const float a = e * box.min[j];
            const float b = e * box.max[j];
            lo[i] += a < b ? a : b;
            hi[i] += a < b ? b : a;
        }
    }
    for (int i = 0; i < 3; ++i) {
        box.min[i] = lo[i];
        box.max[i] = hi[i];
    }
    box.radius = -1.0f;
}

// The half size along a world axis is the sum of each box axis's absolute share of it times that
// axis's half extent. A box with half extents of 1 turned 45 degrees about z gets 0.707 + 0.707 =
// 1.414 in x and y. min[3] is not written.
void BoundingBox::FromOrientedBox(BoundingBox& box, const Bounds& b) {
    const float c[3] = {b.centre.x, b.centre.y, b.centre.z};
    const float h[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
    for (int i = 0; i < 3; ++i) {
        // Orientation row i, column j: component i of axis j.
        float extent = 0.0f;
        for (int j = 0; j < 3; ++j) extent += std::fabs(b.axes.m[3 * j + i]) * h[j];
        box.min[i] = c[i] - extent;
        box.max[i] = c[i] + extent;
    }
    box.radius = -1.0f;
}

void BoundingBox::Corner(const BoundingBox& box, uint32_t i, float out[3]) {
    // The y bit runs opposite to the other two: corner 0 is (min x, max y, min z), corner 2 is the
    // full minimum and corner 5 the full maximum.
    if (i > 7) i = 0;
    out[0] = (i & 1) != 0 ? box.max[0] : box.min[0];
    out[1] = (i & 2) != 0 ? box.min[1] : box.max[1];
    out[2] = (i & 4) != 0 ? box.max[2] : box.min[2];
}

AxisBox BoundingBox::ToAxisBox() const {
    return AxisBox{Vec3f{min[0], min[1], min[2]}, Vec3f{max[0], max[1], max[2]}};
}

// Needs a non-zero normal: a zero one makes the scale NaN, and with it all four values. Scaling d
// by the same factor keeps the plane where it was.
void Plane::Normalize(Plane& plane) {
    const float len2 = plane.n[0] * plane.n[0] + plane.n[1] * plane.n[1] + plane.n[2] * plane.n[2];
    const float s0 = 1.0f / std::sqrt(len2);
    const float s = s0 * (3.0f - len2 * s0 * s0) * 0.5f;
    for (float& v : plane.n) v *= s;
    plane.d *= s;
}

Frustum::Frustum() : view(Matrix4::Identity), projection(Matrix4::Identity), viewProjection(Matrix4::Zero) {
    // Until SetFromMatrices runs, each plane is the half-space y >= 0, so the tests reject only
    // what lies wholly below y = 0.
    for (Plane& p : planes) p = Plane{{0.0f, 1.0f, 0.0f}, 0.0f};
}

void Frustum::SetFromMatrices(Frustum& f, const Matrix4& view, const Matrix4& projection) {
    f.view = view;
    f.projection = projection;
    // Column form projection x view is the row form view x projection.
    Matrix4Multiply(f.viewProjection, view, projection);
    const Matrix4& m = f.viewProjection;
    // With column vectors, clip coordinate r is the dot product of this row with the point, hence
    // the stride of 4 through the column-major array.
    auto row = [&](int r, float out[4]) {
        for (int c = 0; c < 4; ++c) out[c] = m.m[4 * c + r];
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0);
    row(1, r1);
    row(2, r2);
    row(3, r3);
    // Each pair is a row and a sign, in the plane order the header gives. A point is inside when
    // -w <= x, y, z <= w, so {0, -1} yields w - x >= 0, the right plane, and {2, 1} yields w + z
    // >= 0, the near plane.
    const float signs[6][2] = {{0, -1}, {0, 1}, {1, 1}, {1, -1}, {2, -1}, {2, 1}};
    const float* rows[3] = {r0, r1, r2};
    for (int k = 0; k < 6; ++k) {
        const float* r = rows[int(signs[k][0])];
        const float s = signs[k][1];
        Plane& p = f.planes[k];
        for (int i = 0; i < 3; ++i) p.n[i] = r3[i] + s * r[i];
        p.d = r3[3] + s * r[3];
        Plane::Normalize(p);
    }
}

// Per plane, only the box corner furthest along the normal is tested, by taking the larger product
// on each axis. For the plane x >= 5 (n = (1, 0, 0), d = -5) and a box from 0 to 3 in x, the sum
// is -5 + 3 = -2, so it is outside. A box beyond a frustum edge can still pass all six planes, so
// true means "maybe visible". An Empty() box passes too.
bool Frustum::IntersectsBox(const Frustum& f, const BoundingBox& box) {
    for (int group = 0; group < 2; ++group) {
        for (int k = group * 3; k < group * 3 + 3; ++k) {
            const Plane& p = f.planes[k];
            float sum = p.d;
            for (int i = 0; i < 3; ++i) {
                const float a = p.n[i] * box.min[i];
                const float b = p.n[i] * box.max[i];
                sum += a > b ? a : b;
            }
            if (std::signbit(sum)) return false;
        }
    }
    return true;
}

int32_t Frustum::ClassifyBounds(const Frustum& f, const Bounds& b) {
    const float cx = b.centre.x, cy = b.centre.y, cz = b.centre.z;
    const float hx = b.halfExtents.x, hy = b.halfExtents.y, hz = b.halfExtents.z;
    const float* a0 = &b.axes.m[0];
    const float* a1 = &b.axes.m[3];
    const float* a2 = &b.axes.m[6];
    int inside = 0;
    // The three axis terms are independent: written out, they run side by
    // side instead of one after another. The sums keep their order.
#pragma GCC unroll 6
    for (const Plane& p : f.planes) {
        // u is the centre's signed distance and r the box's reach along the normal. With r = 2, u
        // = 3 counts as inside (3 - 2 > 0), u = 1 as crossing and u = -3 as outside (2 - 3 < 0).
        // Touching a plane, or a NaN, satisfies neither test and ends as 2.
        const float u = p.n[0] * cx + p.n[1] * cy + p.n[2] * cz + p.d;
        const float t0 = std::fabs(p.n[0] * a0[0] + p.n[1] * a0[1] + p.n[2] * a0[2]) * hx;
        const float t1 = std::fabs(p.n[0] * a1[0] + p.n[1] * a1[1] + p.n[2] * a1[2]) * hy;
        const float t2 = std::fabs(p.n[0] * a2[0] + p.n[1] * a2[1] + p.n[2] * a2[2]) * hz;
        const float r = (t0 + t1) + t2;
        if (r + u < 0.0f) return 0;
        inside += u - r > 0.0f;
    }
    return inside == 6 ? 1 : 2;
}

bool ScreenProjection::ProjectBox(ScreenRect& out, const Matrix4& P, const Matrix4& viewProjection, int32_t W,
                                  int32_t H, const BoundingBox& box) {
    // Cleared first, so after an early return only valid has been written and the other fields
    // keep their old values.
    out.valid = 0;
    const float cx = (box.min[0] + box.max[0]) * 0.5f;
    const float cz = (box.min[2] + box.max[2]) * 0.5f;
    const float bottom[4] = {cx, box.min[1], cz, 1.0f};
    const float topIn[4] = {cx, box.max[1], cz, 1.0f};
    float B[4], T[4];
    TransformPoint4(viewProjection, bottom, B);
    TransformPoint4(viewProjection, topIn, T);
    if (B[3] < 0.0f || T[3] < 0.0f) return false;
    const float zb = B[2] / B[3];
    const float zt = T[2] / T[3];
    if (zb < -1.0f || zt < -1.0f) return false;
    const float hx = (box.max[2] - box.min[2]) * 0.5f;
    const float hz = (box.max[0] - box.min[0]) * 0.5f;
    // The larger horizontal half side serves as the radius whichever way the object faces.
    const float r = hx > hz ? hx : hz;
    // Projects a point r to the right in view space by adding the clip-space image of that offset
    // to a centre's clip position, so P must be the projection contained in viewProjection.
    float xr = r * P.m[0] + P.m[12];
    float wr = r * P.m[3] + P.m[15];
    // The radius is measured at whichever centre lies deeper. With P.m[0] = 1, P.m[12], P.m[3] and
    // P.m[15] zero, W = 800, r = 1 and a centre at x = 0, w = 10, rx = 1.1 x 400 = 440 against
    // 400, giving 40 pixels.
    if (zb > zt) {
        xr += B[0];
        wr += B[3];
    } else {
        xr += T[0];
        wr += T[3];
    }
    const float bx = (B[0] / B[3] + 1.0f) * float(W) * 0.5f;
    const float by = (B[1] / B[3] + 1.0f) * float(H) * 0.5f;
    const float tx = (T[0] / T[3] + 1.0f) * float(W) * 0.5f;
    const float ty = (T[1] / T[3] + 1.0f) * float(H) * 0.5f;
    const float rx = (xr / wr + 1.0f) * float(W) * 0.5f;
    const float radius = zb > zt ? rx - bx : rx - tx;
    out.bottomX = int32_t(bx);
    out.bottomY = int32_t(by);
    out.topX = int32_t(tx);
    out.topY = int32_t(ty);
    out.radius = int32_t(radius);
    out.valid = 1;
    return true;
}

bool RangeSegment::Contains(int32_t px, int32_t py, int32_t extra) const {
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t reach = radius + extra;
    // Integer squares: reach must stay at or below 46340 to fit in 32 bits, and the coordinate
    // products below have the same limit.
    const int32_t r2 = reach * reach;
    // t is the point's offset from the start projected on the segment, scaled by its length. Up to
    // 0 the start is nearest, beyond L the end is. Equal end points give t = 0, so the division by
    // L is never reached with L = 0.
    const float t = float(dx * px + dy * py) - float(dx * x0 + dy * y0);
    if (t <= 0.0f) return (x0 - px) * (x0 - px) + (y0 - py) * (y0 - py) < r2;
    const float L = float(dx * dx + dy * dy);
    if (t > L) return (x1 - px) * (x1 - px) + (y1 - py) * (y1 - py) < r2;
    const float s = t / L;
    // The vector from the point to the nearest spot on the segment, cut towards zero, so the
    // distance can read slightly short. For (0, 0)-(10, 0), radius 2, extra 1 and point (4, 2): s
    // = 0.4, ex = 0, ey = -2, and 4 < 9 is a hit.
    const int32_t ex = int32_t(float(x0 - px) + float(dx) * s);
    const int32_t ey = int32_t(float(y0 - py) + float(dy) * s);
    return ex * ex + ey * ey < r2;
}

void Plane::IntersectThree(const Plane& p1, const Plane& p2, const Plane& p3, float out[3]) {
    // Each plane n.x + d = 0 is rewritten as n.x = m, hence the negated d. The planes x = 1, y = 2
    // and z = 3 give det = 1 and the point (1, 2, 3).
    const float a1 = p1.n[0], b1 = p1.n[1], c1 = p1.n[2], m1 = -p1.d;
    const float a2 = p2.n[0], b2 = p2.n[1], c2 = p2.n[2], m2 = -p2.d;
    const float a3 = p3.n[0], b3 = p3.n[1], c3 = p3.n[2], m3 = -p3.d;
    const float det =
        (c1 * a2 - a1 * c2) * b3 + (a3 * b1 * c2 + a1 * b2 * c3) - (a3 * c1 * b2 + a2 * b1 * c3);
    const float inv = 1.0f / det;
    out[0] =
        (b1 * c2 * m3 + b3 * c1 * m2 + (m1 * b2 * c3 - c1 * b2 * m3) - (b1 * c3 * m2 + b3 * c2 * m1)) * inv;
    out[1] = ((c2 * m1 - c1 * m2) * a3 + (a1 * c3 * m2 + c1 * a2 * m3) - (a2 * c3 * m1 + a1 * c2 * m3)) * inv;
    out[2] =
        (a1 * b2 * m3 + b1 * m2 * a3 + (m1 * a2 * b3 - b1 * a2 * m3) - (a1 * b3 * m2 + a3 * b2 * m1)) * inv;
}

}  // namespace kel
