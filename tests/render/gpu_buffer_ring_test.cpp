// The dynamic buffer ring on a real GL context: three buffers of the size
// asked, each replaced on a second allocation.
#include "render/gpu_buffer_ring.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/memory/shared_block.h"
#include "gl/gl_test_context.h"

namespace kel::test {
namespace {

class GpuBufferRingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, 32, 32)); }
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

GLint BufferSize(uint32_t name) {
    GLint size = -1;
    glGetNamedBufferParameteriv(name, GL_BUFFER_SIZE, &size);
    return size;
}

TEST_F(GpuBufferRingTest, ThreeBuffersReplacedOnASecondAllocation) {
    GpuBufferRing ring;
    ASSERT_TRUE(GpuBufferRing::Allocate(ring, 4096));
    ASSERT_EQ(ring.buffers.size(), 3u);
    uint32_t first[3];
    for (int i = 0; i < 3; ++i) {
        first[i] = ring.buffers[static_cast<size_t>(i)]->name;
        ASSERT_NE(first[i], 0u);
        EXPECT_EQ(BufferSize(first[i]), 4096);
    }
    EXPECT_NE(first[0], first[1]);
    ASSERT_TRUE(GpuBufferRing::Allocate(ring, 256));
    // GL may hand a deleted name out again, so only the sizes tell.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(BufferSize(ring.buffers[static_cast<size_t>(i)]->name), 256) << i;
    // A ring with more entries is cut back to three.
    ring.buffers.push_back(std::make_unique<VertexBuffer>());
    ASSERT_TRUE(GpuBufferRing::Allocate(ring, 64));
    EXPECT_EQ(ring.buffers.size(), 3u);
}

}  // namespace
}  // namespace kel::test
