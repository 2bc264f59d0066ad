// The renderer through the device's events on llvmpipe: a lost context and a
// new one (the canvas draws again after), kinds it ignores, the end of the
// frame with and without the canvas's rings; the canvas's streamed appends,
// its shared quad indices and a shape larger than its buffers.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gl/device/program_cache.h"
#include "render/canvas/canvas_gpu.h"
#include "shader/post/post_effect.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

class RendererLifecycleTest : public RendererFixture {};

TEST_F(RendererLifecycleTest, LostThenNewContextDrawsTheCanvasAgain) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    Canvas2D& canvas = Canvas();
    ClearWindow();
    canvas.FillRect(4, 4, 8, 8, 0xFF0000FFu);
    canvas.Flush();
    EXPECT_EQ(Pixel(6, 6), (std::array<uint8_t, 4>{255, 0, 0, 255}));

    device_->NotifyContextEvent(kGlContextLost);
    EXPECT_FALSE(canvas.HasGpuResources());
    EXPECT_FALSE(renderer_->forwardLighting);
    EXPECT_FALSE(renderer_->gbufferNormalDepth);
    EXPECT_TRUE(renderer_->targetPool->entries.empty());
    // Without its GPU side the canvas takes the calls and draws nothing.
    ClearWindow();
    canvas.FillRect(4, 4, 8, 8, 0xFF0000FFu);
    canvas.Flush();
    EXPECT_EQ(Pixel(6, 6), (std::array<uint8_t, 4>{0, 0, 0, 255}));

    context_->ResetState(true);
    device_->NotifyContextEvent(kGlContextRestored);
    EXPECT_TRUE(canvas.HasGpuResources());
    EXPECT_TRUE(renderer_->forwardLighting);
    EXPECT_TRUE(renderer_->gbufferNormalDepth);
    EXPECT_EQ(renderer_->forwardLighting->depthTexture, renderer_->gbufferNormalDepth->depthTexture);
    ClearWindow();
    canvas.FillRect(20, 10, 8, 8, 0x00FF00FFu);
    canvas.Flush();
    EXPECT_EQ(Pixel(22, 12), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(6, 6), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

// The start empties the post-processing stack and pushes the default record,
// which decides every effect's switch; a record pushed over it is in force
// until it is popped, and the last record is never popped.
TEST_F(RendererLifecycleTest, TheStartPushesTheDefaultPostRecordAloneAndItDecidesTheEffects) {
    ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, 64, 48, nullptr));
    InstallProgramCaches();
    renderer_ = std::make_unique<Renderer>(window_);
    // Written before the start: a record of its own that the start drops.
    renderer_->SetPostAntialiasing(true);
    ASSERT_EQ(renderer_->postSettings.records.size(), 1u);
    ASSERT_EQ(renderer_->postSettings.Top().fxaaEnabled, 1);
    initResult_ = renderer_->Init();
    WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
    EXPECT_TRUE(initResult_);
    PostEffectList& stack = renderer_->postSettings;
    PostProcessChain& chain = renderer_->postChain;
    ASSERT_EQ(stack.records.size(), 1u);
    EXPECT_EQ(stack.Top().valid, 1);
    EXPECT_EQ(stack.Top().fxaaEnabled, 0) << "the default record";
    // The switches the records set; a program still building reports itself
    // off on its own.
    ASSERT_NE(chain.FindEffect(kPostEffectFxaa), nullptr);
    EXPECT_FALSE(chain.FindEffect(kPostEffectFxaa)->enabled);
    EXPECT_TRUE(chain.FindEffect(kPostEffectHdr)->enabled);

    PostEffectSettings preview = stack.Top();
    preview.fxaaEnabled = 1;
    stack.Push(preview);
    EXPECT_EQ(stack.records.size(), 2u);
    EXPECT_TRUE(chain.FindEffect(kPostEffectFxaa)->enabled);
    stack.Pop();
    EXPECT_FALSE(chain.FindEffect(kPostEffectFxaa)->enabled);
    stack.Pop();
    EXPECT_EQ(stack.records.size(), 1u);

    // A chain made again, as on a new context, keeps the stack it had.
    renderer_->SetPostAntialiasing(true);
    EXPECT_TRUE(renderer_->BuildPostChain());
    ASSERT_EQ(stack.records.size(), 1u);
    EXPECT_TRUE(chain.FindEffect(kPostEffectFxaa)->enabled);
}

// A post-processing chain whose programs cannot be made fails the start; the
// steps after and before it are done all the same.
TEST_F(RendererLifecycleTest, APostChainThatDoesNotBuildFailsTheStartAndTheRestIsDone) {
    ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, 64, 48, nullptr));
    InstallProgramCaches();
    renderer_ = std::make_unique<Renderer>(window_);
    ProgramCache* programs = ProgramCache::Install(nullptr);
    initResult_ = renderer_->Init();
    ProgramCache::Install(programs);
    WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
    EXPECT_FALSE(initResult_);
    EXPECT_TRUE(renderer_->forwardLighting);
    EXPECT_TRUE(renderer_->gbufferNormalDepth);
    EXPECT_TRUE(renderer_->ssao);
    EXPECT_TRUE(renderer_->canvas->HasGpuResources());
    EXPECT_EQ(renderer_->postChain.effects.size(), 5u);
    EXPECT_EQ(renderer_->postSettings.records.size(), 1u);
    // Made again with its programs, the chain reports success.
    EXPECT_TRUE(renderer_->BuildPostChain());
}

// Every forced capability branch the device offers still starts: the chain's
// programs and targets have a form for each.
TEST_F(RendererLifecycleTest, EveryCapabilityBranchStarts) {
    for (const char* branch : {"no-uniform-buffers", "no-depth-textures", "no-multisample-textures",
                               "no-float-targets", "glsl=1.30", "glsl=3.30"}) {
        SCOPED_TRACE(branch);
        GlCapabilityOverride forced;
        std::string error;
        ASSERT_TRUE(ParseCapabilityOverride(branch, forced, error)) << error;
        ASSERT_NO_FATAL_FAILURE(Open(64, 48, &forced));
        EXPECT_TRUE(initResult_);
        EXPECT_TRUE(renderer_->forwardLighting);
        TearDown();
    }
}

TEST_F(RendererLifecycleTest, OtherKindsChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    RenderTarget* lighting = renderer_->forwardLighting.Get();
    CanvasGpu* gpu = renderer_->canvas->Gpu();
    renderer_->Reconfigure(2);
    renderer_->Reconfigure(-1);
    EXPECT_EQ(renderer_->forwardLighting.Get(), lighting);
    EXPECT_EQ(renderer_->canvas->Gpu(), gpu);
}

TEST_F(RendererLifecycleTest, EndFrameAdvancesTheRingsAndEmptiesTheBatch) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    Canvas2D& canvas = Canvas();
    CanvasGpu& gpu = *canvas.Gpu();
    canvas.FillRect(0, 0, 4, 4, 0xFFFFFFFFu);
    canvas.Flush();
    EXPECT_EQ(gpu.quadFirst, 6);
    EXPECT_EQ(gpu.quadRing[0].fill, 96u);
    canvas.FillRect(0, 0, 4, 4, 0xFFFFFFFFu);  // left unflushed at the frame's end
    EXPECT_EQ(canvas.primitiveCount, 1);
    // The device's per-frame walk reaches the renderer.
    device_->RunPerFrameResources();
    EXPECT_EQ(canvas.primitiveCount, 0);
    EXPECT_EQ(canvas.quadStore.count, 0);
    EXPECT_EQ(canvas.flushCount, 0);
    EXPECT_EQ(gpu.quadIndex, 1);
    EXPECT_EQ(gpu.lineIndex, 1);
    EXPECT_EQ(gpu.triangleRing.index, 1);
    EXPECT_EQ(gpu.quadFirst, 0);
    EXPECT_EQ(gpu.quadRing[1].fill, 0u);
    renderer_->EndFrame();
    renderer_->EndFrame();
    EXPECT_EQ(gpu.quadIndex, 0) << "three buffers a ring";
}

// Each frame's shapes go to the next buffer of the geometry ring, so the
// buffer a frame writes is never one the two frames before it drew from.
TEST_F(RendererLifecycleTest, GeometryOfEachFrameGoesToTheNextBufferOfItsRing) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    Canvas2D& canvas = Canvas();
    CanvasGpu& gpu = *canvas.Gpu();
    ASSERT_EQ(gpu.triangleRing.buffers.size(), 3u);
    const uint32_t colours[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    // The colour word of a buffer's first vertex, as the flush wrote it.
    auto firstColour = [&](size_t ring) {
        uint32_t word = 0;
        glGetNamedBufferSubData(gpu.triangleRing.buffers[ring]->name, 4, 4, &word);
        return word;
    };
    std::vector<uint32_t> written;
    for (int frame = 0; frame < 3; ++frame) {
        ClearWindow();
        canvas.AddGeometry({{0, 0}, {16, 0}, {0, 16}}, {0, 1, 2}, colours[frame], true);
        canvas.Flush();
        EXPECT_NE(Pixel(2, 2), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "frame " << frame << " drew";
        written.push_back(firstColour(size_t(frame)));
        renderer_->EndFrame();
    }
    EXPECT_EQ(gpu.triangleRing.index, 0) << "three buffers a ring";
    // Every buffer still holds the frame that wrote it.
    for (size_t ring = 0; ring < 3; ++ring) EXPECT_EQ(firstColour(ring), written[ring]) << ring;
    EXPECT_NE(written[0], written[1]);
    EXPECT_NE(written[1], written[2]);
}

TEST_F(RendererLifecycleTest, EndFrameWithoutRingsIsHarmless) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    renderer_->canvas->ReleaseGpuResources();
    renderer_->EndFrame();
    renderer_->EndFrame();
    EXPECT_FALSE(renderer_->canvas->HasGpuResources());
    EXPECT_TRUE(renderer_->forwardLighting);
}

TEST_F(RendererLifecycleTest, EndFrameFreesTargetsIdleForTwoFrames) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    // What the start-up used and let go (the post chain's trial targets) goes first.
    for (int i = 0; i < 3; ++i) renderer_->EndFrame();
    const size_t screenTargets = renderer_->targetPool->entries.size();
    SharedRef<RenderTarget> scratch;
    TextureDesc colour;
    colour.width = colour.height = 8;
    colour.format = TextureFormat::RGBA8;
    TextureDesc none;
    renderer_->targetPool->Acquire(scratch, "Scratch", GL_TEXTURE_2D, colour, 1, none, 0);
    ASSERT_TRUE(scratch);
    renderer_->targetPool->Release(scratch);
    renderer_->EndFrame();
    renderer_->EndFrame();
    EXPECT_EQ(renderer_->targetPool->entries.size(), screenTargets + 1);
    renderer_->EndFrame();
    EXPECT_EQ(renderer_->targetPool->entries.size(), screenTargets) << "the screen targets stay, held";
}

TEST_F(RendererLifecycleTest, StreamedAppendRestartsWhenTheDataDoesNotFit) {
    ASSERT_NO_FATAL_FAILURE(Open(16, 16));
    ASSERT_TRUE(device_->hasMapBufferRange);
    StreamSlot slot;
    slot.capacity = 96;
    ASSERT_TRUE(slot.buffer.GpuBuffer::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 96,
                                              kGpuBufferDynamic, nullptr));
    const uint8_t bytes[48] = {};
    const StreamAppendResult first = StreamAppend(slot, 48, bytes);
    EXPECT_TRUE(first.restarted);
    EXPECT_EQ(first.offset, 0u);
    const StreamAppendResult second = StreamAppend(slot, 48, bytes);
    EXPECT_FALSE(second.restarted);
    EXPECT_EQ(second.offset, 48u);
    const StreamAppendResult third = StreamAppend(slot, 8, bytes);
    EXPECT_TRUE(third.restarted);
    EXPECT_EQ(third.offset, 0u);
    EXPECT_EQ(slot.fill, 8u);
    slot.buffer.Release();
}

TEST_F(RendererLifecycleTest, TickRebuildsOneQueuedProgramATick) {
    ASSERT_NO_FATAL_FAILURE(Open(16, 16));
    const char* const attributes[] = {"aVertexPosition2D"};
    const char* vertex =
        "#version 130\nin vec2 aVertexPosition2D;\nvoid main() { gl_Position = vec4(aVertexPosition2D, 0.0, "
        "1.0); }\n";
    const char* fragment = "#version 130\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    SharedRef<CachedProgram> records[2] = {MakeShared<CachedProgram>(), MakeShared<CachedProgram>()};
    uint32_t names[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(records[i]->program.CreateFromSource(vertex, fragment, attributes, 1, 0));
        ASSERT_TRUE(records[i]->program.IsReady());
        names[i] = records[i]->program.programName;
        renderer_->QueueRebuild(records[i]);
    }
    renderer_->Tick();
    EXPECT_TRUE(records[0]->program.IsReady());
    EXPECT_NE(records[0]->program.programName, 0u);
    EXPECT_EQ(records[1]->program.programName, names[1]) << "one program a tick";
    EXPECT_EQ(renderer_->rebuildCursor, 1u);
    renderer_->Tick();
    EXPECT_TRUE(records[1]->program.IsReady());
    EXPECT_TRUE(renderer_->rebuildQueue.empty());
    EXPECT_EQ(renderer_->rebuildCursor, 0u);
}

TEST(CanvasQuadIndicesTest, FirstAndLastQuadOfTheStore) {
    const std::vector<uint16_t> indices = QuadIndices(4096);
    ASSERT_EQ(indices.size(), 24576u);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
              (std::vector<uint16_t>{2, 1, 0, 3, 2, 0}));
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<uint16_t>{16382, 16381, 16380, 16383, 16382, 16380}));
}

// A grid of cells, two triangles a cell, point numbers row by row.
struct GridShape {
    std::vector<std::pair<int32_t, int32_t>> points;
    std::vector<int32_t> indices;
};

GridShape Grid(int32_t x0, int32_t y0, int32_t columns, int32_t rows, float cell) {
    GridShape g;
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i <= columns; ++i)
            g.points.emplace_back(x0 + int32_t(float(i) * cell), y0 + int32_t(float(j) * cell));
    const int32_t stride = columns + 1;
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t a = j * stride + i, b = a + 1, c = a + stride, d = c + 1;
            for (int32_t k : {a, b, d, a, d, c}) g.indices.push_back(k);
        }
    return g;
}

TEST_F(RendererLifecycleTest, ShapeLargerThanTheBuffersGrowsTheListsAndIsDrawnInOneCall) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    Canvas2D& canvas = Canvas();
    ClearWindow();
    // A small shape first, so the big one does not start at vertex 0.
    const GridShape small = Grid(0, 40, 2, 2, 2.0f);
    canvas.AddGeometry(small.points, small.indices, 0x0000FFFFu, true);
    // 121 x 121 points (14,641) and 86,400 indices: far over the 2,048 of
    // either list.
    const GridShape big = Grid(8, 4, 120, 120, 0.25f);
    ASSERT_GT(big.points.size(), size_t(Canvas2D::kTriangleReserve));
    const int32_t flushesBefore = canvas.flushCount;
    canvas.AddGeometry(big.points, big.indices, 0xFF8000FFu, true);
    // The small shape went first; the big one is in the lists whole.
    EXPECT_EQ(canvas.flushCount - flushesBefore, 1);
    EXPECT_EQ(canvas.triangleVertices.size(), big.points.size());
    EXPECT_EQ(canvas.triangleIndices.size(), big.indices.size());
    EXPECT_EQ(canvas.primitiveCount, int32_t(big.indices.size()));
    const int32_t drawsBefore = context_->drawCalls;
    canvas.Flush();
    EXPECT_EQ(context_->drawCalls - drawsBefore, 1) << "one call";
    // The big shape covers 8..38 x 4..34 exactly, the small one its corner.
    for (auto [x, y] : {std::pair{8, 4}, std::pair{20, 20}, std::pair{37, 33}})
        EXPECT_EQ(Pixel(x, y), (std::array<uint8_t, 4>{255, 128, 0, 255})) << x << "," << y;
    for (auto [x, y] : {std::pair{7, 20}, std::pair{39, 20}, std::pair{20, 35}, std::pair{50, 4}})
        EXPECT_EQ(Pixel(x, y), (std::array<uint8_t, 4>{0, 0, 0, 255})) << x << "," << y;
    EXPECT_EQ(Pixel(1, 41), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // The grown lists keep their room: the same shape again needs no flush.
    canvas.AddGeometry(big.points, big.indices, 0xFF8000FFu, true);
    EXPECT_EQ(canvas.flushCount - flushesBefore, 2);
    canvas.Discard();
}

TEST_F(RendererLifecycleTest, TrianglesNamingMissingPointsAreDropped) {
    ASSERT_NO_FATAL_FAILURE(Open(32, 32));
    Canvas2D& canvas = Canvas();
    ClearWindow();
    const std::vector<std::pair<int32_t, int32_t>> points = {{0, 0}, {16, 0}, {0, 16}};
    canvas.AddGeometry(points, {0, 1, 2, 0, 1, 9}, 0xFFFFFFFFu, true);
    EXPECT_EQ(canvas.triangleIndices.size(), 3u);
    canvas.Flush();
    EXPECT_EQ(Pixel(2, 2), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(RendererLifecycleTest, ShapeOutsideTheClipRectangleIsDroppedOneOnItsEdgeKept) {
    ASSERT_NO_FATAL_FAILURE(Open(32, 32));
    Canvas2D& canvas = Canvas();
    renderer_->SetClipRect(10, 10, 10, 10, true);  // 10..20 both ways, edges included
    const std::vector<int32_t> triangle = {0, 1, 2};
    canvas.AddGeometry({{9, 9}, {21, 9}, {9, 21}}, triangle, 0xFFFFFFFFu, false);
    EXPECT_EQ(canvas.primitiveCount, 0);
    canvas.AddGeometry({{20, 20}, {25, 25}, {25, 21}}, triangle, 0xFFFFFFFFu, false);
    EXPECT_EQ(canvas.primitiveCount, 3);
    canvas.Flush();
}

}  // namespace
}  // namespace kel::test
