// Not built yet: the free-fly debug camera's controller (keys, mouse and
// joystick moving a view). It keeps only its settings and its target view,
// so the console's toggle can place the view; nothing moves it.
#pragma once

#include "core/math/camera_view.h"

namespace kel {

// Main thread only.
struct FreeFlyController {
    float speed = 2048.0f;
    float boost = 5.0f;
    float joystickTurnRate = 50.0f;
    CameraView* target = nullptr;
};

}  // namespace kel
