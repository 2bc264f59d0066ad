// Item, NPC and scenery records decoded per second from held group bytes,
// each beside a plain walk over the same bytes in the same run that reads
// every byte of each file through the bounds-checked buffer and does nothing
// with it. The walk decodes nothing, so it is a lower bound, not a peer: the
// ratio decoder / walk is how far the decoders stand above the least any
// reader of these bytes must do. Two rows take turns and give that ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/memory/thread_block_pools.h"
#include "defs/types/item_definition.h"
#include "defs/types/npc_definition.h"
#include "defs/types/scenery_definition.h"
#include "gamedata/game_data_source.h"

namespace kel {
namespace {

using Files = std::vector<std::vector<uint8_t>>;

// The default set's records of one archive, repeated to 1,024 files.
Files HeldFiles(uint32_t archive) {
    Files one;
    for (const auto& a : gamedata::DefaultGameData())
        if (a.id == archive)
            for (const auto& g : a.groups)
                for (const auto& [id, bytes] : g.files) one.push_back(bytes);
    Files out;
    while (out.size() < 1024) out.insert(out.end(), one.begin(), one.end());
    out.resize(1024);
    return out;
}

std::vector<ByteBuffer> Buffers(const Files& files) {
    std::vector<ByteBuffer> out;
    for (const auto& f : files) {
        ByteBuffer b(f.size());
        b.WriteBytes(f.data(), f.size());
        out.push_back(std::move(b));
    }
    return out;
}

// Each file decoded into a record of its own, made and destroyed.
template <typename T>
void DecodeAll(std::vector<ByteBuffer>& files) {
    for (ByteBuffer& f : files) {
        f.SetPosition(0);
        T record(nullptr, 1);
        benchmark::DoNotOptimize(record.Decode(f));
        record.FinishDecode();
        benchmark::ClobberMemory();
    }
}

void WalkAll(std::vector<ByteBuffer>& files) {
    for (ByteBuffer& f : files) {
        f.SetPosition(0);
        uint32_t sum = 0;
        while (f.Remaining() != 0) sum += f.ReadU8();
        benchmark::DoNotOptimize(sum);
    }
}

template <typename T>
void Decode(benchmark::State& state, uint32_t archive) {
    // The registry's lookups decode on the main thread, in the pools the
    // program's first start-up step makes there.
    CreateStartUpBlockPools(BlockPoolSet::kMainThread);
    std::vector<ByteBuffer> files = Buffers(HeldFiles(archive));
    for (auto _ : state) DecodeAll<T>(files);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}

void Walk(benchmark::State& state, uint32_t archive) {
    std::vector<ByteBuffer> files = Buffers(HeldFiles(archive));
    for (auto _ : state) WalkAll(files);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}

// Decode and walk taking turns on the same buffers, the ratio of their
// times: on a shared machine rows run one after the other see different
// loads and, with buffers of their own, different memory; the turns see the
// same.
template <typename T>
void DecodeBesideWalk(benchmark::State& state, uint32_t archive) {
    CreateStartUpBlockPools(BlockPoolSet::kMainThread);
    std::vector<ByteBuffer> files = Buffers(HeldFiles(archive));
    double decodeSeconds = 0, walkSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        DecodeAll<T>(files);
        const auto middle = Clock::now();
        WalkAll(files);
        const auto end = Clock::now();
        decodeSeconds += std::chrono::duration<double>(middle - start).count();
        walkSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size() * 2));
    state.counters["decode_over_walk"] = decodeSeconds / walkSeconds;
}

void BM_ItemRecordsDecode(benchmark::State& s) {
    Decode<ItemDefinition>(s, 19);
}
void BM_ItemRecordsWalk(benchmark::State& s) {
    Walk(s, 19);
}
void BM_NpcRecordsDecode(benchmark::State& s) {
    Decode<NpcDefinition>(s, 18);
}
void BM_NpcRecordsWalk(benchmark::State& s) {
    Walk(s, 18);
}
void BM_SceneryRecordsDecode(benchmark::State& s) {
    Decode<SceneryDefinition>(s, 16);
}
void BM_SceneryRecordsWalk(benchmark::State& s) {
    Walk(s, 16);
}

void BM_ItemRecordsDecodeBesideWalk(benchmark::State& s) {
    DecodeBesideWalk<ItemDefinition>(s, 19);
}
void BM_NpcRecordsDecodeBesideWalk(benchmark::State& s) {
    DecodeBesideWalk<NpcDefinition>(s, 18);
}

BENCHMARK(BM_ItemRecordsDecode);
BENCHMARK(BM_ItemRecordsWalk);
BENCHMARK(BM_NpcRecordsDecode);
BENCHMARK(BM_NpcRecordsWalk);
BENCHMARK(BM_SceneryRecordsDecode);
BENCHMARK(BM_SceneryRecordsWalk);
BENCHMARK(BM_ItemRecordsDecodeBesideWalk);
BENCHMARK(BM_NpcRecordsDecodeBesideWalk);

}  // namespace
}  // namespace kel
