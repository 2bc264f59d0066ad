// The application's 2D canvas: made at start-up on the main context at the
// window's size, followed on a resize, drawn at the end of the frame, and
// taken down with the renderer.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/windowed_app_fixture.h"
#include "gl/device/gl_context.h"
#include "render/canvas/canvas_2d.h"

namespace kel {
namespace {

using CanvasAppTest = test::WindowedAppFixture;

TEST_F(CanvasAppTest, StartUpMakesTheCanvasAtTheWindowSizeAndTheFrameDrawsIt) {
    ASSERT_TRUE(StartApp()) << app->StartupError();
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(app->interfaces.canvas2D, nullptr);
    Canvas2D& canvas = *app->interfaces.canvas2D;
    EXPECT_TRUE(canvas.HasGpuResources());
    EXPECT_EQ(canvas.sizeMode, 1);
    EXPECT_EQ(canvas.width, context->width);
    EXPECT_EQ(canvas.height, context->height);

    // A rectangle batched before the frame is on screen after it.
    app->LeaveTickOnlyMode();
    canvas.FillRect(0, 0, 4, 4, 0x00FF00FFu);
    const int64_t drawn = canvas.batchesDrawn;
    BlendState blended;
    blended.target.enabled = true;
    context->ApplyBlendState(blended);
    app->FrameStep(0.016f);
    EXPECT_EQ(canvas.batchesDrawn, drawn + 1);
    EXPECT_EQ(canvas.primitiveCount, 0);
    // Whatever drew before, the frame ends with blending off.
    EXPECT_FALSE(context->stateCache->blend.target.enabled);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // A resize reaches the canvas with the window's next size.
    SDL_SetWindowSize(app->Window()->sdlWindow, 800, 600);
    SDL_PumpEvents();
    app->FrameStep(0.016f);
    int w = 0, h = 0;
    SDL_GetWindowSize(app->Window()->sdlWindow, &w, &h);
    EXPECT_EQ(canvas.width, context->width);
    EXPECT_EQ(canvas.height, context->height);
    EXPECT_EQ(context->width, w);
}

}  // namespace
}  // namespace kel
