// The default world with the sun's shadows through the application: at the
// graphics settings' highest shadow level the cascades are drawn and sampled,
// at the lowest the shadows are off; each frame is compared with its golden
// (MYR_UPDATE_GOLDEN=1 remakes them). Switching the level while the world is
// drawn rebuilds the atlas without a GL error.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture.h"
#include "platform/graphics_settings.h"
#include "render/passes/render_pass.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/passes/ssao_pass.h"
#include "render/renderer.h"
#include "render/shadow_atlas.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::vector<std::string>& DebugErrors() {
    static std::vector<std::string> errors;
    return errors;
}

void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        DebugErrors().emplace_back(message);
}

class WorldShadowsApp : public test::WorldLoopback {
public:
    WorldShadowsApp() { fullRenderSize_ = true; }

protected:
    void EnterWorld() { EnterSettledWorld(kWidth, kHeight); }
    SunlightShadows* Shadows() {
        RenderFeatureSet& f = app->render.renderer->features;
        return f.handlers[28] ? dynamic_cast<SunlightShadows*>(f.handlers[28].get()) : nullptr;
    }
    void Golden(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(
            CompareWindowWithGolden(name + "_1280x720.png", name + "_actual.png", kWidth, kHeight));
    }
};

TEST_F(WorldShadowsApp, TheWorldWithShadowsOnIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The highest level: four cascades of 2048 texels.
    SetShadows(1, 3);
    for (int i = 0; i < 10; ++i) StepFrame();
    ASSERT_TRUE(app->render.renderer->features.Enabled(28));
    SunlightShadows* shadows = Shadows();
    ASSERT_NE(shadows, nullptr);
    EXPECT_EQ(shadows->atlas->atlasSize, 4096);
    EXPECT_EQ(shadows->atlas->active.cascadeCount, 4u);
    EXPECT_TRUE(shadows->atlas->HasTarget());
    ASSERT_NO_FATAL_FAILURE(Golden("world_shadows_on"));
}

TEST_F(WorldShadowsApp, TheWorldWithShadowsOffIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SetShadows(0, 0);
    for (int i = 0; i < 10; ++i) StepFrame();
    EXPECT_FALSE(app->render.renderer->features.Enabled(28));
    ASSERT_NO_FATAL_FAILURE(Golden("world_shadows_low"));
}

// Pixels of the frame's lower half (the ground in front of the camera) with
// no channel above 24.
int64_t DarkGroundPixels(const test::Rgba8Image& shot) {
    int64_t dark = 0;
    for (int32_t y = shot.height / 2; y < shot.height; ++y)
        for (int32_t x = 0; x < shot.width; ++x) {
            const uint8_t* p = &shot.pixels[(size_t(y) * size_t(shot.width) + size_t(x)) * 4];
            if (p[0] <= 24 && p[1] <= 24 && p[2] <= 24) ++dark;
        }
    return dark;
}

// The filters of the higher qualities clamp their taps inside the cascade's
// own tile: taps outside it read another cascade's depths and shaded the
// whole ground black at qualities 2 and 3.
TEST_F(WorldShadowsApp, TheGroundStaysLitAtEveryShadowQuality) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SetShadows(0, 0);
    for (int i = 0; i < 5; ++i) StepFrame();
    RedrawAtFixedClock();
    const int64_t unshadowed = DarkGroundPixels(test::ReadWindow(kWidth, kHeight));
    const int64_t half = int64_t{kWidth} * kHeight / 2;
    for (int32_t quality = 0; quality <= 3; ++quality) {
        SetShadows(1, quality);
        for (int i = 0; i < 5; ++i) StepFrame();
        RedrawAtFixedClock();
        const int64_t dark = DarkGroundPixels(test::ReadWindow(kWidth, kHeight));
        // The casters' own shadows darken some ground, never most of it.
        EXPECT_LT(dark, unshadowed + half / 10) << "quality " << quality << ": " << dark << " of " << half;
    }
}

TEST_F(WorldShadowsApp, SwitchingTheShadowLevelWhileDrawingRaisesNoGlError) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    DebugErrors().clear();
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&OnDebugMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    while (glGetError() != GL_NO_ERROR) {
    }
    const int32_t levels[][2] = {{1, 3}, {1, 0}, {0, 0}, {1, 2}, {1, 3}, {1, 1}};
    for (const auto& level : levels) {
        SetShadows(level[0], level[1]);
        for (int i = 0; i < 3; ++i) StepFrame();
        if (level[0] != 0) {
            ASSERT_NE(Shadows(), nullptr);
            EXPECT_TRUE(Shadows()->atlas->HasTarget()) << level[1];
            EXPECT_EQ(Shadows()->atlas->atlasSize, level[1] == 3 ? 4096 : 2048) << level[1];
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const std::string& e : DebugErrors()) ADD_FAILURE() << "GL debug: " << e;
    glDebugMessageCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace kel
