// The camera record the renderer reads its view and projection from. The
// camera code owns and writes it on the main thread; a render view reads it
// there when it builds its matrices.
#pragma once

#include <cstdint>

#include "core/math/quaternion.h"
#include "core/math/vec3f.h"

namespace kel {

class CameraView {
public:
    CameraView() = default;
    virtual ~CameraView() = default;
    CameraView(const CameraView&) = default;
    CameraView& operator=(const CameraView&) = default;

    // Moves the position by offset.x along the camera's right axis, .y along
    // its up axis and .z along its forward axis, each axis normalised first (so
    // a non-unit orientation moves by the same amounts); a zero axis adds nothing.
    static void MoveLocal(CameraView& camera, const Vec3f& offset);

    int32_t projectionMode = 0;                      // 0 perspective, any other value orthographic
    float fieldOfView = 1.0471976f;                  // vertical, radians (pi / 3)
    float aspect = 1.3333334f;                       // width / height
    float left = 0, right = 0, bottom = 0, top = 0;  // orthographic bounds in view space
    float nearPlane = 0.1f;
    float farPlane = 10000.0f;
    // Right, up and forward in the world are this applied to +x, +y and +z.
    Quaternion orientation = Quaternion::Identity;
    Vec3f position = Vec3f::Zero;
};

}  // namespace kel
