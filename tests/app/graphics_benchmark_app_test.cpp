// The graphics benchmark in the running client on the real driver (Mesa
// llvmpipe under Xvfb): the start-up makes it and lists it for every frame; a
// run draws its five scenes for two seconds of frame time each in place of
// the world, and the graphics settings take its scores; each scene draws what
// it should (read back); a context loss and the shut-down release of the GL
// objects during a run drop and remake every GL object of the run. A KHR_debug
// callback turns every GL error into a failure.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/assembled_script.h"
#include "app/windowed_app_fixture.h"
#include "app/myr_app.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"
#include "gl/benchmark/benchmark_host.h"
#include "gl/benchmark/benchmark_scenes.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/render_state_presets.h"
#include "gl/thread_pool_barrier.h"
#include "render/renderer.h"
#include "platform/graphics_auto_setup.h"
#include "platform/graphics_settings.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"

namespace kel {
namespace {

struct Rgba {
    int r, g, b, a;
};

// The pixels of the bound framebuffer's rectangle, bottom row first.
std::vector<uint8_t> ReadPixels(int x, int y, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

Rgba PixelAt(int x, int y) {
    const std::vector<uint8_t> p = ReadPixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

std::string Show(const Rgba& p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

class BenchmarkAppTest : public test::WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(StartApp()) << app->StartupError();
        ASSERT_NE(app->MainContext(), nullptr);
        ASSERT_NE(app->render.graphicsBenchmark, nullptr);
        benchmark = app->render.graphicsBenchmark.get();
        context = app->MainContext();
        Errors().clear();
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&OnDebugMessage, nullptr);
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        if (app && app->MainContext()) {
            const GLenum error = glGetError();
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error 0x" << std::hex << error;
            for (const std::string& e : Errors()) ADD_FAILURE() << "GL debug: " << e;
            glDebugMessageCallback(nullptr, nullptr);
        }
        WindowedAppFixture::TearDown();
    }
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                          const GLchar* message, const void*) {
        if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) Errors().emplace_back(message);
    }

    // A small colour target bound and cleared to opaque black, as the run
    // binds its own before each frame.
    void BindClearedTarget(RenderTarget& target, uint32_t size) {
        ASSERT_TRUE(target.Create(size, size, TextureFormat::RGBA8, false, false, 16, 0));
        BindRenderTarget(*context, &target);
        context->SetViewport(Viewport{0, 0, static_cast<int32_t>(size), static_cast<int32_t>(size), 0.0f, 1.0f});
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        context->ClearColour(black);
        context->ClearDepthStencil(0, kClearDepth, 1.0f);
    }

    // One made test of the run, set up as the start does.
    template <typename T>
    std::unique_ptr<T> MakeTest() {
        auto test = std::make_unique<T>(benchmark->client);
        EXPECT_TRUE(test->Init());
        test->targetSize = 2048;
        return test;
    }

    // Frames until the run is over; false after `seconds` of wall clock.
    bool RunFramesUntilIdle(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (benchmark->state != kBenchmarkIdle) {
            if (std::chrono::steady_clock::now() > until) return false;
            app->FrameStep(0.016f);
        }
        return true;
    }

    GraphicsBenchmark* benchmark = nullptr;
    GlContext* context = nullptr;
};

TEST_F(BenchmarkAppTest, StartUpMakesTheBenchmarkAndListsItForEveryFrame) {
    EXPECT_EQ(benchmark->state, kBenchmarkIdle);
    EXPECT_EQ(benchmark->client->BenchmarkContext(), context);
    GlDevice* device = GlDevice::Get();
    bool listed = false;
    for (PerFrameGlResource* entry : device->perFrameResources.entries)
        if (entry == static_cast<PerFrameGlResource*>(benchmark)) listed = true;
    EXPECT_TRUE(listed);
    EXPECT_NE(app->render.fullScreenQuad, nullptr);
}

TEST_F(BenchmarkAppTest, ARunDrawsEveryTestToAScoreAndTheAutoSetUpTakesIt) {
    app->LeaveTickOnlyMode();
    app->render.graphicsSettings->maxForegroundFps->value = 30;
    const int32_t swapBefore = context->stateCache->swapMode;
    ASSERT_FALSE(app->world.camera.worldPreload.enabled);
    benchmark->Start();
    ASSERT_EQ(benchmark->state, kBenchmarkRunning);
    EXPECT_EQ(benchmark->tests.size(), 5u);
    EXPECT_EQ(benchmark->active.size(), 1u);
    EXPECT_EQ(benchmark->active.front()->id, 256);
    EXPECT_EQ(benchmark->Progress().percent, 0);
    EXPECT_FALSE(app->render.renderer->drawWorld);
    EXPECT_FALSE(app->render.sceneDrawing);
    EXPECT_EQ(benchmark->target.colourTextures[0]->desc.width, 2048u);
    benchmark->Start();  // a second start while running changes nothing
    EXPECT_EQ(benchmark->tests.size(), 5u);

    // Five tests of two seconds each; a slow machine gets room.
    ASSERT_TRUE(RunFramesUntilIdle(120.0)) << "still running, progress " << benchmark->Progress().percent;

    const BenchmarkResultList& results = benchmark->results;
    ASSERT_EQ(results.results.Size(), 5u);
    const int32_t ids[5] = {256, 258, 259, 260, 261};
    std::string line = "benchmark on llvmpipe:";
    for (size_t i = 0; i < 5; ++i) {
        const BenchmarkResult& r = results.results[i];
        EXPECT_EQ(r.id, ids[i]);
        EXPECT_EQ(r.state, 2);
        EXPECT_GE(r.elapsed, 2.0f) << "test " << r.id;
        EXPECT_GT(r.countedFrames, 0) << "test " << r.id;
        // llvmpipe may draw a heavy scene at under one frame a second,
        // which scores 0.
        const int32_t score = BenchmarkScoreOf(r);
        EXPECT_GE(score, 0) << "test " << r.id;
        char entry[160];
        std::snprintf(entry, sizeof entry, " %d: %d frames in %.2f s (draw %.3f s, %d slow) score %d;", r.id,
                      r.countedFrames, r.elapsed, r.drawTime, r.slowFrames, score);
        line += entry;
        RecordProperty("score_" + std::to_string(r.id), score);
    }
    std::printf("%s\n", line.c_str());

    // The run is over and handed on: tests and target gone, drawing back on.
    EXPECT_TRUE(benchmark->tests.empty());
    EXPECT_EQ(benchmark->target.framebuffer, 0u);
    EXPECT_TRUE(app->render.renderer->drawWorld);
    EXPECT_TRUE(app->render.sceneDrawing);
    EXPECT_EQ(context->stateCache->swapMode, swapBefore);
    EXPECT_TRUE(app->world.camera.worldPreload.enabled) << "the world pre-load may run now";

    // The settings took the scores: the run's fixed values and the rules'
    // levels from these very scores.
    const BenchmarkScores scores = ScoresFromResults(results);
    GraphicsSettings& settings = *app->render.graphicsSettings;
    EXPECT_EQ(settings.maxForegroundFps->value, 70);
    EXPECT_EQ(settings.vSync->value, 0);
    EXPECT_EQ(settings.drawDistance->value, settings.drawDistance->Clamp(RecommendDrawDistance(scores)));
    EXPECT_EQ(settings.water->value, settings.water->Clamp(RecommendWater(scores)));
    EXPECT_EQ(settings.lightingQuality->value, settings.lightingQuality->Clamp(RecommendLightingQuality(scores)));
}

TEST_F(BenchmarkAppTest, TheFillTestBlendsFiveTenthOpaqueQuadsOverTheTarget) {
    auto test = MakeTest<FillRateTest>();
    RenderTarget target;
    BindClearedTarget(target, 64);
    const int32_t calls = context->drawCalls;
    const BlendState blendBefore = context->stateCache->blend;
    test->Draw();
    EXPECT_EQ(context->drawCalls, calls + 5);
    EXPECT_TRUE(SameState(context->stateCache->blend, blendBefore)) << "the render state comes back";
    // Five layers of alpha 0.1 over black, each blend rounded to the
    // target's eight bits: 26, 49, 70, 89, 106 (unrounded, 1 - 0.9^5 of
    // white would be 104).
    int expected = 0;
    for (int layer = 0; layer < 5; ++layer)
        expected = static_cast<int>(std::lround(0.1 * 255.0 + 0.9 * expected));
    ASSERT_EQ(expected, 106);
    const Rgba corner = PixelAt(63, 0);  // the bottom right vertex is white
    EXPECT_NEAR(corner.r, expected, 1) << Show(corner);
    EXPECT_NEAR(corner.g, expected, 1) << Show(corner);
    EXPECT_NEAR(corner.b, expected, 1) << Show(corner);
    EXPECT_EQ(corner.a, 255) << "the alpha keeps the opaque clear";
    // The top left vertex has no blue.
    const Rgba yellow = PixelAt(0, 63);
    EXPECT_NEAR(yellow.r, expected, 1) << Show(yellow);
    EXPECT_LT(yellow.b, expected / 4) << Show(yellow);
}

TEST_F(BenchmarkAppTest, TheShaderTestFillsTheTargetWithTheTimeInBlue) {
    auto test = MakeTest<ShaderTest>();
    ASSERT_TRUE(test->program.IsReady()) << test->program.failureLog.CStr();
    RenderTarget target;
    BindClearedTarget(target, 64);
    // uT is the frame clock's seconds modulo 1.
    FrameClock::Instance().currentMs = 12750;
    test->Draw();
    EXPECT_EQ(context->stateCache->currentProgramName, 0u);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // x / -1 clamps to 0, the colour (1, 0, 1) keeps blue only.
    for (const Rgba& p : {PixelAt(0, 0), PixelAt(32, 32), PixelAt(63, 63)}) {
        EXPECT_EQ(p.r, 0) << Show(p);
        EXPECT_EQ(p.g, 0) << Show(p);
        EXPECT_NEAR(p.b, 191, 1) << Show(p);
        EXPECT_EQ(p.a, 255) << Show(p);
    }
}

TEST_F(BenchmarkAppTest, TheTexturedMeshTestDrawsGreenSpheresTintedByTheirVertexColour) {
    auto test = MakeTest<TexturedMeshTest>();
    ASSERT_EQ(test->indexCount, 21240u);
    ASSERT_EQ(test->vertexStride, 76u);
    RenderTarget target;
    BindClearedTarget(target, 128);
    const int32_t calls = context->drawCalls;
    test->Draw();
    EXPECT_EQ(context->drawCalls, calls + 50);
    const std::vector<uint8_t> px = ReadPixels(0, 0, 128, 128);
    size_t green = 0, other = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        if (px[i] != 0 || px[i + 2] != 0) ++other;
        if (px[i + 1] > 0) ++green;
    }
    // Four green textures at a quarter each, times (1, random, random): only
    // green survives.
    EXPECT_EQ(other, 0u);
    EXPECT_GT(green, 100u) << "no sphere in view";
}

TEST_F(BenchmarkAppTest, TheUploadTestWritesItsImageIntoItsTexture) {
    auto test = MakeTest<TextureUploadTest>();
    for (size_t i = 0; i < test->image.size(); ++i) test->image[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    test->Draw();
    std::vector<uint8_t> back(test->image.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(test->texture.Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(back.size()),
                      back.data());
    EXPECT_TRUE(back == test->image) << "the uploaded texels differ";
}

TEST_F(BenchmarkAppTest, TheStateChangeTestDrawsIntoItsOwnTargetsAndPutsEverythingBack) {
    auto test = MakeTest<StateChangeTest>();
    ASSERT_EQ(test->indexCount, 21240u);
    ASSERT_EQ(test->depthStencilList.Size(), 5u);
    ASSERT_EQ(test->blendList.Size(), 11u);
    ASSERT_EQ(test->rasterList.Size(), 4u);
    for (int i = 0; i < StateChangeTest::kTargetCount; ++i)
        EXPECT_EQ(test->targets[i].colourTextures[0]->desc.width, 2u << i);
    RenderTarget target;
    BindClearedTarget(target, 32);
    const GlStateCache& cache = *context->stateCache;
    const BlendState blend = cache.blend;
    const DepthStencilState depthStencil = cache.depthStencil;
    const RasterState raster = cache.raster;
    const int32_t calls = context->drawCalls;
    test->Draw();
    EXPECT_EQ(context->drawCalls, calls + 100);
    const GlStateCache& after = *context->stateCache;
    EXPECT_EQ(after.currentRenderTarget, &target);
    EXPECT_EQ(after.viewport[2], 32);
    EXPECT_TRUE(SameState(after.blend, blend));
    EXPECT_TRUE(SameState(after.depthStencil, depthStencil));
    EXPECT_TRUE(SameState(after.raster, raster));
    GLint bound = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), target.framebuffer);
    const Rgba p = PixelAt(16, 16);
    EXPECT_EQ(p.r + p.g + p.b, 0) << "drawn into the caller's target: " << Show(p);
    test->Shutdown();
    EXPECT_TRUE(test->depthStencilList.Empty());
    EXPECT_EQ(test->targets[0].framebuffer, 0u);
}

// The GL names a run holds, to tell them gone and made again.
struct RunObjects {
    uint32_t target = 0;
    std::vector<uint32_t> buffers, textures;
};

RunObjects ObjectsOf(GraphicsBenchmark& benchmark) {
    RunObjects o;
    o.target = benchmark.target.framebuffer;
    for (auto& test : benchmark.tests) {
        o.buffers.push_back(test->vertices.name);
        o.buffers.push_back(test->indices.name);
        if (auto* upload = dynamic_cast<TextureUploadTest*>(test.get())) o.textures.push_back(upload->texture.Name());
        if (auto* mesh = dynamic_cast<TexturedMeshTest*>(test.get()))
            for (Texture2D& t : mesh->textures) o.textures.push_back(t.Name());
    }
    return o;
}

void ExpectSameSizes(GraphicsBenchmark& benchmark) {
    EXPECT_EQ(benchmark.target.colourTextures[0]->desc.width, 2048u);
    for (auto& test : benchmark.tests) {
        if (test->id == 259 || test->id == 261) {
            EXPECT_EQ(test->vertexCount, 3542u) << test->id;
            EXPECT_EQ(test->indexCount, 21240u) << test->id;
        }
        if (auto* mesh = dynamic_cast<TexturedMeshTest*>(test.get())) {
            for (Texture2D& t : mesh->textures) EXPECT_EQ(t.desc.width, 1024u);
        }
        if (auto* shader = dynamic_cast<ShaderTest*>(test.get())) {
            EXPECT_TRUE(shader->program.IsReady());
        }
    }
}

TEST_F(BenchmarkAppTest, AContextLossDuringARunDropsAndRemakesEveryObjectOfTheRun) {
    app->LeaveTickOnlyMode();
    benchmark->Start();
    ASSERT_EQ(benchmark->state, kBenchmarkRunning);
    app->FrameStep(0.016f);
    const RunObjects before = ObjectsOf(*benchmark);
    ASSERT_NE(before.target, 0u);

    GlDevice* device = GlDevice::Get();
    device->NotifyContextEvent(kGlContextLost);
    const RunObjects lost = ObjectsOf(*benchmark);
    EXPECT_EQ(lost.target, 0u);
    for (uint32_t name : lost.buffers) EXPECT_EQ(name, 0u);
    for (uint32_t name : lost.textures) EXPECT_EQ(name, 0u);
    EXPECT_FALSE(glIsFramebuffer(before.target));

    device->NotifyContextEvent(kGlContextRestored);
    const RunObjects made = ObjectsOf(*benchmark);
    EXPECT_NE(made.target, 0u);
    // The fill test has no index buffer, the upload test no buffer at all.
    ASSERT_EQ(made.buffers.size(), before.buffers.size());
    for (size_t i = 0; i < made.buffers.size(); ++i) EXPECT_EQ(made.buffers[i] != 0, before.buffers[i] != 0) << i;
    for (uint32_t name : made.textures) EXPECT_NE(name, 0u);
    EXPECT_EQ(made.textures.size(), 5u);
    ExpectSameSizes(*benchmark);
    app->FrameStep(0.016f);  // the run goes on with the new objects
    EXPECT_EQ(benchmark->state, kBenchmarkRunning);
}

TEST_F(BenchmarkAppTest, TheShutDownReleaseDuringARunLetsGoOfTheRunAndWaitsForThePool) {
    app->LeaveTickOnlyMode();
    benchmark->Start();
    ASSERT_EQ(benchmark->state, kBenchmarkRunning);
    app->FrameStep(0.016f);
    const RunObjects before = ObjectsOf(*benchmark);

    ThreadPool pool(2);
    std::atomic<int> ran{0};
    std::vector<std::future<void>> earlier;
    for (unsigned w = 0; w < pool.WorkerCount(); ++w)
        earlier.push_back(pool.SubmitTo(
            w,
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++ran;
            },
            "earlier", false));
    DestroyThreadPoolRenderContexts(*GlDevice::Get(), &pool);
    EXPECT_EQ(ran.load(), 2) << "returned before the workers' earlier tasks";
    EXPECT_EQ(benchmark->target.framebuffer, 0u);
    EXPECT_FALSE(glIsFramebuffer(before.target));
    for (uint32_t name : before.textures) EXPECT_FALSE(glIsTexture(name)) << name;
    for (uint32_t name : before.buffers) {
        if (name != 0) {
            EXPECT_FALSE(glIsBuffer(name)) << name;
        }
    }

    // A context that comes back makes the run's objects again.
    GlDevice::Get()->NotifyContextEvent(kGlContextRestored);
    ExpectSameSizes(*benchmark);
    app->FrameStep(0.016f);
    EXPECT_EQ(benchmark->state, kBenchmarkRunning);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// What the probe opcode found on the int stack.
std::vector<int32_t>& ProbedInts() {
    static std::vector<int32_t> ints;
    return ints;
}
ScriptStatus* ProbeInts(ScriptClient&, ScriptState& state) {
    ProbedInts().clear();
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) ProbedInts().push_back(state.intStack.At(i));
    return ScriptStatus::Next;
}

using ScriptBenchmarkAppTest = BenchmarkAppTest;

TEST_F(ScriptBenchmarkAppTest, AScriptStartsARunFollowsItAndReadsTheSettingsItsScoresChose) {
    app->LeaveTickOnlyMode();
    ScopedScriptHandler probe(905, &ProbeInts);
    // Progress before, the start, progress after; the second start is ignored.
    test::RunScript(*app, 903, "    op1265\n    op647\n    op647\n    op1265\n    op905\n");
    EXPECT_EQ(ProbedInts(), (std::vector<int32_t>{kBenchmarkIdle, 100, kBenchmarkRunning, 0}));
    ASSERT_EQ(benchmark->state, kBenchmarkRunning);
    EXPECT_EQ(benchmark->tests.size(), 5u);
    ASSERT_TRUE(RunFramesUntilIdle(120.0)) << "still running, progress " << benchmark->Progress().percent;
    const BenchmarkScores scores = ScoresFromResults(benchmark->results);
    const GraphicsSettings& settings = *app->render.graphicsSettings;
    // The state, the frame limit the run fixes and the draw distance and
    // water its scores recommend, as the scripts read them.
    test::RunScript(*app, 904, "    op1265\n    op89\n    op1389\n    op892\n    op905\n");
    EXPECT_EQ(ProbedInts(),
              (std::vector<int32_t>{kBenchmarkIdle, 100, 70, settings.drawDistance->Clamp(RecommendDrawDistance(scores)),
                                    settings.water->Clamp(RecommendWater(scores))}));
}

}  // namespace
}  // namespace kel
