// The zone packets through the application: after the game login and the
// region change, the loopback game server drops objects on a tile of the
// player's square and changes scenery in a zone batch; the client's ground
// item store and scenery change list hold what it said, a zone clear takes
// it back, and a batch for a zone outside the scene keeps nothing past a
// clear there.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/direct_login_support.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "gameserver/game_server.h"
#include "gameserver/region_change.h"
#include "gameserver/zone_packets.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

class ZoneLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        test::LoopbackAppTest::SetUp();
        test::PrepareDirectLogin(temp_, launcherFolder_);
    }
    void TearDown() override {
        test::ForgetDirectLogin();
        if (game_) game_->Stop();
        test::LoopbackAppTest::TearDown();
    }
    // Logged in, in the region the server named, with the session to send on.
    void EnterRegion() {
        ASSERT_NO_FATAL_FAILURE(test::StartGameServerOnFreePort(game_, [](gs::GameSession& session) {
            session.SendPacket(gs::kRegionChangeOpcode, gs::RegionChangeWithPlayer({}, gs::kTestAccountPlayerIndex));
        }));
        const std::string game = std::to_string(game_->Port());
        app_ = test::StartWithoutWindow(
            threads_, LoopbackAppTest::Args({"8", game, "19", game, "29", game, "41", game}));
        ASSERT_TRUE(app_);
        MyrApp& app = *app_;
        ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
            return app.world.worldState && app.world.worldState->ActiveScene() != nullptr;
        }));
        for (const auto& s : game_->Sessions())
            if (!s->Lobby()) session_ = s;
        ASSERT_TRUE(session_);
    }
    gs::Zone Zone(int32_t level, int32_t dx, int32_t dz) const {
        const CameraSystem& camera = app_->world.camera;
        return {camera.sceneBaseX, camera.sceneBaseZ, level, camera.sceneBaseX + dx, camera.sceneBaseZ + dz};
    }

    std::unique_ptr<gs::GameServer> game_;
    std::shared_ptr<gs::GameSession> session_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

TEST_F(ZoneLoopback, TheServersZoneBatchDropsObjectsAndChangesSceneryThenAClearTakesThemBack) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    // The zone of the middle square's middle tiles, 128 tiles into the scene.
    const gs::Zone zone = Zone(0, 128, 128);
    gs::SceneryAdd fence;
    fence.id = 6;  // the default data's fence
    fence.shape = 0;
    fence.rotation = 1;
    fence.dx = 4;
    ASSERT_TRUE(session_->SendPacket(
        gs::kZoneBatchOpcode,
        gs::ZoneBatch(zone, {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(2, 3, 995, 5)},
                             {gs::kSubGroundItemAdd, gs::GroundItemAddFields(2, 3, 996, 1)},
                             {gs::kSubSceneryAdd, gs::SceneryAddFields(fence)},
                             // The oak tree goes; scenery 99 has no definition and is skipped.
                             {gs::kSubSceneryRemove, gs::SceneryRemoveFields({1, 10, 0, 5, 5, {}})},
                             {gs::kSubSceneryRemove, gs::SceneryRemoveFields({99, 10, 0, 6, 6, {}})}})));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return app.world.groundItems.Count() == 1; }));
    const ObjectStack* stack = app.world.groundItems.Find(0, zone.x + 2, zone.z + 3);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->entries.size(), 2u);
    const ZoneChangeList& changes = app.world.zoneChanges;
    ASSERT_EQ(changes.pending.size(), 2u) << "no scenery takes them yet: they wait in the area";
    EXPECT_EQ((std::vector<int32_t>{changes.pending[0]->kind, changes.pending[0]->id, changes.pending[0]->x,
                                    changes.pending[0]->rotation}),
              (std::vector<int32_t>{kSceneryChangeAdd, 6, zone.x + 4, 1}));
    EXPECT_EQ(changes.pending[1]->expectedId, 1);
    EXPECT_EQ(app.world.zoneBase.x, zone.x);

    // Outside the scene: used as sent. Its ground item lies outside the
    // store's area and is not kept; its scenery change waits until the
    // entity step drops it, or a zone clear there takes it back.
    ASSERT_TRUE(session_->SendPacket(
        gs::kZoneBatchOpcode,
        gs::ZoneBatch(Zone(0, -64, 0), {{gs::kSubGroundItemAdd, gs::GroundItemAddFields(0, 0, 995, 1)},
                                        {gs::kSubSceneryAdd, gs::SceneryAddFields(fence)}})));
    ASSERT_TRUE(session_->SendPacket(gs::kZoneClearOpcode, gs::ZoneClear(Zone(0, -64, 0))));
    // A packet on its own refers to the zone named last: named again first.
    ASSERT_TRUE(session_->SendPacket(gs::kSetZoneBaseOpcode, gs::SetZoneBase(zone)));
    ASSERT_TRUE(session_->SendPacket(gs::kGroundItemRemoveOpcode, gs::GroundItemRemoveFields(2, 3, 996)));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return stack->entries.size() == 1; }));
    EXPECT_EQ(app.world.groundItems.Count(), 1u);
    EXPECT_EQ(changes.pending.size(), 2u);

    ASSERT_TRUE(session_->SendPacket(gs::kZoneClearOpcode, gs::ZoneClear(zone)));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return app.world.groundItems.Count() == 0; }));
    EXPECT_TRUE(changes.pending.empty());
    EXPECT_EQ(app.GetState(), client_state::kInGame);
}

}  // namespace
}  // namespace kel
