// The minimap's per-frame render of its area on a real GL context (run it
// under xvfb-run): the area texture turned and zoomed into the composition
// target and the composition copied onto the canvas, through
// MinimapRenderer, against a peer that draws the same two quads bare (the
// same target, texture and corners, straight through the canvas). Both end
// with glFinish; the row's figure is bare / minimap time.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <memory>

#include "../gl_bench_window.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "ui/special/minimap_renderer.h"

namespace kel {
namespace {

constexpr int kSide = 512;
constexpr int kMinimap = 160;

struct MinimapRig : GlBenchWindow {
    MinimapRig() : GlBenchWindow("minimap bench", kSide) {
        if (!context) return;
        renderer.targetPool = std::make_unique<RenderTargetPool>();
        renderer.canvas = std::make_unique<Canvas2D>(renderer);
        renderer.canvas->viewport.windowWidth = kSide;
        renderer.canvas->viewport.windowHeight = kSide;
        renderer.canvas->UpdateSize(true);
        if (!renderer.canvas->CreateGpuResources(*context)) return;
        minimap = std::make_unique<MinimapRenderer>(&renderer, kMinimap, kMinimap);
        const float mid = 50.0f * 32768.0f + 16384.0f;
        minimap->RebuildArea(MinimapCentre{0, mid, 0.0f, mid});
        minimap->UpdateZoom(2.0f, 0);
        minimap->UpdateZoom(2.0f, 1000);
    }
    // The minimap gives its targets back before the renderer (and its
    // canvas and pool) goes, and all of them before the context.
    ~MinimapRig() { minimap.reset(); }
    bool Ready() const { return minimap && minimap->mb && minimap->mc; }

    Renderer renderer;
    std::unique_ptr<MinimapRenderer> minimap;
};

MinimapRig& TheRig() {
    static MinimapRig rig;
    return rig;
}

void BM_MinimapAreaRenderAgainstBareQuads(benchmark::State& state) {
    MinimapRig& rig = TheRig();
    if (!rig.Ready()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    MinimapRenderer& m = *rig.minimap;
    Canvas2D& canvas = *rig.renderer.canvas;
    GlContext& context = *rig.context;
    const float x = m.area.x + 3000.0f, z = m.area.z - 2000.0f, yaw = 0.7f;
    Texture* area = m.mb->colourTextures[0];
    Texture* picture = m.mc->colourTextures[0];
    const int32_t S = m.compositeSize, h = m.areaPixels / 2, c = S / 2;
    const float d = (x - m.area.x) / 64.0f, e = (m.area.z - z) / 64.0f, zoom = m.halfZoom;
    const float a = static_cast<float>((S - kMinimap) / 2) / static_cast<float>(S);
    double minimapSeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            CanvasStateGuard guard(canvas);
            m.Compose(x, z, yaw);
            canvas.Flush();
            BindRenderTarget(context, nullptr);
        }
        rig.renderer.clipRect = Renderer::ClipRect{};
        m.CopyToCanvas(20, 20, kMinimap, kMinimap);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        {
            CanvasStateGuard guard(canvas);
            BindRenderTarget(context, m.mc.Get());
            context.SetViewport(Viewport{0, 0, S, S, 0.0f, 1.0f});
            const float black[4] = {0, 0, 0, 1};
            context.ClearColour(black);
            canvas.SetFixedSize(S, S);
            canvas.DrawSpriteRotated(
                static_cast<int32_t>(c - (d + h) * zoom), static_cast<int32_t>(c - (e + h) * zoom),
                static_cast<int32_t>(c + (h - d) * zoom), static_cast<int32_t>(c + (h - e) * zoom),
                kCanvasWhite, 0.0f, 1.0f, 1.0f, 0.0f, yaw, area, 0, S / 2, S / 2);
            canvas.Flush();
            BindRenderTarget(context, nullptr);
        }
        canvas.DrawQuadClipped(20, 20, 20 + kMinimap, 20 + kMinimap, kCanvasWhite, a, 1.0f - a, 1.0f - a, a,
                               picture, 0);
        canvas.Flush();
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        minimapSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double frames = double(state.iterations());
    state.counters["minimap_frames_per_s"] = frames / minimapSeconds;
    state.counters["bare_frames_per_s"] = frames / bareSeconds;
    state.counters["bare_over_minimap_time"] = bareSeconds / minimapSeconds;
}
BENCHMARK(BM_MinimapAreaRenderAgainstBareQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kel
