// Ground height queries over the default world's 3 x 3 squares, against a
// bare read of the same heights: the same positions interpolated straight
// from flat arrays holding the very grid values the queries read. Both loops
// run in one benchmark, and vs_bare_read (bare time over query time) is the
// figure. vs_grid_read sets the queries beside the same interpolation over
// the decoded grids themselves (rows of vectors), to tell the cost of that
// layout from the cost of the scene's lookups.
#include <benchmark/benchmark.h>
#include "gamedata/game_data_source.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "gamedata/map_square_encoder.h"
#include "gl/device/gl_device.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

// Times one set of scattered positions through three height readers: the scene's query, flat
// arrays and the decoded grids. Setup encodes the map sources, decodes each square and places it
// in a scene, while keeping a flat copy and a shared pointer to the same level-0 surface. All
// three readers therefore start from equal values, and differ in how they reach them. The squares
// run from 49 to 51 on both axes, and the setup and both plain readers must use the same square
// index.
constexpr int32_t kMin = 49;
constexpr int32_t kSide = 3;
// A square has 64 tiles a side, and interpolation reads indices 1 to 65, so 66 entries are needed.
constexpr int32_t kGrid = 66;
constexpr size_t kPositions = 4096;

SceneNode* NewNode() {
    // The pools are shared by all nodes, so they are created only when the first node is asked
    // for.
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 8);
}

// The scene with every square's terrain settled, and the same level-0 water
// surfaces copied into one flat array per square for the bare read.
struct GroundScene {
    GroundScene() {
        // A device that already exists is used as it is. Declared as the first member, an own
        // device is destroyed after the scene.
        if (GlDevice::Get() == nullptr) device = std::make_unique<GlDevice>();
        scene = MakeShared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       SharedRef<WorldAreaDefinition>(), 0, kMin, kMin, kMin + kSide - 1,
                                       kMin + kSide - 1, SharedRef<ZoneRecord>());
        // The weak reference can only be made once MakeShared has returned the scene, and it is
        // set before any square is built with that scene.
        scene->selfRef = WeakRef<WorldScene>(scene);
        const auto files =
            gamedata::EncodeMapSquares(gamedata::ReadMapSources(kel::gamedata::kDefaultDataDir));
        for (const auto& [group, bytes] : files) {
            // The low 7 bits of the group hold x and the bits above hold z: 6322 is 49 * 128 + 50,
            // giving x = 50 and z = 49.
            const int32_t x = static_cast<int32_t>(group & 0x7F);
            const int32_t z = static_cast<int32_t>(group >> 7);
            auto data = MakeShared<MapSquareLoadData>();
            ByteBuffer buffer(bytes.size());
            buffer.WriteBytes(bytes.data(), bytes.size());
            buffer.SetPosition(0);
            data->files.push_back({static_cast<int32_t>(group), std::move(buffer)});
            MapSquareDecodeJob job(data);
            if (!job.Parse()) continue;
            job.BuildLevels();
            Place(x, z, job.Levels());
        }
    }
    ~GroundScene() {
        // Drops the cells' references to their squares while the scene still exists, and only then
        // lets go of the scene itself.
        for (auto& row : scene->cells)
            for (SquareCell& cell : row) cell.square = SharedRef<MapSquare>();
        scene.Reset();
    }

    // Puts one decoded square into its scene cell without the usual loading, then records its
    // surface for the two plain readers. x and z must lie within 49 to 51, or the array index
    // below leaves its range.
    void Place(int32_t x, int32_t z,
               const std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels>& levels) {
        SquareCell& cell = scene->GetSquareCell(x, z);
        SharedRef<MapSquare> square =
            MakeShared<MapSquare>(NewNode(), scene, x, z, SharedRef<SquareZoneMap>());
        square->ownsNode = true;
        SceneNode* partNode = NewNode();
        TerrainDataConfig config;
        config.squareX = x;
        config.squareZ = z;
        config.zoneMap = &square->zoneMap;
        config.waterBodyRecords = &square->waterBodyRecords;
        square->terrain =
            PartPool<TerrainData, 32>::Make(square->terrainTag, partNode, scene, config, nullptr);
        square->terrain->ownsNode = true;
        square->node->AddChild(partNode);
        square->terrain->grids.TakeLevels(levels);
        square->terrain->currentBand = square->terrain->targetBand = 0;
        cell.square = square;
        cell.status = LoadStatus::kReady;
        // Row by x, column by z: x = 50, z = 51 gives 1 * 3 + 2 = 5. This entry shares the decoded
        // grid, while the flat array below gets its own copy.
        grids[static_cast<size_t>((x - kMin) * kSide + (z - kMin))] = levels[0]->waterSurface;
        std::vector<int32_t>& flat = bare[static_cast<size_t>((x - kMin) * kSide + (z - kMin))];
        flat.resize(kGrid * kGrid);
        const TileGrid<int32_t>& surface = *levels[0]->waterSurface;
        for (int32_t i = 0; i < kGrid; ++i)
            for (int32_t j = 0; j < kGrid; ++j) flat[static_cast<size_t>(i * kGrid + j)] = surface[i][j];
    }

    std::unique_ptr<GlDevice> device;
    SharedRef<WorldScene> scene;
    std::array<std::vector<int32_t>, kSide * kSide> bare;
    std::array<std::shared_ptr<TileGrid<int32_t>>, kSide * kSide> grids;
};

// Fine positions scattered over the nine squares, the same for both loops.
std::vector<std::array<int32_t, 2>> Positions() {
    std::vector<std::array<int32_t, 2>> out(kPositions);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(kSide * 0x8000));
    };
    // next() gives 0 to 98303, so coordinates run from 1605632 to 1703935, and dividing by 0x8000
    // always yields 49, 50 or 51.
    for (auto& p : out) p = {kMin * 0x8000 + next(), kMin * 0x8000 + next()};
    return out;
}

// Splits a position into square, tile and offset within the tile, then interpolates along x on two
// neighbouring columns and along z between the results. The position must lie in a placed square.
// Heights must stay below 2^22 in size, or the products with 512 overflow int32_t.
int32_t BareHeight(const GroundScene& g, int32_t x, int32_t z) {
    const int32_t sx = x / 0x8000 - kMin;
    const int32_t sz = z / 0x8000 - kMin;
    const int32_t lx = x % 0x8000;
    const int32_t lz = z % 0x8000;
    const int32_t* h = g.bare[static_cast<size_t>(sx * kSide + sz)].data();
    // The + 1 skips the grid's border entry. A local x of 1280 is tile 2, so i = 3 and fx = 256.
    const int32_t i = (lx >> 9) + 1, j = (lz >> 9) + 1, fx = lx & 511, fz = lz & 511;
    const int32_t a = (h[i * kGrid + j] * (512 - fx) + h[(i + 1) * kGrid + j] * fx) / 512;
    const int32_t b = (h[i * kGrid + j + 1] * (512 - fx) + h[(i + 1) * kGrid + j + 1] * fx) / 512;
    // With a = 150, b = 190 and fz = 128 this is (150 * 384 + 190 * 128) / 512 = 160. Integer
    // division drops the fraction at each of the three steps.
    return (a * (512 - fz) + b * fz) / 512;
}

// Repeats BareHeight's arithmetic exactly, so any time difference comes from reaching each row
// through the nested grid. A change to one formula has to be made in the other too.
int32_t GridHeight(const GroundScene& g, int32_t x, int32_t z) {
    const int32_t sx = x / 0x8000 - kMin;
    const int32_t sz = z / 0x8000 - kMin;
    const int32_t lx = x % 0x8000;
    const int32_t lz = z % 0x8000;
    const TileGrid<int32_t>& h = *g.grids[static_cast<size_t>(sx * kSide + sz)];
    const size_t i = static_cast<size_t>((lx >> 9) + 1), j = static_cast<size_t>((lz >> 9) + 1);
    const int32_t fx = lx & 511, fz = lz & 511;
    const int32_t a = (h[i][j] * (512 - fx) + h[i + 1][j] * fx) / 512;
    const int32_t b = (h[i][j + 1] * (512 - fx) + h[i + 1][j + 1] * fx) / 512;
    return (a * (512 - fz) + b * fz) / 512;
}

void GroundHeightQuery(benchmark::State& state) {
    // Static, so decoding the map happens once, however often the library calls this function.
    static GroundScene g;
    const MapSquareGrid& grid = g.scene->grid;
    const std::vector<std::array<int32_t, 2>> positions = Positions();
    using Clock = std::chrono::steady_clock;
    Clock::duration queryTime{}, bareTime{}, gridTime{};
    int64_t sum = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (const auto& p : positions) {
            // Starting from 0 means a query that leaves height unwritten adds nothing to the sum.
            int32_t height = 0;
            grid.GetGroundHeight(height, 0, p[0], p[1], true, 0);
            sum += height;
        }
        // Each time point closes one loop and opens the next, so the three durations cover the
        // iteration without gaps.
        const Clock::time_point t1 = Clock::now();
        for (const auto& p : positions) sum += BareHeight(g, p[0], p[1]);
        const Clock::time_point t2 = Clock::now();
        for (const auto& p : positions) sum += GridHeight(g, p[0], p[1]);
        const Clock::time_point t3 = Clock::now();
        queryTime += t1 - t0;
        bareTime += t2 - t1;
        gridTime += t3 - t2;
        // All three loops add to this sum; marking it as used keeps the compiler from removing
        // their reads.
        benchmark::DoNotOptimize(sum);
    }
    // The library's own time covers all three loops, so the figures per query come from the
    // separate durations.
    const double queries = static_cast<double>(state.iterations()) * kPositions;
    state.SetItemsProcessed(static_cast<int64_t>(queries));
    state.counters["query_ns"] = std::chrono::duration<double, std::nano>(queryTime).count() / queries;
    state.counters["bare_ns"] = std::chrono::duration<double, std::nano>(bareTime).count() / queries;
    state.counters["vs_grid_read"] =
        std::chrono::duration<double>(gridTime).count() / std::chrono::duration<double>(queryTime).count();
    // Bare time is on top: 5 ns against 20 ns gives 0.25, and 1 would mean a query costs no more
    // than the bare read.
    state.counters["vs_bare_read"] =
        std::chrono::duration<double>(bareTime).count() / std::chrono::duration<double>(queryTime).count();
}
BENCHMARK(GroundHeightQuery);

}  // namespace
}  // namespace kel
