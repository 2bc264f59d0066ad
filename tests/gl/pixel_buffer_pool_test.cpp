// The pixel-buffer pool on the real driver: what it keeps, what it hands out
// for a request, fences, ageing, pinning and context release.
#include <gtest/gtest.h>

#include "gl/textures/pixel_buffer_pool.h"
#include "gl_checked_context.h"

namespace kel {
namespace {

using test::GlCheckedContext;

class PixelBufferPoolTest : public GlCheckedContext {
protected:
    void SetUp() override {
        GlCheckedContext::SetUp();
        // Skipping here keeps the test body from running, so the tests may rely on working fences
        // throughout.
        if (!device_ || !device_->hasSyncObjects) GTEST_SKIP() << "the pool's fences need sync objects";
    }
    void BeforeContextGoes() override { PixelBufferPool::Destroy(); }

    // EXPECT is used because the fatal ASSERT form cannot return from a function with a result.
    // Passing flags of 0 gives a buffer without the dynamic bit, the kind the pool turns away.
    static GpuBuffer Dynamic(uint32_t bytes, uint32_t flags = kGpuBufferDynamic) {
        GpuBuffer b;
        EXPECT_TRUE(b.Create(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, bytes, flags, nullptr));
        return b;
    }
    // Lets the GPU pass every fence, then one tick retires them.
    static void SettleFences() {
        // The wait must come first: a tick can only retire fences the GPU has already passed. The
        // tick also counts as one frame of age.
        glFinish();
        PixelBufferPool::Instance().Tick();
    }
    static PixelBufferPool& Pool() { return PixelBufferPool::Instance(); }
};

TEST_F(PixelBufferPoolTest, OnlyDynamicUnmappedBuffersArePooled) {
    GpuBuffer fixed = Dynamic(4096, 0);
    const uint32_t fixedName = fixed.name;
    ReleaseToPool(fixed);
    EXPECT_EQ(fixed.name, 0u);
    EXPECT_FALSE(glIsBuffer(fixedName));

    GpuBuffer mapped = Dynamic(4096);
    // The mapping is left open on purpose, so the release below meets a buffer that is still
    // mapped.
    ASSERT_NE(mapped.MapRange(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 0, 0).pointer,
              nullptr);
    const uint32_t mappedName = mapped.name;
    ReleaseToPool(mapped);
    EXPECT_FALSE(glIsBuffer(mappedName)) << "a mapped buffer is deleted, never pooled";
    EXPECT_EQ(Pool().BufferCount(), 0u);

    GpuBuffer kept = Dynamic(4096);
    const uint32_t keptName = kept.name;
    ReleaseToPool(kept);
    EXPECT_EQ(kept.name, 0u);
    EXPECT_TRUE(glIsBuffer(keptName));
    ASSERT_EQ(Pool().BufferCount(), 1u);
    EXPECT_NE(Pool().sizeClasses.at(4096)[0].fence, nullptr) << "pooled with the fence of its last use";
}

TEST_F(PixelBufferPoolTest, ARequestTakesAFreeBufferOfCloseSize) {
    GpuBuffer big = Dynamic(1048576);
    const uint32_t bigName = big.name;
    ReleaseToPool(big);
    SettleFences();

    // 1,048,576 is above 600,000 x 1.55: a new buffer of just the request.
    StagingBatch small(4, 600000);
    ASSERT_TRUE(small.Usable());
    EXPECT_NE(small.buffer.name, bigName);
    EXPECT_EQ(small.buffer.capacity, 600000u);

    // 1,000,000 x 1.55 is 1,550,000, so the pooled 1,048,576 bytes are within reach. The capacity
    // stays that of the buffer, while its size becomes the amount asked for.
    StagingBatch near(4, 1000000);
    ASSERT_TRUE(near.Usable());
    EXPECT_EQ(near.buffer.name, bigName);
    EXPECT_EQ(near.buffer.capacity, 1048576u);
    EXPECT_EQ(near.buffer.size, 1000000u);
    EXPECT_EQ(near.capacityRequested, 1000000u);
    // The count covers only buffers lying in the pool. The one lent to the batch has left it.
    EXPECT_EQ(Pool().BufferCount(), 0u);
}

TEST_F(PixelBufferPoolTest, AFencedLastEntryMeansTheClassIsBusy) {
    GpuBuffer a = Dynamic(65536), b = Dynamic(65536);
    ReleaseToPool(a);
    ReleaseToPool(b);
    SettleFences();
    std::vector<PooledPixelBuffer>& entries = Pool().sizeClasses.at(65536);
    ASSERT_EQ(entries.size(), 2u);
    // Only the last entry gets a fence again; the first stays free. No tick follows, so the entry
    // still carries this fence when the request comes.
    entries.back().fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const uint32_t freeName = entries.front().buffer.name;
    StagingBatch batch(4, 65536);
    EXPECT_NE(batch.buffer.name, freeName) << "made new although an earlier entry was free";
    // Both entries are still there, which shows that neither was handed out.
    EXPECT_EQ(Pool().BufferCount(), 2u);
}

TEST_F(PixelBufferPoolTest, IdleBuffersExpireUnlessPinned) {
    GpuBuffer loose = Dynamic(8192);
    GpuBuffer pinned;
    ASSERT_TRUE(CreatePinnedPixelBuffer(8192, pinned));
    const uint32_t looseName = loose.name, pinnedName = pinned.name;
    ReleaseToPool(loose);
    ReleaseToPool(pinned);
    // Each tick adds one to the age, so the loop ends at exactly 300, the last age at which the
    // loose buffer survives.
    for (uint32_t frame = 1; frame <= 300; ++frame) Pool().Tick();
    EXPECT_TRUE(glIsBuffer(looseName)) << "still there at age 300";
    Pool().Tick();
    EXPECT_FALSE(glIsBuffer(looseName)) << "deleted by the tick that makes it 301";
    // The pinned buffer reaches age 1,301 here, far past the limit that removed the loose one.
    for (int frame = 0; frame < 1000; ++frame) Pool().Tick();
    ASSERT_EQ(Pool().BufferCount(), 1u);
    EXPECT_EQ(Pool().sizeClasses.at(8192)[0].buffer.name, pinnedName);
}

TEST_F(PixelBufferPoolTest, APinnedBufferIsFoundFirst) {
    GpuBuffer loose = Dynamic(32768);
    GpuBuffer pinned;
    ASSERT_TRUE(CreatePinnedPixelBuffer(32768, pinned));
    const uint32_t pinnedName = pinned.name;
    ReleaseToPool(loose);
    ReleaseToPool(pinned);
    // Both buffers have the same capacity and are free after this, so only the order of the search
    // decides which is found.
    SettleFences();
    StagingBatch batch(4, 32768);
    EXPECT_EQ(batch.buffer.name, pinnedName);
}

TEST_F(PixelBufferPoolTest, ContextReleaseEmptiesThePool) {
    GpuBuffer a = Dynamic(16384);
    const uint32_t name = a.name;
    ReleaseToPool(a);
    SettleFences();
    // The handler is called directly and the real context stays current, so glIsBuffer can still
    // tell whether the name was deleted.
    Pool().OnContextEvent(kGlContextLost);
    EXPECT_EQ(Pool().BufferCount(), 0u);
    EXPECT_FALSE(glIsBuffer(name));
    Pool().OnContextEvent(kGlContextRestored);
    EXPECT_EQ(Pool().BufferCount(), 0u) << "nothing is made again";
    StagingBatch batch(4, 16384);
    EXPECT_TRUE(batch.Usable());
}

TEST_F(PixelBufferPoolTest, TheFrameWalkAgesThePool) {
    GpuBuffer a = Dynamic(4096);
    ReleaseToPool(a);
    // Without this wait the fence could still be pending when the frame walk polls it, and the
    // null check below would depend on timing.
    glFinish();
    device_->RunPerFrameResources();
    EXPECT_EQ(Pool().sizeClasses.at(4096)[0].age, 1u);
    EXPECT_EQ(Pool().sizeClasses.at(4096)[0].fence, nullptr);
}

}  // namespace
}  // namespace kel
