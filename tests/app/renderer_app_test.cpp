// The renderer in the running client: made at start-up with its screen
// targets at the window's size and the one canvas the interfaces draw with,
// its end of frame run by the frame step, and its GPU side gone and back
// through the device's events as after a lost context, the canvas drawing
// again in the next frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/myr_app.h"
#include "app/windowed_app_fixture.h"
#include "gl/device/gl_context.h"
#include "render/canvas/canvas_gpu.h"
#include "render/renderer.h"

namespace kel {
namespace {

using RendererAppTest = test::DrawingAppFixture;

TEST_F(RendererAppTest, StartUpMakesTheTargetsAndTheOneCanvas) {
    Renderer* renderer = app->render.renderer.get();
    ASSERT_NE(renderer, nullptr);
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(app->interfaces.canvas2D, renderer->canvas.get());
    int w = 0, h = 0;
    SDL_GetWindowSize(context->sdlWindow, &w, &h);
    EXPECT_EQ(renderer->renderSize.width, w);
    EXPECT_EQ(renderer->renderSize.height, h);
    ASSERT_TRUE(renderer->forwardLighting);
    EXPECT_EQ(renderer->forwardLighting->colourTextures[0]->desc.width, uint32_t(w));
    EXPECT_TRUE(renderer->HasTarget("GBufferNormalDepth"));
}

TEST_F(RendererAppTest, FrameStepEndsTheRenderersFrame) {
    Canvas2D& canvas = *app->render.renderer->canvas;
    ASSERT_TRUE(canvas.HasGpuResources());
    const int32_t ring = canvas.Gpu()->quadIndex;
    app->FrameStep(0.016f);
    EXPECT_EQ(canvas.Gpu()->quadIndex, (ring + 1) % CanvasGpu::kRingSize);
    EXPECT_EQ(canvas.flushCount, 0);
}

TEST_F(RendererAppTest, LostAndNewContextRebuildsAndTheCanvasDrawsAgain) {
    Renderer& renderer = *app->render.renderer;
    Canvas2D& canvas = *app->interfaces.canvas2D;
    app->render.RebuildGlObjects();
    EXPECT_TRUE(canvas.HasGpuResources());
    ASSERT_TRUE(renderer.forwardLighting);
    EXPECT_TRUE(renderer.gbufferNormalDepth);
    const int64_t drawn = canvas.batchesDrawn;
    canvas.FillRect(0, 0, 4, 4, 0x00FF00FFu);
    app->FrameStep(0.016f);
    EXPECT_EQ(canvas.batchesDrawn, drawn + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kel
