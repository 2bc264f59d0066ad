// Canvas sizes and views: the window-following and fixed size modes at two
// window sizes, the projection they write, the state guard, view rectangles
// and the canvas-to-window mapping; the safe area's insets in canvas units;
// and the clip rectangle the canvas reads.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/canvas/canvas_2d.h"
#include "render/canvas/canvas_gl_fixture.h"
#include "render/renderer.h"
#include "render/viewport.h"

namespace kel::test {
namespace {

struct SizeCase {
    int32_t windowW, windowH;
    float scale;
    int32_t canvasW, canvasH;
};

// Canvases of their own beside the renderer's, on the renderer's clip rectangle.
class CanvasSizeTest : public CanvasGlFixture {};

TEST_F(CanvasSizeTest, WindowFollowingSizeIsRoundedHalfAway) {
    const SizeCase cases[] = {{1280, 720, 1.0f, 1280, 720},
                              {800, 600, 1.0f, 800, 600},
                              {1280, 720, 1.5f, 853, 480},
                              {800, 600, 3.0f, 267, 200},
                              {801, 601, 2.0f, 401, 301}};
    Renderer& renderer = renderer_;
    for (const SizeCase& c : cases) {
        Canvas2D canvas(renderer);
        canvas.viewport.windowWidth = c.windowW;
        canvas.viewport.windowHeight = c.windowH;
        canvas.viewport.scaleFactor = c.scale;
        canvas.UpdateSize(false);
        EXPECT_EQ(canvas.width, c.canvasW) << c.windowW << " / " << c.scale;
        EXPECT_EQ(canvas.height, c.canvasH) << c.windowH << " / " << c.scale;
        EXPECT_FLOAT_EQ(canvas.projection[0], 2.0f / float(c.canvasW));
        EXPECT_FLOAT_EQ(canvas.projection[5], 2.0f / float(c.canvasH));
        EXPECT_FLOAT_EQ(canvas.projection[12], -1.0f);
        EXPECT_FLOAT_EQ(canvas.projection[13], -1.0f);
        EXPECT_EQ(canvas.projection[15], 1.0f);
    }
}

TEST_F(CanvasSizeTest, FixedSizeIgnoresTheWindowUntilTheGuardRestoresIt) {
    Renderer& renderer = renderer_;
    Canvas2D canvas(renderer);
    canvas.viewport.windowWidth = 1280;
    canvas.viewport.windowHeight = 720;
    canvas.UpdateSize(false);
    {
        CanvasStateGuard guard(canvas);
        canvas.SetFixedSize(64, 32);
        EXPECT_EQ(canvas.sizeMode, 2);
        EXPECT_EQ(canvas.width, 64);
        canvas.projection[0] = 0.0f;
        canvas.SetFixedSize(64, 32);  // the same size in mode 2 does nothing
        EXPECT_EQ(canvas.projection[0], 0.0f);
        canvas.viewport.windowWidth = 800;
        canvas.viewport.windowHeight = 600;
        canvas.UpdateSize(false);
        EXPECT_EQ(canvas.width, 64);
    }
    EXPECT_EQ(canvas.sizeMode, 1);
    EXPECT_EQ(canvas.width, 800);
    EXPECT_EQ(canvas.height, 600);
    EXPECT_FLOAT_EQ(canvas.projection[0], 2.0f / 800.0f);
}

// Kept settings of a fixed canvas with a view rectangle come back whole.
TEST_F(CanvasSizeTest, KeptViewSettingsPutAFixedSizeAndItsViewBack) {
    Renderer& renderer = renderer_;
    Canvas2D canvas(renderer);
    canvas.viewport.windowWidth = 1280;
    canvas.viewport.windowHeight = 720;
    canvas.SetFixedSize(200, 100);
    canvas.SetViewRect(10, 20, 30, 40);
    CanvasViewSettings kept(&canvas);
    EXPECT_EQ(kept.sizeMode, 2);
    EXPECT_EQ(kept.width, 200);
    EXPECT_EQ(kept.height, 100);
    canvas.SetFixedSize(36, 32);
    canvas.SetViewRect(-1, -1, -1, -1);
    kept.Apply();
    EXPECT_EQ(canvas.sizeMode, 2);
    EXPECT_EQ(canvas.width, 200);
    EXPECT_EQ(canvas.height, 100);
    EXPECT_EQ(std::vector<int32_t>(std::begin(canvas.viewRect), std::end(canvas.viewRect)),
              (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_FLOAT_EQ(canvas.projection[0], 2.0f / 200.0f);
}

TEST_F(CanvasSizeTest, NarrowViewIsWidenedAboutItsCentre) {
    Renderer& renderer = renderer_;
    Canvas2D canvas(renderer);
    canvas.viewport.windowWidth = 800;
    canvas.viewport.windowHeight = 600;
    canvas.UpdateSize(false);
    // Aspect 4:3 canvas, 1:1 view of 300 x 300 at (100, 100): widened to 400.
    canvas.SetViewRect(100, 100, 300, 300);
    EXPECT_EQ(canvas.viewExceedsCanvas, 0);
    EXPECT_FLOAT_EQ(canvas.projection[0], 2.0f / 400.0f);
    EXPECT_FLOAT_EQ(canvas.projection[12], -(450.0f + 50.0f) / 400.0f);
    EXPECT_EQ(canvas.viewRect[2], 300);
    // At the left edge the widening reaches outside the canvas.
    canvas.SetViewRect(0, 0, 300, 300);
    EXPECT_EQ(canvas.viewExceedsCanvas, 1);
    canvas.SetViewRect(0, 0, -1, 0);
    EXPECT_EQ(canvas.viewExceedsCanvas, 0);
    EXPECT_EQ(canvas.viewRect[0], -1);
    EXPECT_EQ(canvas.viewport.viewWidth, 0);
}

TEST_F(CanvasSizeTest, CanvasToWindowRect) {
    CanvasViewport viewport;
    viewport.scaleFactor = 1.5f;
    viewport.windowWidth = 1280;
    viewport.windowHeight = 720;
    int32_t rect[4] = {1, 1, 2, 2};
    CanvasToWindowRect(viewport, rect);
    EXPECT_EQ(rect[0], 2);
    EXPECT_EQ(rect[1], 2);
    EXPECT_EQ(rect[2], 3);
    EXPECT_EQ(rect[3], 3);
    // A square view on a wide window is centred with bars left and right.
    viewport.scaleFactor = 1.0f;
    viewport.viewLeft = 0;
    viewport.viewTop = 0;
    viewport.viewWidth = 100;
    viewport.viewHeight = 100;
    viewport.viewZoom = 2.0f;
    int32_t view[4] = {10, 10, 10, 10};
    CanvasToWindowRect(viewport, view);
    EXPECT_EQ(view[0], 20 + 280);
    EXPECT_EQ(view[1], 20);
    EXPECT_EQ(view[2], 20);
}

// Near insets are the window insets over the scale, rounded half away from
// zero; far ones what the rounded canvas size has past the rounded far edge.
TEST(CanvasInsetsTest, WindowInsetsBecomeCanvasUnitsWithTheRoundingOfTheCanvasSize) {
    const struct {
        int32_t width, height;
        float scale;
        int32_t window[4];
        int32_t canvas[4];
    } cases[] = {
        {1280, 720, 1.0f, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // The canvas's own rounding (400.5 -> 401) meets the far edge's.
        {801, 601, 2.0f, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // near (2.5, 1.5) -> (3, 2); far (28.5, 23.5) -> (29, 24) of 32 x 24.
        {64, 48, 2.0f, {5, 3, 7, 1}, {3, 2, 3, 0}},
        // near (20, 10); far (833.3, 470) of 853 x 480.
        {1280, 720, 1.5f, {30, 15, 30, 15}, {20, 10, 20, 10}},
        // No scale set counts as 1.
        {100, 50, 0.0f, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        CanvasViewport viewport;
        viewport.windowWidth = c.width;
        viewport.windowHeight = c.height;
        viewport.scaleFactor = c.scale;
        int32_t insets[4] = {-9, -9, -9, -9};
        viewport.CanvasInsets(c.window, insets);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(insets[i], c.canvas[i])
                << c.width << "x" << c.height << " / " << c.scale << " inset " << i;
    }
}

TEST_F(CanvasSizeTest, ClipRectSetNarrowAndReplace) {
    struct Step {
        int32_t x, y, w, h;
        bool replace;
        int32_t left, top, right, bottom, width, height;
    } steps[] = {
        {0, 0, 100, 100, false, 0, 0, 100, 100, 100, 100},     // none set: taken as it is
        {50, 50, 100, 100, false, 50, 50, 100, 100, 50, 50},   // narrowed
        {50, 50, 50, 50, false, 50, 50, 100, 100, 50, 50},     // the same rectangle: untouched
        {200, 0, 10, 10, false, 200, 50, 100, 10, -100, -40},  // no overlap: empty
        {5, 6, 7, 8, true, 5, 6, 12, 14, 7, 8},                // replaced
    };
    Renderer& renderer = renderer_;
    EXPECT_EQ(renderer.clipRect.left, -1);
    for (const Step& s : steps) {
        renderer.SetClipRect(s.x, s.y, s.w, s.h, s.replace);
        const Renderer::ClipRect& c = renderer.clipRect;
        EXPECT_EQ(c.left, s.left) << s.x;
        EXPECT_EQ(c.top, s.top) << s.x;
        EXPECT_EQ(c.right, s.right) << s.x;
        EXPECT_EQ(c.bottom, s.bottom) << s.x;
        EXPECT_EQ(c.width, s.width) << s.x;
        EXPECT_EQ(c.height, s.height) << s.x;
    }
}

// The canvas at both window sizes on screen: scale 2 halves the canvas, and
// a canvas rectangle lands on twice its size in window pixels.
using SizeParam = ::testing::WithParamInterface<std::pair<int, int>>;

// Opens the fixture's window at the test's size.
struct WindowOfParamSize {
    WindowOfParamSize() { CanvasGlFixture::NextWindowSize() = SizeParam::GetParam(); }
};

class CanvasWindowSizeTest : public SizeParam, public WindowOfParamSize, public CanvasGlFixture {
protected:
    void SetUp() override {}
};

TEST_P(CanvasWindowSizeTest, ScaledCanvasFillsTheWindowCorners) {
    const auto [w, h] = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenCanvas(w, h, 2.0f));
    EXPECT_EQ(canvas_->width, w / 2);
    EXPECT_EQ(canvas_->height, h / 2);
    canvas_->FillRect(0, 0, 1, 1, 0xFF0000FFu);
    canvas_->FillRect(canvas_->width - 1, canvas_->height - 1, 1, 1, 0x00FF00FFu);
    canvas_->Flush();
    EXPECT_EQ(Pixel(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(2, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(w - 1, h - 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(w - 2, h - 2), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(w - 3, h - 3), (Rgba{0, 0, 0, 255}));
    // The fixed size draws into the corner of the target at one unit a pixel.
    Clear();
    {
        CanvasStateGuard guard(*canvas_);
        canvas_->SetFixedSize(16, 8);
        canvas_->FillRect(15, 7, 1, 1, 0x0000FFFFu);
        canvas_->Flush();
    }
    EXPECT_EQ(Pixel(15, h - 8 + 7), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(canvas_->width, w / 2);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, CanvasWindowSizeTest,
                         ::testing::Values(std::pair{1280, 720}, std::pair{800, 600}));

}  // namespace
}  // namespace kel::test
