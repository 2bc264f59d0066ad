// The 2D canvas on llvmpipe: what each call writes into the batches, and the
// pixels a flush puts on screen, compared pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/device/gl_context.h"
#include "render/canvas/canvas_gl_fixture.h"

namespace kel::test {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;
const Rgba kBlack{0, 0, 0, 255};
const Rgba kRedPixel{255, 0, 0, 255};
const Rgba kGreenPixel{0, 255, 0, 255};

using CanvasTest = CanvasGlFixture;

TEST_F(CanvasTest, FilledRectangleCoversExactlyItsPixels) {
    canvas_->FillRect(3, 5, 4, 2, kRed);
    canvas_->Flush();
    EXPECT_EQ(Mask(1, 4, 8, 4), "........\n..####..\n..####..\n........\n");
    EXPECT_EQ(Pixel(3, 5), kRedPixel) << Show(Pixel(3, 5));
    EXPECT_EQ(canvas_->flushCount, 1);
}

TEST_F(CanvasTest, OutlineIsFourStrips) {
    canvas_->DrawRectOutline(1, 1, 5, 4, 1, kGreen, 1);
    canvas_->Flush();
    EXPECT_EQ(Mask(0, 0, 7, 6), ".......\n.#####.\n.#...#.\n.#...#.\n.#####.\n.......\n");
}

TEST_F(CanvasTest, TranslucentFillBlendsOverWhatIsThere) {
    canvas_->FillRect(0, 0, 4, 4, kRed);
    canvas_->FillRect(0, 0, 4, 4, 0x0000FF80u);
    canvas_->Flush();
    const Rgba p = Pixel(1, 1);
    EXPECT_NEAR(p[0], 127, 2) << Show(p);
    EXPECT_NEAR(p[2], 128, 2) << Show(p);
}

TEST_F(CanvasTest, ClippedSpriteKeepsItsRightHalf) {
    // A 4x1 sprite of red, red, green, green stretched over 8 units.
    const Texture* sprite = MakeTexture(4, 1, {kRed, kRed, kGreen, kGreen});
    renderer_.SetClipRect(14, 0, 100, 100, true);
    canvas_->DrawQuadClipped(10, 2, 18, 3, kCanvasWhite, 0.0f, 0.0f, 1.0f, 1.0f, sprite, 0);
    const QuadVertex& first = canvas_->quadStore.vertices[0];
    EXPECT_EQ(first.x, 14);
    EXPECT_FLOAT_EQ(first.u, 0.5f);
    // The source rectangle still names the whole sprite, not wrapped.
    EXPECT_EQ(first.sourceX, 0);
    EXPECT_EQ(first.sourceW, -32767);
    canvas_->Flush();
    for (int x = 10; x < 14; ++x) EXPECT_EQ(Pixel(x, 2), kBlack) << x;
    for (int x = 14; x < 18; ++x) EXPECT_EQ(Pixel(x, 2), kGreenPixel) << x << " " << Show(Pixel(x, 2));
}

TEST_F(CanvasTest, AStretchedSpriteReadsOnlyItsOwnTexels) {
    // The sprite is the middle two texels of a filtered 4x1 page between blue
    // ones; stretched eightfold, its edges must stay green.
    const Texture* page = MakeTexture(4, 1, {0x0000FFFFu, kGreen, kGreen, 0x0000FFFFu}, true);
    canvas_->DrawQuadClipped(0, 0, 16, 1, kCanvasWhite, 0.25f, 0.0f, 0.75f, 1.0f, page, 0);
    canvas_->Flush();
    for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(x, 0), kGreenPixel) << x << " " << Show(Pixel(x, 0));
}

TEST_F(CanvasTest, QuadClippingEdgeCases) {
    struct Case {
        int32_t clip[4];  // -1 width: no clip rectangle
        int32_t quad[4];
        bool kept;
        int32_t x0, x1;
    } cases[] = {
        {{15, 0, 100, 100}, {10, 10, 20, 20}, true, 15, 20},
        {{20, 0, 100, 100}, {10, 10, 20, 20}, true, 20, 20},  // right edge on the clip's left edge
        {{21, 0, 100, 100}, {10, 10, 20, 20}, false, 0, 0},
        {{0, 0, 15, 100}, {10, 10, 20, 20}, true, 10, 15},
        {{-1, -1, -1, -1}, {-50, 10, 500, 20}, true, -50, 500},
    };
    for (const Case& c : cases) {
        renderer_.clipRect = Renderer::ClipRect{};
        if (c.clip[2] >= 0) renderer_.SetClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3], true);
        canvas_->quadStore.count = 0;
        canvas_->primitiveCount = 0;
        canvas_->DrawQuadClipped(c.quad[0], c.quad[1], c.quad[2], c.quad[3], kRed, 0, 0, 1, 1, nullptr, 0);
        ASSERT_EQ(canvas_->primitiveCount, c.kept ? 1 : 0) << c.clip[0];
        if (!c.kept) continue;
        EXPECT_EQ(canvas_->quadStore.vertices[0].x, c.x0);
        EXPECT_EQ(canvas_->quadStore.vertices[1].x, c.x1);
        EXPECT_EQ(canvas_->quadStore.vertices[0].u, kUntexturedCoord);
    }
    canvas_->primitiveCount = 0;
}

TEST_F(CanvasTest, TranslucentFillJoinsAnOpaqueBatch) {
    // The opaque flag counts only for a quad that opens a batch: joining the
    // open (blended) quad batch keeps it blended.
    canvas_->AddQuad(0, 0, 2, 2, kRed, 0, 0, 1, 1, nullptr, 1, 1, 1);
    EXPECT_EQ(canvas_->opaqueBatch, 0);
    canvas_->DrawLine(kGreen, 0, 1, 0.0f, 30.0f, 5.0f, 30.0f, 1.0f);
    canvas_->AddQuad(0, 0, 2, 2, kRed, 0, 0, 1, 1, nullptr, 1, 1, 1);
    ASSERT_EQ(canvas_->opaqueBatch, 1);
    canvas_->FillRect(0, 0, 2, 2, 0x0000FF80u);
    EXPECT_EQ(canvas_->primitiveCount, 2);
    EXPECT_EQ(canvas_->opaqueBatch, 1);
    canvas_->Flush();
    EXPECT_EQ(canvas_->flushCount, 3);
    // Written, not blended: the blue replaces the red with its alpha.
    const Rgba p = Pixel(0, 0);
    EXPECT_EQ(p[0], 0) << Show(p);
    EXPECT_EQ(p[2], 255) << Show(p);
}

TEST_F(CanvasTest, TexturedQuadsOfAnotherTextureStartANewBatch) {
    const Texture* a = MakeTexture(1, 1, {kRed});
    const Texture* b = MakeTexture(1, 1, {kGreen});
    canvas_->DrawRectTextured(0, 0, 2, 2, kCanvasWhite, 0, 0, 1, 1, a);
    canvas_->FillRect(2, 0, 2, 2, kRed);
    canvas_->DrawRectTextured(4, 0, 2, 2, kCanvasWhite, 0, 0, 1, 1, a);
    EXPECT_EQ(canvas_->flushCount, 0);
    canvas_->DrawRectTextured(6, 0, 2, 2, kCanvasWhite, 0, 0, 1, 1, b);
    EXPECT_EQ(canvas_->flushCount, 1);
    canvas_->Flush();
    EXPECT_EQ(Pixel(0, 0), kRedPixel);
    EXPECT_EQ(Pixel(7, 1), kGreenPixel);
}

TEST_F(CanvasTest, FillsAloneDrawAsTheyDoBesideATexturedQuad) {
    // A batch of colours alone takes the colour program; the same fills in a
    // batch that also holds a textured quad take the textured one. Both must
    // give the same pixels, blended or written.
    const Texture* sprite = MakeTexture(1, 1, {kGreen});
    auto fills = [&] {
        canvas_->FillRect(0, 0, 40, 30, 0x204060FFu);
        canvas_->FillRectBlend(5, 5, 20, 10, 0xFF000080u);
        canvas_->FillRect(10, 8, 25, 17, 0x00FF8040u);
        canvas_->FillRect(33, 2, 7, 7, 0xC0C0C0FFu);
    };
    fills();
    EXPECT_FALSE(canvas_->BatchHasTexturedQuad());
    canvas_->Flush();
    const std::vector<Rgba> alone = Pixels();

    Clear();
    canvas_->DrawRectTextured(60, 44, 2, 2, kCanvasWhite, 0, 0, 1, 1, sprite);
    fills();
    EXPECT_TRUE(canvas_->BatchHasTexturedQuad());
    EXPECT_EQ(canvas_->flushCount, 1) << "the fills joined the textured batch";
    canvas_->Flush();
    EXPECT_FALSE(canvas_->BatchHasTexturedQuad()) << "the flag goes with the batch";
    const std::vector<Rgba> beside = Pixels();
    ASSERT_EQ(alone.size(), beside.size());
    EXPECT_EQ(Pixel(60, 44), kGreenPixel);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            const size_t i = size_t(y) * 64 + size_t(x);
            ASSERT_EQ(alone[i], beside[i]) << "(" << x << ", " << y << "): " << Show(alone[i]) << " alone, "
                                           << Show(beside[i]) << " beside a textured quad";
        }
    // An untextured quad joining a textured batch keeps it textured.
    canvas_->DrawRectTextured(0, 0, 1, 1, kCanvasWhite, 0, 0, 1, 1, sprite);
    canvas_->FillRect(2, 2, 1, 1, kRed);
    EXPECT_TRUE(canvas_->BatchHasTexturedQuad());
    canvas_->Flush();
}

TEST_F(CanvasTest, LinesByKindAndWidth) {
    canvas_->DrawLine(kRed, 1, 0, 5.0f, 5.0f, 5.0f, 5.0f, 1.0f);
    EXPECT_EQ(canvas_->primitiveCount, 0);
    // One unit wide and level, in a quad batch: a rectangle over both ends.
    canvas_->DrawLine(kRed, 1, 0, 2.0f, 3.0f, 6.0f, 3.0f, 1.0f);
    EXPECT_EQ(canvas_->batchKind, 1);
    canvas_->Flush();
    EXPECT_EQ(Mask(1, 3, 7, 1), ".#####.\n");
    // A diagonal becomes a band two units thick in a triangle batch.
    Clear();
    canvas_->DrawLine(kGreen, 1, 0, 10.0f, 10.0f, 30.0f, 30.0f, 1.0f);
    EXPECT_EQ(canvas_->batchKind, 0);
    EXPECT_EQ(canvas_->primitiveCount, 6);
    ASSERT_EQ(canvas_->triangleVertices.size(), 4u);
    canvas_->Flush();
    EXPECT_EQ(Pixel(20, 20), kGreenPixel) << Show(Pixel(20, 20));
    EXPECT_EQ(Pixel(25, 15), kBlack);
    // A thin line goes to the line batch and lights the pixels it names.
    Clear();
    canvas_->DrawLine(kRed, 1, 1, 2.0f, 40.0f, 12.0f, 40.0f, 1.0f);
    EXPECT_EQ(canvas_->batchKind, 2);
    canvas_->Flush();
    int lit = 0;
    for (int x = 0; x < 20; ++x) lit += Pixel(x, 40) == kRedPixel ? 1 : 0;
    EXPECT_GE(lit, 10);
    EXPECT_LE(lit, 11);
}

TEST_F(CanvasTest, TrianglesOfThickLinesFlushWhenTheirArraysFill) {
    const size_t room = canvas_->triangleIndices.capacity();
    int lines = 0;
    while (canvas_->flushCount == 0 && lines < 2000) {
        canvas_->DrawLine(kRed, 0, 0, 0.0f, 0.0f, 30.0f, 20.0f + float(lines % 3), 2.0f);
        ++lines;
    }
    EXPECT_EQ(canvas_->flushCount, 1);
    EXPECT_EQ(size_t(lines - 1) * 6 + 6 >= room, true);
    EXPECT_EQ(canvas_->triangleIndices.capacity(), room);
    canvas_->Flush();
}

// The flush draws with blending by the batch, depth off and no culling, and
// leaves the context as it found it: the caller's states, no vertex array.
TEST_F(CanvasTest, AFlushPutsBackTheStatesItFoundAndLeavesNoVertexArray) {
    DepthStencilState lequal;
    lequal.depthFunc = GL_LEQUAL;
    RasterState cullBack;
    cullBack.cullFace = GL_BACK;
    BlendState multiply;
    multiply.target.enabled = true;
    multiply.target.srcRgb = GL_DST_COLOR;
    multiply.target.dstRgb = GL_ZERO;
    context_->ApplyDepthStencilState(lequal);
    context_->ApplyRasterState(cullBack);
    context_->ApplyBlendState(multiply);
    for (const int32_t kind : {1, 2, 0}) {
        SCOPED_TRACE(kind);
        Clear();
        if (kind == 1) canvas_->FillRect(3, 5, 4, 2, kRed);
        if (kind == 2) canvas_->DrawLine(kRed, 1, 1, 2.0f, 6.0f, 12.0f, 6.0f, 1.0f);
        if (kind == 0) canvas_->AddGeometry({{2, 2}, {20, 2}, {2, 20}}, {0, 1, 2}, kRed, true);
        ASSERT_EQ(canvas_->batchKind, kind);
        canvas_->Flush();
        // Drawn with depth off (the cleared depth would fail LEQUAL at the
        // canvas's depth) and blending off, not multiplied into black.
        EXPECT_EQ(Pixel(4, 6), kRedPixel) << Show(Pixel(4, 6));
        EXPECT_TRUE(SameState(context_->stateCache->depthStencil, lequal));
        EXPECT_TRUE(SameState(context_->stateCache->raster, cullBack));
        EXPECT_TRUE(SameState(context_->stateCache->blend, multiply));
        GLint func = 0, cull = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        glGetIntegerv(GL_CULL_FACE_MODE, &cull);
        EXPECT_EQ(func, GL_LEQUAL);
        EXPECT_EQ(cull, GL_BACK);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(context_->stateCache->currentVertexArray, nullptr);
        GLint bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), context_->defaultVertexArray);
    }
    context_->ApplyDepthStencilState(DepthStencilState{});
    context_->ApplyRasterState(RasterState{});
    context_->ApplyBlendState(BlendState{});
}

TEST_F(CanvasTest, ALineBatchCountsOneDrawAndItsLinesAsTriangles) {
    for (int i = 0; i < 3; ++i) canvas_->DrawLine(kRed, 1, 1, 2.0f, 4.0f * float(i + 1), 12.0f, 4.0f, 1.0f);
    ASSERT_EQ(canvas_->batchKind, 2);
    const int32_t draws = context_->drawCalls;
    const int32_t triangles = context_->triangles;
    canvas_->Flush();
    EXPECT_EQ(context_->drawCalls - draws, 1);
    EXPECT_EQ(context_->triangles - triangles, 3);
    // Two quads: one draw, four triangles.
    canvas_->FillRect(0, 0, 2, 2, kRed);
    canvas_->FillRect(4, 0, 2, 2, kRed);
    canvas_->Flush();
    EXPECT_EQ(context_->drawCalls - draws, 2);
    EXPECT_EQ(context_->triangles - triangles, 7);
}

TEST_F(CanvasTest, ATranslucentShapeAfterAFlushTurnsBlendingOnForTheBatch) {
    canvas_->FillRect(0, 0, 2, 2, kRed);
    canvas_->AddGeometry({{0, 0}, {3, 0}, {0, 3}}, {0, 1, 2}, 0x00FF0080u, true);
    EXPECT_EQ(canvas_->opaqueBatch, 0);
    canvas_->AddGeometry({{0, 0}, {3, 0}, {0, 3}}, {0, 1, 2}, kGreen, true);
    EXPECT_EQ(canvas_->opaqueBatch, 0) << "no flush: the batch stays blended";
    canvas_->Flush();
}

TEST_F(CanvasTest, TiledSpriteWithoutMarginsIsOneRepeatedQuad) {
    const Texture* sprite = MakeTexture(16, 1, std::vector<uint32_t>(16, kRed));
    canvas_->DrawTiledSprite(0, 0, 40, 1, kCanvasWhite, 0, 0, 1, 1, sprite, 0, 0, 0, 0);
    ASSERT_EQ(canvas_->primitiveCount, 1);
    EXPECT_EQ(canvas_->quadStore.vertices[1].x, 48);
    EXPECT_FLOAT_EQ(canvas_->quadStore.vertices[1].u, 3.0f);
    EXPECT_EQ(canvas_->quadStore.vertices[0].sourceW, 32767);
    canvas_->Flush();
    EXPECT_EQ(Pixel(40, 0), kRedPixel) << Show(Pixel(40, 0));
}

TEST_F(CanvasTest, RotatedSpriteAtAngleZeroIsAPlainQuad) {
    canvas_->DrawSpriteRotated(1, 2, 5, 6, kRed, 0, 0, 1, 1, 0.0f, nullptr, 0, kPivotCentre, 0);
    ASSERT_EQ(canvas_->primitiveCount, 1);
    EXPECT_EQ(canvas_->quadStore.vertices[0].x, 1);
    EXPECT_EQ(canvas_->quadStore.vertices[2].x, 5);
    // A half turn about the centre maps the rectangle onto itself.
    canvas_->DrawSpriteRotated(10, 10, 20, 14, kGreen, 0, 0, 1, 1, float(M_PI), nullptr, 0, kPivotCentre, 0);
    EXPECT_EQ(canvas_->primitiveCount, 2);
    int minX = 1000, maxX = -1000;
    for (int i = 4; i < 8; ++i) {
        minX = std::min<int>(minX, canvas_->quadStore.vertices[size_t(i)].x);
        maxX = std::max<int>(maxX, canvas_->quadStore.vertices[size_t(i)].x);
    }
    EXPECT_GE(minX, 9);
    EXPECT_LE(maxX, 20);
    canvas_->Flush();
}

TEST_F(CanvasTest, WorldPointAtTheViewCentre) {
    const float point[3] = {0.0f, 0.0f, -5.0f};
    float identity[16] = {};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    canvas_->DrawAtWorldPoint(point, 4, 4, identity, identity, 0, 0, 1, 1, kRed, nullptr, 0, 1, 2, 3);
    ASSERT_EQ(canvas_->primitiveCount, 1);
    EXPECT_EQ(canvas_->quadStore.vertices[0].x, 32 - 2);
    EXPECT_EQ(canvas_->quadStore.vertices[0].y, 48 - (24 - 3));
    canvas_->Flush();
}

TEST_F(CanvasTest, ReleasedCanvasForgetsItsSize) {
    canvas_->FillRect(0, 0, 1, 1, kRed);
    canvas_->ReleaseGpuResources();
    EXPECT_EQ(canvas_->primitiveCount, 0);
    EXPECT_EQ(canvas_->width, -1);
    EXPECT_FALSE(canvas_->HasGpuResources());
}

}  // namespace
}  // namespace kel::test
