// The post-processing chain through the application against the loopback
// servers: the default world at the graphics settings' high level (bloom at
// its top level and FXAA) and at the lowest (both off), each compared with a
// golden screenshot made on this Mesa (MYR_UPDATE_GOLDEN=1 remakes them);
// and switching between the levels while the world draws, again and again,
// leaves the render-target pool and the program cache as they were and
// raises no GL error.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gl/device/program_cache.h"
#include "gl/targets/render_target_pool.h"
#include "render/renderer.h"
#include "shader/post/fxaa_effect.h"
#include "shader/post/hdr_effect.h"
#include "platform/graphics_settings.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class WorldPostApp : public test::WorldLoopback {
public:
    WorldPostApp() { fullRenderSize_ = true; }
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    // The post-processing settings at the top of their range (bloom 3, depth of
    // field, FXAA at its best), or at the bottom.
    void ApplyLevel(bool high) {
        GraphicsSettings& s = *app->render.graphicsSettings;
        Renderer& r = *app->render.renderer;
        auto set = [&](GraphicsSetting* setting, bool top) {
            setting->value = top ? setting->max : setting->min;
            setting->Apply(r, r.SettingsFeatures());
        };
        set(s.bloom, high);
        set(s.dof, high);
        set(s.antialiasingMode, high && s.antialiasingMode->max >= 1);
        if (high && s.antialiasingMode->max >= 1) {
            // Mode 1 is FXAA; 2 and 3 are multisampling.
            s.antialiasingMode->value = 1;
            s.antialiasingMode->Apply(r, r.SettingsFeatures());
        }
        set(s.antialiasingQuality, high);
    }
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                          const GLchar* message, const void*) {
        if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) Errors().emplace_back(message);
    }
    void WatchErrors() {
        Errors().clear();
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&OnDebugMessage, nullptr);
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void CheckErrors() {
        const GLenum error = glGetError();
        EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error 0x" << std::hex << error;
        for (const std::string& e : Errors()) ADD_FAILURE() << "GL debug: " << e;
        glDebugMessageCallback(nullptr, nullptr);
    }
};

TEST_F(WorldPostApp, TheHighLevelDrawsTheWorldWithBloomAndFxaaAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ApplyLevel(true);
    for (int i = 0; i < 5; ++i) StepFrame();
    PostProcessChain& chain = app->render.renderer->postChain;
    auto* hdr = static_cast<HdrEffect*>(chain.FindEffect(kPostEffectHdr));
    auto* fxaa = static_cast<FxaaEffect*>(chain.FindEffect(kPostEffectFxaa));
    ASSERT_NE(hdr, nullptr);
    ASSERT_NE(fxaa, nullptr);
    EXPECT_TRUE(fxaa->IsEnabled());
    EXPECT_EQ(fxaa->quality, app->render.graphicsSettings->antialiasingQuality->value);
    EXPECT_EQ(hdr->settings.bloom != 0, chain.eyeAdaptation != nullptr) << "bloom needs the eye adaptation";
    EXPECT_EQ(hdr->settings.kawaseStrength, 5) << "Bloom level 3's parameters";
    EXPECT_EQ(hdr->settings.bloomSourceLevel, -1);
    EXPECT_GE(chain.effectsDrawn, 2) << "HDR then FXAA into the window";
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("world_post_high_1280x720.png",
                                                    "world_post_high_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(WorldPostApp, TheLowestLevelDrawsTheWorldWithoutThemAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ApplyLevel(false);
    for (int i = 0; i < 5; ++i) StepFrame();
    PostProcessChain& chain = app->render.renderer->postChain;
    auto* hdr = static_cast<HdrEffect*>(chain.FindEffect(kPostEffectHdr));
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->settings.bloom, 0);
    EXPECT_FALSE(chain.FindEffect(kPostEffectFxaa)->IsEnabled());
    EXPECT_FALSE(chain.FindEffect(kPostEffectDepthOfField)->IsEnabled());
    EXPECT_EQ(chain.effectsDrawn, 1) << "the HDR composite alone";
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("world_post_low_1280x720.png", "world_post_low_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The depth of field reads view depths from the depth buffer with the near
// and far planes of the view it finishes: clip depth -1 and +1 unprojected
// through the drawn projection (z_clip = m10 z + m14, w = z).
TEST_F(WorldPostApp, TheChainTakesTheClipPlanesOfTheDrawnView) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    for (int i = 0; i < 3; ++i) StepFrame();
    const float* m = app->scene.sceneState.cameraRecord.projection.m;
    const float nearDepth = m[14] / (-1.0f - m[10]);
    const float farDepth = m[14] / (1.0f - m[10]);
    const PostViewParams& view = app->render.renderer->postView;
    EXPECT_NEAR(view.nearZ, nearDepth, std::abs(nearDepth) * 1e-3f);
    EXPECT_NEAR(view.farZ, farDepth, std::abs(farDepth) * 1e-3f);
    EXPECT_GT(farDepth, 1000.0f) << "more than the chain's starting far plane";
}

TEST_F(WorldPostApp, SwitchingLevelsRebuildsTheChainWithoutALeakOrAGlError) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Renderer& r = *app->render.renderer;
    WatchErrors();
    // One round first: every program and target a level needs exists after it.
    for (bool high : {true, false}) {
        ApplyLevel(high);
        for (int i = 0; i < 4; ++i) StepFrame();
    }
    r.BuildPostChain();
    for (int i = 0; i < 4; ++i) StepFrame();
    const size_t targets = r.targetPool->entries.size();
    const size_t programs = ProgramCache::Get()->entries.Size();
    for (int round = 0; round < 4; ++round) {
        for (bool high : {true, false}) {
            ApplyLevel(high);
            for (int i = 0; i < 4; ++i) StepFrame();
        }
        // The chain made again, as after a new context.
        r.BuildPostChain();
        for (int i = 0; i < 4; ++i) StepFrame();
        EXPECT_EQ(r.targetPool->entries.size(), targets) << "round " << round;
        EXPECT_EQ(ProgramCache::Get()->entries.Size(), programs) << "round " << round;
    }
    CheckErrors();
}

}  // namespace
}  // namespace kel
