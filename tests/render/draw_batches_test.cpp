// The pipeline's support objects on llvmpipe: the half-screen target's size,
// the height grid's conversion read back from its texture, the streamed
// buffer ring's turn, and a new batch's defaults.
#include "render/draw_batches.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/gl_test_context.h"
#include "render/fenced_buffer_set.h"

namespace kel::test {
namespace {

class DrawBatchesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, 32, 32)); }
    // Also runs when set-up failed, hence the test for a context. GL objects go first, while the
    // context that owns them still exists, then the platform context and last the window.
    void TearDown() override {
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
};

TEST_F(DrawBatchesTest, HalfScreenTargetIsHalfTheLongerSideSquare) {
    HalfScreenTarget half(1280, 720);
    // While disabled, Recreate reports success without making anything; SetEnabled(true) below is
    // what creates the target.
    EXPECT_TRUE(half.Recreate());
    EXPECT_EQ(half.target.framebuffer, 0u) << "made while not enabled";
    half.SetEnabled(true);
    EXPECT_EQ(half.side, 640);
    EXPECT_EQ(half.colour.desc.width, 640u);
    EXPECT_EQ(half.colour.desc.height, 640u);
    EXPECT_EQ(half.depth.desc.width, 640u);
    ASSERT_NE(half.target.framebuffer, 0u);
    glBindFramebuffer(GL_FRAMEBUFFER, half.target.framebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Now the height is the longer side: 900 / 2 = 450. The resize alone rebuilds the textures,
    // with no further call.
    half.OnBackBufferResized(BackBufferEvent{0, 600, 900});
    EXPECT_EQ(half.colour.desc.width, 450u);
    half.OnContextEvent(kGlContextLost);
    EXPECT_EQ(half.target.framebuffer, 0u);
}

TEST_F(DrawBatchesTest, HeightGridUploadsFourTimesTheSquareRoot) {
    HeightGridTexture heights;
    heights.width = 2;
    heights.height = 2;
    heights.grid = {0.0f, 4.0f, 1.0f, 16.0f};
    ASSERT_TRUE(heights.Upload());
    // Filled with -1, which no expected height equals, so a texel that was not read back would
    // show.
    std::vector<float> back(4, -1.0f);
    glBindTexture(GL_TEXTURE_2D, heights.texture.Name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The raw bind calls above went past the context, so its record of unit 0 is dropped.
    context_->ForgetTextureUnit(0);
    // Four times the square root of each height: 4 gives 4 x 2 = 8, 1 gives 4, and 16 gives 4 x 4
    // = 16.
    EXPECT_EQ(back, (std::vector<float>{0.0f, 8.0f, 4.0f, 16.0f}));
    // The grid itself is left as it was.
    EXPECT_EQ(heights.grid[1], 4.0f);

    // The switch is reached through a static function and outlives this grid, so it is turned on
    // again for the tests that follow.
    HeightGridTexture::OcclusionEnabled() = false;
    EXPECT_FALSE(heights.Upload());
    HeightGridTexture::OcclusionEnabled() = true;
}

TEST(DrawBatchTest, NewBatchHasNoAlphaTestAndTheDefaultBlend) {
    DrawBatch batch;
    // The modes are compared by address: each marker stands for its mode by identity, not by
    // content.
    EXPECT_EQ(batch.alphaMode, &NoAlphaTestMarker());
    EXPECT_EQ(batch.blendMode, &DefaultBlendMarker());
    EXPECT_EQ(batch.alphaValue, 0);
    EXPECT_EQ(batch.scale[1][1], 1.0f);
    EXPECT_EQ(batch.pair[1], -1.0f);
    for (const ProgramRequest& r : batch.requests) EXPECT_FALSE(r.entry);
}

TEST_F(DrawBatchesTest, RetiredReadbackLosesItsFencesAndJoinsTheFreeList) {
    ReadbackFreeList pool;
    SharedRef<TextureReadback> empty;
    // Releasing an empty reference adds nothing to the free list, which the final count of 2
    // relies on.
    FencedBufferSet::Release(pool, empty);
    EXPECT_TRUE(pool.free.empty());

    struct Case {
        bool syncObjects;
        bool fenceLeft;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        const bool had = device_->hasSyncObjects;
        device_->hasSyncObjects = c.syncObjects;
        SharedRef<TextureReadback> holder = MakeShared<TextureReadback>();
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        holder->fences = {fence, nullptr};
        // Taken before Release empties the holder; the object itself lives on in the free list, so
        // the pointer can still be read below.
        const TextureReadback* readback = holder.Get();
        FencedBufferSet::Release(pool, holder);
        // Put back before the assertions, as a fatal one would leave the test with the device flag
        // still changed.
        device_->hasSyncObjects = had;
        EXPECT_FALSE(holder);
        ASSERT_FALSE(pool.free.empty());
        EXPECT_EQ(pool.free.back().Get(), readback);
        // With sync objects the fence is deleted and its slot nulled; without them both are left
        // as they were.
        EXPECT_EQ(glIsSync(fence) == GL_TRUE, c.fenceLeft) << "sync objects " << c.syncObjects;
        EXPECT_EQ(readback->fences[0] != nullptr, c.fenceLeft);
        // The fence left over is deleted by hand, and its slot cleared so that the pooled
        // read-back keeps no handle to a deleted sync object.
        if (c.fenceLeft) {
            glDeleteSync(fence);
            pool.free.back()->fences[0] = nullptr;
        }
    }
    EXPECT_EQ(pool.free.size(), 2u);
}

}  // namespace
}  // namespace kel::test
