// Find-or-insert on the program's hash table against std::unordered_map, with
// the same keys: building a table from empty, and hitting keys already there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/containers/hash_table.h"
#include "core/containers/pooled_hash_map.h"

namespace {

// Random 64-bit keys (addresses, text hashes) or dense ids (definition ids).
std::vector<uint64_t> MakeKeys(size_t count, bool dense) {
    // The count comes from the caller, and the same arguments give the same keys on each call, so
    // both tables are measured on identical input in identical order.
    std::vector<uint64_t> keys(count);
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (size_t i = 0; i < count; ++i) {
        // Unsigned overflow wraps modulo 2^64 by design. The multiplier is one more than a
        // multiple of 4 and the increment is odd, so the sequence visits every 64-bit value before
        // repeating: the random keys hold no duplicates, just as the dense ones 0 to count - 1
        // hold none.
        state = state * 6364136223846793005u + 1442695040888963407u;
        keys[i] = dense ? i : state;
    }
    return keys;
}

void BM_HashTableBuild(benchmark::State& state) {
    auto keys = MakeKeys(size_t(state.range(0)), state.range(1) != 0);
    // The table lives inside the loop, so its construction, growth and destruction are all part of
    // the measured time.
    for (auto _ : state) {
        kel::HashTable<uint64_t, uint64_t> table;
        for (uint64_t k : keys) table.FindOrInsert(k).node->value = k;
        benchmark::DoNotOptimize(table.Size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_UnorderedMapBuild(benchmark::State& state) {
    auto keys = MakeKeys(size_t(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        std::unordered_map<uint64_t, uint64_t> table;
        // try_emplace adds a zero value when the key is absent and otherwise leaves the entry
        // alone, which makes it the counterpart of FindOrInsert; the assignment then writes the
        // value in both benchmarks.
        for (uint64_t k : keys) table.try_emplace(k).first->second = k;
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_HashTableHit(benchmark::State& state) {
    auto keys = MakeKeys(size_t(state.range(0)), state.range(1) != 0);
    kel::HashTable<uint64_t, uint64_t> table;
    // Filled before the timed loop, so each lookup inside it finds its key and nothing is inserted
    // there.
    for (uint64_t k : keys) table.FindOrInsert(k).node->value = k;
    for (auto _ : state) {
        uint64_t sum = 0;
        // Summing forces each found value to be read. With 1024 dense keys the sum is 523776; with
        // random keys it may wrap, which does no harm.
        for (uint64_t k : keys) sum += table.FindOrInsert(k).node->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_UnorderedMapHit(benchmark::State& state) {
    auto keys = MakeKeys(size_t(state.range(0)), state.range(1) != 0);
    std::unordered_map<uint64_t, uint64_t> table;
    for (uint64_t k : keys) table.try_emplace(k).first->second = k;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t k : keys) sum += table.try_emplace(k).first->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

// The growable pooled instance of 2048 inline nodes, filled within its block.
void BM_GrowablePooledMapBuild(benchmark::State& state) {
    // The count must stay in step with the 2048 in the map's type below. The density flag is
    // argument 0 here, not argument 1 as in the other benchmarks.
    auto keys = MakeKeys(2048, state.range(0) != 0);
    for (auto _ : state) {
        auto table = std::make_unique<kel::GrowableHashMap<uint64_t, uint64_t, 2048>>();
        for (uint64_t k : keys) table->FindOrInsert(k).node->value = k;
        benchmark::DoNotOptimize(table->Size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

// {element count, dense keys}
#define HASH_ARGS ArgsProduct({{1 << 10, 1 << 16, 1 << 20}, {0, 1}})

}  // namespace

BENCHMARK(BM_HashTableBuild)->HASH_ARGS;
BENCHMARK(BM_UnorderedMapBuild)->HASH_ARGS;
BENCHMARK(BM_HashTableHit)->HASH_ARGS;
BENCHMARK(BM_UnorderedMapHit)->HASH_ARGS;
BENCHMARK(BM_GrowablePooledMapBuild)->Arg(0)->Arg(1);
