// The world's render size through the application: the GameRenderScale
// setting scales the window's size for the renderer's screen targets, the
// window's maximum size (its creation limits) caps it, and a scaled world
// still fills the whole window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "platform/graphics_settings.h"
#include "render/renderer.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class RenderSizeApp : public test::WorldLoopback {
public:
    RenderSizeApp() {
        fullRenderSize_ = true;
        smallBetweenReads_ = false;
    }

protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    Renderer& R() const { return *app->render.renderer; }
    // As a script's SetGameRenderScale stores and applies it.
    void SetScale(int32_t percent) {
        GraphicsSetting& s = *app->render.graphicsSettings->gameRenderScale;
        s.value = percent;
        s.Apply(R(), R().SettingsFeatures());
    }
    // The size of the main scene target's colour texture.
    std::pair<uint32_t, uint32_t> SceneTargetSize() const {
        RenderTarget* target = R().forwardLighting.Get();
        if (target == nullptr || target->colourTextures.Empty()) return {0, 0};
        const Texture* colour = target->colourTextures[0];
        return {colour->desc.width, colour->desc.height};
    }
    // Rows of the window, top to bottom, that hold nothing but black.
    static int BlackRows(const test::Rgba8Image& image) {
        int rows = 0;
        for (int y = 0; y < image.height; ++y) {
            bool black = true;
            for (int x = 0; x < image.width && black; ++x) {
                const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
                black = p[0] < 3 && p[1] < 3 && p[2] < 3;
            }
            rows += black ? 1 : 0;
        }
        return rows;
    }
};

TEST_F(RenderSizeApp, TheRenderScaleSizesTheWorldsTargetsAndTheWindowStaysFilled) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_EQ(R().sizeSettings, &app->render.renderSize) << "the renderer reads the window's settings";
    EXPECT_EQ(app->render.graphicsSettings->gameRenderScale->value, 100);
    EXPECT_EQ(R().renderSize.width, kWidth);
    EXPECT_EQ(R().renderSize.height, kHeight);
    RedrawAtFixedClock();
    const test::Rgba8Image full = test::ReadWindow(kWidth, kHeight);

    SetScale(50);
    EXPECT_FLOAT_EQ(app->render.renderSize.scale, 0.5f);
    EXPECT_EQ(R().renderSize.width, kWidth / 2);
    EXPECT_EQ(R().renderSize.height, kHeight / 2);
    for (int i = 0; i < 5; ++i) StepFrame();
    EXPECT_EQ(SceneTargetSize(), (std::pair<uint32_t, uint32_t>{kWidth / 2, kHeight / 2}));
    RedrawAtFixedClock();
    const test::Rgba8Image half = test::ReadWindow(kWidth, kHeight);
    // Drawn at half the size and stretched over the window: no black band,
    // and the picture is the same one, only coarser.
    EXPECT_EQ(BlackRows(half), BlackRows(full));
    int64_t far = 0;
    for (size_t i = 0; i + 3 < full.pixels.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int{full.pixels[i + c]} - int{half.pixels[i + c]}));
        if (d > 64) ++far;
    }
    EXPECT_LT(far, int64_t{kWidth} * kHeight / 20) << "the half-size frame shows another picture";

    // The window's maximum size caps the targets before the scale.
    app->render.renderSize.maxWidth = 800;
    app->render.renderSize.maxHeight = 600;
    SetScale(200);
    EXPECT_EQ(R().renderSize.width, 1600);
    EXPECT_EQ(R().renderSize.height, 1200);
    app->render.renderSize.maxWidth = 0;
    app->render.renderSize.maxHeight = 0;

    SetScale(100);
    EXPECT_EQ(R().renderSize.width, kWidth);
    EXPECT_EQ(R().renderSize.height, kHeight);
    for (int i = 0; i < 5; ++i) StepFrame();
    EXPECT_EQ(SceneTargetSize(), (std::pair<uint32_t, uint32_t>{kWidth, kHeight}));
}

}  // namespace
}  // namespace kel
