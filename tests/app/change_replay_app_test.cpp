// The change replay through the running application: the loopback game
// server's tile marker (94) is replayed on the next tick into the
// destination record and a ground marker on the local player's level, and
// its removal fades the marker out.
#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/menu_app_fixture.h"
#include "gameserver/component_packets.h"
#include "script/component_change_log.h"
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
    EXPECT_EQ(host.destinationX, -1) << "the record keeps the removed destination";
    EXPECT_EQ(host.destinationFlag, 1);
}

// The player's own destination holds the server's marker back for 500 ms
// (on the log's clock, held still here), so that an update already on its
// way does not undo the click at once; a second click on the same spot
// keeps the marker that stands there.
TEST_F(ChangeReplayApp, AClickedDestinationHoldsTheServersMarkerForHalfASecond) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    static int64_t now = 0;
    now = 100000;
    ComponentChangeLog& log = app->Scripts()->changeLog;
    log.SetClock([] { return now; });
    GroundMarkerList& markers = app->world.actors.groundMarkers;
    AppMiniMenuHost& host = *app->interfaces.menuHost;
    const int32_t level = Local()->level;
    const int32_t x = app->world.camera.sceneBaseX * 512 + 5 * 512, z = app->world.camera.sceneBaseZ * 512;
    host.MarkDestination(x, z, level);
    ASSERT_TRUE(log.IsPending(14, 0));
    EXPECT_EQ(log.Find(14, 0)->dueTimeMs, 100500);
    const size_t placed = markers.markers.size();
    ASSERT_GE(placed, 1u);
    host.MarkDestination(x, z, level);
    ASSERT_EQ(markers.markers.size(), placed) << "a second marker on the same spot";
    EXPECT_FALSE(markers.markers.back()->fadingOut) << "the second click faded its spot's marker out";
    EXPECT_EQ(markers.markers.back()->x, static_cast<float>(x));

    ASSERT_NO_FATAL_FAILURE(Send(94, gs::TileMarker(3, 4)));
    ASSERT_TRUE(RunUntil([&] {
        const ComponentChangeRecord* r = log.Find(14, 0);
        return r && r->hasValues;
    })) << "the server's marker never came";
    ASSERT_NO_FATAL_FAILURE(Cycles(2));
    EXPECT_TRUE(log.IsPending(14, 0));
    EXPECT_EQ(markers.markers.size(), placed) << "the server's marker came inside the hold";
    EXPECT_EQ(host.destinationX, x);
    EXPECT_EQ(host.destinationFlag, 0);
    now = 100501;
    ASSERT_TRUE(RunUntil([&] { return markers.markers.size() == placed + 1; })) << "held past its time";
    EXPECT_EQ(host.destinationX, (app->world.camera.sceneBaseX + 3) * 512);
    EXPECT_EQ(host.destinationFlag, 1);
}

}  // namespace
}  // namespace kel
