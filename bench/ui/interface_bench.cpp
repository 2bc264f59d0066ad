// The interface manager's per-tick and per-frame costs (run under xvfb-run):
// - the tree walk and layout of a 5,000-component tree, in microseconds per
//   tick, against a plain recursive walk over the same tree run beside each
//   tick that only visits (ratio = ours / walk); the visit lays nothing out,
//   so it is a lower bound, not a peer. Each tick asks for a relayout; with
//   nothing changed the tree is left as laid out, and a second row moves one
//   panel every tick so that the whole tree is laid out again each time;
// - the draw pass of the default data's login screen in the running client
//   on the real driver (llvmpipe here), milliseconds per frame with glFinish,
//   and canvas batches per frame;
// - launch to the login screen drawn with a warm disk cache, in seconds.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_bench_home.h"
#include "app/myr_app.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "gl/device/gl_context.h"
#include "render/canvas/canvas_2d.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/interface_manager.h"
#include "ui/layout_changes.h"
#include "ui/text/interface_canvas.h"

namespace kel {
namespace {

// 5,000 components: 500 containers of 9 rectangles each, in rows of a
// 1280x720 canvas, every rectangle taking input.
struct Tree {
    Tree() {
        root = std::make_shared<InterfaceGroup>();
        manager.services.pointer = [this](float& x, float& y) {
            x = float(tick % 1280);
            y = float(tick % 720);
        };
        for (int p = 0; p < 500; ++p) {
            ComponentRef panel = CreateComponent(&manager, nullptr, 0, 0);
            panel->xMode = 3;
            panel->xValue = (p % 25) * 16384 / 25;
            panel->yValue = (p / 25) * 36;
            panel->widthMode = 2;
            panel->widthValue = 16384 / 25;
            panel->heightValue = 36;
            auto* container = static_cast<ContainerComponent*>(panel.get());
            for (int c = 0; c < 9; ++c) {
                ComponentRef child = CreateComponent(&manager, nullptr, 3, 0);
                child->xMode = 1;
                child->xValue = c * 4 - 16;
                child->yMode = 1;
                child->widthMode = 2;
                child->widthValue = 4096;
                child->heightMode = 2;
                child->heightValue = 8192;
                child->eventMask = 1;
                container->staticChildren.push_back(ComponentEntry{0, child});
            }
            root->roots.push_back(ComponentEntry{0, panel});
        }
        manager.rootGroup = root;
        manager.canvasWidth = 1280;
        manager.canvasHeight = 720;
    }
    InterfaceManager manager;
    InterfaceGroupRef root;
    uint32_t tick = 0;
};

uint32_t PlainWalk(const std::vector<ComponentEntry>& list) {
    uint32_t n = 0;
    for (const ComponentEntry& entry : list) {
        if (entry.hidden || !entry.component) continue;
        ++n;
        if (entry.component->type == 0)
            n += PlainWalk(static_cast<ContainerComponent*>(entry.component.get())->staticChildren);
    }
    return n;
}

// `moving`: one panel moves every tick, as a script's position command
// would move it, so that every relayout lays the whole tree out.
void WalkAndLayout(benchmark::State& state, bool moving) {
    Tree tree;
    // The visit-only recursive walk (the lower bound) runs beside each of our ticks,
    // so both see the same machine load; the ratio is of the two sums. It
    // runs once untimed first, so that it is timed warm, as our ticks are.
    double oursUs = 0, peerUs = 0;
    int64_t ticks = 0;
    uint32_t visited = 0;
    for (auto _ : state) {
        visited += PlainWalk(tree.root->roots);
        const auto peerStart = std::chrono::steady_clock::now();
        visited += PlainWalk(tree.root->roots);
        benchmark::DoNotOptimize(visited);
        const auto start = std::chrono::steady_clock::now();
        ++tree.tick;
        if (moving) {
            tree.root->roots[0].component->yValue = int32_t(tree.tick % 2);
            MarkLayoutChanged();
        }
        // A relayout asked for every tick (the relayout flag) and the walk.
        tree.manager.relayout = 1;
        tree.manager.Update(true);
        const auto end = std::chrono::steady_clock::now();
        peerUs += std::chrono::duration<double, std::micro>(start - peerStart).count();
        oursUs += std::chrono::duration<double, std::micro>(end - start).count();
        ++ticks;
    }
    state.counters["components"] = double(tree.manager.walkedCount);
    state.counters["us_per_tick"] = oursUs / double(ticks);
    state.counters["peer_us"] = peerUs / double(ticks);
    state.counters["vs_plain_walk"] = oursUs / peerUs;
}

void BM_WalkAndLayout5000(benchmark::State& state) {
    WalkAndLayout(state, false);
}
BENCHMARK(BM_WalkAndLayout5000)->Unit(benchmark::kMicrosecond);

void BM_WalkAndLayoutMoving5000(benchmark::State& state) {
    WalkAndLayout(state, true);
}
BENCHMARK(BM_WalkAndLayoutMoving5000)->Unit(benchmark::kMicrosecond);

void BM_PlainRecursiveWalk5000(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) benchmark::DoNotOptimize(PlainWalk(tree.root->roots));
}
BENCHMARK(BM_PlainRecursiveWalk5000)->Unit(benchmark::kMicrosecond);

// The windowed client against the project's own update server, in a scratch
// home kept for the whole run so that later starts find a warm disk cache.
class LoginClient {
public:
    LoginClient() : home_("/tmp/ui-bench-XXXXXX") {}
    ~LoginClient() { Stop(); }
    bool Start() {
        app_ = std::make_unique<MyrApp>(nullptr, &threads_);
        if (!app_->Start(home_.Config())) return false;
        app_->LeaveTickOnlyMode();
        return true;
    }
    void Stop() {
        if (app_) app_->Shutdown();
        app_.reset();
    }
    bool Drawn() const {
        return app_->interfaces.interfaceManager && app_->interfaces.interfaceManager->RootGroup() &&
               app_->interfaces.interfaceCanvas && app_->interfaces.interfaceCanvas->FontReady(0) &&
               app_->interfaces.interfaceCanvas->FontReady(1);
    }
    // Ticks and frames until the login screen is drawn, at most 60 s.
    bool RunToLogin() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Drawn()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (DiskCache* disk = app_->data.kx9Client->Disk()) disk->SetClock(&FastBenchClock);
            ++tick_;
            app_->TickClient(tick_, tick_, true);
            app_->FrameStep(0.016f);
        }
        return true;
    }
    MyrApp& App() { return *app_; }

private:
    LoopbackBenchHome home_;
    ThreadRegistry threads_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

bool VideoUp() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return !(driver && std::string(driver) == "dummy");
}

void BM_LoginScreenDrawPass(benchmark::State& state) {
    if (!VideoUp()) {
        state.SkipWithError("needs a display with GL (xvfb-run)");
        return;
    }
    LoginClient client;
    if (!client.Start() || !client.RunToLogin()) {
        state.SkipWithError("the login screen was never drawn");
        return;
    }
    MyrApp& app = client.App();
    SDL_SetWindowSize(app.Window()->sdlWindow, 1280, 720);
    SDL_PumpEvents();
    for (int i = 0; i < 10; ++i) {
        app.TickClient(100000 + i, 100000 + i, true);
        app.FrameStep(0.016f);
    }
    Canvas2D& canvas = *app.interfaces.canvas2D;
    GlContext& context = *app.MainContext();
    double ms = 0;
    int64_t frames = 0, flushes = 0, drawCalls = 0;
    for (auto _ : state) {
        const int flushesBefore = canvas.flushCount;
        const auto callsBefore = context.drawCalls;
        const auto start = std::chrono::steady_clock::now();
        app.interfaces.interfaceManager->DrawFrame();
        canvas.Flush();
        glFinish();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        flushes += canvas.flushCount - flushesBefore;
        drawCalls += int64_t(context.drawCalls - callsBefore);
        ++frames;
    }
    state.counters["ms_per_frame"] = ms / double(frames);
    state.counters["canvas_batches_per_frame"] = double(drawCalls) / double(frames);
    state.counters["flushes_per_frame"] = double(flushes) / double(frames);
    state.counters["components_drawn"] = double(app.interfaces.interfaceManager->drawnCount);
}
BENCHMARK(BM_LoginScreenDrawPass)->Unit(benchmark::kMillisecond);

void BM_LaunchToLoginScreenWarm(benchmark::State& state) {
    if (!VideoUp()) {
        state.SkipWithError("needs a display with GL (xvfb-run)");
        return;
    }
    LoginClient client;
    // A first start fills the disk cache.
    if (!client.Start() || !client.RunToLogin()) {
        state.SkipWithError("the login screen was never drawn");
        return;
    }
    client.Stop();
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!client.Start() || !client.RunToLogin()) {
            state.SkipWithError("the login screen was never drawn");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        client.Stop();
        state.ResumeTiming();
    }
    state.counters["seconds_to_login"] = seconds / double(runs);
}
BENCHMARK(BM_LaunchToLoginScreenWarm)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel

BENCHMARK_MAIN();
