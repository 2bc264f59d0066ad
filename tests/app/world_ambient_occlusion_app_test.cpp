// The default world with ambient occlusion through the application: at the
// graphics setting's HBAO level the depth-and-normal pre-pass and the
// occlusion pass run before the main colour pass and darken the ground where
// it meets the house; at level 0 neither runs. The HBAO frame is compared
// with its golden (MYR_UPDATE_GOLDEN=1 remakes it), which the frame without
// occlusion fails.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gl/device/gl_device.h"
#include "render/passes/ssao_pass.h"
#include "render/renderer.h"
#include "render/world_view.h"
#include "platform/graphics_settings.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Where the house on the right stands on the ground, clear of the minimap.
constexpr int kHouseX = 985, kHouseY = 215, kHouseW = 110, kHouseH = 75;

std::vector<std::string>& DebugErrors() {
    static std::vector<std::string> errors;
    return errors;
}

void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        DebugErrors().emplace_back(message);
}

class WorldAmbientOcclusionApp : public test::WorldLoopback {
public:
    WorldAmbientOcclusionApp() { fullRenderSize_ = true; }
protected:
    void TearDown() override {
        SetAmbientOcclusionMode(SsaoPass::kModeSsao);
        test::WorldLoopback::TearDown();
    }
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_TRUE(RunUntil([&] { return TerrainFadedIn(); }));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    // The level pushed as the settings menu does.
    void SetAmbientOcclusion(int32_t level) {
        GraphicsSettings& settings = *app->render.graphicsSettings;
        Renderer& renderer = *app->render.renderer;
        settings.ambientOcclusion->value = level;
        settings.ambientOcclusion->Apply(renderer, renderer.SettingsFeatures());
    }
    test::Rgba8Image Frame(int32_t level) {
        SetAmbientOcclusion(level);
        for (int i = 0; i < 5; ++i) StepFrame();
        RedrawAtFixedClock();
        return test::ReadWindow(kWidth, kHeight);
    }
    bool RanPass(int32_t id) const {
        for (const WorldViewRun& run : Scene()->worldView.lastRuns)
            if (std::find(run.passes.begin(), run.passes.end(), id) != run.passes.end()) return true;
        return false;
    }
    static int Luma(const test::Rgba8Image& shot, int x, int y) {
        const uint8_t* p = &shot.pixels[(size_t(y) * size_t(shot.width) + size_t(x)) * 4];
        return p[0] + p[1] + p[2];
    }
};

TEST_F(WorldAmbientOcclusionApp, HbaoDarkensTheGroundWhereItMeetsTheHouse) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    GraphicsSettings& settings = *app->render.graphicsSettings;
    // llvmpipe offers both algorithms.
    ASSERT_EQ(settings.ambientOcclusion->max, 2);
    ASSERT_TRUE(settings.ambientOcclusion->IsAdjustable(*app->render.renderer));

    const test::Rgba8Image off = Frame(0);
    EXPECT_FALSE(app->render.renderer->features.Enabled(89));
    EXPECT_FALSE(RanPass(kPassAmbientOcclusion));
    EXPECT_FALSE(RanPass(kPassDepthNormal));

    const test::Rgba8Image on = Frame(2);
    EXPECT_EQ(AmbientOcclusionMode(), SsaoPass::kModeHbao);
    EXPECT_TRUE(app->render.renderer->features.Enabled(89));
    EXPECT_TRUE(RanPass(kPassDepthNormal));
    EXPECT_TRUE(RanPass(kPassAmbientOcclusion));

    // Occlusion only ever darkens; at the house's foot it does so visibly.
    int darker = 0, lighter = 0;
    for (int y = kHouseY; y < kHouseY + kHouseH; ++y)
        for (int x = kHouseX; x < kHouseX + kHouseW; ++x) {
            const int d = Luma(on, x, y) - Luma(off, x, y);
            darker += d < -6;
            lighter += d > 6;
        }
    EXPECT_GT(darker, kHouseW * kHouseH / 20) << "of " << kHouseW * kHouseH;
    EXPECT_LE(lighter, kHouseW * kHouseH / 200);
    // The sky has no occluders.
    for (int x = 100; x < kWidth; x += 200) EXPECT_EQ(Luma(on, x, 40), Luma(off, x, 40)) << x;

    // The golden must fail without occlusion: more than one pixel in a
    // thousand of the frame without it lies more than 2 off.
    EXPECT_GT(test::PixelsOutside(off, on, 2), int64_t{kWidth} * kHeight / 1000);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("world_ambient_occlusion_1280x720.png", "world_ambient_occlusion_actual.png",
                                kWidth, kHeight));
}

TEST_F(WorldAmbientOcclusionApp, SsaoLevelDarkensTheSameCorners) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const test::Rgba8Image off = Frame(0);
    const test::Rgba8Image on = Frame(1);
    EXPECT_EQ(AmbientOcclusionMode(), SsaoPass::kModeSsao);
    EXPECT_TRUE(RanPass(kPassAmbientOcclusion));
    int darker = 0, lighter = 0;
    for (int y = kHouseY; y < kHouseY + kHouseH; ++y)
        for (int x = kHouseX; x < kHouseX + kHouseW; ++x) {
            const int d = Luma(on, x, y) - Luma(off, x, y);
            darker += d < -6;
            lighter += d > 6;
        }
    // Fainter than HBAO's, but there.
    EXPECT_GT(darker, kHouseW * kHouseH / 100) << "of " << kHouseW * kHouseH;
    EXPECT_LE(lighter, kHouseW * kHouseH / 200);
}

TEST_F(WorldAmbientOcclusionApp, SwitchingTheLevelWhileDrawingRaisesNoGlError) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    DebugErrors().clear();
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&OnDebugMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    while (glGetError() != GL_NO_ERROR) {
    }
    for (const int32_t level : {2, 0, 1, 2, 1, 0}) {
        SetAmbientOcclusion(level);
        for (int i = 0; i < 3; ++i) StepFrame();
        EXPECT_EQ(RanPass(kPassAmbientOcclusion), level != 0) << level;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const std::string& e : DebugErrors()) ADD_FAILURE() << "GL debug: " << e;
    glDebugMessageCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace kel
