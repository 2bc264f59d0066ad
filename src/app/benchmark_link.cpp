// The application side of the graphics benchmark.
#include "app/benchmark_link.h"

#include <utility>

#include "app/myr_app.h"
#include "app/world_area.h"
#include "gl/benchmark/benchmark_result.h"
#include "render/renderer.h"
#include "shader/common_program_sources.h"

namespace kel {

GlContext* BenchmarkLink::BenchmarkContext() {
    return app_.MainContext();
}

// A float holds whole numbers exactly up to 16777216; counts above that are rounded.
float BenchmarkLink::FrameCounter() {
    return static_cast<float>(app_.FrameCount());
}

void BenchmarkLink::ResetFrameStatistics() {
    app_.ResetFrameStatistics();
}

void BenchmarkLink::SetDrawingSwitches(bool on) {
    // The world switch needs a renderer, but sceneDrawing is set with or without one.
    if (app_.render.renderer) app_.render.renderer->drawWorld = on;
    app_.render.sceneDrawing = on;
}

void BenchmarkLink::ApplyBenchmarkResults(const BenchmarkResultList& results) {
    // The scores are applied before the pre-load is enabled, so the settings are in place by the
    // time it may start.
    app_.render.ApplyBenchmarkScores(ScoresFromResults(results));
    // The world pre-load waits for the configuration, whose tests want the
    // machine to themselves.
    app_.world.camera.worldPreload.enabled = true;
}

bool BenchmarkLink::ArithmeticTestSources(String& vertex, String& fragment) {
    ProgramTexts texts = GpuArithmeticTestSources();
    // Both texts are needed for a program. The test comes before either output is written, so on
    // false the caller's strings are unchanged.
    if (texts.vertex.IsEmpty() || texts.fragment.IsEmpty()) return false;
    vertex = std::move(texts.vertex);
    fragment = std::move(texts.fragment);
    return true;
}

}  // namespace kel
