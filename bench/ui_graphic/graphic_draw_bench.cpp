// Graphic components on a real GL context (run it under xvfb-run): 1,000
// sprites a frame drawn through GraphicComponent::Draw, against a peer that
// sends the same quads (same page texture and rectangle) straight to the
// canvas. Both flush once and end with glFinish; the row reports both rates
// and component / raw time, so the figure is the component's own cost.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../ui_bench_canvas.h"
#include "asset/texture/texture_manager.h"
#include "cache/client/archive_index.h"
#include "core/memory/shared_block.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_source.h"
#include "gamedata/image_encoders.h"
#include "ui/component_host.h"
#include "ui/graphic_component.h"
#include "ui/text/interface_canvas.h"

namespace kel {
namespace {

// Puts the same 1,000 sprite rectangles on one canvas in two ways and times each. A stub archive
// feeds one encoded sprite to the texture manager, which the components are given through shared
// services; they draw through a host whose canvas wraps the same Canvas2D that the raw loop calls
// directly. One static rig owns all of this and builds it before any timing starts, so the timed
// part only draws, flushes and waits for GL.
constexpr int kSide = 256;
constexpr int kSprites = 1000;

// The sprite archive holding one 16 x 16 sprite as group 1.
class OneSprite final : public DefinitionSource {
public:
    OneSprite() {
        gamedata::PaletteSpriteFrame frame;
        frame.width = frame.height = 16;
        // One palette index per pixel: 16 x 16 = 256.
        frame.indices.assign(256, 1);
        file = gamedata::EncodePaletteSprite(16, 16, {0xFF8000}, {frame});
    }
    bool HasMasterIndex() const override { return true; }
    uint32_t ArchiveCount() const override { return 60; }
    LoadStatus IndexStatus(uint32_t) override { return LoadStatus::kReady; }
    const ArchiveIndex& Index(uint32_t) const override { return index_; }
    bool PollArchiveOpen(uint32_t) override { return true; }
    // Only archive 8, group 1 has data; any other request fails at once. Each successful call
    // fills a new buffer from the encoded bytes, so reading one result does not move the position
    // of another.
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t, uint8_t) override {
        if (archive != 8 || group != 1) return LoadStatus::kFailed;
        out = MakeShared<ByteBuffer>(file.size());
        out->WriteBytes(file.data(), file.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    LoadStatus EnsureGroupLoaded(uint32_t, uint32_t, uint8_t) override { return LoadStatus::kReady; }
    void ForgetGroup(uint32_t, uint32_t) override {}
    const ArchiveDescriptor* Descriptor(uint32_t) const override { return nullptr; }
    std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t) override { return nullptr; }
    std::vector<uint8_t> file;

private:
    ArchiveIndex index_;
};

// Hands components the canvas and answers their lookups with nothing found. The canvas pointer is
// not owned, and stays null until Rig sets it.
class BenchHost final : public ComponentHost {
public:
    ComponentCanvas* Canvas() override { return canvas; }
    int32_t LanguageIndex() const override { return 0; }
    bool IsAwaitingComponent(const InterfaceComponent&) const override { return false; }
    bool FindItem(int32_t, std::string&, bool&) override { return false; }
    void DrawComponentList(const std::vector<ComponentEntry>&, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t) override {}
    const AttachedInterface* FindAttachedInterface(int32_t) const override { return nullptr; }
    const std::vector<ComponentEntry>* GroupRootList(int32_t) override { return nullptr; }
    ComponentCanvas* canvas = nullptr;
};

// Member order matters, since members are destroyed in reverse: the components go before the host
// they point at, the texture manager before its sprite source, and the base's canvas after them
// all.
struct Rig : CanvasBenchWindow {
    Rig() : CanvasBenchWindow("graphic bench", kSide) {
        // Without a canvas nothing below is built, entry stays empty and Ready answers false.
        if (!canvas) return;
        textures = std::make_unique<TextureManager>(&sprites, 512);
        services.textures = textures.get();
        // The services are set once on the class, by address, so this member has to stay alive
        // while components draw.
        GraphicComponent::SetServices(&services);
        interfaceCanvas = std::make_unique<InterfaceCanvas>(*canvas);
        host.canvas = interfaceCanvas.get();
        for (int i = 0; i < kSprites; ++i) {
            components.push_back(std::make_unique<GraphicComponent>(&host, nullptr, 5, 0));
            GraphicComponent& g = *components.back();
            g.spriteId = 1;
            // No layout runs here, so the size is set by hand; 16 matches the sprite and the raw
            // loop's x + 16 and y + 16.
            g.computedWidth = g.computedHeight = 16;
        }
        entry = textures->Acquire(1);
    }
    bool Ready() const { return canvas != nullptr && entry && entry->IsValid(); }

    OneSprite sprites;
    std::unique_ptr<TextureManager> textures;
    GraphicServices services;
    std::unique_ptr<InterfaceCanvas> interfaceCanvas;
    BenchHost host;
    std::vector<std::unique_ptr<GraphicComponent>> components;
    SharedRef<TextureEntry> entry;
};

Rig& TheRig() {
    // Built on the first call and kept, because the library may run the benchmark function several
    // times while it settles the iteration count.
    static Rig rig;
    return rig;
}

void BM_GraphicDrawAgainstCanvasQuads(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.Ready()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    // Looked up once before timing, so the raw loop does not pay for finding the sprite.
    const TextureSlot& slot = rig.entry->page->slots[size_t(rig.entry->slot)];
    const Texture* page = rig.entry->page->texture.Get();
    double graphicSeconds = 0.0, rawSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Positions stay within 0 to 239, so a sprite ends at 255 at most and fits the 256-pixel
        // canvas. For i = 100, x is 700 % 240 = 220 and y is 1300 % 240 = 100.
        for (int i = 0; i < kSprites; ++i) rig.components[size_t(i)]->Draw((i * 7) % 240, (i * 13) % 240);
        rig.canvas->Flush();
        // Waits for the queued GL work; without it the components' drawing could spill into the
        // raw loop's time.
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kSprites; ++i) {
            const int x = (i * 7) % 240, y = (i * 13) % 240;
            rig.canvas->DrawQuadClipped(x, y, x + 16, y + 16, kCanvasWhite, slot.u, slot.v, slot.u + slot.du,
                                        slot.v + slot.dv, page, 0);
        }
        rig.canvas->Flush();
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        graphicSeconds += std::chrono::duration<double>(t1 - t0).count();
        rawSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double frames = double(state.iterations());
    state.counters["graphic_sprites_per_s"] = frames * kSprites / graphicSeconds;
    state.counters["raw_quads_per_s"] = frames * kSprites / rawSeconds;
    // 3 ms against 2 ms gives 1.5; the part above 1 is what the components add.
    state.counters["graphic_over_raw_time"] = graphicSeconds / rawSeconds;
}
BENCHMARK(BM_GraphicDrawAgainstCanvasQuads)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel

BENCHMARK_MAIN();
