// The dynamic buffer ring on a real GL context: three buffers of the size
// asked, each replaced on a second allocation.
#include "render/gpu_buffer_ring.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/gl_test_context.h"

namespace kel::test {
namespace {

// Runs GpuBufferRing on a GL context that is opened before each test and closed after it. One test
// allocates the same ring at 4096, 256 and then 64 bytes and asks GL itself for the sizes. The
// other hangs a vertex array and a layout on the ring, advances it, and checks that the fill
// counters, the array's stream and GL's own attribute binding all follow the ring's index.
class GpuBufferRingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, 32, 32)); }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the context may be null
        // here.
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
    // Stays -1 when GL rejects the name, which matches no size the tests expect.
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

TEST_F(GpuBufferRingTest, AdvanceTurnsThroughTheThreeBuffersWithItsVertexArray) {
    GpuBufferRing ring;
    ring.Advance();
    EXPECT_EQ(ring.index, 0) << "nothing while the ring holds no buffer";
    const VertexElement elements[] = {{0, "aVertexPosition", 2, false, 0, 0}};
    VertexLayout layout;
    layout.SetElements(elements, 1);
    VertexArray array;
    ASSERT_TRUE(array.Create());
    ring.array = &array;
    ring.layout = &layout;
    ASSERT_TRUE(GpuBufferRing::Allocate(ring, 4096));
    // Starts with the index before any advance, so three advances give four entries and the last
    // one shows the wrap from 2 to 0.
    std::vector<int32_t> order{ring.index};
    for (int i = 0; i < 3; ++i) {
        // Values other than zero, so that the reset done by Advance can be seen.
        ring.fillOffset = 100;
        ring.written = 7;
        ring.Advance();
        order.push_back(ring.index);
        EXPECT_EQ(ring.fillOffset, 0u);
        EXPECT_EQ(ring.written, 0u);
        EXPECT_EQ(array.streams[0], &ring.Current());
        EXPECT_EQ(array.layout, &layout);
        if (array.name != 0) {
            GLint name = 0;
            // This bind goes to GL directly, past the context, hence the RebindVertexArray after
            // the query.
            glBindVertexArray(array.name);
            glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &name);
            context_->RebindVertexArray();
            EXPECT_EQ(GLuint(name), ring.Current().name);
        }
    }
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 0}));
    array.Release();
}

}  // namespace
}  // namespace kel::test
