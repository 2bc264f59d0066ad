// The world through the application: the loopback game server names a
// region after the game login and the client streams, builds and draws the
// squares of its window. The server's region options, the login and the
// checks of the scene's window.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "app/direct_login_support.h"
#include "app/windowed_loopback_fixture.h"
#include "asset/texture/texture_atlas_set.h"
#include "core/diag/logger.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "gameserver/region_change.h"
#include "gameserver/server_world.h"
#include "model/anim/animation_player.h"
#include "model/model.h"
#include "platform/graphics_settings.h"
#include "platform/input_event_dispatch.h"
#include "render/environment_cube_maps.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/sky_drawable.h"
#include "render/view_uniform_blocks.h"
#include "world/actors/actor_list.h"
#include "world/actors/actor_model_set.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/cycle_ticket_registry.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_animation_set.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel::test {

constexpr int32_t kSquare = 64;
constexpr int32_t kMiddleSquare = 50;  // of the default world's 49..51

class WorldLoopback : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        test::WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        test::PrepareDirectLogin(temp_, launcherFolder_);
        WindowReads().before = [this] { DrawFullSizeForRead(); };
        WindowReads().after = [this] { DrawSmallAfterRead(); };
        logPath_ = temp_.Sub("world.log");
        log_ = std::fopen(logPath_.c_str(), "w");
        Logger::Instance().SetOutput(log_);
    }
    void TearDown() override {
        WindowReads() = {};
        test::ForgetDirectLogin();
        test::WindowedLoopbackFixture::TearDown();
        if (worlds_) worlds_->StopAll();
        if (game_) game_->Stop();
        Logger::Instance().SetOutput(stderr);
        if (log_) std::fclose(log_);
    }
    void StartGameServer(std::function<void(::gameserver::GameSession&)> afterGameLogin) {
        ASSERT_NO_FATAL_FAILURE(test::StartGameServerOnFreePort(game_, afterGameLogin));
    }
    // The server as myr-gameserver runs with these region options.
    void StartGameServerWith(std::vector<std::string> args) {
        ::gameserver::RegionOptions options;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        for (int i = 0; i < static_cast<int>(argv.size()); ++i)
            ASSERT_TRUE(
                ::gameserver::ParseRegionOption(static_cast<int>(argv.size()), argv.data(), i, options))
                << args[static_cast<size_t>(i)];
        StartGameServer([options](::gameserver::GameSession& session) {
            ::gameserver::SendRegionChanges(session, options);
        });
    }
    // The default world's region with the test account's player in its middle square.
    static ::gameserver::TestRegion DefaultRegion() {
        ::gameserver::TestRegion region;
        region.firstSquareX = kMiddleSquare - 1;
        region.firstSquareZ = kMiddleSquare - 1;
        return region;
    }
    // The server with its own world after the default region; the test steps
    // it (World()->Cycle()), so what the client is sent is fixed by the seed.
    void StartWorldServer(::gameserver::WorldOptions options = {}) {
        worlds_ = std::make_unique<::gameserver::WorldHost>(std::move(options), 0);
        StartGameServer([this](::gameserver::GameSession& session) {
            SendDefaultRegion(session);
            worlds_->Start(session.shared_from_this());
        });
    }
    std::shared_ptr<::gameserver::WorldLink> World() { return worlds_ ? worlds_->Latest() : nullptr; }
    // The loopback server's region change after the game login, as it sends it by default.
    static void SendDefaultRegion(::gameserver::GameSession& session) {
        session.SendPacket(
            ::gameserver::kRegionChangeOpcode,
            ::gameserver::RegionChangeWithPlayer(DefaultRegion(), ::gameserver::kTestAccountPlayerIndex));
    }
    // `extra` launcher parameters go after the game server's ports.
    void LogIn(const std::vector<std::string>& extra = {}) {
        const std::string game = std::to_string(game_->Port());
        std::vector<std::string> args = {"8", game, "19", game, "29", game, "41", game};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_, args))) << app->StartupError();
        app->LeaveTickOnlyMode();
        ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kInGame; }))
            << "state " << app->GetState();
        // Nearly all of a world test's time goes to the GL driver filling the
        // world's pixels: the world is drawn at the smallest render scale (a
        // third a side), as GameRenderScale would. A test that asks for the
        // full size gets it drawn so again, at the same instant, for each read
        // of the window, unless it looks at the render size itself.
        if (!fullRenderSize_ || smallBetweenReads_) {
            SetWorldRenderScale(kQuickRenderScale);
            worldDrawnSmall_ = true;
        }
    }
    void DrawFullSizeForRead() {
        if (unlit_)
            ADD_FAILURE() << "the window read in a world entered unlit: its light is still settling, so "
                             "what the pixels show moves with the machine's speed";
        if (!app || !worldDrawnSmall_ || !fullRenderSize_ || !smallBetweenReads_ || !app->render.renderer)
            return;
        SetWorldRenderScale(100);
        worldDrawnSmall_ = false;
        redrawnForRead_ = true;
        // The first frame makes the targets of the new size, the second draws
        // into targets that have been through one frame, as every frame
        // before the read had.
        RedrawAtFixedClock();
        RedrawAtFixedClock();
    }
    // For a check that looks at the world's full-size targets or at what
    // full-size frames leave behind: the rest of the test draws at 100 %.
    void KeepFullSize() {
        redrawnForRead_ = false;
        if (!worldDrawnSmall_ || !fullRenderSize_) return;
        SetWorldRenderScale(100);
        worldDrawnSmall_ = false;
        smallBetweenReads_ = false;
        StepFrame();
    }
    void DrawSmallAfterRead() {
        if (!redrawnForRead_) return;
        redrawnForRead_ = false;
        if (!app || !app->render.renderer) return;
        SetWorldRenderScale(kQuickRenderScale);
        worldDrawnSmall_ = true;
    }
    // The GameRenderScale setting stored and applied, as a script sets it.
    void SetWorldRenderScale(int32_t percent) {
        GraphicsSetting& setting = *app->render.graphicsSettings->gameRenderScale;
        setting.value = percent;
        Renderer& renderer = *app->render.renderer;
        setting.Apply(renderer, renderer.SettingsFeatures());
    }
    static constexpr int32_t kQuickRenderScale = 33;
    WorldScene* Scene() const {
        return app->world.worldState ? app->world.worldState->ActiveScene() : nullptr;
    }
    // Every square of the window made and at its target band, with its
    // water bodies and its scenery's textures: as the scene itself judges
    // it before it measures a square's light.
    bool WindowBuilt() const {
        WorldScene* scene = Scene();
        return scene != nullptr && scene->ContentSettled();
    }
    // One frame, 20 ms after the last once the clock is held: then the
    // frame's own tick is its one tick, as in the running program.
    void Frame() {
        if (!clock.held) {
            StepFrame();
            return;
        }
        clock.now += 20'000'000;
        app->FrameStep(0.016f);
    }
    // Frames until `done`; gives up once both a minute and 3,000 frames (a
    // minute of held-clock time) have passed, and after 300 s in any case: a
    // loaded machine draws its frames slowly, a fast one may outrun what the
    // workers and the server do in real time.
    template <typename Done>
    bool Until(Done done) {
        const auto start = std::chrono::steady_clock::now();
        for (int frames = 0; !done(); ++frames) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((frames >= 3000 && waited > std::chrono::seconds(60)) || waited > std::chrono::seconds(300))
                return false;
            Frame();
        }
        return true;
    }
    // Frames until the environment has settled (EnvironmentSettled), each a
    // quarter second of the held clock: the sky's fade and the environment
    // map's blend run over five seconds of clock time, 250 frames at 20 ms,
    // and end in the same settled picture in a tenth of the frames. The
    // maps' jobs still take the frames they take.
    bool SettleEnvironment() {
        if (!clock.held) return Until([&] { return EnvironmentSettled(); });
        const auto start = std::chrono::steady_clock::now();
        for (int frames = 0; !EnvironmentSettled(); ++frames) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((frames >= 3000 && waited > std::chrono::seconds(60)) || waited > std::chrono::seconds(300))
                return false;
            clock.now += 250'000'000;
            app->FrameStep(0.016f);
        }
        return true;
    }
    // n server cycles, each until everyone rests, then frames until the
    // camera has been still for five frames and ten more. The camera eases
    // toward its place: a frame in which its eye moves under a thousandth of
    // a world unit leaves it a small part of that from where it stops.
    void Cycles(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(world_->Cycle());
            ASSERT_TRUE(Until([&] { return AtRest(); })) << Situation() << "\n" << LogText();
        }
        GameCamera& camera = app->world.camera.gameCamera;
        Vec3d last{1e30, 0, 0};
        int still = 0;
        ASSERT_TRUE(Until([&] {
            Vec3d eye{};
            camera.GetLookAtPoint(eye);
            const bool same = std::abs(eye.x - last.x) < 1e-3 && std::abs(eye.z - last.z) < 1e-3;
            last = eye;
            still = same && camera.yawRate == 0 && camera.pitchRate == 0 && AtRest() ? still + 1 : 0;
            return still >= 5;
        })) << Situation();
        for (int i = 0; i < 10; ++i) Frame();
    }
    // What a failed wait prints of the world besides the log.
    virtual std::string Situation() const { return {}; }
    // The players, then the NPCs, the server lists.
    std::vector<Actor*> Actors() const {
        std::vector<Actor*> out;
        ActorList& actors = app->world.actors;
        for (int32_t i : actors.players.localList)
            if (auto p = actors.players.Player(i)) out.push_back(p.get());
        for (int32_t i : actors.npcs.localList)
            if (auto n = actors.npcs.Find(i)) out.push_back(n.get());
        return out;
    }
    // The default world's six actors placed, drawn and at the end of their path.
    bool AtRest() const {
        const std::vector<Actor*> actors = Actors();
        if (actors.size() < 6) return false;
        for (Actor* a : actors)
            if (!a->placed || !a->pathQueue.Empty() || !a->display || !a->display->IsReadyToDraw())
                return false;
        return true;
    }
    // What each square of the window has, for a failure's message.
    std::string Describe() const {
        WorldScene* scene = Scene();
        if (scene == nullptr) return "no scene";
        std::ostringstream out;
        out << "scene " << scene->minX << ".." << scene->maxX << " x " << scene->minZ << ".." << scene->maxZ
            << ":";
        for (const StreamingEntry& e : scene->streaming) {
            const SquareCell& cell = scene->GetSquareCell(e.x, e.z);
            out << " (" << e.x << "," << e.z;
            if (cell.square) {
                out << " band " << int(cell.square->currentBand) << "/" << int(cell.square->targetBand);
                if (const TerrainData* t = cell.square->terrain)
                    out << " terrain " << int(t->currentBand) << "/" << int(t->targetBand) << " built "
                        << int(t->builtState) << " req " << int(t->requestedState);
            }
            out << ")";
        }
        return out.str();
    }
    // Every square's terrain done fading in.
    bool TerrainFadedIn() const {
        for (const StreamingEntry& e : Scene()->streaming) {
            const MapSquare* square = Scene()->GetSquareCell(e.x, e.z).square.Get();
            if (square == nullptr) return false;
            const TerrainData* t = square->terrain;
            if (t && (t->fadeActive != 0 || t->fade != 0.0f)) return false;
        }
        return true;
    }
    // Frames until the game camera's look-at point (its eye with `byEye`)
    // has stood still, unturned, for 20 frames, then until the sun, the
    // atlases and the environment have settled.
    void SettleCamera(bool byEye = false) {
        ASSERT_NO_FATAL_FAILURE(StillCamera(byEye));
        // A viewer on another square fades to that square's light over
        // real time: a shot taken during the fade would depend on the
        // machine's speed.
        ASSERT_TRUE(RunUntil([&] { return SunSettled(); }));
        for (int i = 0; i < 10; ++i) StepFrame();
        // The atlases upload within a budget a frame and a texture just
        // uploaded is drawn as settled only some frames later: a shot taken
        // before then shows whatever the machine's speed let in.
        ASSERT_TRUE(RunUntil([&] { return AtlasesSettled(); }));
        // The squares' light is measured once the scene has come in, and
        // shiny models show the environment cube once its blend is over.
        ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); })) << EnvironmentState();
    }
    // The default world at a window of that size, its ground faded in and
    // the camera settled: the start of every test that looks at the view.
    void EnterSettledWorld(int width, int height) {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(width, height));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    // The shadows on or off and their quality, pushed as the settings menu does.
    void SetShadows(int32_t on, int32_t quality) {
        GraphicsSettings& settings = *app->render.graphicsSettings;
        Renderer& renderer = *app->render.renderer;
        settings.shadows->value = on;
        settings.shadows->Apply(renderer, renderer.SettingsFeatures());
        settings.shadowQuality->value = quality;
        settings.shadowQuality->Apply(renderer, renderer.SettingsFeatures());
    }
    // The camera's part of SettleCamera alone, for a test that reads no
    // pixel: the light is left to settle (a read of the window fails).
    void SettleCameraUnlit(bool byEye = false) {
        ASSERT_NO_FATAL_FAILURE(StillCamera(byEye));
        unlit_ = true;
    }
    // The look-at point (the eye with `byEye`) still, unturned, for 20 frames.
    void StillCamera(bool byEye) {
        GameCamera& camera = app->world.camera.gameCamera;
        Vec3d last{1e30, 0, 0};
        int still = 0;
        ASSERT_TRUE(RunUntil([&] {
            Vec3d eye{};
            if (byEye)
                camera.GetPosition(eye);
            else
                camera.GetLookAtPoint(eye);
            const bool same = std::abs(eye.x - last.x) < 1e-3 && std::abs(eye.y - last.y) < 1e-3 &&
                              std::abs(eye.z - last.z) < 1e-3;
            last = eye;
            still = same && camera.yawRate == 0 && camera.pitchRate == 0 ? still + 1 : 0;
            return still >= 20;
        }));
    }
    // No atlas has a texture or settings block waiting or just uploaded.
    bool AtlasesSettled() const {
        Renderer* renderer = app->render.renderer.get();
        if (renderer == nullptr || !renderer->atlases) return true;
        for (const TextureAtlasSet::Record& record : renderer->atlases->records) {
            const TextureAtlas* atlas = record.atlas.Get();
            if (atlas == nullptr) continue;
            if (!atlas->pendingUploads.empty() || !atlas->pendingBlocks.empty() ||
                !atlas->recentlyUploaded.empty())
                return false;
        }
        return true;
    }
    // The sun's direction, colour and ambient ramps all ended.
    bool SunSettled() const {
        Renderer* renderer = app->render.renderer.get();
        if (renderer == nullptr || !renderer->features.Enabled(kFeatureSunlightDirectLighting)) return true;
        const SunlightParams& sun =
            renderer->features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting).params;
        const uint64_t now = FrameClock::Instance().currentMs;
        return sun.direction.endTime <= now && sun.sunColour.endTime <= now &&
               sun.ambientColour.endTime <= now;
    }
    // Every running animation of the players and NPCs in view restarted so
    // that the next tick is `ticks` into its sequence: a frame drawn then
    // shows each in the same pose however long the run took to get there.
    void RestartAnimations(int32_t ticks) {
        const int32_t now = static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
        ActorList& actors = app->world.actors;
        std::vector<Actor*> all;
        for (int32_t i : actors.players.localList)
            if (auto p = actors.players.Player(i)) all.push_back(p.get());
        for (int32_t i : actors.npcs.localList)
            if (auto n = actors.npcs.Find(i)) all.push_back(n.get());
        for (Actor* a : all) {
            ActorModelSet* set = a->Models();
            if (set == nullptr) continue;
            for (ModelSlot* slot : {&set->base.current, &set->action.current})
                if (slot->instance && slot->instance->Player() != nullptr)
                    slot->instance->Player()->Restart(now + 1 - ticks, 0);
        }
    }
    // The same for every animated scenery object of the loaded squares (the
    // village's turning sign among them): its pose at a frame is its real
    // start time's otherwise, which a loaded machine moves.
    void RestartSceneryAnimations(int32_t ticks) {
        const int32_t now = static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
        RestartSceneryAnimationsAt(now + 1 - ticks);
    }
    // Every animated scenery object's sequence started at tick `start`.
    void RestartSceneryAnimationsAt(int32_t start) {
        WorldScene* scene = Scene();
        if (scene == nullptr) return;
        for (auto& column : scene->cells)
            for (SquareCell& cell : column) {
                if (!cell.square) continue;
                for (auto& row : cell.square->sceneryChunks)
                    for (SceneryChunk* chunk : row) {
                        if (chunk == nullptr) continue;
                        for (auto* objects : {&chunk->sceneryObjects, &chunk->addedSceneryObjects})
                            for (auto& object : *objects) {
                                if (!object || !object->animation) continue;
                                SceneryAnimationSet& set = *object->animation;
                                for (ModelSlot* slot : {&set.base.current, &set.action.current})
                                    if (slot->instance && slot->instance->Player() != nullptr)
                                        slot->instance->Player()->Restart(start, 0);
                            }
                    }
            }
    }
    // Every animated scenery object `ticks` into its sequence at the next
    // frame, drawn on the held clock: restarting within a frame's stamp
    // would leave the pose the last update computed.
    void PinSceneryAnimations(int32_t ticks) {
        clock.Hold();
        clock.now += 20'000'000;
        const auto next = static_cast<int32_t>(clock.now / 1'000'000 / 20);
        RestartSceneryAnimationsAt(next - ticks);
        app->FrameStep(0.016f);
        RedrawAtFixedClock();
    }
    // The squares' light captures and their projections done, their light
    // fades, the sky's fade and the environment map's blend ended: each
    // runs over real time or over jobs on the pool, which a loaded machine
    // stretches.
    bool EnvironmentSettled() const {
        WorldScene* scene = Scene();
        if (scene == nullptr || !scene->environmentMaps) return true;
        const EnvironmentCubeMaps& maps = *scene->environmentMaps;
        const uint64_t now = FrameClock::Instance().currentMs;
        if (maps.refreshDelay != 0 || !maps.requests.empty() || !maps.pending.empty() || !maps.jobs.empty() ||
            !maps.unsettled.empty())
            return false;
        if (maps.skybox != nullptr && maps.skybox->fade.end > now) return false;
        Renderer* renderer = app->render.renderer.get();
        if (renderer != nullptr && renderer->features.handlers[kFeatureGlobalEnvironmentMapping] &&
            renderer->features.HandlerAs<EnvironmentMapBinding>(kFeatureGlobalEnvironmentMapping)
                .blend.Blending())
            return false;
        for (const auto& row : scene->cells)
            for (const auto& cell : row)
                if (cell.square && cell.square->lighting.endTime > now) return false;
        return true;
    }
    // What keeps EnvironmentSettled false, for a failure's message.
    std::string EnvironmentState() const {
        WorldScene* scene = Scene();
        if (scene == nullptr || !scene->environmentMaps) return "no maps";
        const EnvironmentCubeMaps& maps = *scene->environmentMaps;
        const uint64_t now = FrameClock::Instance().currentMs;
        std::ostringstream out;
        out << "refresh delay " << maps.refreshDelay << ", requests " << maps.requests.size() << ", pending "
            << maps.pending.size() << ", jobs " << maps.jobs.size() << ", unsettled " << maps.unsettled.size()
            << ", content settled " << scene->ContentSettled();
        if (maps.skybox != nullptr)
            out << ", sky fade ends in " << int64_t(maps.skybox->fade.end - now) << " ms";
        Renderer* renderer = app->render.renderer.get();
        if (renderer != nullptr && renderer->features.handlers[kFeatureGlobalEnvironmentMapping])
            out << ", blending "
                << renderer->features.HandlerAs<EnvironmentMapBinding>(kFeatureGlobalEnvironmentMapping)
                       .blend.Blending();
        int lighting = 0;
        for (const auto& row : scene->cells)
            for (const auto& cell : row)
                if (cell.square && cell.square->lighting.endTime > now) ++lighting;
        out << ", squares still lighting " << lighting;
        return out.str();
    }
    std::string LogText() {
        std::fflush(log_);
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int32_t Height(int32_t level, int32_t square, int32_t tileX, int32_t tileZ, bool onWater) {
        int32_t h = -7;
        const int32_t x = (square * kSquare + tileX) * 512;
        const int32_t z = (kMiddleSquare * kSquare + tileZ) * 512;
        EXPECT_EQ(Scene()->grid.GetGroundHeight(h, level, x, z, onWater, 0), LoadStatus::kReady)
            << level << " " << tileX << " " << tileZ;
        return h;
    }

    // Set where a test entered the world without waiting for its light to
    // settle (the squares' light measured, the sky's fade and the
    // environment map's blend ended): it may read no pixel.
    bool unlit_ = false;
    // Set by the fixtures whose tests compare goldens, or look at the
    // world's render size, before LogIn.
    bool fullRenderSize_ = false;
    // Cleared by a fixture that checks the render size the settings give.
    bool smallBetweenReads_ = true;
    bool redrawnForRead_ = false;
    std::unique_ptr<::gameserver::GameServer> game_;
    std::unique_ptr<::gameserver::WorldHost> worlds_;
    // The world link a test drives (World() once the player is in).
    std::shared_ptr<::gameserver::WorldLink> world_;
    std::string logPath_;
    FILE* log_ = nullptr;
};

}  // namespace kel::test
