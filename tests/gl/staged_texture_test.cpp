// Staged uploads on the real driver: small updates wait in a fenced staging
// buffer and reach the texture a few frames later, superseded rectangles are
// not sent, large or immediate ones go at once, and a staging buffer that
// cannot be mapped is never written to.
#include <gtest/gtest.h>

#include <vector>

#include "gl/device/gl_api.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "gl/textures/staged_texture.h"
#include "gl_checked_context.h"

namespace kel {
namespace {

using test::GlCheckedContext;

// Fixture around one staged texture. Tests queue updates through it, step frames with Frame and
// read the result back from GL with Level and Texel, while the texture's batches and the pool's
// buffer count show what is still waiting.
class StagedTextureTest : public GlCheckedContext {
protected:
    void SetUp() override {
        GlCheckedContext::SetUp();
        // A skip here keeps the test body from running, so Make is never called and texture_ stays
        // null; resetting a null unique_ptr during clean-up does nothing.
        if (!device_ || !device_->hasPixelBufferObjects2 || !device_->hasSyncObjects)
            GTEST_SKIP() << "staging needs pixel buffer objects and fences";
    }
    // The texture goes first because its unsent batches hold staging buffers that return to the
    // pool; the pool must still exist then.
    void BeforeContextGoes() override {
        texture_.reset();
        PixelBufferPool::Destroy();
    }
    // The reference stays valid until texture_ is replaced or reset, so a second Make would end
    // the first texture. Without a levels argument the texture has a single level and no mipmaps.
    StagedTexture& Make(uint32_t w, uint32_t h, uint32_t levels = 1, uint32_t levelLimit = 0) {
        texture_ = std::make_unique<StagedTexture>();
        TextureDesc desc;
        desc.levelLimit = levelLimit;
        desc.width = w;
        desc.height = h;
        desc.format = TextureFormat::RGBA8;
        desc.mipmaps = levels > 1 ? 1 : 0;
        desc.levels = levels;
        texture_->CreateStorage(desc);
        return *texture_;
    }
    // One frame as the frame step runs it; the GPU finishes first so that a
    // fence set in the frame has signalled by the next one.
    void Frame() {
        glFinish();
        texture_->OnFrame();
    }
    // w and h must be the size of that level, not of the texture: glGetTexImage writes the whole
    // level, and the vector is sized from them. Level 1 of a 32 by 32 texture needs 16 by 16. The
    // active unit is left with no 2D texture bound, so a test that checks the binding has to read
    // it before calling this.
    std::vector<uint8_t> Level(uint32_t level, uint32_t w, uint32_t h) {
        std::vector<uint8_t> out(w * h * 4);
        glBindTexture(GL_TEXTURE_2D, texture_->Name());
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
    // The texel at (x, y) of a w-wide level.
    static uint32_t Texel(const std::vector<uint8_t>& level, uint32_t w, uint32_t x, uint32_t y) {
        const size_t i = (y * w + x) * 4;
        // Red lands in the low byte, so bytes 01 02 03 04 read as 0x04030201. Alpha is cast first
        // because a byte promotes to signed int, where shifting 0x80 or more by 24 would run into
        // the sign bit.
        return level[i] | level[i + 1] << 8 | level[i + 2] << 16 | static_cast<uint32_t>(level[i + 3]) << 24;
    }
    // Four equal channels make the expected texel easy to write: fill 0x7F reads back as
    // 0x7F7F7F7F.
    static std::vector<uint8_t> Fill(uint32_t w, uint32_t h, uint8_t v) { return std::vector<uint8_t>(w * h * 4, v); }

    std::unique_ptr<StagedTexture> texture_;
};

TEST_F(StagedTextureTest, AQueuedUpdateArrivesOnTheFourthFrame) {
    StagedTexture& t = Make(64, 64);
    std::vector<uint8_t> zero = Fill(64, 64, 0);
    // The qualified name calls the base class's upload and so goes past the staging queue. It
    // gives the texels a known zero, since new storage has no defined contents and the "sent
    // early" checks compare with 0.
    t.Texture2D::UpdateSubImage(0, 0, 0, 64, 64, TextureFormat::RGBA8, zero.data());
    const std::vector<uint8_t> bytes = Fill(8, 8, 0x7F);
    t.UpdateSubImage(0, 8, 16, 8, 8, TextureFormat::RGBA8, bytes.data(), false);
    ASSERT_EQ(t.batches.size(), 1u);
    EXPECT_EQ(t.batches.front()->capacityRequested, 4u * 262144u);
    // Three frames must pass with the texel untouched; the fourth sends the batch and drops it
    // from the list.
    for (int frame = 1; frame <= 3; ++frame) {
        Frame();
        EXPECT_EQ(Texel(Level(0, 64, 64), 64, 8, 16), 0u) << "sent early, frame " << frame;
    }
    Frame();
    EXPECT_TRUE(t.batches.empty());
    const std::vector<uint8_t> level = Level(0, 64, 64);
    EXPECT_EQ(Texel(level, 64, 8, 16), 0x7F7F7F7Fu);
    // The update covers x 8 to 15 and y 16 to 23, so this is its last texel and (16, 16) is the
    // first one to its right.
    EXPECT_EQ(Texel(level, 64, 15, 23), 0x7F7F7F7Fu);
    EXPECT_EQ(Texel(level, 64, 16, 16), 0u);
    EXPECT_EQ(PixelBufferPool::Instance().BufferCount(), 1u) << "the buffer went back to the pool";
}

// What a reader of the texture may take as in GL: nothing a queued
// rectangle still waits to send, at its own level's scale.
TEST_F(StagedTextureTest, UnsentRectanglesAreFoundWhereTheyWillLand) {
    StagedTexture& t = Make(64, 64, 3);
    const std::vector<uint8_t> bytes = Fill(8, 8, 0x7F), small = Fill(4, 4, 0x11);
    t.UpdateSubImage(0, 8, 16, 8, 8, TextureFormat::RGBA8, bytes.data(), false);
    // Level 1's (20, 0) to (24, 4) is level 0's (40, 0) to (48, 8).
    t.UpdateSubImage(1, 20, 0, 4, 4, TextureFormat::RGBA8, small.data(), false);
    struct Case {
        // The rectangle is half open, with x1 and y1 outside it. shift says how many source levels
        // were left out: the coordinates are halved that many times to reach level 0 of the
        // texture.
        uint32_t x0, y0, x1, y1, shift;
        bool unsent;
    };
    // In the two shifted cases, (16, 32) to (32, 48) halves to (8, 16) to (16, 24), the level 0
    // rectangle, and (80, 0) to (96, 16) halves to (40, 0) to (48, 8), where the level 1 rectangle
    // lands.
    const Case cases[] = {
        {8, 16, 16, 24, 0, true},    // the rectangle itself
        {15, 23, 16, 24, 0, true},   // its last texel
        {16, 16, 24, 24, 0, false},  // just right of it
        {0, 0, 8, 16, 0, false},     // just above and left
        {44, 4, 46, 6, 0, true},     // inside the level-1 rectangle
        {48, 0, 56, 8, 0, false},    // right of it
        {0, 0, 0, 64, 0, false},     // empty
        // One source level left out: level 0 stands for source level 1.
        {16, 32, 32, 48, 1, true},
        {80, 0, 96, 16, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " >> " << c.shift);
        EXPECT_EQ(t.HasUnsentIn(c.x0, c.y0, c.x1, c.y1, c.shift), c.unsent);
    }
    for (int frame = 0; frame < 4; ++frame) Frame();
    ASSERT_TRUE(t.batches.empty());
    // Asking for the whole texture would meet a leftover request at either level.
    EXPECT_FALSE(t.HasUnsentIn(0, 0, 64, 64)) << "sent, nothing waits";
}

TEST_F(StagedTextureTest, ANewerUpdateOfTheSameRectangleCancelsTheOlder) {
    StagedTexture& t = Make(32, 32, 2);
    const std::vector<uint8_t> first = Fill(4, 4, 0x11), second = Fill(4, 4, 0x22), other = Fill(4, 4, 0x33);
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, first.data(), false);
    t.UpdateSubImage(1, 0, 0, 4, 4, TextureFormat::RGBA8, other.data(), false);
    // Matches the first request in level, position and size. That request is marked as no longer
    // pending but stays in the list, so the indices of the others do not move.
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, second.data(), false);
    ASSERT_EQ(t.batches.size(), 1u);
    const StagingBatch& batch = *t.batches.front();
    ASSERT_EQ(batch.requests.size(), 3u);
    EXPECT_FALSE(batch.requests[0].pending);
    EXPECT_TRUE(batch.requests[1].pending) << "another level is another rectangle";
    EXPECT_TRUE(batch.requests[2].pending);
    // Each 4 by 4 update at four bytes a texel takes 64 bytes, and three of them were written.
    EXPECT_EQ(batch.usedBytes, 3u * 64u) << "the cancelled region keeps its bytes";
    for (int frame = 0; frame < 4; ++frame) Frame();
    EXPECT_EQ(Texel(Level(0, 32, 32), 32, 1, 1), 0x22222222u);
    EXPECT_EQ(Texel(Level(1, 16, 16), 16, 1, 1), 0x33333333u);
}

TEST_F(StagedTextureTest, AnUpdateInALaterFrameCancelsTheOlderBatchsRegionAndAfterItsSendNothing) {
    StagedTexture& t = Make(32, 32);
    const std::vector<uint8_t> first = Fill(4, 4, 0x11), second = Fill(4, 4, 0x22), third = Fill(4, 4, 0x33),
                               fourth = Fill(4, 4, 0x44);
    t.UpdateSubImage(0, 8, 8, 4, 4, TextureFormat::RGBA8, first.data(), false);
    // Ends the first batch's frame, so the next update opens a second batch and the cancelling has
    // to reach back across batches.
    Frame();
    t.UpdateSubImage(0, 8, 8, 4, 4, TextureFormat::RGBA8, second.data(), false);
    ASSERT_EQ(t.batches.size(), 2u);
    EXPECT_FALSE(t.batches.front()->requests[0].pending) << "the older batch's region is superseded";
    EXPECT_TRUE(t.batches.back()->requests[0].pending);
    // Four more frames are enough for both: the first batch is one frame older, and the second
    // reaches its own fourth frame here.
    for (int frame = 0; frame < 4; ++frame) Frame();
    ASSERT_TRUE(t.batches.empty());
    EXPECT_EQ(Texel(Level(0, 32, 32), 32, 9, 9), 0x22222222u);
    // Both batches are gone: with another rectangle queued first, a new
    // update of this one has nothing of theirs to cancel.
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, first.data(), false);
    t.UpdateSubImage(0, 8, 8, 4, 4, TextureFormat::RGBA8, third.data(), false);
    t.UpdateSubImage(0, 8, 8, 4, 4, TextureFormat::RGBA8, fourth.data(), false);
    ASSERT_EQ(t.batches.size(), 1u);
    EXPECT_TRUE(t.batches.front()->requests[0].pending) << "another rectangle";
    EXPECT_FALSE(t.batches.front()->requests[1].pending);
    EXPECT_TRUE(t.batches.front()->requests[2].pending);
    for (int frame = 0; frame < 4; ++frame) Frame();
    EXPECT_EQ(Texel(Level(0, 32, 32), 32, 9, 9), 0x44444444u);
}

TEST_F(StagedTextureTest, LargeOrImmediateUpdatesGoAtOnceAndStillCancel) {
    StagedTexture& t = Make(2048, 32);
    const std::vector<uint8_t> queued = Fill(4, 4, 0x44), wide = Fill(2048, 16, 0x55), now = Fill(4, 4, 0x66);
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, queued.data(), false);
    // Covers rows 16 to 31 and so does not touch the queued 4 by 4 corner; that request is still
    // pending when the immediate update comes.
    t.UpdateSubImage(0, 0, 16, 2048, 16, TextureFormat::RGBA8, wide.data(), false);
    EXPECT_EQ(Texel(Level(0, 2048, 32), 2048, 2047, 31), 0x55555555u) << "2048 wide is sent at once";
    // Same rectangle as the first update, but with the immediate flag set. It is uploaded now, and
    // the older request must be cancelled too, or its 0x44 bytes would overwrite the newer 0x66
    // some frames later.
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, now.data(), true);
    EXPECT_EQ(Texel(Level(0, 2048, 32), 2048, 0, 0), 0x66666666u);
    EXPECT_FALSE(t.batches.front()->requests[0].pending) << "the immediate update cancels the queued one";
    for (int frame = 0; frame < 4; ++frame) Frame();
    EXPECT_EQ(Texel(Level(0, 2048, 32), 2048, 0, 0), 0x66666666u) << "the stale bytes were sent after all";
}

TEST_F(StagedTextureTest, WithoutPixelBufferObjectsEveryUpdateGoesAtOnce) {
    StagedTexture& t = Make(16, 16);
    // Cleared after the fixture has made its own check of the flag, and set again before the
    // results are read, so that clean-up sees the device as it was.
    device_->hasPixelBufferObjects2 = false;
    const std::vector<uint8_t> bytes = Fill(4, 4, 0x12);
    t.UpdateSubImage(0, 4, 4, 4, 4, TextureFormat::RGBA8, bytes.data(), false);
    // A texel block is 3 by 3 texels of four bytes, 36 in all. Written at (0, 0), its last texel
    // is (2, 2), which is checked below.
    uint8_t block[36];
    for (uint8_t& b : block) b = 0x34;
    t.WriteTexelBlock(0, 0, block, false);
    device_->hasPixelBufferObjects2 = true;
    EXPECT_TRUE(t.batches.empty());
    const std::vector<uint8_t> level = Level(0, 16, 16);
    EXPECT_EQ(Texel(level, 16, 4, 4), 0x12121212u);
    EXPECT_EQ(Texel(level, 16, 2, 2), 0x34343434u);
}

TEST_F(StagedTextureTest, ABatchIsOpenOnlyInTheFrameItWasMade) {
    StagedTexture& t = Make(64, 64);
    const std::vector<uint8_t> a = Fill(4, 4, 0x01), b = Fill(4, 4, 0x02);
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, a.data(), false);
    // The batch made before this step has counted one frame; the next one starts its own count
    // from here.
    Frame();
    t.UpdateSubImage(0, 8, 8, 4, 4, TextureFormat::RGBA8, b.data(), false);
    ASSERT_EQ(t.batches.size(), 2u) << "a new batch although the old one had room";
    // With these three the first batch has seen four frames and is sent, while the second has seen
    // three and must still wait. One more frame sends that one.
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(t.batches.size(), 1u) << "the first batch goes on its own fourth frame";
    EXPECT_EQ(Texel(Level(0, 64, 64), 64, 0, 0), 0x01010101u);
    EXPECT_EQ(Texel(Level(0, 64, 64), 64, 8, 8), 0u);
    Frame();
    EXPECT_TRUE(t.batches.empty());
    EXPECT_EQ(Texel(Level(0, 64, 64), 64, 8, 8), 0x02020202u);
}

TEST_F(StagedTextureTest, TexelBlocksAreStagedInAMegabyteBatch) {
    StagedTexture& t = Make(16, 16);
    uint8_t block[36];
    // Each byte holds its own index, so a swapped row, column or channel shows up in the result.
    for (int i = 0; i < 36; ++i) block[i] = static_cast<uint8_t>(i);
    t.WriteTexelBlock(5, 6, block, false);
    ASSERT_EQ(t.batches.size(), 1u);
    EXPECT_EQ(t.batches.front()->capacityRequested, 1048576u);
    for (int frame = 0; frame < 4; ++frame) Frame();
    const std::vector<uint8_t> level = Level(0, 16, 16);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            // Rows in the block are packed, twelve bytes each. Texel (1, 2) starts at (2 * 3 + 1)
            // * 4 = 28, so its expected value is 0x1F1E1D1C.
            const uint32_t i = (y * 3 + x) * 4;
            EXPECT_EQ(Texel(level, 16, 5 + x, 6 + y), i | (i + 1) << 8 | (i + 2) << 16 | (i + 3) << 24);
        }
}

// A frame sends every level's region, those past the level limit too, then
// puts the level range back to the limit and the active unit's binding back
// to what the cache says.
TEST_F(StagedTextureTest, SendingAFramesRegionsPutsTheBindingAndTheLevelLimitBack) {
    // Four levels exist but the limit leaves two reachable, so levels 2 and 3 test the regions
    // past the limit.
    StagedTexture& t = Make(32, 32, 4, 2);
    Texture2D other;
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = TextureFormat::RGBA8;
    other.CreateStorage(desc);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, other.Name());
    // The texture was bound by a direct GL call that the state cache does not see, so the same
    // binding is entered by hand. The restore goes by the cache; if the two disagreed, the check
    // of the binding would mean nothing.
    context_->stateCache->activeTextureUnit = 0;
    context_->stateCache->boundTextures[0] = other.Name();
    context_->stateCache->boundTargets[0] = GL_TEXTURE_2D;
    std::vector<std::vector<uint8_t>> bytes;
    for (uint32_t l = 0; l < 4; ++l) {
        // Sides are 4, 4, 2 and 2 for levels of 32, 16, 8 and 4 texels, so each region fits its
        // level. The fill differs per level, which exposes a region sent to the wrong one.
        const uint32_t side = 4 >> (l / 2);
        bytes.push_back(Fill(side, side, static_cast<uint8_t>(0x10 + l)));
        t.UpdateSubImage(l, 0, 0, side, side, TextureFormat::RGBA8, bytes.back().data(), false);
    }
    for (int frame = 0; frame < 4; ++frame) Frame();
    ASSERT_TRUE(t.batches.empty());
    GLint bound = 0;
    // Read before the bind below and before Level, since both change the unit's binding.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), other.Name()) << "the unit's texture is back";
    GLint maxLevel = -1;
    glBindTexture(GL_TEXTURE_2D, t.Name());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    // GL_TEXTURE_MAX_LEVEL is the index of the last usable level, so a limit of two levels gives
    // 1.
    EXPECT_EQ(maxLevel, 1) << "two levels reachable, as the limit says";
    for (uint32_t l = 0; l < 4; ++l) {
        SCOPED_TRACE(testing::Message() << "level " << l);
        const uint32_t v = 0x10u + l;
        EXPECT_EQ(Texel(Level(l, 32 >> l, 32 >> l), 32 >> l, 0, 0), v | v << 8 | v << 16 | v << 24);
    }
    other.Destroy();
}

// Stands in for glMapBufferRange and fails as the driver may, by returning null. It must keep the
// same parameters and calling convention to fit the function table, and it raises no GL error.
void* GLAPIENTRY RefuseMapping(GLenum, GLintptr, GLsizeiptr, GLbitfield) {
    return nullptr;
}

TEST_F(StagedTextureTest, AStagingBufferThatCannotBeMappedIsNeverWritten) {
    StagedTexture& t = Make(16, 16);
    // A copy of the whole function table, put back before the results are read. The lines in
    // between hold no ASSERT that could return early and leave the refusing function in place for
    // later tests.
    const GlApi saved = Gl();
    Gl().MapBufferRange = &RefuseMapping;
    const std::vector<uint8_t> bytes = Fill(4, 4, 0x5C);
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, bytes.data(), false);
    uint8_t block[36];
    for (uint8_t& b : block) b = 0x6D;
    t.WriteTexelBlock(8, 8, block, false);
    Gl() = saved;
    EXPECT_TRUE(t.batches.empty()) << "no batch without mapped memory";
    const std::vector<uint8_t> level = Level(0, 16, 16);
    EXPECT_EQ(Texel(level, 16, 3, 3), 0x5C5C5C5Cu) << "the update fell back to a plain upload";
    EXPECT_EQ(Texel(level, 16, 9, 9), 0x6D6D6D6Du);
    // The buffers that could not be mapped are still good ones.
    Frame();
    // With the real mapping function back, a queued update gets its batch again, so the earlier
    // failure has not switched staging off for this texture.
    const std::vector<uint8_t> later = Fill(4, 4, 0x01);
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, later.data(), false);
    EXPECT_EQ(t.batches.size(), 1u);
}

TEST_F(StagedTextureTest, DestroyDropsUnsentRegions) {
    StagedTexture& t = Make(16, 16);
    const std::vector<uint8_t> bytes = Fill(4, 4, 0x77);
    t.UpdateSubImage(0, 0, 0, 4, 4, TextureFormat::RGBA8, bytes.data(), false);
    // Destroy comes while the batch still waits: the request is dropped, not sent, and its buffer
    // goes back to the pool, which still counts one afterwards.
    t.Destroy();
    EXPECT_TRUE(t.batches.empty());
    EXPECT_EQ(t.Name(), 0u);
    t.OnFrame();  // nothing without a GL name
    EXPECT_EQ(PixelBufferPool::Instance().BufferCount(), 1u);
}

}  // namespace
}  // namespace kel
