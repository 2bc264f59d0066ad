// Oriented bounds from a box, and bounds moved by a parent matrix.
#include "core/math/bounds.h"

namespace kel {

// Corners 2 and 6 on x give centre 4 and half extent 2. The corners are not sorted, so swapped
// ones give negative half extents.
void Bounds::FromBox(Bounds& out, const AxisBox& box) {
    const Vec3f& lo = box.minimum;
    const Vec3f& hi = box.maximum;
    out.centre = Vec3f{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    out.halfExtents = Vec3f{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
    out.axes = Matrix3::Identity;
}

void Transform::ToMatrixTimes(Bounds& bounds, const Matrix4& parent) {
    Matrix4 local;
    Matrix4::FromRotationAndPosition(local, bounds.axes, bounds.centre);
    Matrix4 p;
    // Local comes first, so the centre passes through the parent's rotation and translation. Any
    // scale in the parent ends up in the length of the axis rows.
    Matrix4Multiply(p, local, parent);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) bounds.axes.At(r, c) = p.At(r, c);
    bounds.centre = Vec3f{p.At(3, 0), p.At(3, 1), p.At(3, 2)};
}

}  // namespace kel
