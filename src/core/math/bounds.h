// The oriented bounds of the scene code: a centre, half extents and three axis
// rows; moved by a parent matrix the same way a local matrix is (L x parent).
#pragma once

#include "core/math/matrix3.h"
#include "core/math/matrix4.h"
#include "core/math/vec3f.h"

namespace kel {

// An axis-aligned box given by its corners.
struct AxisBox {
    Vec3f minimum;
    Vec3f maximum;
};

struct Bounds {
    Vec3f centre;
    Vec3f halfExtents;
    Matrix3 axes;  // row i is the direction of the box's axis i

    // Centre and half extents of the box, identity axes.
    static void FromBox(Bounds& out, const AxisBox& box);
};

namespace Transform {
// Moves the centre and turns the axes by the parent matrix; the half extents stay.
void ToMatrixTimes(Bounds& bounds, const Matrix4& parent);
}  // namespace Transform

}  // namespace kel
