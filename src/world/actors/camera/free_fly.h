// The free-fly debug camera: a view with three Euler angles and the
// controller that turns held keys, a middle-button drag and joystick 0 into
// this frame's movement and turn, applied per second of the frame.
#pragma once

#include <cstdint>
#include <functional>

#include "core/math/camera_view.h"

namespace kel {

struct JoystickState;

class FreeFlyView final : public CameraView {
public:
    float yaw = 0, pitch = 0, roll = 0;  // radians
};

// What the controller reads of the input each frame; the application wires
// the key-state table, the pointer and the joystick table. Any part may be
// empty: nothing is held.
struct FreeFlyInput {
    std::function<bool(int32_t key)> keyHeld;            // SDL key codes
    std::function<bool(float& x, float& y)> middleDrag;  // cursor while the middle button is held
    const JoystickState* joystick = nullptr;
};

// Main thread only.
class FreeFlyController {
public:
    virtual ~FreeFlyController() = default;

    // Keyboard and mouse, then the joystick, into `move` and `turn`.
    virtual void Update();
    void ReadJoystick();
    // Moves and turns the target view by this frame's amounts and clears them.
    void Apply(float seconds);

    float move[3] = {0, 0, 0};  // right, up, forward; units a second
    float turn[3] = {0, 0, 0};  // yaw, pitch, roll; degrees a second
    float lastMouseX = 0, lastMouseY = 0;
    uint8_t dragging = 0;
    uint8_t dragAllowed = 1;
    FreeFlyView* target = nullptr;
    float speed = 2048.0f;
    float boost = 5.0f;
    float joyTurnRate = 50.0f;
    uint8_t lastToggleButton = 0;
    uint8_t joyTurnScaled = 0;
    FreeFlyInput input;
};

}  // namespace kel
