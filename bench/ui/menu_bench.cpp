// The right-click menu's tick as the game view drives it: the reset, the
// entries of a walk, three NPCs' options and two scenery objects filed, then
// the update that orders them and picks the left-click entry, with no click.
// Its bare peer builds the same entries as shared records in a plain vector
// and orders them with a stable partition. The figure is bare / menu.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "defs/registry/records/font_metrics.h"
#include "ui/mini_menu.h"

namespace kel {
namespace {

class BenchMenuHost final : public MiniMenuHost {
public:
    BenchMenuHost() {
        font.metrics[2] = 11;
        font.metrics[3] = 3;
    }
    bool QueuePacket(int32_t, const std::vector<uint8_t>&) override { return true; }
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    void CanvasSize(int32_t& w, int32_t& h) override { w = 1280, h = 720; }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return 0; }
    const FontMetrics* FontById(int32_t id) override { return id == 0 ? &font : nullptr; }
    bool LoggingOut() override { return false; }
    FontMetrics font;
};

struct Filed {
    const char* option;
    const char* target;
    int32_t action;
    int32_t param1;
};

// What one pick over a village files: 16 entries besides "Cancel".
const std::vector<Filed>& TickEntries() {
    static const std::vector<Filed> entries = [] {
        std::vector<Filed> out;
        for (int32_t npc = 0; npc < 3; ++npc) {
            out.push_back({"Examine", "<col=ffff00>Villager", menu_action::kNpcOp6, npc});
            out.push_back({"Attack", "<col=ffff00>Villager", menu_action::kNpcOp1 + 1, npc});
            out.push_back({"Talk-to", "<col=ffff00>Villager", menu_action::kNpcOp1, npc});
        }
        for (int32_t object = 0; object < 2; ++object) {
            out.push_back({"Examine", "<col=00ffff>Oak tree", 1002, object});
            out.push_back({"Chop down", "<col=00ffff>Oak tree", menu_action::kSceneryOp1, object});
        }
        out.push_back({"Take", "<col=ff9040>Bucket", menu_action::kGroundItemOp1, 1});
        out.push_back({"Examine", "<col=ff9040>Bucket", 1004, 1});
        out.push_back({"Walk here", "", menu_action::kWalkHere, 0});
        return out;
    }();
    return entries;
}

void MenuTick(MiniMenu& menu, int32_t tick) {
    menu.Reset(tick % 2 == 0);
    for (const Filed& f : TickEntries())
        menu.AddEntry(f.option, f.target, -1, FindMenuAction(f.action), -1, f.param1, 0, 0, -1, false, true,
                      nullptr, false);
    menu.Update({});
}

// The same entries as bare shared records, ordered low first and the
// priority actions last, the top one taken.
struct BareEntry {
    std::string option, target;
    int32_t action = 0, param1 = 0;
};
void BareTick(std::vector<std::shared_ptr<BareEntry>>& list) {
    list.clear();
    list.push_back(std::make_shared<BareEntry>(BareEntry{"Cancel", "", menu_action::kCancel, 0}));
    for (const Filed& f : TickEntries())
        list.push_back(std::make_shared<BareEntry>(BareEntry{f.option, f.target, f.action, f.param1}));
    std::stable_partition(list.begin(), list.end(), [](const auto& e) { return e->action >= 1000; });
    benchmark::DoNotOptimize(list.back().get());
}

void MenuTickBench(benchmark::State& state) {
    BenchMenuHost host;
    MiniMenu menu(host, nullptr);
    int32_t tick = 0;
    for (auto _ : state) MenuTick(menu, tick++);
    state.counters["entries"] = static_cast<double>(menu.entries.size());
}
BENCHMARK(MenuTickBench)->Unit(benchmark::kMicrosecond);

void BareMenuTick(benchmark::State& state) {
    std::vector<std::shared_ptr<BareEntry>> list;
    list.reserve(32);
    for (auto _ : state) BareTick(list);
}
BENCHMARK(BareMenuTick)->Unit(benchmark::kMicrosecond);

// Both in one run: the figure is bare time / menu time.
void MenuTickAgainstBare(benchmark::State& state) {
    BenchMenuHost host;
    MiniMenu menu(host, nullptr);
    std::vector<std::shared_ptr<BareEntry>> list;
    list.reserve(32);
    double menuNs = 0, bareNs = 0;
    int32_t tick = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) MenuTick(menu, tick++);
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) BareTick(list);
        const auto t2 = std::chrono::steady_clock::now();
        menuNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["ratio_bare_over_menu"] = menuNs > 0 ? bareNs / menuNs : 0.0;
}
BENCHMARK(MenuTickAgainstBare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel
