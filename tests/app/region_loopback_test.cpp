// The region change through the application: the loopback game server, after
// the game login, sends the region change with the player block as a real
// server does, and the client's world state holds the region it names.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/direct_login_support.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "gamedata/game_data_source.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "gameserver/region_change.h"
#include "net/packet_handler_owner.h"
#include "net/region_packets.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

class RegionLoopback : public test::LoopbackAppTest {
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
    // The game server on a port of the kernel's choosing, which the lobby then names.
    void StartGameServer(std::function<void(::gameserver::GameSession&)> afterGameLogin) {
        ASSERT_NO_FATAL_FAILURE(test::StartGameServerOnFreePort(game_, afterGameLogin));
    }
    // Started as main starts it, logged in and ticked until `done`.
    void LogInUntil(const std::function<bool(MyrApp&)>& done) {
        const std::string game = std::to_string(game_->Port());
        app_ = test::StartWithoutWindow(
            threads_, LoopbackAppTest::Args({"8", game, "19", game, "29", game, "41", game}));
        ASSERT_TRUE(app_);
        MyrApp& app = *app_;
        ASSERT_TRUE(
            test::TickClientUntil(app, tick_, [&] { return app.GetState() == client_state::kInGame; }))
            << "state " << app.GetState();
        ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return done(app); }));
    }

    std::unique_ptr<::gameserver::GameServer> game_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

WorldScene* ActiveScene(MyrApp& app) {
    return app.world.worldState ? app.world.worldState->ActiveScene() : nullptr;
}

TEST_F(RegionLoopback, AfterTheGameLoginTheWorldHoldsTheRegionTheServerNamed) {
    StartGameServer([](::gameserver::GameSession& session) {
        session.SendPacket(::gameserver::kRegionChangeOpcode,
                           ::gameserver::RegionChangeWithPlayer({}, ::gameserver::kTestAccountPlayerIndex));
    });
    ASSERT_NO_FATAL_FAILURE(LogInUntil([](MyrApp& app) { return ActiveScene(app) != nullptr; }));
    MyrApp& app = *app_;
    const WorldScene& scene = *ActiveScene(app);
    EXPECT_EQ(scene.regionDefinitionId, ::gameserver::kDefaultRegionDefinition);
    EXPECT_EQ((std::vector<int32_t>{scene.minX, scene.minZ, scene.maxX, scene.maxZ}),
              (std::vector<int32_t>{49, 49, 51, 51}));
    // The player stands on the middle tile of the middle square.
    const PlayerSlot* local = app.world.localPlayer.GetSlot();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local, app.world.actors.players.Slot(::gameserver::kTestAccountPlayerIndex));
    EXPECT_EQ((std::vector<int32_t>{local->regionLevel, local->regionX, local->regionZ}),
              (std::vector<int32_t>{0, 50, 50}));
    ASSERT_TRUE(local->player);
    EXPECT_EQ(static_cast<int32_t>(local->player->position[0]), (50 * 64 + 32) * 512 + 256);
    EXPECT_EQ(app.world.actors.players.outsideList.size(), 2046u);
    // The scene base puts the middle square's centre zone in the middle of 256 tiles.
    EXPECT_EQ(app.world.camera.sceneBaseX, (50 * 8 + 4 - 16) * 8);
    EXPECT_EQ(app.world.camera.regionKind, 3);
    EXPECT_FALSE(app.connection.packetHandlers->enteredGame) << "the block was taken";
    EXPECT_EQ(app.GetState(), client_state::kInGame);
    EXPECT_TRUE(app.scene.driver.worldReady) << "the region in place ends the frame's wait for the world";
}

TEST_F(RegionLoopback, BadCheckByteChangesNoSceneAndTheLinkReadsOn) {
    // The bad packet carries the block; the good one after it does not, and
    // is the only one that makes a scene.
    StartGameServer([](::gameserver::GameSession& session) {
        ::gameserver::TestRegion bad;
        bad.checkByte = 4;
        bad.definitionId = 9;
        session.SendPacket(::gameserver::kRegionChangeOpcode,
                           ::gameserver::RegionChangeWithPlayer(bad, ::gameserver::kTestAccountPlayerIndex));
        ::gameserver::TestRegion good;
        good.definitionId = 3;
        session.SendPacket(::gameserver::kRegionChangeOpcode, ::gameserver::RegionChangeFields(good));
    });
    ASSERT_NO_FATAL_FAILURE(LogInUntil([](MyrApp& app) { return ActiveScene(app) != nullptr; }));
    MyrApp& app = *app_;
    EXPECT_EQ(app.world.worldState->scenesMade, 1u);
    EXPECT_EQ(ActiveScene(app)->regionDefinitionId, 3);
    EXPECT_EQ(app.world.actors.players.rebuilds, 1u);
    EXPECT_EQ(app.GetState(), client_state::kInGame);
}

}  // namespace
}  // namespace kel
