// The server's camera packets through the running application, against the
// loopback game server in the default world.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "net/packet_handler_owner.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/terrain/map_square_grid.h"

namespace kel {
namespace {

class CameraPacketsApp : public test::WorldLoopback {
protected:
    // Height 00 80 (0, second byte +128), tile z 0x50 (128- gives 48),
    // motion b 0x80 (128- gives 0), motion a 0, tile x 0xD0 (neg gives 48).
    void EnterWithMoveAtArrival() {
        StartGameServer([](::gameserver::GameSession& session) {
            SendDefaultRegion(session);
            session.SendPacket(5, std::vector<uint8_t>{0x00, 0x80, 0x50, 0x80, 0x00, 0xD0});
        });
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_TRUE(RunUntil([&] { return app->world.camera.gameCamera.GetMode() == 2; }))
            << "the move never applied\n"
            << LogText();
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    }
};

class CameraPacketsGoldenApp : public CameraPacketsApp {
public:
    CameraPacketsGoldenApp() { fullRenderSize_ = true; }
};

// A camera move sent as the player reaches the game goes to the centre of
// the tile 48, 48 from the scene base, on its ground, and the squares
// around it are built.
TEST_F(CameraPacketsApp, AMoveSentAsThePlayerArrivesStandsTheViewAndTheSquaresAroundItAreBuilt) {
    ASSERT_NO_FATAL_FAILURE(EnterWithMoveAtArrival());
    const CameraSystem& cameras = app->world.camera;
    const GameCamera& game = cameras.gameCamera;
    const int32_t x = (cameras.sceneBaseX + 48) * 512 + 256, z = (cameras.sceneBaseZ + 48) * 512 + 256;
    int32_t ground = 0;
    ASSERT_EQ(Scene()->grid.GetGroundHeight(ground, 0, x, z, true, 0), LoadStatus::kReady);
    const auto* fixed = dynamic_cast<const FixedPointPositionController*>(game.position.get());
    ASSERT_NE(fixed, nullptr) << "the view does not stand at a point";
    EXPECT_EQ(fixed->target.x, x);
    EXPECT_EQ(fixed->target.y, ground);
    EXPECT_EQ(fixed->target.z, z);
    // The world streams around where the view stands: the target's square
    // is in the window.
    int32_t level = 0, tileX = 0, tileZ = 0;
    ASSERT_TRUE(app->world.WatchedTile(level, tileX, tileZ));
    EXPECT_EQ(tileX, x >> 9);
    EXPECT_EQ(tileZ, z >> 9);
    bool inWindow = false;
    for (const StreamingEntry& e : Scene()->streaming) inWindow |= e.x == x >> 15 && e.z == z >> 15;
    EXPECT_TRUE(inWindow) << Describe();
    EXPECT_EQ(cameras.defaultVector, CameraSystem::kDefaultVectorStart) << "the move is done waiting";
}

// What the player sees once the move has stood: the region around the
// moved view built and drawn, compared with a golden made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes it).
TEST_F(CameraPacketsGoldenApp, TheViewAMoveAtArrivalStandsIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWithMoveAtArrival());
    ASSERT_NO_FATAL_FAILURE(ResizeWindow(1280, 720));
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
    ASSERT_NO_FATAL_FAILURE(SettleCamera(true));
    PinSceneryAnimations(12);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("camera_move_at_arrival_1280x720.png", "camera_move_at_arrival_actual.png", 1280,
                                720));
    clock.Release();
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

}  // namespace
}  // namespace kel
