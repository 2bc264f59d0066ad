// The game's integer angles turned into orientations and back.
#pragma once

#include <cstdint>

#include "world/actors/camera/camera_math.h"

namespace kel {

// Angles of 16384 units a turn.
Quatd OrientationFromPitchYaw(int32_t pitch, int32_t yaw);

// Pitch and yaw of an orientation in 2048 units a turn.
struct CameraAngles {
    int32_t pitch = 0;
    int32_t yaw = 0;
};
CameraAngles OrientationToAngles(Quatd q);

}  // namespace kel
