// The developer console's and the debug overlays' per-frame costs (run
// under xvfb-run), each as a ratio to a peer measured in the same run:
// - the open console drawing 200 output lines, against the canvas drawing
//   the same glyph quads bare (vs_bare_quads = bare time / console time);
// - the overlays' per-frame update (every overlay samples into its history
//   and ticks), against reading the same figures bare (vs_bare_figures);
//   the column's draw is reported beside it (column_draw_us).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../ui_bench_canvas.h"
#include "console/console.h"
#include "console/debug_overlays.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/records/font_metrics.h"
#include "gamedata/record_encoders.h"
#include "gl/textures/texture.h"
#include "ui/text/font.h"
#include "ui/text/text_markup.h"

namespace kel {
namespace {

constexpr int kSide = 1024;

class BenchSheets final : public GlyphSheetSource {
public:
    GlyphSheetEntry* Acquire(int32_t, uint32_t) override { return &entry; }
    GlyphSheetEntry entry;
};

// A window, a canvas and an 8-pixel font whose sheet is one white page.
struct Scene {
    Scene() : window("console bench", kSide) {
        if (!window.canvas) return;
        Json::Value source;
        source["widths"]["all"] = 6;
        source["heights"]["all"] = 8;
        source["tops"] = 2;
        source["x"]["all"] = 0;
        source["x"]["step"] = 8;
        source["y"] = 0;
        source["baseline"] = 10;
        for (int v : {1, 2, 9, 3}) source["metrics"].append(v);
        source["scale"] = 1;
        const gamedata::Bytes bytes = gamedata::EncodeFontMetrics(source);
        ByteBuffer file(bytes.size());
        std::memcpy(file.Data(), bytes.data(), bytes.size());
        metrics = std::make_unique<FontMetrics>();
        metrics->Decode(file, 7);
        page = std::make_unique<Texture2D>();
        page->CreateRgba8(2048, 8, false, false, false);
        std::vector<uint32_t> white(2048 * 8, 0xFFFFFFFFu);
        page->UpdateSubImage(0, 0, 0, 2048, 8, TextureFormat::RGBA8, white.data());
        sheets.entry.pageTexture = page.get();
        sheets.entry.sheetWidth = 2048;
        sheets.entry.sheetHeight = 8;
        sheets.entry.becameReady = true;
        font = std::make_unique<Font>(sheets, *metrics);
    }
    bool Ready() const { return font != nullptr; }
    void Finish() {
        window.canvas->Flush();
        window.canvas->AdvanceRings();
        glFinish();
    }

    CanvasBenchWindow window;
    BenchSheets sheets;
    std::unique_ptr<FontMetrics> metrics;
    std::unique_ptr<Texture2D> page;
    std::unique_ptr<Font> font;
};

std::string LineText(int i) {
    return "output line " + std::to_string(i) + " of the console, long enough to fill a row";
}

void BM_ConsoleDraw200Lines(benchmark::State& state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no GL canvas");
        return;
    }
    ConsoleView view;
    view.canvas = scene.window.canvas.get();
    view.renderer = &scene.window.renderer;
    view.font = scene.font.get();
    Console console(nullptr, view);
    console.open = true;
    // The peer draws the lines alone; the snow is no part of what is compared.
    console.snowEnabled = false;
    console.height = kSide;
    for (int i = 0; i < 200; ++i) console.AddLine(LineText(i), 1);
    const int32_t lineHeight = 10 + 3;
    // The first draw builds the canvas programs; neither side pays for it.
    console.Draw();
    scene.Finish();
    double ours = 0.0, bare = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        console.Draw();
        scene.Finish();
        auto t1 = std::chrono::steady_clock::now();
        // The peer: the same glyphs of the visible lines, with their shadow
        // quads, drawn straight.
        TextDrawer drawer(*scene.window.canvas);
        drawer.shadowOn = 1;
        drawer.shadowColour = 0x000000FFu;
        drawer.baseShadowColour = 0x000000FF;
        int32_t y = kSide - lineHeight - 4 - lineHeight;
        for (int i = 199; i >= 0 && y >= 0; --i, y -= lineHeight) {
            const std::string text = LineText(i);
            DrawMarkupText(drawer, text.data(), static_cast<int32_t>(text.size()), 4, y + 10, *scene.font,
                           nullptr, 1);
        }
        scene.Finish();
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["vs_bare_quads"] = ours > 0 ? bare / ours : 0.0;
    state.counters["console_ms"] = 1000.0 * ours / double(state.iterations());
}
BENCHMARK(BM_ConsoleDraw200Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_OverlaysUpdate(benchmark::State& state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no GL canvas");
        return;
    }
    FrameFigures figures;
    figures.fps = 60.0f;
    figures.meanFps = 58;
    figures.bestFps = 61;
    figures.worstFps = 40;
    figures.lastFrameNs = 16000000;
    DebugOverlaySet set;
    set.canvas = scene.window.canvas.get();
    set.font = scene.font.get();
    set.visible = 1;
    set.graphMode = 1;
    set.columnX = kSide - 10;
    set.columnY = 10;
    set.widgets.push_back(std::make_unique<FrameRateOverlay>([&figures] { return figures; }));
    set.widgets.push_back(std::make_unique<MemoryOverlay>());
    set.widgets.push_back(std::make_unique<DiskCacheOverlay>([]() -> DiskCache* { return nullptr; }));
    set.widgets.push_back(std::make_unique<ConnectionStatusOverlay>([] { return ConnectionFigures{}; }));
    uint64_t now = 1000;
    set.DrawColumn(double(now), -1, -1, 13);
    scene.Finish();
    double ours = 0.0, bare = 0.0, drawn = 0.0;
    int64_t sink = 0;
    uint64_t turn = 0;
    for (auto _ : state) {
        now += 16;
        figures.fps = 50.0f + float(now % 20);
        // The update: every overlay samples and ticks, as a frame and a tick do.
        auto update = [&] {
            for (auto& overlay : set.widgets) {
                sink += overlay->Visible(double(now)) ? 1 : 0;
                overlay->Tick(now);
            }
        };
        // The peer: the same figures read bare, nothing kept.
        auto peer = [&] {
            const FrameFigures f = figures;
            const struct mallinfo2 m = mallinfo2();
            sink += int64_t(f.fps) + int64_t(m.uordblks & 1) + int64_t(m.usmblks & 1);
        };
        // The column's draw leaves the caches cold, and whichever reads the
        // allocator's bins second finds them warm: the two take turns going
        // first.
        const bool oursFirst = (++turn & 1) != 0;
        auto t0 = std::chrono::steady_clock::now();
        if (oursFirst)
            update();
        else
            peer();
        auto t1 = std::chrono::steady_clock::now();
        if (oursFirst)
            peer();
        else
            update();
        auto t2 = std::chrono::steady_clock::now();
        set.DrawColumn(double(now), -1, -1, 13);
        scene.Finish();
        auto t3 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(oursFirst ? t1 - t0 : t2 - t1).count();
        bare += std::chrono::duration<double>(oursFirst ? t2 - t1 : t1 - t0).count();
        drawn += std::chrono::duration<double>(t3 - t2).count();
    }
    benchmark::DoNotOptimize(sink);
    state.counters["vs_bare_figures"] = ours > 0 ? bare / ours : 0.0;
    state.counters["update_us"] = 1e6 * ours / double(state.iterations());
    state.counters["column_draw_us"] = 1e6 * drawn / double(state.iterations());
}
BENCHMARK(BM_OverlaysUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kel
