// The game camera moved by a script through the running client: after the
// login an assembled script stands the view eight tiles south-west of the
// player, high up, facing the player's tile; the frame is compared
// with a golden screenshot made on this Mesa (MYR_UPDATE_GOLDEN=1 remakes
// it), which the view from the start position does not match.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::string Int(int32_t v) {
    return "    PushConstant int " + std::to_string(v) + "\n";
}

class GameCameraApp : public test::WorldLoopback {
public:
    GameCameraApp() { fullRenderSize_ = true; }

protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
        ASSERT_NO_FATAL_FAILURE(SettleCamera(true));
    }
};

// The view stands at the point the look-at command places and faces the
// point the move command places; in the scripted mode the faced point is
// kept 22.5 to 67.5 degrees below the view.
TEST_F(GameCameraApp, AScriptMovesTheGameCameraAndTheGoldenShowsItsView) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    PlayerEntity* player = app->world.localPlayer.GetPlayer().get();
    ASSERT_NE(player, nullptr);
    const TilePosition tile = player->GetTilePosition(true);
    const int32_t viewTile = tile.level << 28 | (tile.x - 8) << 14 | (tile.z - 8);
    const int32_t playerTile = tile.level << 28 | tile.x << 14 | tile.z;
    // Rate 100: both points are placed at once.
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 904,
                                            Int(playerTile) + Int(50) + Int(0) + Int(100) + "    op676\n" +
                                                Int(viewTile) + Int(600) + Int(0) + Int(100) +
                                                "    op166\n"));
    GameCamera& camera = app->world.camera.gameCamera;
    EXPECT_EQ(camera.GetMode(), 2) << "a scripted view";
    ASSERT_NO_FATAL_FAILURE(SettleCamera(true));
    Vec3d faced{}, view{};
    ASSERT_TRUE(camera.GetPosition(faced));
    ASSERT_TRUE(camera.GetLookAtPoint(view));
    EXPECT_NEAR(view.x, (tile.x - 8) * 512 + 256, 1.0);
    EXPECT_NEAR(view.z, (tile.z - 8) * 512 + 256, 1.0);
    EXPECT_NEAR(faced.x, tile.x * 512 + 256, 1.0);
    EXPECT_NEAR(faced.z, tile.z * 512 + 256, 1.0);
    // 600 x 4 over the lake shore's ground, looking down at the player's tile.
    EXPECT_GE(view.y, 2400.0);
    const double drop = (view.y - faced.y) / std::hypot(view.x - faced.x, view.z - faced.z);
    EXPECT_GE(drop, 0.414) << "less than 22.5 degrees down";
    EXPECT_LE(drop, 2.415) << "more than 67.5 degrees down";

    // The turning sign at the view's edge stands where the golden took it.
    PinSceneryAnimations(12);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("camera_moved_1280x720.png", "camera_moved_actual.png", kWidth, kHeight));
    clock.Release();
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The projection the scene step draws with and the one the names, the
// menus and the pick read come from the camera's field of view halved into
// the tangent: the game camera's vertical 90 keeps half of itself (pi / 4),
// so t = tan(pi / 8); the plain camera of mode 6 keeps pi / 2 at an aspect of
// 1, so t = 1.
TEST_F(GameCameraApp, TheViewIsDrawnAtTheCamerasOwnFieldOfView) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    CameraSystem& cameras = app->world.camera;
    struct Case {
        const char* name;
        int32_t mode;
        float m0, m5;
    } cases[] = {
        {"the game camera at 1280 x 720", 1, 1.3579951f, 2.4142137f},
        {"the plain camera", 6, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode == 6) {
            // The plain camera looks the way the game camera does.
            cameras.camera.position = cameras.gameCamera.position;
            cameras.camera.lookAt = cameras.gameCamera.lookAt;
            cameras.gameCamera.mode = 6;
        }
        for (int i = 0; i < 3; ++i) StepFrame();
        ASSERT_EQ(&cameras.ActiveCamera() == &cameras.camera, c.mode == 6);
        const float* drawn = app->scene.sceneState.cameraRecord.projection.m;
        EXPECT_NEAR(drawn[0], c.m0, 1e-4f);
        EXPECT_NEAR(drawn[5], c.m5, 1e-4f);
        const CameraFrame frame = cameras.Frame(460.0f, 20000.0f);
        ASSERT_TRUE(frame.valid);
        EXPECT_NEAR(frame.matrices.projection.m[0], c.m0, 1e-4f) << "the names' and the pick's";
        EXPECT_NEAR(frame.matrices.projection.m[5], c.m5, 1e-4f) << "the names' and the pick's";
    }
}

// The plain camera of mode 6 stands close while it is on a path (position
// kinds 2, 4, 5 and 6, or a path-driven look-at): then its near plane of
// 460 becomes 204, and once it is off the path 204 becomes 460 again.
TEST_F(GameCameraApp, ThePlainCameraOnAPathTakesTheCloseNearPlane) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    CameraSystem& cameras = app->world.camera;
    Camera& plain = cameras.camera;
    plain.position = cameras.gameCamera.position;
    plain.lookAt = cameras.gameCamera.lookAt;
    plain.distanceSetting = 460.0;
    cameras.gameCamera.mode = 6;
    for (int i = 0; i < 3; ++i) StepFrame();
    ASSERT_EQ(&cameras.ActiveCamera(), &plain);
    EXPECT_EQ(plain.distanceSetting, 460.0) << "following the player is not close";
    // A path of one segment through the faced point.
    Vec3d faced{};
    ASSERT_TRUE(plain.GetPositionCurrent(faced));
    auto onPath = std::make_shared<PathPositionController>();
    onPath->path.AppendSegment(faced, faced, faced, faced);
    const std::shared_ptr<PositionController> followed = plain.position;
    plain.position = onPath;
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(plain.distanceSetting, 204.0) << "on a path";
    plain.position = followed;
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(plain.distanceSetting, 460.0) << "off the path again";
}

// A window never resized keeps the size its context was made with: the
// game camera sizes its view (and its field of view) by it from the start.
TEST_F(GameCameraApp, TheCameraTakesTheWindowsSizeWithoutAResize) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    int w = 0, h = 0;
    SDL_GetWindowSize(app->Window()->sdlWindow, &w, &h);
    ASSERT_GT(w, 0);
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(app->DrawableWidth(), w);
    EXPECT_EQ(app->DrawableHeight(), h);
    const GameCamera& camera = app->world.camera.gameCamera;
    EXPECT_EQ(camera.viewWidth, w);
    EXPECT_EQ(camera.viewHeight, h);
}

}  // namespace
}  // namespace kel
