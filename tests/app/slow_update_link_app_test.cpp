// The application in the default world while the update server stops
// sending for a while as the game is reached: a packet that waits for the
// region's squares waits as long as they are on their way, then applies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "net/packet_handler_owner.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

class SlowUpdateLink : public test::WorldLoopback {
protected:
    PacketHandlerOwner& Packets() { return *app->connection.packetHandlers; }
    std::shared_ptr<::gameserver::GameSession> GameSession() {
        for (const auto& s : game_->Sessions())
            if (!s->Lobby()) return s;
        return nullptr;
    }
};

// The update server holds the map squares, so the region's squares stay on
// their way for 9 s after the game is reached, far past 250 ticks and 5 s. A
// camera move to a tile two east of the player waits all that time and is
// applied once the squares are built.
TEST_F(SlowUpdateLink, ACameraMoveWaitsForSquaresThatAreOnTheirWay) {
    // The map squares (archive 5) wait from the start, the background's
    // fetches of them too; everything else goes on.
    kx9peer::Kx9ServerFaults faults;
    faults.holdArchive = 5;
    server_->SetFaults(faults);
    StartGameServer(SendDefaultRegion);
    // A game variant of its own (parameter 47) gives the client a cache
    // folder of its own: the squares an earlier test of this program, or an
    // earlier run of this one, fetched would otherwise come from the disk,
    // held archive or not.
    static int runs = 0;
    ASSERT_NO_FATAL_FAILURE(LogIn({"47", "slowlink" + std::to_string(++runs)}));
    ASSERT_TRUE(RunUntil([&] { return Scene() != nullptr; })) << LogText();
    const std::shared_ptr<::gameserver::GameSession> session = GameSession();
    ASSERT_TRUE(session);
    const CameraSystem& camera = app->world.camera;
    // The player stands in the middle of the middle square.
    const int32_t tileX = test::kMiddleSquare * test::kSquare + 32 + 2 - camera.sceneBaseX;
    const int32_t tileZ = test::kMiddleSquare * test::kSquare + 32 - camera.sceneBaseZ;
    ASSERT_TRUE(tileX >= 0 && tileX < 256 && tileZ >= 0 && tileZ < 256) << tileX << " " << tileZ;
    // Height 0 (second byte +128), tile z (128-), motion b 100 (128-),
    // motion a 10, tile x (neg).
    const std::vector<uint8_t> move = {0x00,
                                       0x80,
                                       static_cast<uint8_t>(128 - tileZ),
                                       static_cast<uint8_t>(128 - 100),
                                       10,
                                       static_cast<uint8_t>(-tileX)};
    const uint64_t dropped = Packets().packetsDropped;
    ASSERT_TRUE(session->SendPacket(5, move));
    ASSERT_TRUE(RunUntil([&] { return Packets().packetWaiting; }))
        << "the camera move did not wait: were the squares already held?\n"
        << LogText();

    // The client's ticks at their pace of one each 20 ms, 450 of them, and
    // frames between them as fast as they are drawn: the scene asks for its
    // squares from the frame.
    const auto pausedAt = std::chrono::steady_clock::now();
    int ticks = 0;
    for (auto waited = std::chrono::steady_clock::duration{}; waited < std::chrono::seconds(9);
         waited = std::chrono::steady_clock::now() - pausedAt) {
        app->FrameStep(0.016f);
        for (; ticks < waited / std::chrono::milliseconds(20); ++ticks) TickOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(ticks, PacketHandlerOwner::kRetryLimit) << "the pause spanned too few ticks to show anything";
    ASSERT_TRUE(Packets().packetWaiting) << "dropped after " << ticks << " ticks\n" << LogText();

    server_->Resume();
    server_->SetFaults({});
    GameCamera& game = app->world.camera.gameCamera;
    const float x = static_cast<float>((camera.sceneBaseX + tileX) * 512 + 256);
    const float z = static_cast<float>((camera.sceneBaseZ + tileZ) * 512 + 256);
    auto moved = [&] {
        const auto* fixed = dynamic_cast<const FixedPointPositionController*>(game.position.get());
        return game.GetMode() == 2 && fixed != nullptr && fixed->target.x == x && fixed->target.z == z;
    };
    ASSERT_TRUE(RunUntil(moved)) << "mode " << game.GetMode() << "\n" << LogText();
    EXPECT_EQ(Packets().packetsDropped, dropped);
    EXPECT_EQ(LogText().find("Server packet 5 (CameraMoveTo) still waits"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace kel
