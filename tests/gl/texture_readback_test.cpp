// Texture read-back on the real driver in each of its modes: a target is
// cleared, copied at Start, and its pixels come back once the slot's fence
// has signalled and its delay has run out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture_format.h"
#include "gl/textures/texture_readback.h"
#include "gl_checked_context.h"

namespace kel {
namespace {

using test::GlCheckedContext;

int gInvalidations = 0;
void GLAPIENTRY CountInvalidate(GLenum, GLsizei, const GLenum*) {
    ++gInvalidations;
}

class TextureReadbackTest : public GlCheckedContext {
protected:
    void SetUp() override {
        GlCheckedContext::SetUp();
        if (!device_ || !device_->hasSyncObjects) GTEST_SKIP() << "the ring's fences need sync objects";
    }
    void BeforeContextGoes() override {
        BindRenderTarget(*context_, nullptr);
        RenderTarget::InvalidateBoundTargets();
        readback_.reset();
    }
    std::unique_ptr<TextureReadback>& Make(int32_t slots) {
        readback_ = std::make_unique<TextureReadback>();
        readback_->Init(slots, 8, 4, TextureFormat::RGBA8);
        for (auto& target : readback_->targets) {
            target = MakeShared<RenderTarget>();
            EXPECT_TRUE(target->CreateColourOnly(8, 4, TextureFormat::RGBA8, false, false, 0));
        }
        return readback_;
    }
    // Draws the value into the current slot's target.
    void Draw(uint8_t value) {
        TextureReadback& r = *readback_;
        RenderTarget* target =
            r.targets.size() == 1 ? r.targets[0].Get() : r.targets[static_cast<size_t>(r.writeSlot)].Get();
        BindRenderTarget(*context_, target);
        glViewport(0, 0, 8, 4);
        const float v = static_cast<float>(value) / 255.0f;
        glClearColor(v, v, v, v);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void Frame() {
        glFinish();
        readback_->Poll();
    }

    std::unique_ptr<TextureReadback> readback_;
};

TEST_F(TextureReadbackTest, PixelPackRingGivesEachSlotItsFrame) {
    if (!device_->hasPixelBufferObjects || device_->hasIntelMapTexture) GTEST_SKIP();
    TextureReadback& r = *Make(3);
    ASSERT_EQ(r.mode, TextureReadback::Mode::PixelPack);
    EXPECT_EQ(r.imageBytes, 8u * 4u * 4u);
    ASSERT_EQ(r.targets.size(), 1u);
    Draw(10);
    r.Start(*context_);
    EXPECT_EQ(r.readSlot, 2);
    EXPECT_EQ(r.writeSlot, 1);
    EXPECT_NE(r.fences[0], nullptr);
    EXPECT_EQ(r.delays[0], 60);
    EXPECT_EQ(r.ReadSlot(0), nullptr) << "not before its fence";
    Frame();
    EXPECT_EQ(r.fences[0], nullptr);
    EXPECT_EQ(r.delays[0], 3) << "a fence that signals in the next frame leaves 3";
    Draw(20);
    r.Start(*context_);
    for (int i = 0; i < 3; ++i) Frame();
    const uint8_t* slot0 = r.ReadSlot(0);
    ASSERT_NE(slot0, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(slot0, slot0 + r.imageBytes), std::vector<uint8_t>(r.imageBytes, 10));
    EXPECT_EQ(r.ReadSlot(1), nullptr) << "one frame short of its delay";
    Frame();
    const uint8_t* slot1 = r.ReadSlot(1);
    ASSERT_NE(slot1, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(slot1, slot1 + r.imageBytes), std::vector<uint8_t>(r.imageBytes, 20));
}

TEST_F(TextureReadbackTest, ARingDiscardsTheSourceAfterTheCopyASingleSlotDoesNot) {
    if (!device_->hasPixelBufferObjects || device_->hasIntelMapTexture || !device_->hasInvalidateFramebuffer)
        GTEST_SKIP();
    const GlApi saved = Gl();
    Gl().InvalidateFramebuffer = &CountInvalidate;
    for (int32_t slots : {1, 2}) {
        SCOPED_TRACE(std::to_string(slots) + " slots");
        TextureReadback& r = *Make(slots);
        gInvalidations = 0;
        Draw(5);
        r.Start(*context_);
        EXPECT_EQ(gInvalidations, slots > 1 ? 1 : 0);
        if (slots == 1) {
            EXPECT_EQ(r.readSlot, 0);
            EXPECT_EQ(r.writeSlot, 0);
        }
        BindRenderTarget(*context_, nullptr);
    }
    Gl() = saved;
}

TEST_F(TextureReadbackTest, PlainModeReadsTheSlotsOwnTarget) {
    device_->hasPixelBufferObjects = false;
    device_->hasIntelMapTexture = false;
    TextureReadback& r = *Make(2);
    device_->hasPixelBufferObjects = true;
    ASSERT_EQ(r.mode, TextureReadback::Mode::Plain);
    ASSERT_EQ(r.targets.size(), 2u);
    EXPECT_EQ(r.cpuCopy.size(), r.imageBytes);
    Draw(30);
    r.Start(*context_);
    Draw(40);
    r.Start(*context_);
    for (int i = 0; i < 4; ++i) Frame();
    const uint8_t* slot0 = r.ReadSlot(0);
    ASSERT_NE(slot0, nullptr);
    EXPECT_EQ(slot0[0], 30);
    const uint8_t* slot1 = r.ReadSlot(1);
    ASSERT_NE(slot1, nullptr);
    EXPECT_EQ(slot1[r.imageBytes - 1], 40);
}

TEST_F(TextureReadbackTest, MappedModeOnlyMovesTheRing) {
    const bool saved = device_->hasIntelMapTexture;
    device_->hasIntelMapTexture = true;
    TextureReadback& r = *Make(3);
    ASSERT_EQ(r.mode, TextureReadback::Mode::Mapped);
    EXPECT_EQ(r.targets.size(), 3u);
    EXPECT_EQ(r.mappedPointers.size(), 3u);
    const int32_t before = r.delays[0];
    Draw(50);
    r.Start(*context_);
    EXPECT_EQ(r.fences[0], nullptr) << "no fence in mapped mode";
    EXPECT_EQ(r.delays[0], before);
    EXPECT_EQ(r.readSlot, 2);
    EXPECT_EQ(r.writeSlot, 1);
    Frame();
    const uint8_t* slot0 = r.ReadSlot(0);
    ASSERT_NE(slot0, nullptr) << "the texture itself holds the pixels";
    EXPECT_EQ(slot0[0], 50);
    device_->hasIntelMapTexture = saved;
}

// A driver's in-place texture mapping, standing in for GL_INTEL_map_texture:
// each texture maps to a buffer of its own, and a named texture refuses.
std::vector<std::vector<uint8_t>> gMappedTextures;
std::vector<GLuint> gMapped, gUnmapped;
GLuint gRefusedTexture = 0;
void* GLAPIENTRY FakeMapTexture(GLuint texture, GLint, GLbitfield access, GLint* stride, GLenum* layout) {
    EXPECT_EQ(access, static_cast<GLbitfield>(GL_MAP_READ_BIT));
    *stride = 32;
    *layout = 0;
    if (texture == gRefusedTexture) return nullptr;
    gMapped.push_back(texture);
    gMappedTextures.emplace_back(128, static_cast<uint8_t>(gMapped.size()));
    return gMappedTextures.back().data();
}
void GLAPIENTRY FakeUnmapTexture(GLuint texture, GLint) {
    gUnmapped.push_back(texture);
}

// Mapped slots are mapped once when the owner has made them, and Read hands
// out the oldest slot's mapping; a slot that cannot be mapped leaves none
// mapped.
TEST_F(TextureReadbackTest, MappedSlotsAreMappedOnceAndAllOrNone) {
    const bool saved = device_->hasIntelMapTexture;
    const PFNGLMAPTEXTURE2DINTELPROC savedMap = glMapTexture2DINTEL;
    const PFNGLUNMAPTEXTURE2DINTELPROC savedUnmap = glUnmapTexture2DINTEL;
    __glewMapTexture2DINTEL = &FakeMapTexture;
    __glewUnmapTexture2DINTEL = &FakeUnmapTexture;
    device_->hasIntelMapTexture = true;
    gMappedTextures.reserve(8);
    {
        TextureReadback& r = *Make(3);
        ASSERT_EQ(r.mode, TextureReadback::Mode::Mapped);
        ASSERT_TRUE(r.MapSlots());
        ASSERT_EQ(gMapped.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(gMapped[i], r.targets[i]->colourTextures[0]->Name());
            EXPECT_EQ(r.mappedPointers[i], reinterpret_cast<uint64_t>(gMappedTextures[i].data()));
        }
        ReadbackView view;
        r.Read(view, *context_);
        ASSERT_NE(view.data, nullptr);
        EXPECT_EQ(view.data[0], 2) << "the read slot starts at 1: the second mapping";
        view.Release();
        r.ReleaseTargets();
        EXPECT_EQ(gUnmapped.size(), 3u) << "the mappings go before the targets";
    }
    gMapped.clear();
    gUnmapped.clear();
    {
        TextureReadback& r = *Make(3);
        gRefusedTexture = r.targets[1]->colourTextures[0]->Name();
        EXPECT_FALSE(r.MapSlots());
        EXPECT_EQ(gMapped.size(), 1u);
        EXPECT_EQ(gUnmapped, gMapped) << "the slot mapped before the refusal is let go";
        for (uint64_t p : r.mappedPointers) EXPECT_EQ(p, 0u);
    }
    readback_.reset();
    gRefusedTexture = 0;
    gMapped.clear();
    gUnmapped.clear();
    gMappedTextures.clear();
    __glewMapTexture2DINTEL = savedMap;
    __glewUnmapTexture2DINTEL = savedUnmap;
    device_->hasIntelMapTexture = saved;
}

// The view of the oldest slot in each mode: its header, and the pixels the
// slot's target was cleared to (the mapped mode hands over the slot's
// pointer and makes no GL call).
TEST_F(TextureReadbackTest, ReadGivesTheOldestSlotAsAView) {
    const bool savedPack = device_->hasPixelBufferObjects, savedMap = device_->hasIntelMapTexture;
    struct Case {
        const char* name;
        bool pack, map;
        TextureReadback::Mode mode;
    };
    const Case cases[] = {{"pixel pack", true, false, TextureReadback::Mode::PixelPack},
                          {"plain", false, false, TextureReadback::Mode::Plain},
                          {"mapped", false, true, TextureReadback::Mode::Mapped}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->hasPixelBufferObjects = c.pack;
        device_->hasIntelMapTexture = c.map;
        TextureReadback& r = *Make(1);
        ASSERT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.CurrentSlot(), 0);
        ASSERT_NE(r.CurrentTarget(), nullptr);
        Draw(77);
        r.Start(*context_);
        BindRenderTarget(*context_, nullptr);
        EXPECT_EQ(r.readSlot, 0) << "a ring of one reads where it wrote";
        std::vector<uint8_t> mapped(r.imageBytes, 91);
        if (c.map) r.mappedPointers[0] = reinterpret_cast<uint64_t>(mapped.data());
        ReadbackView view;
        r.Read(view, *context_);
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 1) << "the context's pack alignment is left as the state reset set it";
        EXPECT_EQ(view.width, 8u);
        EXPECT_EQ(view.height, 4u);
        EXPECT_EQ(view.rowPitch, 32u);
        EXPECT_EQ(view.rowPitch2, 32u);
        EXPECT_EQ(view.byteSize, 128u);
        EXPECT_EQ(view.format, TextureFormat::RGBA8);
        EXPECT_EQ(view.source, &r);
        ASSERT_NE(view.data, nullptr);
        const uint8_t expected = c.map ? 91 : 77;
        EXPECT_EQ(view.data[0], expected);
        EXPECT_EQ(view.data[view.byteSize - 1], expected);
        view.Release();
        EXPECT_EQ(view.data, nullptr);
    }
    device_->hasPixelBufferObjects = savedPack;
    device_->hasIntelMapTexture = savedMap;
}

TEST_F(TextureReadbackTest, PixelPackDrawsIntoSlotZeroWhateverTheRing) {
    if (!device_->hasPixelBufferObjects || device_->hasIntelMapTexture) GTEST_SKIP();
    TextureReadback& r = *Make(3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.CurrentSlot(), 0) << "write slot " << r.writeSlot;
        Draw(1);
        r.Start(*context_);
    }
    BindRenderTarget(*context_, nullptr);
}

TEST_F(TextureReadbackTest, ReleasingTheTargetsKeepsTheArraysAndDropsTheFences) {
    if (!device_->hasPixelBufferObjects || device_->hasIntelMapTexture) GTEST_SKIP();
    TextureReadback& r = *Make(2);
    Draw(3);
    r.Start(*context_);
    BindRenderTarget(*context_, nullptr);
    ASSERT_NE(r.fences[0], nullptr);
    r.ReleaseTargets();
    EXPECT_EQ(r.CurrentTarget(), nullptr);
    ASSERT_EQ(r.targets.size(), 1u);
    EXPECT_FALSE(r.targets[0]);
    ASSERT_EQ(r.fences.size(), 2u);
    EXPECT_EQ(r.fences[0], nullptr);
    EXPECT_EQ(r.packBuffers.Count(), 2u);
    r.ReleaseTargets();  // twice is harmless
}

// A fence the driver no longer knows (it went with an earlier context) is
// passed over when the read-back goes: deleting it would be a GL error.
TEST_F(TextureReadbackTest, DestroyingDeletesOnlyTheFencesGlStillKnows) {
    if (!device_->hasPixelBufferObjects || device_->hasIntelMapTexture) GTEST_SKIP();
    TextureReadback& r = *Make(2);
    Draw(5);
    r.Start(*context_);
    BindRenderTarget(*context_, nullptr);
    ASSERT_NE(r.fences[0], nullptr);
    glDeleteSync(r.fences[0]);
    ASSERT_FALSE(glIsSync(r.fences[0]));
    readback_.reset();
}

TEST_F(TextureReadbackTest, AnUnknownFormatReadsAsAnEmptyView) {
    readback_ = std::make_unique<TextureReadback>();
    readback_->Init(1, 8, 4, 0);
    ReadbackView view;
    readback_->Read(view, *context_);
    EXPECT_EQ(view.rowPitch, 0u);
    EXPECT_EQ(view.byteSize, 0u);
    EXPECT_EQ(view.data, nullptr);
    view.Release();
}

}  // namespace
}  // namespace kel
