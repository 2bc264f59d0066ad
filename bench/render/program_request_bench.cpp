// Program preparation as the draws see it: every program type the world
// draws with taken from asking to prepared through ProgramRequest::PreRender
// (the cache's texts from the key, the driver's background compile and link
// polled frame by frame, the "PreRender" task), against bare GL compile and
// link calls on the very same texts in the same run (`vs_bare`, bare time
// over PreRender's; above 1 PreRender is faster). A fresh cache each round.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "gl/device/shader_object_cache.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "shader/program_build_peer.h"
#include "render/render_bench_window.h"

namespace kel {
namespace {

void BM_PreRenderEveryProgramTypeVsBareCompileAndLink(benchmark::State& state) {
    if (!RenderBenchWindow() || !RenderBenchWindow()->context) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    ShaderObjectCache vertexCache(GL_VERTEX_SHADER);
    ShaderObjectCache fragmentCache(GL_FRAGMENT_SHADER);
    ShaderObjectCache::SetInstances(&vertexCache, &fragmentCache);
    RenderFeatureSet features;
    const std::vector<ProgramBuildCase>& cases = ProgramBuildCases();
    double preRenderSeconds = 0.0;
    double bareSeconds = 0.0;
    int64_t failed = 0;
    for (auto _ : state) {
        std::vector<std::pair<String, String>> texts;
        for (const ProgramBuildCase& c : cases) {
            const ShaderSourcePair& pair = ShaderSourceTable(c.type);
            texts.emplace_back(pair.vertex->GetSource(nullptr, KeyOf(c)),
                               pair.fragment->GetSource(nullptr, KeyOf(c)));
        }
        {
            auto start = std::chrono::steady_clock::now();
            ShaderProgramCache cache;
            std::vector<ProgramRequest> requests(cases.size());
            for (size_t i = 0; i < cases.size(); ++i) {
                requests[i].requested = KeyOf(cases[i]);
                requests[i].effective = requests[i].requested;
            }
            // Frame after frame until every request is prepared or failed.
            for (bool waiting = true; waiting;) {
                waiting = false;
                for (size_t i = 0; i < cases.size(); ++i) {
                    ProgramRequest& r = requests[i];
                    if (r.Prepared() || (r.entry && r.entry->Failed())) continue;
                    r.PreRender(features, cache, cases[i].type, cases[i].layout, 3, -1);
                    waiting = waiting || !(r.Prepared() || r.entry->Failed());
                }
            }
            for (const ProgramRequest& r : requests) failed += r.Prepared() ? 0 : 1;
            ProgramRequest::FinishPostLinks();
            requests.clear();
            cache.SavePreloadList();
            preRenderSeconds += Seconds(start);
        }
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < cases.size(); ++i)
            if (!BareBuild(texts[i].first, texts[i].second, cases[i].layout)) ++failed;
        bareSeconds += Seconds(start);
    }
    ShaderObjectCache::SetInstances(nullptr, nullptr);
    if (failed != 0) state.SkipWithError("a program did not build");
    state.counters["programs"] = static_cast<double>(cases.size());
    state.counters["prerender_ms_per_round"] =
        1000.0 * preRenderSeconds / static_cast<double>(state.iterations());
    state.counters["bare_ms_per_round"] = 1000.0 * bareSeconds / static_cast<double>(state.iterations());
    state.counters["vs_bare"] = preRenderSeconds > 0.0 ? bareSeconds / preRenderSeconds : 0.0;
}

BENCHMARK(BM_PreRenderEveryProgramTypeVsBareCompileAndLink)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace kel
