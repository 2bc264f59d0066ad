// WorldScene::Update over a complete 5 x 5 window against a bare sweep over
// the same 25 squares' state words (current and target band, cell status,
// the near-chunk marks), read through an array of their pointers: the sweep
// updates nothing, so it is a lower bound, not a peer.
// Both run in the same benchmark and the figure is the ratio update / sweep
// (goal: at most 3), with the allocations the updates made (goal: 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/allocator_watch.h"
#include "gl/device/gl_device.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

constexpr int32_t kMiddleTile = 50 * 64 + 32;
constexpr int kRounds = 200;

void SceneUpdateAgainstSweep(benchmark::State& state) {
    // The ground benchmark's scene keeps its device for the whole run.
    std::unique_ptr<GlDevice> device;
    if (GlDevice::Get() == nullptr) device = std::make_unique<GlDevice>();
    WorldState world(nullptr, nullptr, nullptr, nullptr, nullptr);
    WorldScene& scene = *world.CreateScene(SharedRef<WorldAreaDefinition>(), 40, 40, 60, 60);
    scene.drawLevel = 3;  // a 5 x 5 window
    const float viewer[3] = {kMiddleTile * 512.0f, 0.0f, kMiddleTile * 512.0f};
    const uint64_t frame = 0;
    scene.Update(viewer, 0, 0, &frame);
    for (auto& row : scene.cells)
        for (SquareCell& cell : row)
            if (cell.square && cell.square->terrain) cell.square->terrain->currentBand = 0;
    scene.Update(viewer, 0, 1, &frame);
    std::vector<const MapSquare*> squares;
    std::vector<const SquareCell*> cells;
    for (const StreamingEntry& e : scene.streaming) {
        cells.push_back(&scene.GetSquareCell(e.x, e.z));
        squares.push_back(cells.back()->square.Get());
    }
    if (squares.size() != 25) {
        state.SkipWithError("the window is not 5 x 5");
        return;
    }
    for (const MapSquare* square : squares)
        if (square->currentBand != square->targetBand) {
            state.SkipWithError("a square is not complete");
            return;
        }

    double updateNs = 0.0, sweepNs = 0.0;
    int allocations = 0;
    for (auto _ : state) {
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        const auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(scene.Update(viewer, 0, 2, &frame));
        const auto b = std::chrono::steady_clock::now();
        watch.Stop();
        allocations += watch.Allocations();
        for (int i = 0; i < kRounds; ++i) {
            uint32_t sum = 0;
            for (size_t k = 0; k < squares.size(); ++k) {
                const MapSquare* square = squares[k];
                benchmark::DoNotOptimize(square);
                sum += (square->currentBand != square->targetBand) + static_cast<uint32_t>(cells[k]->status) +
                       (square->hasNearChunks && !square->nearChunksComplete);
            }
            benchmark::DoNotOptimize(sum);
        }
        const auto c = std::chrono::steady_clock::now();
        updateNs += std::chrono::duration<double, std::nano>(b - a).count();
        sweepNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    const double n = static_cast<double>(state.iterations()) * kRounds;
    state.counters["update_ns"] = updateNs / n;
    state.counters["sweep_ns"] = sweepNs / n;
    state.counters["ratio"] = sweepNs > 0.0 ? updateNs / sweepNs : 0.0;
    state.counters["allocations"] = allocations;
}
BENCHMARK(SceneUpdateAgainstSweep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kel
