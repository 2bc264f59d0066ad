// The free-fly debug camera on scripted input: held keys, a middle-button
// drag and joystick 0 become movement and turns per second of the frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/input_event_dispatch.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/free_fly.h"

namespace kel {
namespace {

// Drives the free-fly controller with scripted input and checks the view it moves and turns. The
// rig's input callbacks read its own fields, so a test sets keys, drag position or joystick state
// and then runs frames. The joystick test calls the joystick read alone, to see the amounts before
// they are applied, and the last test goes through the camera system instead of the rig.
struct Rig {
    std::set<int32_t> keys;
    bool dragging = false;
    float x = 0, y = 0;
    JoystickState joystick;
    FreeFlyView view;
    FreeFlyController fly;
    // The callbacks capture this and the controller points at the rig's own view and joystick, so
    // a Rig must stay where it was built: a copy would still be wired to the first one.
    Rig() {
        fly.target = &view;
        fly.input.keyHeld = [this](int32_t k) { return keys.count(k) != 0; };
        fly.input.middleDrag = [this](float& ox, float& oy) {
            ox = x;
            oy = y;
            return dragging;
        };
        fly.input.joystick = &joystick;
    }
    // Update gathers the frame's amounts from the input and Apply spends them over the given
    // seconds, so the order matters.
    void Frames(int n, float seconds) {
        for (int i = 0; i < n; ++i) {
            fly.Update();
            fly.Apply(seconds);
        }
    }
};

TEST(FreeFly, KeysChangeTheSpeedAndMoveBySpeedUnitsASecondAtAnyFrameRate) {
    Rig r;
    r.keys = {'+'};
    r.Frames(10, 0.02f);
    EXPECT_EQ(r.fly.speed, 2148);
    r.keys = {'-'};
    r.Frames(10, 0.02f);
    EXPECT_EQ(r.fly.speed, 2048);
    // One second in 50 or 25 frames must cover the same 2048 units.
    for (int frames : {50, 25}) {
        Rig m;
        m.keys = {'w'};
        m.Frames(frames, 1.0f / static_cast<float>(frames));
        EXPECT_NEAR(m.view.position.z, 2048, 0.5) << frames;
        EXPECT_EQ(m.fly.move[2], 0) << "the amounts are used up each frame";
    }
    // Half a second at five times the speed: 2048 * 5 * 0.5 = 5120 units.
    Rig b;
    b.keys = {'d', ' '};
    b.Frames(1, 0.5f);
    EXPECT_NEAR(b.view.position.x, 2048 * 5 * 0.5f, 0.5) << "space boosts";
}

TEST(FreeFly, OnlyADragStartedRightOfTheStripTurnsTheView) {
    for (float start : {400.0f, 401.0f}) {
        Rig r;
        r.dragging = true;
        r.x = start;
        // The first frame only fixes where the drag began; the turn comes from the 100 pixels
        // moved by the second.
        r.Frames(1, 0.1f);
        r.x = start + 100;
        r.y = 50;
        r.Frames(1, 0.1f);
        // Where the drag began decides, not where it is now: the drag from 400 has reached 500 and
        // still turns nothing.
        if (start <= 400) {
            EXPECT_EQ(r.view.yaw, 0) << start;
        } else {
            // 100 pixels x 6 degrees a second for 0.1 s.
            EXPECT_NEAR(r.view.yaw, 60 * 0.017453292f, 1e-4) << start;
            EXPECT_NEAR(r.view.pitch, 30 * 0.017453292f, 1e-4) << start;
            const Quaternion& q = r.view.orientation;
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-5);
        }
    }
}

TEST(FreeFly, TheJoystickMovesPastItsDeadZoneAndItsButtonToggles) {
    Rig r;
    r.joystick.axes[0][0] = 6553;
    r.joystick.axes[0][2] = -6553;
    r.fly.ReadJoystick();
    EXPECT_EQ(r.fly.move[0], 0);
    EXPECT_EQ(r.fly.turn[0], 0);
    r.joystick.axes[0][0] = 6554;
    r.fly.ReadJoystick();
    EXPECT_NEAR(r.fly.move[0], 6554 * 0.025f * 2048 * 0.008f, 1e-2);
    // No Apply runs here to use up the amount, so the test clears it by hand.
    r.joystick = {};
    r.fly.move[0] = 0;
    r.joystick.buttons[0][13] = 1;
    // The speed stops at zero and does not go negative.
    r.fly.speed = 5;
    r.fly.ReadJoystick();
    EXPECT_EQ(r.fly.speed, 0);
    r.joystick.buttons[0][13] = 0;
    r.joystick.buttons[0][14] = 1;
    r.fly.ReadJoystick();
    r.fly.ReadJoystick();
    EXPECT_EQ(r.fly.joyTurnScaled, 1) << "held: one press";
    r.joystick.buttons[0][14] = 0;
    // A read with the button up is needed before the next press can toggle again.
    r.fly.ReadJoystick();
    r.joystick.buttons[0][14] = 1;
    r.fly.ReadJoystick();
    EXPECT_EQ(r.fly.joyTurnScaled, 0);
}

TEST(FreeFly, TheCameraSystemStepsItOnlyWhileOn) {
    CameraSystem system;
    system.freeFlyController.input.keyHeld = [](int32_t k) { return k == 'w'; };
    system.freeFlyController.target = &system.freeFlyView;
    system.StepFreeFly(1.0f);
    EXPECT_EQ(system.freeFlyView.position.z, 0);
    system.freeFlyActive = true;
    system.StepFreeFly(1.0f);
    EXPECT_NEAR(system.freeFlyView.position.z, 2048, 0.5);
}

}  // namespace
}  // namespace kel
