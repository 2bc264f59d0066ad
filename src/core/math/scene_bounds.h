// The scene's small geometry kit: the axis-aligned box with its cached radius,
// the view frustum with its box tests, the projection of an upright object's
// box to a screen rectangle, and the 2D capsule test of picking. Matrices are
// column-major with column vectors (the memory of the core's row-vector
// Matrix4 is the same); oriented boxes are the core's `Bounds`.
// Pure computation on caller-owned values; any thread.
#pragma once

#include <cstdint>

#include "core/math/bounds.h"
#include "core/math/matrix4.h"

namespace kel {

struct BoundingBox {
    float min[4];  // min[3] is kept at 0 by the scene node, otherwise unread
    float max[3];
    float radius;  // -1: not computed; every change below sets it to -1

    static BoundingBox Empty();
    static void ExtendByPoint(BoundingBox& box, const float point[3]);
    static void MergeAndResetRadius(BoundingBox& box, const BoundingBox& other);
    static void Merge(BoundingBox& box, const BoundingBox& other);
    static void Translate(BoundingBox& box, const float v[3]);
    // The axis-aligned box around the box moved by an affine matrix.
    static void Transform(BoundingBox& box, const Matrix4& matrix);
    static void FromOrientedBox(BoundingBox& box, const Bounds& bounds);
    // Bit 0 max x, bit 1 min y, bit 2 max z; above 7 gives corner 0.
    static void Corner(const BoundingBox& box, uint32_t i, float out[3]);
    AxisBox ToAxisBox() const;
};

struct Plane {
    float n[3];
    float d;

    // Scales all four by an approximate 1 / |n| refined by one Newton step.
    static void Normalize(Plane& plane);
    // The point the three planes share (a view frustum's corner), by
    // Cramer's rule; non-finite when they share none.
    static void IntersectThree(const Plane& p1, const Plane& p2, const Plane& p3, float out[3]);
};

struct Frustum {
    // Inward normals: 0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near.
    Plane planes[6];
    Matrix4 view;
    Matrix4 projection;
    Matrix4 viewProjection;  // projection x view

    Frustum();
    static void SetFromMatrices(Frustum& frustum, const Matrix4& view, const Matrix4& projection);
    // False as soon as the box lies wholly outside one plane; a sum of -0 counts as outside.
    static bool IntersectsBox(const Frustum& frustum, const BoundingBox& box);
    // 0 outside, 1 strictly inside all six planes, 2 intersecting.
    static int32_t ClassifyBounds(const Frustum& frustum, const Bounds& bounds);
};

// Pixels, y up from the bottom of the viewport.
struct ScreenRect {
    int32_t bottomX = 0;
    int32_t bottomY = 0;
    int32_t topX = 0;
    int32_t topY = 0;
    int32_t radius = 0;
    uint8_t valid = 0;
};

namespace ScreenProjection {
// The bottom and top centres of a world box and its horizontal radius on
// screen; false when either centre is behind the camera or nearer than near.
bool ProjectBox(ScreenRect& out, const Matrix4& projection, const Matrix4& viewProjection, int32_t width,
                int32_t height, const BoundingBox& box);
}  // namespace ScreenProjection

// A capsule in a plane: a segment and a radius, integer units of the caller's.
struct RangeSegment {
    int32_t x0, y0, x1, y1, radius;

    // Whether the point lies strictly within radius + extra of the segment.
    bool Contains(int32_t px, int32_t py, int32_t extra) const;
};

// Column-major product helpers of the scene code.
void TransformPoint4(const Matrix4& m, const float in[4], float out[4]);

}  // namespace kel
