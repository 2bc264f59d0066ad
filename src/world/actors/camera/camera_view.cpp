/*
 * Builds an orientation by yaw, then pitch about the side axis that yaw has turned, and reads yaw
 * back from the turned z axis.
 */
#include "world/actors/camera/camera_view.h"

#include <cmath>

namespace kel {

Quatd OrientationFromPitchYaw(int32_t pitch, int32_t yaw) {
    const Quatd qYaw = AxisAngle({0, 1, 0}, UnitsToRadians(yaw));
    const Quatd qPitch = AxisAngle(Rotate({1, 0, 0}, qYaw), -UnitsToRadians(pitch));
    return qPitch * qYaw;
}

CameraAngles OrientationToAngles(Quatd q) {
    const Vec3d v = Rotate({0, 0, 1}, q);
    const int32_t p = static_cast<int32_t>(Elevation(q) * kUnitsPerRadian) % 16384;
    double b = std::atan2(v.x, v.z);
    if (b < 0) b += 2 * kPi;
    b = std::fmod(b, 2 * kPi);
    const int32_t w = static_cast<int32_t>(b * kUnitsPerRadian) % 16384;
    // The shift rounds down: 4100 becomes 512, -9 becomes -2.
    return {p >> 3, w >> 3};
}

}  // namespace kel
