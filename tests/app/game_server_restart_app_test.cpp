// A game server that goes away while the player is in the world, through the
// windowed application against the loopback servers, whose world cycles on
// its own clock: killed and started again at once, or a few seconds later,
// the client comes back into the world and draws it moving; one that stays
// away leaves the player on the login screen, which says why.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/menu_wiring.h"
#include "app/minimap_wiring.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "scene_draw/scene_node.h"
#include "net/packet_handler_owner.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "ui/text_component.h"
#include "web/login_flow.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/ground_markers.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int32_t kStatusLine = 10 << 16 | 11;

// Every client state change, in order.
class StateTrail final : public ClientStateListener {
public:
    void OnStateChanged(int32_t, int32_t newState) override { states.push_back(newState); }
    bool Passed(int32_t state) const {
        for (int32_t s : states)
            if (s == state) return true;
        return false;
    }
    std::string Text() const {
        std::string out;
        for (int32_t s : states) out += " " + std::to_string(s);
        return out;
    }
    std::vector<int32_t> states;
};

class GameServerRestart : public test::WorldLoopback {
public:
    GameServerRestart() { fullRenderSize_ = true; }
protected:
    void SetUp() override {
        test::WorldLoopback::SetUp();
        if (IsSkipped()) return;
        // The world cycles on the server's own 600 ms clock: the NPCs wander.
        worlds_ = std::make_unique<::gameserver::WorldHost>(::gameserver::WorldOptions{});
        afterGameLogin_ = [this](::gameserver::GameSession& session) {
            SendDefaultRegion(session);
            worlds_->Start(session.shared_from_this());
        };
        ASSERT_NO_FATAL_FAILURE(StartGameServer(afterGameLogin_));
        ASSERT_NO_FATAL_FAILURE(LogIn());
        app->AddStateListener(&trail_);
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && ActorsDrawn(); })) << Describe() << "\n"
                                                                              << LogText();
    }
    void TearDown() override {
        if (app) app->RemoveStateListener(&trail_);
        test::WorldLoopback::TearDown();
    }

    // The server killed: its listener and every link closed.
    void Kill() { game_->Stop(); }
    // A new server on the same port, as a restarted one.
    void Restart() {
        const uint16_t port = game_->Port();
        ::gameserver::GameServerOptions options;
        options.rootInterface = ::gameserver::kDefaultGameRoot;
        options.port = port;
        options.login =
            gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("letmein", "127.0.0.1", port));
        options.afterGameLogin = afterGameLogin_;
        game_ = std::make_unique<::gameserver::GameServer>(options);
        ASSERT_TRUE(game_->Start()) << "port " << port << " could not be taken again";
    }
    // Frames for `seconds` of real time.
    void RunFor(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) StepFrame();
    }

    std::vector<Actor*> Actors() const {
        std::vector<Actor*> out;
        ActorList& actors = app->world.actors;
        for (int32_t i : actors.players.localList)
            if (auto p = actors.players.Player(i)) out.push_back(p.get());
        for (int32_t i : actors.npcs.localList)
            if (auto n = actors.npcs.Find(i)) out.push_back(n.get());
        return out;
    }
    // The local player and some NPCs placed and drawn.
    bool ActorsDrawn() const {
        int drawn = 0;
        for (Actor* a : Actors())
            if (a->placed && a->display && a->display->IsReadyToDraw()) ++drawn;
        return drawn >= 3;
    }
    // Where each drawn actor's node stands now, by kind and index.
    std::vector<std::array<float, 5>> DrawnPlaces() const {
        std::vector<std::array<float, 5>> out;
        for (Actor* a : Actors())
            if (a->display && a->display->IsReadyToDraw() && a->display->node)
                out.push_back({static_cast<float>(a->Kind()), static_cast<float>(a->GetIndex()),
                               a->display->node->localPosition[0], a->display->node->localPosition[1],
                               a->display->node->localPosition[2]});
        return out;
    }
    static bool SomeoneMoved(const std::vector<std::array<float, 5>>& before,
                             const std::vector<std::array<float, 5>>& after) {
        for (const auto& b : before)
            for (const auto& a : after)
                if (a[0] == b[0] && a[1] == b[1] &&
                    (std::abs(a[2] - b[2]) > 1.0f || std::abs(a[4] - b[4]) > 1.0f))
                    return true;
        return false;
    }
    std::string TextOf(int32_t id) {
        const ComponentRef& c = app->interfaces.interfaceManager->FindComponent(id);
        auto* text = dynamic_cast<TextComponent*>(c.get());
        return text ? text->text : "<no text component " + std::to_string(id) + ">";
    }
    std::string Where() {
        const LoginFlow& flow = *app->connection.loginFlow;
        return "state " + std::to_string(app->GetState()) + " (trail" + trail_.Text() + "), login step " +
               std::to_string(flow.step) + ", retries " + std::to_string(flow.retries) + ", world result " +
               std::to_string(flow.worldResult);
    }
    // Back in the world: the frames go on, and between two of them drawn a
    // few server cycles apart the actors have moved and so has the picture.
    void ExpectTheWorldMoving() {
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && ActorsDrawn(); })) << Describe() << "\n"
                                                                              << LogText();
        const uint32_t framesBefore = app->Frames().frameCount;
        const std::vector<std::array<float, 5>> placesBefore = DrawnPlaces();
        const test::Rgba8Image before = test::ReadWindow(kWidth, kHeight);
        bool moved = false;
        ASSERT_TRUE(RunUntil([&] { return (moved = SomeoneMoved(placesBefore, DrawnPlaces())); }))
            << "no actor moved after the reconnect\n"
            << LogText();
        // A loaded machine draws few frames a second: the count, not the time.
        ASSERT_TRUE(RunUntil([&] { return app->Frames().frameCount >= framesBefore + 5; }))
            << "the frames stopped at " << app->Frames().frameCount;
        const test::Rgba8Image after = test::ReadWindow(kWidth, kHeight);
        EXPECT_GT(test::PixelsOutside(before, after, 2), 0) << "not one pixel changed between the frames";
        EXPECT_EQ(LogText().find("frame step caught"), std::string::npos) << LogText();
    }

    std::function<void(::gameserver::GameSession&)> afterGameLogin_;
    StateTrail trail_;
};

TEST_F(GameServerRestart, KilledAndStartedAgainAtOnceTheWorldComesBackMoving) {
    Kill();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(RunUntil([&] {
        return trail_.Passed(client_state::kLinkLost) && app->GetState() == client_state::kInGame;
    })) << Where()
        << "\n"
        << LogText();
    EXPECT_FALSE(trail_.Passed(client_state::kLoginScreen)) << Where();
    ASSERT_NO_FATAL_FAILURE(ExpectTheWorldMoving());
}

// Connects refused for two seconds must not end the game; meanwhile the
// player reads that the link is being made again, and after it no more.
TEST_F(GameServerRestart, BackTwoSecondsLaterTheGameGoesOn) {
    Kill();
    const InterfaceManager::ConnectionStatus& status = app->interfaces.interfaceManager->connectionStatus;
    LoadingScreen& screen = *app->interfaces.scriptLoadingScreen;
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kLinkLost && screen.ImagesReady(); }))
        << Where();
    EXPECT_EQ(status.message, "Please wait - attempting to reestablish.");
    EXPECT_EQ(status.messageId, 10);
    StepFrame();
    // The frame's middle, where the box stands over the world.
    ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden("reconnect_wait_message.png", "reconnect_wait_message.png",
                                                    kWidth, kHeight, 204, 168, 236, 24));
    RunFor(2.0);
    ASSERT_TRUE(trail_.Passed(client_state::kLinkLost)) << Where();
    ASSERT_NE(app->GetState(), client_state::kLoginScreen)
        << "gave up before the server was back: " << Where();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kInGame; })) << Where() << "\n"
                                                                                    << LogText();
    EXPECT_FALSE(trail_.Passed(client_state::kLoginScreen)) << Where();
    EXPECT_EQ(status.messageId, -1) << status.message;
    ASSERT_NO_FATAL_FAILURE(ExpectTheWorldMoving());
}

TEST_F(GameServerRestart, AServerThatStaysAwayEndsOnTheLoginScreenSayingWhy) {
    Kill();
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kLoginScreen; })) << Where();
    EXPECT_EQ(app->connection.loginFlow->retries, 3) << "every attempt was made first";
    EXPECT_EQ(app->connection.packetHandlers->disconnectReason, 100);
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << Where();
    ASSERT_TRUE(RunUntil([&] {
        return TextOf(kStatusLine) == "The connection to the game server was lost.";
    })) << "status \""
        << TextOf(kStatusLine) << "\"";
}

// The walk's destination belongs to its session: after a server that stayed
// away, the next login's world shows neither the minimap's flag nor the
// ground marker of the walk the player had asked for before.
TEST_F(GameServerRestart, TheNextLoginShowsNoDestinationOfTheLostSession) {
    const std::shared_ptr<PlayerEntity> player = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(player);
    // Eight tiles east of the player: far enough that the flag is not reached at once.
    const int32_t x = (static_cast<int32_t>(player->position[0]) / 512 + 8) * 512;
    const int32_t z = static_cast<int32_t>(player->position[2]) / 512 * 512;
    AppMiniMenuHost& menu = *app->interfaces.menuHost;
    MinimapWiring& minimap = *app->interfaces.minimap;
    GroundMarkerList& markers = app->world.actors.groundMarkers;
    menu.MarkDestination(x, z, player->level);
    StepFrame();
    int32_t flagX = -1, flagZ = -1;
    ASSERT_TRUE(minimap.Destination(flagX, flagZ)) << "the walk set no flag";
    EXPECT_EQ(flagX, x);
    EXPECT_EQ(flagZ, z);
    ASSERT_EQ(markers.markers.size(), 1u);

    Kill();
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kLoginScreen; })) << Where();
    ASSERT_NO_FATAL_FAILURE(Restart());
    LoginFlow& flow = *app->connection.loginFlow;
    flow.LobbyLoginWithPassword("tester", "letmein");
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kLobby && !flow.Busy(); })) << Where();
    flow.LoginWithPassword("tester", "letmein", "", false);
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kInGame && ActorsDrawn(); }))
        << Where();
    RunFor(0.5);
    EXPECT_FALSE(minimap.Destination(flagX, flagZ))
        << "the minimap keeps the lost session's flag at " << flagX << ", " << flagZ;
    EXPECT_EQ(menu.destinationFlag, 1);
    EXPECT_TRUE(markers.markers.empty()) << markers.markers.size() << " ground markers";
}

}  // namespace
}  // namespace kel
