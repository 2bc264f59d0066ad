// The windowed application against the project's own update server serving
// the default game data: the server and its key, ticking and drawing frames
// until a condition holds, and the login screen's window checks (its size,
// the pointer, the frame against a golden screenshot).
#pragma once

#include <openssl/evp.h>
#include "build_paths.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/launcher_key_preferences.h"
#include "app/loopback_app_fixture.h"
#include "app/windowed_app_fixture.h"
#include "asset/golden_image.h"
#include "cache/kvstore_test_support.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/input_event_dispatch.h"
#include "platform/user_folder.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "scene_draw/particle_system.h"
#include "shader/post/eye_adaptation.h"
#include "ui/interface_manager.h"
#include "ui/text/interface_canvas.h"
#include "world/scene/light_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel::test {

// The application is made but not started; a derived SetUp starts it.
class WindowedLoopbackFixture : public WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        if (IsSkipped()) return;
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(
            kx9peer::BuildData(gamedata::DefaultGameData(), SizedBuild(), key_.get()));
        server_->Start();
        launcherFolder_ = WriteLauncherKeyPreferences(temp_, key_.get());
    }
    void TearDown() override {
        app.reset();
        if (server_) server_->Stop();
        std::remove((launcherFolder_ + "/preferences.cfg").c_str());
        WindowedAppFixture::TearDown();
    }
    // Ticks and frames until `done`; gives up once both 60 s and 3,000
    // frames have passed, as a loaded machine draws its frames slowly, and
    // after 300 s in any case.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto start = std::chrono::steady_clock::now();
        for (int frames = 0; !done(); ++frames) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((frames >= 3000 && waited > std::chrono::seconds(60)) || waited > std::chrono::seconds(300))
                return false;
            StepFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // One tick and one frame. The tick takes the application's own next
    // number: the frame's ticks count on from the same counter, so what
    // steps by the tick (the entities, the projectiles) never sees it go back.
    void StepFrame() {
        TickOnce();
        app->FrameStep(0.016f);
    }
    // One client tick of the application's own count, no frame.
    void TickOnce() {
        FrameStepper& frames = app->Frames();
        tick_ = frames.tickCount++;
        app->TickClient(tick_, frames.frameCount, true);
    }
    // The frame drawn again at 100 s of frame-clock time, with no time passing
    // and the frame limit off, so that what moves with the clock (the water's
    // ripples) is the same in every run. Nothing else moves for it.
    // Terrain still fading in at a shot draws its ground a few levels darker;
    // a slower build reaches the shot sooner after a square's rebuild.
    void EndTerrainFades() {
        WorldScene* scene = app->world.worldState ? app->world.worldState->ActiveScene() : nullptr;
        if (scene == nullptr) return;
        for (auto& row : scene->cells)
            for (SquareCell& cell : row)
                if (MapSquare* square = cell.square.Get())
                    if (TerrainData* terrain = square->SettledTerrain()) {
                        terrain->fadeActive = 0;
                        terrain->fade = 0.0f;
                    }
    }
    // The eye adaptation follows the scene over the frames' real time steps,
    // and cascades due only every few frames keep a tile drawn at an earlier
    // real time: the redraw starts the adaptation again from 1.0 and draws
    // every cascade afresh.
    // A light skips a time it has already passed, and the frames before the
    // redraw ran past 100 s once an earlier redraw set the clock back: each
    // light is told it has not been updated, so its waveform is the fixed
    // clock's.
    void RestartTimedHistory() {
        Renderer* renderer = app->render.renderer.get();
        if (renderer != nullptr && renderer->postChain.eyeAdaptation)
            renderer->postChain.eyeAdaptation->firstFrame = true;
        WorldScene* scene = app->world.worldState ? app->world.worldState->ActiveScene() : nullptr;
        if (scene == nullptr) return;
        scene->worldView.hasPrevious = false;
        for (auto& row : scene->cells)
            for (SquareCell& cell : row)
                if (MapSquare* square = cell.square.Get())
                    for (auto* lights : {&square->lights, &square->ownLights, &square->borrowedLights})
                        for (const SharedRef<LightEntity>& light : *lights)
                            if (light) light->lastUpdateTime = 0;
    }
    void RedrawAtFixedClock() {
        EndTerrainFades();
        RestartTimedHistory();
        const bool held = clock.held;
        if (!held) {
            // At the last frame's instant, so that no tick falls due.
            clock.now = FrameClock::Instance().lastUpdateNs;
            clock.held = true;
        }
        FrameStepper& frames = app->Frames();
        const uint32_t foreground = frames.foregroundLimit, background = frames.backgroundLimit;
        frames.foregroundLimit = frames.backgroundLimit = 0;
        FrameClock::Instance().startNs = clock.now - 100'000'000'000ull;
        app->FrameStep(0.016f);
        frames.foregroundLimit = foreground;
        frames.backgroundLimit = background;
        if (!held) clock.Release();
    }

    // The login root attached and every font of its texts drawable.
    bool LoginScreenDrawn() {
        InterfaceManager* interfaces = app->interfaces.interfaceManager.get();
        return interfaces && interfaces->RootGroup() && app->interfaces.interfaceCanvas &&
               app->interfaces.interfaceCanvas->FontReady(0) && app->interfaces.interfaceCanvas->FontReady(1);
    }
    // Starts the application against the server, waits for the login screen
    // and lays it out again in a w x h window.
    void OpenLoginScreen(int w, int h) {
        ASSERT_TRUE(StartApp(LoopbackArgs(*server_))) << app->StartupError();
        ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
        ResizeWindow(w, h);
        ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->canvasWidth == w; }));
    }
    void ResizeWindow(int w, int h) {
        SDL_SetWindowSize(app->Window()->sdlWindow, w, h);
        SDL_PumpEvents();
        ASSERT_TRUE(RunUntil([&] {
            return app->interfaces.canvas2D->width == w && app->interfaces.canvas2D->height == h;
        })) << app->interfaces.canvas2D->width
            << "x" << app->interfaces.canvas2D->height;
    }
    // A real SDL pointer motion, polled and dispatched as the program does.
    void MovePointerTo(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }

    static std::string GoldenPath(const std::string& file) {
        // Appended in steps: GCC 12 warns falsely on a chain of string +.
        std::string path(kel::test_paths::kAppGoldenDir);
        path += '/';
        path += file;
        return path;
    }
    // Particles move with the real clock: a golden takes them as a fixed run
    // from empty emitters leaves them (seed 20261217, 3 s), held still for
    // one frame drawn again without a client tick. False (nothing drawn) without particle systems.
    bool PinParticles() {
        Renderer* renderer = app ? app->render.renderer.get() : nullptr;
        if (renderer == nullptr || !renderer->particles || renderer->particles->systems.empty()) return false;
        ParticleManager& particles = *renderer->particles;
        for (ParticleUpdateTarget* system : particles.systems)
            static_cast<ParticleSystem*>(system)->ClearParticles();
        particles.SetSeed(kGoldenParticleSeed);
        particles.held = false;
        particles.UpdateAll(kGoldenParticleSeconds);
        particles.held = true;
        return true;
    }
    static constexpr uint32_t kGoldenParticleSeed = 20261217;
    static constexpr double kGoldenParticleSeconds = 3.0;

    // The window's w x h frame against the golden `file` (written instead
    // under MYR_UPDATE_GOLDEN=1): at most one pixel in a thousand may lie more
    // than 2 off; a frame that fails is kept as `actualFile` in the temp folder.
    void CompareWindowWithGolden(const std::string& file, const std::string& actualFile, int w, int h) {
        CompareRegionWithGolden(file, actualFile, w, h, 0, 0, w, h);
    }
    // The same for the part of the window at (x, y), width x height: where
    // what a test guards is a few characters, one in a thousand of the whole
    // window would let them change unseen.
    void CompareRegionWithGolden(const std::string& file, const std::string& actualFile, int windowW,
                                 int windowH, int x, int y, int w, int h) {
        ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= windowW && y + h <= windowH) << "region outside the window";
        // The goldens are of the world drawn at its full size.
        if (WindowReads().before) WindowReads().before();
        ASSERT_FALSE(worldDrawnSmall_)
            << "a golden needs the world at its full render size: set fullRenderSize_ before LogIn";
        if (PinParticles()) {
            // The world's frame again, its particles held and its clock fixed.
            RedrawAtFixedClock();
            app->render.renderer->particles->held = false;
        }
        const Rgba8Image window = ReadWindow(windowW, windowH);
        const Rgba8Image shot = w == windowW && h == windowH ? window : CropImage(window, x, y, w, h);
        const std::string golden = GoldenPath(file);
        if (UpdatingGoldens()) {
            ASSERT_TRUE(WritePng(golden, shot)) << golden;
            return;
        }
        Rgba8Image expected;
        ASSERT_TRUE(ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
        const int64_t outside = PixelsOutside(shot, expected, 2);
        ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
        const std::string actual = MismatchPath(::testing::TempDir(), actualFile);
        const int64_t allowed = int64_t{w} * h / 1000;
        if (outside > allowed) WritePng(actual, shot);
        EXPECT_LE(outside, allowed) << "pixels outside; this frame is in " << actual;
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::string launcherFolder_;
    uint32_t tick_ = 0;
    // Set where a world fixture drew the world at its smallest render scale.
    bool worldDrawnSmall_ = false;
};

}  // namespace kel::test
