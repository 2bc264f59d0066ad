// Moving a free camera along its own axes.
#include "core/math/camera_view.h"

namespace kel {

void CameraView::MoveLocal(CameraView& camera, const Vec3f& offset) {
    const Quaternion& q = camera.orientation;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Rows of the rotation of q in the form that does not assume |q| = 1.
    const Vec3f axes[3] = {
        {w * w + x * x - y * y - z * z, 2 * (x * y + z * w), 2 * (x * z - w * y)},
        {2 * (x * y - z * w), w * w + y * y - x * x - z * z, 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), w * w + z * z - x * x - y * y},
    };
    const float amounts[3] = {offset.x, offset.y, offset.z};
    for (int i = 0; i < 3; ++i) {
        // Zero for a zero or NaN axis, so such an axis adds nothing.
        const float inverseLength = Vec3InverseLength(axes[i]);
        if (inverseLength == 0.0f) continue;
        camera.position = camera.position + axes[i] * (amounts[i] * inverseLength);
    }
}

}  // namespace kel
