/*
 * Input is gathered into per-second rates and then spent once a frame. Update adds the keys'
 * movement, calls ReadJoystick and ends with the mouse drag; both methods only add to `move` and
 * `turn`, so the sources sum up. Apply multiplies the sums by the frame's seconds, moves and turns
 * the target, and clears them. `speed`, the drag state and the toggle state carry over between
 * frames.
 */
#include "world/actors/camera/free_fly.h"

#include <cmath>
#include <cstdlib>

#include "core/math/quaternion.h"
#include "platform/input_event_dispatch.h"

namespace kel {

namespace {

// The test is strict: a reading of 6553 is still rest, and 6554 counts at its full value, not from
// zero.
constexpr int32_t kDeadZone = 6553;

bool Held(const FreeFlyInput& in, int32_t key) {
    return in.keyHeld && in.keyHeld(key);
}

// The trigger factors of the joystick's rates: trigger 0 slows, trigger 1
// boosts by how far it is pulled.
float Triggered(float rate, const JoystickState& j, float boost) {
    if (j.triggers[0][0] > 1) rate *= 0.25f;
    if (j.triggers[0][1] > 1) rate *= boost * static_cast<float>(j.triggers[0][1]) * 0.0004901961f;
    return rate;
}

}  // namespace

void FreeFlyController::Update() {
    if (Held(input, '+')) speed += 10;
    if (Held(input, '-')) speed -= 10;
    float step = speed;
    // The boost goes into the local `step`, so it ends with the key. Several of these keys
    // together still multiply once: 2048 becomes 10240.
    if (Held(input, SDLK_LCTRL) || Held(input, SDLK_LALT) || Held(input, ' ')) step *= boost;
    if (Held(input, 'w')) move[2] += step;
    if (Held(input, 's')) move[2] -= step;
    if (Held(input, 'a')) move[0] -= step;
    if (Held(input, 'd')) move[0] += step;
    ReadJoystick();
    float x = 0, y = 0;
    if (!input.middleDrag || !input.middleDrag(x, y)) {
        dragging = 0;
        return;
    }
    // The first frame of a drag takes the cursor as its origin, so its difference is zero.
    // Otherwise the view would jump by the distance from where the last drag ended.
    if (!dragging) {
        lastMouseX = x;
        lastMouseY = y;
        // A drag from the left strip never turns the view.
        dragAllowed = x > 400 ? 1 : 0;
    }
    if (dragAllowed) {
        turn[0] += (x - lastMouseX) * 6;
        turn[1] += (y - lastMouseY) * 6;
    }
    lastMouseX = x;
    lastMouseY = y;
    dragging = 1;
}

void FreeFlyController::ReadJoystick() {
    if (!input.joystick) return;
    const JoystickState& j = *input.joystick;
    if (j.buttons[0][12]) speed += 10;
    if (j.buttons[0][13]) speed = speed < 10 ? 0 : speed - 10;
    // Buttons 12 and 13 have changed `speed` by now. At 2048 the rate is 16.384, and an axis
    // reading of 32000 gives 32000 * 0.025 = 800, as much as button 8 or 9.
    const float rate = Triggered(speed * 0.008f, j, boost);
    const auto live = [&](int axis) { return std::abs(static_cast<int32_t>(j.axes[0][axis])) > kDeadZone; };
    if (live(0)) move[0] += static_cast<float>(j.axes[0][0]) * 0.025f * rate;
    if (live(1)) move[2] += static_cast<float>(j.axes[0][1]) * 0.025f * rate;
    if (j.buttons[0][8]) move[1] += 800 * rate;
    if (j.buttons[0][9]) move[1] -= 800 * rate;
    const float turnRate = joyTurnScaled ? Triggered(joyTurnRate * 0.005f, j, boost) : 1.0f;
    if (live(3)) turn[1] -= static_cast<float>(j.axes[0][3]) * 0.0016666667f * turnRate;
    if (live(2)) turn[0] += static_cast<float>(j.axes[0][2]) * 0.0016666667f * turnRate;
    const uint8_t toggle = j.buttons[0][14];
    // Only the press flips the mode; a held button would otherwise flip it on each call.
    if (toggle && !lastToggleButton) joyTurnScaled = !joyTurnScaled;
    lastToggleButton = toggle;
}

void FreeFlyController::Apply(float seconds) {
    if (!target) return;
    CameraView::MoveLocal(*target, {move[0] * seconds, move[1] * seconds, move[2] * seconds});
    constexpr float kRadiansPerDegree = 0.017453292f;
    target->yaw += turn[0] * seconds * kRadiansPerDegree;
    target->pitch += turn[1] * seconds * kRadiansPerDegree;
    target->roll += turn[2] * seconds * kRadiansPerDegree;
    Quaternion q;
    Quaternion::FromEuler(q, target->yaw, target->pitch, target->roll);
    // One reciprocal square root estimate refined by one Newton step.
    const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (len2 > 0) {
        float r = 1.0f / std::sqrt(len2);
        // An exact r passes unchanged: with len2 * r * r = 1 the factor is -0.5 * (1 - 3) = 1.
        r = r * -0.5f * (r * len2 * r - 3);
        q = Quaternion{q.x * r, q.y * r, q.z * r, q.w * r};
    }
    target->orientation = q;
    for (float& m : move) m = 0;
    for (float& t : turn) t = 0;
}

}  // namespace kel
