// The canvas draws with the renderer's 2D programs from the program cache:
// which program type and feature key each kind of batch asks for, that the
// cache is asked again only when the key changes, and that the key is what
// the renderer's feature set has switched on.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "render/canvas/canvas_gl_fixture.h"
#include "render/canvas/canvas_gpu.h"
#include "render/render_feature_set.h"

namespace kel::test {
namespace {

// Packed colours carry red in the top byte and alpha in the lowest, so 0xFF0000FF is the opaque
// red that kRedPixel spells out as 255, 0, 0, 255.
constexpr uint32_t kRed = 0xFF0000FFu;
const Rgba kRedPixel{255, 0, 0, 255};

ShaderFeatureSet Bits(std::initializer_list<uint8_t> bits) {
    return ShaderFeatureSet::FromIndices(bits);
}

// Turns a key into text for failure messages. NextSet returns the first set bit at or after its
// argument and a negative number once there is none, so a key of bits 66 and 67 gives "66 67 ".
std::string ShowBits(const ShaderFeatureSet& key) {
    std::string out;
    for (int bit = key.NextSet(0); bit >= 0; bit = key.NextSet(bit + 1)) out += std::to_string(bit) + " ";
    return out;
}

using CanvasProgramTest = CanvasGlFixture;

TEST_F(CanvasProgramTest, EachBatchAsksForItsProgramTypeAndKey) {
    const Texture* plain = MakeTexture(2, 2, {kRed, kRed, kRed, kRed});
    // Bit 60 follows the levels of the last textured batch; the others keep
    // it. A 4 x 4 texture whose chain is made from its first level has three.
    auto chain = std::make_unique<Texture2D>();
    ASSERT_TRUE(chain->CreateRgba8(4, 4, true, false, false));
    ASSERT_EQ(chain->levelCount, 3u);
    const Texture* levelled = chain.get();
    // The fixture takes ownership, so the texture outlives the draws. The raw pointer was taken
    // before the move and stays good, as moving a unique_ptr leaves its object in place.
    textures_.push_back(std::move(chain));
    struct Case {
        const char* what;
        std::function<void()> draw;
        int32_t kind;
        uint32_t type;
        ShaderFeatureSet key;
    } cases[] = {
        {"fills", [&] { canvas_->FillRect(0, 0, 4, 4, kRed); }, 1, kProgramGui, Bits({60, 66, 67})},
        {"a texture of one level",
         [&] { canvas_->DrawRectTextured(0, 0, 4, 4, kCanvasWhite, 0, 0, 1, 1, plain); }, 1, kProgramGui,
         Bits({50, 66, 67})},
        {"fills after it", [&] { canvas_->FillRect(0, 0, 4, 4, kRed); }, 1, kProgramGui, Bits({66, 67})},
        {"a texture of three levels",
         [&] { canvas_->DrawRectTextured(0, 0, 4, 4, kCanvasWhite, 0, 0, 1, 1, levelled); }, 1, kProgramGui,
         Bits({50, 60, 66, 67})},
        {"a thin line after a textured batch",
         [&] {
             // This quad clears bit 60, which the three-level case before it left on. The quad
             // goes to batch kind 1 and the line to kind 2, so the slot checked below holds the
             // line's own key, without the quad's bit 50.
             canvas_->DrawRectTextured(0, 0, 4, 4, kCanvasWhite, 0, 0, 1, 1, plain);
             canvas_->DrawLine(kRed, 1, 1, 0.0f, 10.0f, 9.0f, 10.0f, 1.0f);
         },
         2, kProgramGuiColour, Bits({66, 67})},
        {"a shape of triangles",
         [&] {
             canvas_->AddGeometry({{0, 0}, {8, 0}, {0, 8}}, {0, 1, 2}, kRed, true);
         },
         0, kProgramGui, Bits({66, 67})},
    };
    // The cases share one canvas and must run in this order, because bit 60 carries over from one
    // to the next: on at first, off after the one-level texture, still off for the fill, then on
    // again with three levels.
    for (const Case& c : cases) {
        c.draw();
        // The batch's program slot is read only after the flush, which draws what the case queued.
        canvas_->Flush();
        const CanvasGpu::BatchProgram& batch = canvas_->Gpu()->programs[c.kind];
        ASSERT_TRUE(batch.record) << c.what;
        EXPECT_EQ(uint32_t(batch.record->type), c.type) << c.what;
        EXPECT_EQ(batch.key, c.key) << c.what << ": " << ShowBits(batch.key);
        EXPECT_TRUE(batch.record->Usable()) << c.what;
    }
}

TEST_F(CanvasProgramTest, TheCacheIsAskedAgainOnlyWhenTheKeyChanges) {
    canvas_->FillRect(0, 0, 4, 4, kRed);
    canvas_->Flush();
    const CachedProgram* first = canvas_->Gpu()->programs[1].record.Get();
    // Counted after the first flush, so the entry for this batch's program is already in the
    // number.
    const size_t entries = renderer_.programs->MapSize();
    for (int i = 0; i < 3; ++i) {
        // The rectangle moves by one unit each time, so the vertices differ while the key stays
        // the same. Pixel (1, 1) lies inside the rectangles at x = 0 and x = 1.
        canvas_->FillRect(i, 0, 4, 4, kRed);
        canvas_->Flush();
    }
    EXPECT_EQ(canvas_->Gpu()->programs[1].record.Get(), first);
    EXPECT_EQ(renderer_.programs->MapSize(), entries);
    EXPECT_EQ(Pixel(1, 1), kRedPixel) << Show(Pixel(1, 1));
}

TEST_F(CanvasProgramTest, TheKeyHoldsOnlyBitsTheRendererHasOn) {
    // Without vertex colours the 2D program writes white.
    renderer_.features.Disable(67);
    canvas_->FillRect(0, 0, 4, 4, kRed);
    canvas_->Flush();
    EXPECT_EQ(canvas_->Gpu()->programs[1].key, Bits({60, 66}));
    EXPECT_EQ(Pixel(1, 1), (Rgba{255, 255, 255, 255})) << Show(Pixel(1, 1));
    renderer_.features.Enable(67);
    // Wipes the white rectangle, so the red pixel below can come only from the draw made with bit
    // 67 back on.
    Clear();
    canvas_->FillRect(0, 0, 4, 4, kRed);
    canvas_->Flush();
    EXPECT_EQ(Pixel(1, 1), kRedPixel) << Show(Pixel(1, 1));
}

TEST_F(CanvasProgramTest, AnEmptyFlushAsksForNoProgram) {
    canvas_->Flush();
    // The fixture's canvas has drawn nothing yet, so an empty record in each slot shows that the
    // flush made no request.
    for (const CanvasGpu::BatchProgram& batch : canvas_->Gpu()->programs) EXPECT_FALSE(batch.record);
    EXPECT_EQ(canvas_->flushCount, 0);
}

TEST_F(CanvasProgramTest, TheCanvasLayoutsAreRegistered) {
    const CanvasGpu& gpu = *canvas_->Gpu();
    // Compares addresses: the lookup by hash has to return the canvas's own layout object, not an
    // equal one.
    EXPECT_EQ(FindVertexLayout(gpu.quadLayout.Hash()), &gpu.quadLayout);
    EXPECT_EQ(FindVertexLayout(gpu.lineLayout.Hash()), &gpu.lineLayout);
    EXPECT_EQ(gpu.quadLayout.strides[0], sizeof(QuadVertex));
    EXPECT_EQ(gpu.lineLayout.strides[0], sizeof(LineVertex));
}

}  // namespace
}  // namespace kel::test
