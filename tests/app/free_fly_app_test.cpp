// The free-fly camera in the running client: switched on in the plain
// camera's mode as the "debugcamera" command does, it moves every frame by
// the frame's seconds while the game view draws the world from it, and
// stands still while the console is open.
#include <gtest/gtest.h>

#include "app/world_loopback_fixture.h"
#include "ui/interface_manager.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

class FreeFlyApp : public test::WorldLoopback {};

TEST_F(FreeFlyApp, MovesByTheFramesSecondsWhileTheGameViewDrawsAndNotWithTheConsoleOpen) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    ASSERT_NO_FATAL_FAILURE(SettleCameraUnlit());
    CameraSystem& cameras = app->world.camera;
    cameras.gameCamera.mode = 6;
    cameras.ToggleFreeFly();
    ASSERT_TRUE(cameras.freeFlyActive);
    // 'w' held: forward at the controller's 2048 units a second.
    cameras.freeFlyController.input.keyHeld = [](int32_t key) { return key == 'w'; };
    const float speed = cameras.freeFlyController.speed;
    ASSERT_EQ(speed, 2048.0f);
    StepFrame();
    ASSERT_NE(app->interfaces.interfaceManager, nullptr);
    ASSERT_TRUE(app->interfaces.interfaceManager->gameViewDrawn) << "the world is drawn by the game view";

    struct Case {
        const char* name;
        bool consoleOpen;
        float expectedStep;
    } cases[] = {
        // The view starts unturned: its forward axis is the world's +z.
        {"console closed", false, speed * 0.016f},
        {"console open", true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app->console.console);
        app->console.console->open = c.consoleOpen;
        const Vec3f start = cameras.freeFlyView.position;
        constexpr int kFrames = 5;
        for (int i = 0; i < kFrames; ++i) StepFrame();  // 0.016 s each
        const Vec3f end = cameras.freeFlyView.position;
        EXPECT_NEAR(end.z - start.z, kFrames * c.expectedStep, 0.05f);
        EXPECT_NEAR(end.x, start.x, 0.05f);
        EXPECT_NEAR(end.y, start.y, 0.05f);
        // The frame is drawn from where the view stands.
        const Vec3f& eye = app->scene.sceneState.cameraRecord.eye;
        EXPECT_NEAR(eye.z, end.z, 0.05f);
    }
    app->console.console->open = false;
}

}  // namespace
}  // namespace kel
