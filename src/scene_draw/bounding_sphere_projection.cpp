// The sums keep their order (column 0, 1, 3, then 2) so that a projected
// point is the same float the rest of the scene code gets.
#include "scene_draw/bounding_sphere_projection.h"

#include <cmath>

namespace kel {

namespace {

// The point is taken with w = 1, so the translation column is added unscaled; out[3] is the w that
// a projection divides by.
void TransformCentre(const Matrix4& m, const float c[3], float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = m.m[i] * c[0] + m.m[4 + i] * c[1] + m.m[12 + i] + m.m[8 + i] * c[2];
}

// Half away from zero.
float RoundHalfOut(float v) {
    return std::trunc(v < 0.0f ? v - 0.5f : v + 0.5f);
}
// Screen positions round in double, the radius in float; both send 2.5 to 3 and -2.5 to -3.
double RoundHalfOut(double v) {
    return std::trunc(v < 0.0 ? v - 0.5 : v + 0.5);
}

}  // namespace

bool ScreenProjection::ProjectBoundingSphere(ScreenCircle& out, const Matrix4& view,
                                             const Matrix4& projection, const Matrix4& viewProjection,
                                             int32_t width, int32_t height, BoundingBox& box) {
    out.valid = false;
    // An empty box leaves before the radius is worked out, so a radius of -1 stays -1.
    if (box.max[0] < box.min[0] || box.max[1] < box.min[1] || box.max[2] < box.min[2]) return false;
    const float c[3] = {(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                        (box.min[2] + box.max[2]) * 0.5f};
    // Half the box's diagonal: sides 6, 8 and 0 give 5. The result stays in the box, so code that
    // changes min or max must set the radius back to -1 or the old one is used.
    if (box.radius == -1.0f) {
        const float dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
        box.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const float r = box.radius;
    float v[4];
    TransformCentre(viewProjection, c, v);
    if (v[3] >= 0.0f) {
        const float inv = 1.0f / v[3];
        const float nx = v[0] * inv, ny = v[1] * inv;
        // The projection's scale over w turns the radius into a share of the half viewport: scale
        // 1, radius 2, w 10 and width 800 give 0.2 * 400 = 80 pixels. The larger axis wins, so the
        // circle covers the sphere's extent on both.
        const float rx = projection.m[0] * r * inv * (static_cast<float>(width) * 0.5f);
        const float ry = projection.m[5] * r * inv * (static_cast<float>(height) * 0.5f);
        out.radius = static_cast<int32_t>(RoundHalfOut(rx > ry ? rx : ry));
        // Maps -1..1 to 0..width: an nx of 0.5 at width 800 lands on 600.
        out.x = static_cast<int32_t>(
            RoundHalfOut(static_cast<double>(width) * 0.5 * (static_cast<double>(nx) + 1.0)));
        out.y = static_cast<int32_t>(
            RoundHalfOut(static_cast<double>(height) * 0.5 * (static_cast<double>(ny) + 1.0)));
        out.valid = true;
        return true;
    }
    float e[4];
    TransformCentre(view, c, e);
    // The centre is behind the eye, but the eye is inside the sphere, so part of it may still be
    // in view. The circle then sits mid-viewport with a radius beyond every corner.
    if (r * r > e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) {
        out.x = width / 2;
        out.y = height / 2;
        out.radius = width + height;
        out.valid = true;
        return true;
    }
    return false;
}

}  // namespace kel
