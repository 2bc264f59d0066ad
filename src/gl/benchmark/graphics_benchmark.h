// The graphics benchmark: the five test scenes drawn one after another into
// an off-screen 2048 x 2048 target, two seconds of frame time each, with
// vertical sync off and world drawing suspended; the per-test results then go
// to the graphics settings, which choose the quality levels from them.
// Created once at start-up and held by the client. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "gl/benchmark/benchmark_result.h"
#include "gl/benchmark/benchmark_test.h"
#include "gl/benchmark/client_component.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"

namespace kel {

class BenchmarkHost;

constexpr uint32_t kBenchmarkTargetSize = 2048;

struct BenchmarkProgress {
    int32_t state = kBenchmarkIdle;
    int32_t percent = 100;
};

class GraphicsBenchmark : public ClientComponent, public GlResource, public PerFrameGlResource {
public:
    explicit GraphicsBenchmark(BenchmarkHost* client);
    ~GraphicsBenchmark() override;

    // The start command: makes the target and the tests and starts the run;
    // nothing while running. A target or test that cannot be made leaves the
    // benchmark as it was.
    void Start();
    // One frame of the run in place of the world, `frameSeconds` the frame's
    // duration. Nothing unless running.
    void DrawFrame(float frameSeconds);
    // A finished run hands its results to the settings and frees the tests.
    void Finish() override;
    void Cleanup();
    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;
    void OnFrame() override { Finish(); }
    // The progress command's answer: the state and the share of tests begun.
    BenchmarkProgress Progress() const;
    // The share of tests done in per cent, the one running not counted; 100
    // without tests.
    float ProgressPercent() const;

    bool IsRunning() const { return state == kBenchmarkRunning; }

    BenchmarkHost* client;
    BenchmarkState state = kBenchmarkIdle;
    std::vector<std::unique_ptr<BenchmarkTest>> tests;  // creation order
    BenchmarkResultList results;
    std::vector<BenchmarkTest*> active;
    std::deque<BenchmarkTest*> queue;
    RenderTarget target;
    int32_t savedSwapInterval = 0;

private:
    bool CreateTarget();
    bool HasTargetObjects() const { return target.framebuffer != 0; }
};

}  // namespace kel
