// A map square decoded and meshed (level records, every tile through its
// shape's mesher, the packed streams and the water mesh) per thread, against
// a plain walk over the same file in the same iteration: every byte read
// through the bounds-checked buffer, nothing kept. The square is the map
// builder's: 64 x 64 tiles of every cover shape at every rotation, hills and
// a pond. The figure is vs_walk, the walk's time over the decode's. The
// walk decodes and meshes nothing, so it is a lower bound, not a peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "gamedata/map_square_encoder.h"
#include "world/scene/map_square_decode_job.h"

namespace kel {
namespace {

gamedata::MapSquareSource ShapedSquare() {
    gamedata::MapSquareSource source;
    source.x = 10;
    source.z = 10;
    std::vector<gamedata::MapTile> tiles(64 * 64);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) {
            gamedata::MapTile& tile = tiles[static_cast<size_t>(x * 64 + z)];
            tile.empty = false;
            tile.height = static_cast<uint8_t>(2 + (x * 7 + z * 3) % 11);
            tile.base = 3 + (x / 8 + z / 8) % 2;
            tile.baseColour = static_cast<uint16_t>(0x5128 + (x % 4));
            tile.cover = 3;
            tile.shape = static_cast<uint8_t>((x * 64 + z) % 12);
            tile.rotation = static_cast<uint8_t>((x + z) % 4);
            if (x >= 40 && z >= 40) {
                tile.water = true;
                tile.waterHeight = 1;
                tile.height = static_cast<uint8_t>(1 + (x + z) % 8);
                tile.base = 4;
                tile.waterCover = 4;
                tile.cover = -1;
            }
        }
    source.levels[0] = std::move(tiles);
    return source;
}

struct Square {
    std::vector<uint8_t> file;
    SharedRef<MapSquareLoadData> data;
};

const Square& TheSquare() {
    static const Square square = [] {
        Square out;
        const auto files = gamedata::EncodeMapSquares({ShapedSquare()});
        out.file.assign(files.begin()->second.begin(), files.begin()->second.end());
        return out;
    }();
    return square;
}

// Each thread decodes its own copy of the load data, as each worker has its square.
SharedRef<MapSquareLoadData> LoadData(const std::vector<uint8_t>& file) {
    auto data = MakeShared<MapSquareLoadData>();
    ByteBuffer bytes(file.size());
    bytes.WriteBytes(file.data(), file.size());
    bytes.SetPosition(0);
    data->files.push_back({10 << 7 | 10, std::move(bytes)});
    for (int32_t id : {3, 4}) {
        data->baseDefinitions.push_back(
            std::make_shared<TileGroundDefinition>(TileGroundDefinition{id, 100 + id, 0, 0}));
        data->coverDefinitions.push_back(
            std::make_shared<TileGroundDefinition>(TileGroundDefinition{id, 200 + id, 0x30507000u, 0}));
    }
    return data;
}

uint64_t Walk(ByteBuffer& bytes) {
    bytes.SetPosition(0);
    uint64_t sum = 0;
    while (bytes.Position() < bytes.Length()) sum += bytes.ReadU8();
    return sum;
}

void BM_TerrainDecodeAndMeshVsFileWalk(benchmark::State& state) {
    const Square& square = TheSquare();
    SharedRef<MapSquareLoadData> data = LoadData(square.file);
    ByteBuffer walkBytes(square.file.size());
    walkBytes.WriteBytes(square.file.data(), square.file.size());
    double decodeSeconds = 0.0, walkSeconds = 0.0;
    size_t vertices = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto job = MakeShared<MapSquareDecodeJob>(data);
        job->Run(nullptr);
        auto* result = static_cast<MapSquareDecodeResult*>(job->Result().Get());
        vertices = result && result->terrain[0] ? result->terrain[0]->VertexCount() : 0;
        benchmark::DoNotOptimize(result);
        job.Reset();
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(Walk(walkBytes));
        const auto end = Clock::now();
        const double decode = std::chrono::duration<double>(middle - start).count();
        decodeSeconds += decode;
        walkSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(decode);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * square.file.size()));
    state.counters["vs_walk"] = benchmark::Counter(decodeSeconds > 0 ? walkSeconds / decodeSeconds : 0.0,
                                                   benchmark::Counter::kAvgThreads);
    state.counters["walk_us"] = benchmark::Counter(
        walkSeconds * 1e6 / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
    state.counters["vertices"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_TerrainDecodeAndMeshVsFileWalk)
    ->UseManualTime()
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel
