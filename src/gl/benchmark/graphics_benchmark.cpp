// The benchmark's run: start, the per-frame driving of the active test, the
// hand-over of the results and the clean-up.
#include "gl/benchmark/graphics_benchmark.h"

#include <SDL2/SDL.h>

#include <chrono>

#include "gl/benchmark/benchmark_host.h"
#include "gl/benchmark/benchmark_scenes.h"
#include "gl/benchmark/render_target_scope.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture_format.h"

namespace kel {

namespace {

uint64_t SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

GraphicsBenchmark::GraphicsBenchmark(BenchmarkHost* host) : GlResource(1), client(host) {
    tests.reserve(8);
    active.reserve(16);
}

GraphicsBenchmark::~GraphicsBenchmark() {
    // The tests unregister themselves; the target goes with its member.
    active.clear();
    queue.clear();
    tests.clear();
    target.DeleteGlObjects();
}

bool GraphicsBenchmark::CreateTarget() {
    return target.Create(kBenchmarkTargetSize, kBenchmarkTargetSize, TextureFormat::RGBA8, false, false, 16,
                         0);
}

void GraphicsBenchmark::Start() {
    if (state == kBenchmarkRunning) return;
    GlContext* context = client != nullptr ? client->BenchmarkContext() : nullptr;
    if (context == nullptr) return;
    if (HasTargetObjects()) target.DeleteGlObjects();
    if (!CreateTarget()) return;

    tests = CreateBenchmarkTests(client);
    bool allMade = true;
    // Every test is set up, whatever the others answered, so a failure
    // leaves each in a state its clean-up knows.
    for (std::unique_ptr<BenchmarkTest>& test : tests) {
        if (!test->Init()) allMade = false;
        test->targetSize = static_cast<int32_t>(kBenchmarkTargetSize);
    }
    if (!allMade) {
        Cleanup();
        return;
    }
    for (std::unique_ptr<BenchmarkTest>& test : tests) queue.push_back(test.get());
    active.push_back(queue.front());
    queue.pop_front();
    // A second run measures afresh: the records of the last one would
    // count as already done.
    results.results.Clear();
    state = kBenchmarkRunning;
    client->ResetFrameStatistics();

    savedSwapInterval = context->stateCache->swapMode;
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->hasSwapControl) {
        SDL_GL_SetSwapInterval(0);
        context->stateCache->swapMode = 0;
    }
    client->SetDrawingSwitches(false);
}

void GraphicsBenchmark::DrawFrame(float frameSeconds) {
    if (state != kBenchmarkRunning) return;
    GlContext* context = client->BenchmarkContext();
    if (context == nullptr) return;
    RenderTargetScope scope(*context);
    BindRenderTarget(*context, &target);
    context->SetViewport(Viewport{0, 0, static_cast<int32_t>(kBenchmarkTargetSize),
                                  static_cast<int32_t>(kBenchmarkTargetSize), 0.0f, 1.0f});
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context->ClearColour(black);
    // The target's depth has no stencil.
    context->ClearDepthStencil(0, kClearDepth, 1.0f);

    for (BenchmarkTest* test : active) {
        const uint64_t before = SteadyMs();
        test->Draw();
        const uint64_t after = SteadyMs();
        const float drawSeconds = static_cast<float>(after - before) * 0.001f;
        BenchmarkResult& result = results.FindOrInsert(test->id);
        if (test->Accumulate(result, frameSeconds, drawSeconds) == 2) test->OnFinished(result);
    }

    if (results.AllFinished()) {
        active.clear();
        if (!queue.empty()) {
            active.push_back(queue.front());
            queue.pop_front();
        } else {
            state = kBenchmarkFinished;
            context->SetSwapInterval(savedSwapInterval);
            client->SetDrawingSwitches(true);
        }
    }
}

void GraphicsBenchmark::Finish() {
    if (state != kBenchmarkFinished) return;
    if (client != nullptr) client->ApplyBenchmarkResults(results);
    state = kBenchmarkIdle;
    Cleanup();
}

void GraphicsBenchmark::Cleanup() {
    active.clear();
    std::deque<BenchmarkTest*>().swap(queue);
    tests.clear();
    if (HasTargetObjects()) target.DeleteGlObjects();
}

void GraphicsBenchmark::ReleaseGlObjects() {
    if (state == kBenchmarkRunning && HasTargetObjects()) target.DeleteGlObjects();
}

void GraphicsBenchmark::OnContextEvent(int32_t code) {
    if (state != kBenchmarkRunning) return;
    if (code == kGlContextLost) {
        if (HasTargetObjects()) target.DeleteGlObjects();
    } else if (code == kGlContextRestored) {
        CreateTarget();
    }
}

float GraphicsBenchmark::ProgressPercent() const {
    const auto n = static_cast<uint32_t>(tests.size());
    if (n == 0) return 100.0f;
    // Taken as unsigned and limited to n: before the first test leaves the
    // queue (or after the last) the value shows as done.
    uint32_t m = n - static_cast<uint32_t>(queue.size()) - 1u;
    if (m > n) m = n;
    return static_cast<float>(m) / static_cast<float>(n) * 100.0f;
}

BenchmarkProgress GraphicsBenchmark::Progress() const {
    BenchmarkProgress progress;
    progress.state = state;
    progress.percent = static_cast<int32_t>(ProgressPercent() + 0.5f);
    return progress;
}

}  // namespace kel
