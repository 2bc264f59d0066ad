// The change replay through the running application: the loopback game
// server's tile marker (94) is replayed on the next tick into the
// destination record and a ground marker on the local player's level, and
// its removal fades the marker out.
#include <gtest/gtest.h>

#include "app/menu_app_fixture.h"
#include "gameserver/component_packets.h"
#include "world/actors/ground_markers.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

class ChangeReplayApp : public MenuAppFixture {
protected:
    void Send(int32_t opcode, const gs::Payload& payload) {
        ASSERT_FALSE(game_->Sessions().empty());
        ASSERT_TRUE(game_->Sessions().back()->SendPacket(opcode, payload));
    }
};

TEST_F(ChangeReplayApp, TheServersTileMarkerStandsOnItsTileAndGoesAgain) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    GroundMarkerList& markers = app->world.actors.groundMarkers;
    const size_t before = markers.markers.size();
    ASSERT_NO_FATAL_FAILURE(Send(94, gs::TileMarker(3, 4)));
    ASSERT_TRUE(RunUntil([&] { return markers.markers.size() == before + 1; })) << "no marker placed";
    const GroundMarker& m = *markers.markers.back();
    AppMiniMenuHost& host = *app->interfaces.menuHost;
    // Fine units of the tile (scene base + 3, scene base + 4).
    const int32_t baseX = app->world.camera.sceneBaseX, baseZ = app->world.camera.sceneBaseZ;
    EXPECT_EQ(static_cast<int32_t>(m.x), (baseX + 3) * 512);
    EXPECT_EQ(static_cast<int32_t>(m.z), (baseZ + 4) * 512);
    EXPECT_EQ(host.destinationX, static_cast<int32_t>(m.x));
    EXPECT_EQ(host.destinationZ, static_cast<int32_t>(m.z));
    EXPECT_EQ(host.destinationFlag, 1);
    EXPECT_EQ(m.level, Local()->level);
    EXPECT_FALSE(m.fadingOut);
    // x 255 takes it away: it fades out.
    ASSERT_NO_FATAL_FAILURE(Send(94, gs::TileMarker(255, 0)));
    ASSERT_TRUE(RunUntil([&] { return markers.markers.empty() || markers.markers.back()->fadingOut; }));
}

}  // namespace
}  // namespace kel
