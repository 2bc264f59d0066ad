// The render benchmarks' entry: a hidden window and main context for the whole
// run (null without a display: the GL rows then skip), with Mesa's shader disk
// cache off so that every program build reaches the compiler.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "render/render_bench_window.h"

namespace kel {

std::unique_ptr<GlBenchWindow>& RenderBenchWindow() {
    static std::unique_ptr<GlBenchWindow> window;
    return window;
}

}  // namespace kel

int main(int argc, char** argv) {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    kel::RenderBenchWindow() = std::make_unique<kel::GlBenchWindow>("render_bench", 64);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kel::RenderBenchWindow().reset();
    SDL_Quit();
    return 0;
}
