// Not built yet: the camera system. It holds what a region change sets (the
// scene base, the region kind); nothing moves a camera yet.
#pragma once

#include <array>
#include <cstdint>

namespace kel {

// Main thread only.
struct CameraSystem {
    static constexpr std::array<float, 3> kDefaultVectorStart = {0.0f, 0.0f, 0.0f};

    int32_t sceneSize = 256;  // tiles
    int32_t sceneBaseX = 0, sceneBaseZ = 0;
    int32_t regionKind = 0;
    bool baseChanged = false;
    int64_t baseTime = 0;
    std::array<float, 3> defaultVector = kDefaultVectorStart;
    int32_t cameraMode = 0;  // 6: the scripted camera
};

}  // namespace kel
