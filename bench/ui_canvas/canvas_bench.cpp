// The 2D canvas on a real GL context (run it under xvfb-run): 4,096 small
// quads appended one call at a time and drawn in one batch, against a peer
// that sends the same triangles as prepared vertices with one raw
// glDrawArrays; and batches per second when every quad changes texture.
// Each side's frame ends with its own glFinish, so both pay for the GPU work
// and a profile (LP_NUM_THREADS=0 keeps llvmpipe's work on this thread) can
// tell them apart. The combined row reports both rates and canvas / raw time.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <memory>
#include <vector>

#include "../ui_bench_canvas.h"
#include "gl/textures/texture.h"

namespace kel {
namespace {

constexpr int kSide = 256;
constexpr int kQuads = 4096;

struct Rig : CanvasBenchWindow {
    Rig() : CanvasBenchWindow("canvas bench", kSide) {
        if (!context) return;
        for (auto& t : textures) {
            t = std::make_unique<Texture2D>();
            t->CreateRgba8(4, 4, false, false, false);
        }
        BuildPeer();
    }

    // The peer: a minimal program over float positions and byte colours.
    void BuildPeer() {
        const char* vs = "#version 120\nattribute vec2 p; attribute vec4 c; varying vec4 v;\n"
                         "void main(){ v = c; gl_Position = vec4(p / 128.0 - 1.0, 0.0, 1.0); }\n";
        const char* fs = "#version 120\nvarying vec4 v; void main(){ gl_FragColor = v; }\n";
        peerProgram = glCreateProgram();
        for (auto [text, kind] : {std::pair{vs, GLenum(GL_VERTEX_SHADER)}, std::pair{fs, GLenum(GL_FRAGMENT_SHADER)}}) {
            GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(peerProgram, shader);
            glDeleteShader(shader);
        }
        glBindAttribLocation(peerProgram, 0, "p");
        glBindAttribLocation(peerProgram, 1, "c");
        glLinkProgram(peerProgram);
        struct Vertex {
            float x, y;
            uint32_t colour;
        };
        std::vector<Vertex> vertices;
        for (int q = 0; q < kQuads; ++q) {
            const float x = float((q * 7) % (kSide - 8)), y = float((q * 13) % (kSide - 8));
            const float corners[6][2] = {{x, y}, {x + 8, y}, {x + 8, y + 8}, {x, y}, {x + 8, y + 8}, {x, y + 8}};
            for (auto& c : corners) vertices.push_back({c[0], c[1], 0xFF2040C0u});
        }
        peerBytes.assign(reinterpret_cast<const uint8_t*>(vertices.data()),
                         reinterpret_cast<const uint8_t*>(vertices.data() + vertices.size()));
        glGenBuffers(1, &peerBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, peerBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(peerBytes.size()), nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void DrawPeer() {
        context->ResetVertexArray();
        glUseProgram(peerProgram);
        glBindBuffer(GL_ARRAY_BUFFER, peerBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(peerBytes.size()), peerBytes.data());
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 12, nullptr);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12, reinterpret_cast<const void*>(8));
        glDrawArrays(GL_TRIANGLES, 0, kQuads * 6);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        // The canvas's cache must not believe its program is still current.
        context->UseProgram(nullptr);
        glFinish();
    }

    void DrawCanvas() {
        for (int q = 0; q < kQuads; ++q)
            canvas->FillRect((q * 7) % (kSide - 8), (q * 13) % (kSide - 8), 8, 8, 0xC04020FFu);
        canvas->Flush();
        glFinish();
    }

    bool Ready() const { return canvas != nullptr && peerProgram != 0; }

    std::unique_ptr<Texture2D> textures[2];
    GLuint peerProgram = 0;
    GLuint peerBuffer = 0;
    std::vector<uint8_t> peerBytes;
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_CanvasQuadsAgainstRawDrawArrays(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.Ready()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    double canvasSeconds = 0.0, rawSeconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rig.DrawCanvas();
        auto t1 = std::chrono::steady_clock::now();
        rig.DrawPeer();
        auto t2 = std::chrono::steady_clock::now();
        canvasSeconds += std::chrono::duration<double>(t1 - t0).count();
        rawSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double frames = double(state.iterations());
    state.counters["canvas_quads_per_s"] = frames * kQuads / canvasSeconds;
    state.counters["raw_quads_per_s"] = frames * kQuads / rawSeconds;
    state.counters["canvas_over_raw_time"] = canvasSeconds / rawSeconds;
}
BENCHMARK(BM_CanvasQuadsAgainstRawDrawArrays)->Unit(benchmark::kMillisecond);

// Every quad names the other texture, so each one is a batch of its own.
void BM_CanvasBatches(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.Ready()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    constexpr int kBatches = 256;
    const int startFlushes = rig.canvas->flushCount;
    double seconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < kBatches; ++b)
            rig.canvas->DrawRectTextured(b % 200, b % 100, 8, 8, kCanvasWhite, 0, 0, 1, 1, rig.textures[b & 1].get());
        rig.canvas->Flush();
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["batches_per_s"] = double(rig.canvas->flushCount - startFlushes) / seconds;
}
BENCHMARK(BM_CanvasBatches)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
