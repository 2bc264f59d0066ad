// The frame step as the running program calls it: the render targets bound
// in a frame are discarded at its end, the renderer's target pool frees a
// target three frames after it was given back, and the pixel-buffer pool
// ages once a frame; a fatal error reported in the middle of a frame
// discards the frame's targets on the main thread.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "app/windowed_app_fixture.h"
#include "core/diag/kel_exception.h"
#include "core/threads/thread_registry.h"
#include "gl/device/gl_context.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "platform/error_report_uploader.h"
#include "render/renderer.h"

namespace kel {
namespace {

using RenderTargetWiringTest = test::DrawingAppFixture;

// The pool's entries of the test's own target (the renderer's screen targets
// and the passes' read-backs share the pool).
size_t WiringEntries(const RenderTargetPool& pool) {
    size_t n = 0;
    for (const RenderTargetPool::Entry& entry : pool.entries)
        n += entry.name.EqualsCString("WiringRT") ? 1 : 0;
    return n;
}

// The test's own 16 x 16 colour target from the pool.
SharedRef<RenderTarget> AcquireWiringTarget(RenderTargetPool& pool) {
    TextureDesc colour;
    colour.width = colour.height = 16;
    colour.format = TextureFormat::RGBA8;
    TextureDesc noDepth;
    SharedRef<RenderTarget> target;
    pool.Acquire(target, "WiringRT", GL_TEXTURE_2D, colour, 1, noDepth, 0);
    return target;
}

TEST_F(RenderTargetWiringTest, FramesDiscardBoundTargetsAndAgeThePools) {
    ASSERT_NE(app->render.renderer, nullptr);
    RenderTargetPool* pool = app->render.renderer->targetPool.get();
    ASSERT_NE(pool, nullptr);
    EXPECT_TRUE(pool->name.EqualsCString("GlobalRTManager"));

    SharedRef<RenderTarget> target = AcquireWiringTarget(*pool);
    ASSERT_TRUE(target);
    BindRenderTarget(*app->MainContext(), target.Get());
    BindRenderTarget(*app->MainContext(), nullptr);
    ASSERT_TRUE(RenderTarget::IsNotedBound(target.Get()));
    app->FrameStep(0.016f);
    EXPECT_FALSE(RenderTarget::IsNotedBound(target.Get())) << "the frame end did not discard it";

    GpuBuffer buffer;
    ASSERT_TRUE(buffer.Create(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, 4096,
                              kGpuBufferDynamic, nullptr));
    ReleaseToPool(buffer);

    pool->Release(target);
    for (int frame = 1; frame <= 2; ++frame) {
        app->FrameStep(0.016f);
        ASSERT_EQ(WiringEntries(*pool), 1u) << "freed early, frame " << frame;
    }
    app->FrameStep(0.016f);
    EXPECT_EQ(WiringEntries(*pool), 0u) << "the third frame after its return frees it";

    ASSERT_NE(PixelBufferPool::Existing(), nullptr);
    EXPECT_EQ(PixelBufferPool::Existing()->sizeClasses.at(4096)[0].age, 3u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTargetWiringTest, AFatalErrorInTheMiddleOfAFrameDiscardsTheFramesTargets) {
    ASSERT_NE(app->render.renderer, nullptr);
    RenderTargetPool* pool = app->render.renderer->targetPool.get();
    ASSERT_NE(pool, nullptr);
    GlContext& context = *app->MainContext();
    SharedRef<RenderTarget> target = AcquireWiringTarget(*pool);
    ASSERT_TRUE(target);
    // The report goes to the reporter alone; nothing is uploaded here.
    UploadingErrorReporter& reporter = app->Reporter();
    ErrorReportUploader* uploader = std::exchange(reporter.uploader, nullptr);
    auto bindInFrame = [&](bool inFrame) {
        BindRenderTarget(context, target.Get());
        BindRenderTarget(context, nullptr);
        context.frameEndResetActive = inFrame;
    };

    // Between frames the flag is clear and the targets stay for the frame end.
    bindInFrame(false);
    reporter.ReportStdException(std::runtime_error("between frames"));
    EXPECT_TRUE(RenderTarget::IsNotedBound(target.Get()));

    // A worker's report leaves the main context's targets alone.
    bindInFrame(true);
    std::thread([&] { reporter.ReportStdException(std::runtime_error("on a worker")); }).join();
    EXPECT_TRUE(RenderTarget::IsNotedBound(target.Get()));
    EXPECT_TRUE(context.frameEndResetActive);

    // On the main thread mid-frame: discarded, and the flag cleared.
    reporter.ReportException(KelException(__FILE__, __LINE__, "%s", "mid-frame"));
    EXPECT_FALSE(RenderTarget::IsNotedBound(target.Get())) << "the frame's targets were kept";
    EXPECT_FALSE(context.frameEndResetActive);
    reporter.uploader = uploader;
    pool->Release(target);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kel
