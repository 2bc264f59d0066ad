// Program preparation through the program cache (source assembly from the
// feature key, the key and text hashes, compile, link and the status checks)
// for every program type the world draws with, against bare GL compile and
// link calls on the very same texts, timed in the same run and reported as
// the ratio bare / cache. Each round builds in a fresh cache and with Mesa's
// disk cache off, so nothing is a cache hit. Run under xvfb-run.
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_object_cache.h"
#include "shader/shader_program_cache.h"
#include "shader/program_build_peer.h"
#include "gl_bench_window.h"

namespace kel {
namespace {

std::unique_ptr<GlBenchWindow>& Window() {
    static std::unique_ptr<GlBenchWindow> window;
    return window;
}

void BM_ProgramPreparationVsBareCompileAndLink(benchmark::State& state) {
    if (!Window() || !Window()->context) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    ShaderObjectCache vertexCache(GL_VERTEX_SHADER);
    ShaderObjectCache fragmentCache(GL_FRAGMENT_SHADER);
    ShaderObjectCache::SetInstances(&vertexCache, &fragmentCache);
    double cacheSeconds = 0.0;
    double bareSeconds = 0.0;
    int64_t failed = 0;
    for (auto _ : state) {
        // The texts the cache makes, taken once per round for the bare peer.
        std::vector<std::pair<String, String>> texts;
        for (const ProgramBuildCase& c : ProgramBuildCases()) {
            const ShaderSourcePair& pair = ShaderSourceTable(c.type);
            texts.emplace_back(pair.vertex->GetSource(nullptr, KeyOf(c)),
                               pair.fragment->GetSource(nullptr, KeyOf(c)));
        }
        {
            auto start = std::chrono::steady_clock::now();
            ShaderProgramCache cache;
            for (const ProgramBuildCase& c : ProgramBuildCases()) {
                SharedRef<CachedProgram> record =
                    cache.GetOrCreate(c.type, nullptr, KeyOf(c), c.layout, 0, -1);
                if (cache.Prepare(record) == nullptr) ++failed;
            }
            cache.SavePreloadList();
            cacheSeconds += Seconds(start);
        }
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < ProgramBuildCases().size(); ++i)
            if (!BareBuild(texts[i].first, texts[i].second, ProgramBuildCases()[i].layout)) ++failed;
        bareSeconds += Seconds(start);
    }
    ShaderObjectCache::SetInstances(nullptr, nullptr);
    if (failed != 0) state.SkipWithError("a program did not build");
    state.counters["programs"] = static_cast<double>(ProgramBuildCases().size());
    state.counters["cache_ms_per_round"] = 1000.0 * cacheSeconds / static_cast<double>(state.iterations());
    state.counters["bare_ms_per_round"] = 1000.0 * bareSeconds / static_cast<double>(state.iterations());
    // Above 1 the cache is faster than the bare calls, below it slower.
    state.counters["vs_bare"] = cacheSeconds > 0.0 ? bareSeconds / cacheSeconds : 0.0;
}

BENCHMARK(BM_ProgramPreparationVsBareCompileAndLink)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    // Every build must reach the compiler.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    kel::Window() = std::make_unique<kel::GlBenchWindow>("gfx_shader_bench", 64);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kel::Window().reset();
    SDL_Quit();
    return 0;
}
