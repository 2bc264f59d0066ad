// The world drawn through the application: after the login the game root's
// game view runs the scene step, which draws the default world's terrain
// under the sky from the game camera at the player into the window. Each
// frame is compared with a golden screenshot made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes them): from the start position, after a
// quarter turn and a zoom, after the renderer's release and rebuild, after
// a lost context, and with the loading screen over it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gl/device/gl_device.h"
#include "render/environment_cube_maps.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "scene_draw/world_frame.h"
#include "platform/input_event_dispatch.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class WorldViewApp : public test::WorldLoopback {
public:
    WorldViewApp() { fullRenderSize_ = true; }
protected:
    // Logged in at 1280 x 720 with the window built, every square faded in
    // and the camera at rest.
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    void Send(SDL_Event e) {
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }
    void Key(uint32_t type, SDL_Keycode k) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        Send(e);
    }
    void Golden(const std::string& name) {
        const std::string file = name + "_1280x720.png";
        RedrawAtFixedClock();
        ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden(file, name + "_actual.png", kWidth, kHeight));
    }
};

TEST_F(WorldViewApp, TheWorldFromTheStartPositionIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    EXPECT_EQ(interfaces.rootId, 13) << "the game state's root";
    EXPECT_TRUE(interfaces.gameViewDrawnLastFrame) << "the game view drew";
    EXPECT_GT(app->scene.sceneState.viewsDrawn, 0u) << "the scene step drew the main view";
    EXPECT_TRUE(Scene()->renderedThisFrame);
    ASSERT_NO_FATAL_FAILURE(Golden("world_start"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The ground below the horizon, right of the chat box, is terrain: neither
// the sky's colour (culled or missing triangles) nor black (no light or
// colour reaching the terrain program).
TEST_F(WorldViewApp, TheGroundBelowTheHorizonIsLitTerrain) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const test::Rgba8Image shot = test::ReadWindow(kWidth, kHeight);
    auto at = [&](int x, int y) { return &shot.pixels[(size_t(y) * kWidth + size_t(x)) * 4]; };
    const uint8_t* sky = at(kWidth / 2, 40);
    int64_t ground = 0, total = 0, sumR = 0, sumG = 0, sumB = 0;
    for (int y = 300; y < 560; ++y)
        for (int x = 500; x < kWidth; ++x) {
            const uint8_t* p = at(x, y);
            ++total;
            sumR += p[0];
            sumG += p[1];
            sumB += p[2];
            const bool skyColoured =
                std::abs(p[0] - sky[0]) <= 8 && std::abs(p[1] - sky[1]) <= 8 && std::abs(p[2] - sky[2]) <= 8;
            const bool dark = std::max({p[0], p[1], p[2]}) < 24;
            if (!skyColoured && !dark) ++ground;
        }
    const std::string mean = std::to_string(sumR / total) + ", " + std::to_string(sumG / total) + ", " +
                             std::to_string(sumB / total);
    EXPECT_GT(ground * 100, total * 95)
        << ground << " of " << total << " pixels are lit ground; mean " << mean;
    // The grass in front of the player, the middle of the view's bottom rows.
    const uint8_t* grass = at(640, 660);
    EXPECT_GT(grass[1], grass[0] + 8) << "green over red at the grass";
    EXPECT_GT(grass[1], grass[2] + 8) << "green over blue at the grass";
}

// The running world measures its squares' ambient light from the scene:
// faces drawn one a frame, cubes read back and projected, and the square
// under the player lit by what was measured (not the built-in light).
TEST_F(WorldViewApp, TheLoadedSquaresGetTheLightMeasuredAboveThem) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NE(app->render.renderer, nullptr);
    // Squares reselect their light as they complete.
    app->render.renderer->environmentOptions |= 8;
    ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    EnvironmentCubeMaps& maps = *Scene()->environmentMaps;
    ASSERT_TRUE(RunUntil([&] { return !maps.cache.empty(); }))
        << maps.facesRendered << " faces, " << maps.cubesRead << " cubes, " << maps.requests.size()
        << " requests";
    EXPECT_GE(maps.facesRendered, 6u);
    EXPECT_GE(maps.cubesRead, 1u);
    const IrradianceResult& measured = maps.cache.front();
    const SquareCell& cell =
        Scene()->GetSquareCell(static_cast<int32_t>(measured.x), static_cast<int32_t>(measured.z));
    ASSERT_TRUE(cell.square);
    EXPECT_EQ(cell.square->lighting.to, measured.irradiance) << "the square moves to the measured light";
    EXPECT_EQ(cell.square->lighting.endTime - cell.square->lighting.startTime, 750u);
    LightingParams defaults;
    LightingParams::InitDefaults(defaults);
    EXPECT_FALSE(measured.irradiance == defaults);
    // Looking down from above the square, the ground and sky both count:
    // some light in every channel.
    for (int ch = 0; ch < 3; ++ch) EXPECT_GT(measured.irradiance.coefficients[ch].v[3], 0.02f) << ch;
    // The faces saw the world drawn, not only their clear colour: the sky
    // above and the ground below pull the light apart.
    float directional = 0.0f;
    for (int ch = 0; ch < 3; ++ch)
        for (int axis = 0; axis < 3; ++axis)
            directional = std::max(directional, std::abs(measured.irradiance.coefficients[ch].v[axis]));
    EXPECT_GT(directional, 0.02f) << "only the clear colour was measured";
    EXPECT_TRUE(app->render.renderer->features.Enabled(kFeatureIrradianceLighting))
        << "restored after a face";
}

// The first record in force asks for every loaded square at once, and once
// the scene has come in each square is lit by a measurement of it whole.
TEST_F(WorldViewApp, EverySquareIsMeasuredUnderTheFirstRecordOnceTheSceneHasComeIn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_EQ(app->render.renderer->environmentOptions & 8, 0) << "no reselection by the squares";
    const EnvironmentCubeMaps& maps = *Scene()->environmentMaps;
    size_t squares = 0;
    for (const auto& row : Scene()->cells)
        for (const SquareCell& cell : row) {
            if (!cell.square) continue;
            ++squares;
            EXPECT_NE(cell.square->lighting.endTime, 0u) << cell.square->squareX << "," << cell.square->squareZ;
        }
    ASSERT_GT(squares, 0u);
    EXPECT_EQ(maps.cache.size(), squares) << "each square's settled measurement kept";
    EXPECT_TRUE(maps.unsettled.empty());
}

// Without the squares' own reselection the default world is measured when
// its light changes: a brightness change re-applies the record in force over
// 5 s, and once that delay has run out every loaded square is captured, read
// back, projected on the thread pool and lit by what came back.
TEST_F(WorldViewApp, ABrightnessChangeMeasuresTheLoadedSquaresLight) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_EQ(app->render.renderer->environmentOptions & 8, 0);
    EnvironmentCubeMaps& maps = *Scene()->environmentMaps;
    const uint32_t cubesBefore = maps.cubesRead;
    GraphicsSetting& brightness = *app->render.graphicsSettings->brightness;
    ASSERT_NE(brightness.value, 3);
    // As the options' script command stores it.
    brightness.value = 3;
    brightness.Apply(*app->render.renderer, app->render.renderer->SettingsFeatures());
    StepFrame();
    EXPECT_EQ(maps.refreshDelay, 5000u) << "the re-applied record's transition";
    EXPECT_TRUE(maps.requests.empty()) << "nothing is captured while the delay runs";
    // Measured before under the old brightness, every square is measured
    // again under the new one.
    ASSERT_TRUE(RunUntil([&] {
        return maps.cubesRead > cubesBefore && maps.refreshDelay == 0 && maps.requests.empty() &&
               maps.pending.empty() && maps.jobs.empty();
    })) << maps.facesRendered
        << " faces, " << maps.cubesRead << " cubes, " << maps.requests.size() << " requests, delay "
        << maps.refreshDelay;
    ASSERT_FALSE(maps.cache.empty());
    const IrradianceResult& measured = maps.cache.back();
    EXPECT_TRUE(measured.valid);
    EXPECT_EQ(measured.record.Get(), maps.environment.current.Get()) << "measured under the record in force";
    const SquareCell& cell =
        Scene()->GetSquareCell(static_cast<int32_t>(measured.x), static_cast<int32_t>(measured.z));
    ASSERT_TRUE(cell.square);
    EXPECT_EQ(cell.square->lighting.to, measured.irradiance) << "the square moves to the measured light";
    EXPECT_EQ(cell.square->lighting.endTime - cell.square->lighting.startTime, 750u);
    LightingParams defaults;
    LightingParams::InitDefaults(defaults);
    EXPECT_FALSE(measured.irradiance == defaults);
}

TEST_F(WorldViewApp, TheFirstReadyWorldReportsTheRegionLoadOnce) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    for (int i = 0; i < 20; ++i) StepFrame();
    ASSERT_FALSE(game_->Sessions().empty());
    const std::shared_ptr<::gameserver::GameSession> session = game_->Sessions().back();
    int reports = 0;
    for (const ::gameserver::ReceivedPacket& p : session->Received())
        if (p.opcode == 79) {
            ++reports;
            EXPECT_EQ(p.payload.size(), 4u);
        }
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(app->scene.sceneState.regionLoadReport);
}

TEST_F(WorldViewApp, AQuarterTurnAndAZoomAreDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // A half turn takes 32 ticks of a held arrow key.
    Key(SDL_KEYDOWN, SDLK_RIGHT);
    for (int i = 0; i < 16; ++i) StepFrame();
    Key(SDL_KEYUP, SDLK_RIGHT);
    for (int notch = 0; notch < 4; ++notch) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.wheel.y = 1;
        Send(e);
        for (int i = 0; i < 4; ++i) StepFrame();
    }
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_NO_FATAL_FAILURE(Golden("world_turned"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(WorldViewApp, TheRendererReleasedAndRebuiltDrawsTheSameWorld) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Renderer& renderer = *app->render.renderer;
    renderer.Reconfigure(0);
    StepFrame();
    renderer.Reconfigure(1);
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_NO_FATAL_FAILURE(Golden("world_start"));
}

TEST_F(WorldViewApp, ALostContextRedrawsTheSameWorld) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    GlDevice& device = *GlDevice::Get();
    device.NotifyContextEvent(0);
    device.NotifyContextEvent(1);
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_NO_FATAL_FAILURE(Golden("world_start"));
}

// A script configures the loading screen after the login: while the text
// of entering the world is up, the frame draws it last, framed in the
// screen's textures over the world (the default data's icons as the
// corners, the button as the edges and the login background inside).
TEST_F(WorldViewApp, TheLoadingScreenIsDrawnOverTheWorldAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WorldFrameDriver& driver = app->scene.driver;
    EXPECT_TRUE(driver.showLoadingScreen) << "up since the game was entered";
    LoadingScreen& screen = *app->interfaces.scriptLoadingScreen;
    ASSERT_TRUE(screen.configured) << "the login screen's load hook framed it";
    EXPECT_EQ(screen.words[4], 240) << "its least width";
    // A script frames it anew: centred, at least 320 x 90, textures 23, 21,
    // 20, sprite 21, white text.
    ASSERT_NO_FATAL_FAILURE(test::RunScript(
        *app, 903,
        "    PushConstant int 1\n    PushConstant int 1\n    PushConstant int 0\n    PushConstant int 0\n"
        "    PushConstant int 320\n    PushConstant int 90\n    PushConstant int 23\n"
        "    PushConstant int 21\n    PushConstant int 20\n    PushConstant int 16777215\n"
        "    PushConstant int 21\n    op104\n"));
    ASSERT_TRUE(RunUntil([&] { return screen.ImagesReady(); }));
    // However far the wait for the world has come, the text is the entering one.
    driver.ShowPhase(kPhaseEnteringWorld, WorldFrameDriver::PhaseText(kPhaseEnteringWorld, 0));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_EQ(driver.loadingText, "Loading - please wait.");
    ASSERT_NO_FATAL_FAILURE(Golden("world_loading_screen"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // Taken down with the login screen: the world's golden again.
    driver.showLoadingScreen = false;
    StepFrame();
    ASSERT_NO_FATAL_FAILURE(Golden("world_start"));
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The device's capability branches, forced through its own override
// (MYR_GL_CAPABILITIES): each draws the world of the start position as the
// golden shows. Without depth textures the post chain has no scene depth,
// so its depth of field, which softens what stands against the far sky,
// cannot run: that branch has its golden of its own, which still shows the
// shadows read back from the packed-depth atlas.
struct CapabilityBranch {
    const char* name;
    const char* capabilities;
    const char* golden;
};

class WorldViewCapabilities : public WorldViewApp, public ::testing::WithParamInterface<CapabilityBranch> {
protected:
    void SetUp() override {
        setenv("MYR_GL_CAPABILITIES", GetParam().capabilities, 1);
        WorldViewApp::SetUp();
    }
    void TearDown() override {
        WorldViewApp::TearDown();
        unsetenv("MYR_GL_CAPABILITIES");
    }
};

TEST_P(WorldViewCapabilities, DrawsTheSameWorld) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const std::string golden = GetParam().golden;
    if (test::UpdatingGoldens() && golden == "world_start")
        GTEST_SKIP() << "the start position's golden is made by its own test";
    ASSERT_NO_FATAL_FAILURE(Golden(golden));
}

INSTANTIATE_TEST_SUITE_P(
    Branches, WorldViewCapabilities,
    ::testing::Values(CapabilityBranch{"NoUniformBuffers", "no-uniform-buffers", "world_start"},
                      CapabilityBranch{"LowerGlsl", "glsl=3.30", "world_start"},
                      CapabilityBranch{"NoDepthTextures", "no-depth-textures",
                                       "world_start_no_depth_textures"}),
    [](const ::testing::TestParamInfo<CapabilityBranch>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel
