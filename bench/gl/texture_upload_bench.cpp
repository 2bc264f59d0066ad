// Texture upload speed on a real GL context (run it under xvfb-run): small
// rectangles staged through the pixel-buffer pool against the same bytes sent
// with plain glTexSubImage2D from client memory, each frame ending with the
// GPU caught up. The combined row reports both rates and staged / plain.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "../gl_bench_window.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "gl/textures/staged_texture.h"

namespace kel {
namespace {

constexpr uint32_t kSide = 1024;

// One window, device and main context for the whole run.
struct GlRig : GlBenchWindow {
    GlRig() : GlBenchWindow("upload bench", 64) {}
    bool Ready() const { return context && device->hasPixelBufferObjects2 && device->hasSyncObjects; }
};

GlRig& Rig() {
    static GlRig rig;
    return rig;
}

struct Uploads {
    explicit Uploads(uint32_t side) : side(side), bytes(side * side * 4) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
        TextureDesc desc;
        desc.width = desc.height = kSide;
        desc.format = TextureFormat::RGBA8;
        texture.CreateStorage(desc);
    }
    // A frame's rectangles, each at its own place in the texture.
    template <typename Send>
    void Frame(int count, Send send) {
        const uint32_t perRow = kSide / side;
        for (int i = 0; i < count; ++i) {
            const uint32_t x = (static_cast<uint32_t>(i) % perRow) * side;
            const uint32_t y = (static_cast<uint32_t>(i) / perRow % perRow) * side;
            send(x, y);
        }
    }

    uint32_t side;
    std::vector<uint8_t> bytes;
    StagedTexture texture;
};

double RunPlain(Uploads& u, int rects, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        u.Frame(rects, [&](uint32_t x, uint32_t y) {
            u.texture.Texture2D::UpdateSubImage(0, x, y, u.side, u.side, TextureFormat::RGBA8, u.bytes.data());
        });
        glFinish();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RunStaged(Uploads& u, int rects, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        u.Frame(rects, [&](uint32_t x, uint32_t y) {
            u.texture.UpdateSubImage(0, x, y, u.side, u.side, TextureFormat::RGBA8, u.bytes.data(), false);
        });
        u.texture.OnFrame();
        PixelBufferPool::Instance().Tick();
        glFinish();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames until the staged path's four-frame delay is filled and the pool
// holds the buffers it cycles through.
void WarmUp(Uploads& u, int rects) {
    RunStaged(u, rects, 8);
    RunPlain(u, rects, 2);
}

void BM_UploadPlain(benchmark::State& state) {
    if (!Rig().context) return state.SkipWithError("no GL context (run under xvfb-run)");
    Uploads u(static_cast<uint32_t>(state.range(0)));
    const int rects = static_cast<int>(state.range(1));
    WarmUp(u, rects);
    for (auto _ : state) state.SetIterationTime(RunPlain(u, rects, 1));
    state.SetBytesProcessed(state.iterations() * rects * static_cast<int64_t>(u.bytes.size()));
}

void BM_UploadStaged(benchmark::State& state) {
    if (!Rig().Ready()) return state.SkipWithError("no GL context with pixel buffers and fences");
    Uploads u(static_cast<uint32_t>(state.range(0)));
    const int rects = static_cast<int>(state.range(1));
    WarmUp(u, rects);
    for (auto _ : state) state.SetIterationTime(RunStaged(u, rects, 1));
    state.SetBytesProcessed(state.iterations() * rects * static_cast<int64_t>(u.bytes.size()));
}

// Both paths over the same frames, alternating, so that one run gives the
// two rates and their ratio.
void BM_UploadStagedVsPlain(benchmark::State& state) {
    if (!Rig().Ready()) return state.SkipWithError("no GL context with pixel buffers and fences");
    Uploads u(static_cast<uint32_t>(state.range(0)));
    const int rects = static_cast<int>(state.range(1));
    WarmUp(u, rects);
    double staged = 0.0, plain = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const double s = RunStaged(u, rects, 4);
        const double p = RunPlain(u, rects, 4);
        staged += s;
        plain += p;
        frames += 4;
        state.SetIterationTime(s + p);
    }
    const double mb = static_cast<double>(frames) * rects * static_cast<double>(u.bytes.size()) / 1e6;
    state.counters["staged_MBps"] = mb / staged;
    state.counters["plain_MBps"] = mb / plain;
    state.counters["staged_over_plain"] = plain / staged;
}

// Rectangle side, rectangles a frame: atlas-sized updates, then fewer larger ones.
#define UPLOAD_ARGS ->Args({64, 64})->Args({128, 32})->Args({256, 8})->UseManualTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_UploadPlain) UPLOAD_ARGS;
BENCHMARK(BM_UploadStaged) UPLOAD_ARGS;
BENCHMARK(BM_UploadStagedVsPlain) UPLOAD_ARGS;

}  // namespace
}  // namespace kel
