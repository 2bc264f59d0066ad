// The screen circle of a box's bounding sphere. Pure computation; any thread.
#pragma once

#include <cstdint>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"

namespace kel {

// Pixels, y up from the bottom of the viewport. Only valid is written on
// every projection; the rest keeps its values when a projection fails.
struct ScreenCircle {
    int32_t x = 0;
    int32_t y = 0;
    int32_t radius = 0;
    bool valid = false;
};

namespace ScreenProjection {
// The sphere around the box on screen; false (valid false) for an empty box
// or a sphere wholly behind the eye. Computes the box's radius when it is -1
// and keeps it there.
bool ProjectBoundingSphere(ScreenCircle& out, const Matrix4& view, const Matrix4& projection,
                           const Matrix4& viewProjection, int32_t width, int32_t height, BoundingBox& box);
}  // namespace ScreenProjection

}  // namespace kel
