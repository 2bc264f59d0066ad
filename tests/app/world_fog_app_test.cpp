// The default world's volumetric fog through the application: with the sun's
// shadows on and the volumetric lighting setting at a level that turns the
// fog on, the main colour pass marches it over the world (the default squares'
// environments give the air its density), as the golden shows; at level 0
// the same view is drawn without it and differs from that golden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "render/feature_handlers.h"
#include "render/renderer.h"
#include "platform/graphics_settings.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class WorldFogApp : public test::WorldLoopback {
public:
    WorldFogApp() { fullRenderSize_ = true; }
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    // The shadows on at the lowest quality and the volumetric lighting at
    // `level`, pushed as the settings menu does.
    void SetFog(int32_t level) {
        GraphicsSettings& settings = *app->render.graphicsSettings;
        Renderer& renderer = *app->render.renderer;
        settings.shadows->value = 1;
        settings.shadows->Apply(renderer, renderer.SettingsFeatures());
        settings.shadowQuality->value = 0;
        settings.shadowQuality->Apply(renderer, renderer.SettingsFeatures());
        settings.volumetricLighting->value = level;
        settings.volumetricLighting->Apply(renderer, renderer.SettingsFeatures());
        for (int i = 0; i < 10; ++i) StepFrame();
    }
    VolumetricFogEffect& Fog() {
        return app->render.renderer->features.HandlerAs<VolumetricFogEffect>(kFeatureVolumetricScattering);
    }
};

TEST_F(WorldFogApp, TheFogOverTheDefaultWorldIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The pass's targets are checked at the window's size.
    KeepFullSize();
    SetFog(1);
    RenderFeatureSet& features = app->render.renderer->features;
    ASSERT_TRUE(features.Enabled(kFeatureVolumetricScattering));
    ASSERT_TRUE(Fog().HasPrograms());
    EXPECT_EQ(Fog().sampleCount, 8);
    EXPECT_FALSE(Fog().IsOff(features, FrameClock::Instance().currentMs));
    // The pass ran: its targets are there at the window's size and half of it.
    ASSERT_TRUE(Fog().resolved);
    ASSERT_TRUE(Fog().halfResDepth);
    EXPECT_EQ(Fog().resolved->colourTextures[0]->desc.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(Fog().halfResDepth->depthTexture->desc.width, static_cast<uint32_t>(kWidth / 2));
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("world_fog_1280x720.png", "world_fog_actual.png", kWidth, kHeight));
    // The models and particles drawn after the fog take its define and its
    // includes: every one of their programs still builds.
    const std::string log = LogText();
    EXPECT_EQ(log.find("Shader compile failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Program link failed"), std::string::npos) << log;
}

// What the golden guards: the same view without the fog lies well outside it.
TEST_F(WorldFogApp, WithoutTheFogTheViewDiffersFromTheFogsGolden) {
    if (std::getenv("MYR_UPDATE_GOLDEN") != nullptr) GTEST_SKIP() << "the golden is being remade";
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SetFog(0);
    EXPECT_FALSE(app->render.renderer->features.Enabled(kFeatureVolumetricScattering));
    RedrawAtFixedClock();
    const test::Rgba8Image shot = test::ReadWindow(kWidth, kHeight);
    test::Rgba8Image golden;
    ASSERT_TRUE(test::ReadPng(GoldenPath("world_fog_1280x720.png"), golden));
    const int64_t outside = test::PixelsOutside(shot, golden, 2);
    std::printf("without the fog, %lld of %d pixels lie outside the fog's golden\n",
                static_cast<long long>(outside), kWidth * kHeight);
    EXPECT_GT(outside, int64_t{kWidth} * kHeight / 10);
}

}  // namespace
}  // namespace kel
