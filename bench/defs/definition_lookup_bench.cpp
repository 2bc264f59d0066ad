// Definition lookups once the type is loaded, each beside a peer measured in
// the same run: a hit in the kind-2 id table against std::unordered_map, a
// miss that decodes from the held group bytes against a plain decode of the
// same bytes, and a kind-1 hit against std::map. The ratios are the figures.
#include <benchmark/benchmark.h>

#include <map>
#include <unordered_map>
#include <vector>

#include "defs/registry/backends/lru_backend.h"
#include "defs/registry/backends/paged_backend.h"
#include "defs/registry/definition_test_support.h"  // tests/defs/registry

namespace kel::test {
namespace {

constexpr int32_t kIds = 1024;  // four groups of 256

// Type 10 with 8 bits, every group delivered and the back-end loaded.
struct LoadedType {
    LoadedType() : archive(19), owner(archive, 10, 8), paged(&owner, &archive), lru(&owner, &archive, 0) {
        for (uint32_t g = 0; g < kIds / 256; ++g) {
            std::map<uint32_t, Bytes> files;
            for (uint32_t f = 0; f < 256; ++f)
                files[f] = DefinitionFile(static_cast<uint16_t>(g * 256 + f), g * 1000 + f);
            archive.AddGroup(g, files);
        }
        archive.PublishIndex();
        owner.Count();
        archive.DeliverAll();
        paged.LoadStep();
        for (int32_t id = 0; id < kIds; ++id) {
            paged.Get(id, nullptr);
            lru.Get(id, nullptr);
        }
    }
    FakeArchive archive;
    TestOwner owner;
    PagedBackend<TestDefinition> paged;
    LruBackend<TestDefinition> lru;
};

LoadedType& Type() {
    static LoadedType type;
    return type;
}

// Ids in a scattered order, so neither side answers from its last lookup.
std::vector<int32_t> ScatteredIds() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < kIds; ++i) ids.push_back((i * 389) % kIds);
    return ids;
}

void PagedHit(benchmark::State& state) {
    LoadedType& type = Type();
    const std::vector<int32_t> ids = ScatteredIds();
    size_t i = 0;
    for (auto _ : state) {
        LoadStatus status;
        const SharedRef<Definition>* d = type.paged.Get(ids[i++ % ids.size()], &status);
        benchmark::DoNotOptimize(d->Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PagedHit);

void PeerUnorderedMapHit(benchmark::State& state) {
    LoadedType& type = Type();
    std::unordered_map<int32_t, SharedRef<Definition>> map;
    for (int32_t id = 0; id < kIds; ++id) map.emplace(id, *type.paged.Get(id, nullptr));
    const std::vector<int32_t> ids = ScatteredIds();
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(it->second.Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerUnorderedMapHit);

void PagedMissDecode(benchmark::State& state) {
    LoadedType& type = Type();
    const std::vector<int32_t> ids = ScatteredIds();
    size_t i = 0;
    for (auto _ : state) {
        // The miss path without the store: cut the file out, take a pooled
        // object, decode, finish, accept.
        SharedRef<Definition> d = type.paged.LoadUncached(ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(d.Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PagedMissDecode);

void PeerPlainDecode(benchmark::State& state) {
    LoadedType& type = Type();
    const ArchiveIndex& index = type.archive.Index();
    const std::vector<int32_t> ids = ScatteredIds();
    ByteBuffer file;
    size_t i = 0;
    for (auto _ : state) {
        const int32_t id = ids[i++ % ids.size()];
        const uint32_t group = static_cast<uint32_t>(id) >> 8;
        AssignGroupFile(file, type.paged.GroupBytes(group), index.FileIndexOf(group, id & 255));
        TestDefinition d(&type.owner, id);
        benchmark::DoNotOptimize(d.Decode(file));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerPlainDecode);

void LruHit(benchmark::State& state) {
    LoadedType& type = Type();
    const std::vector<int32_t> ids = ScatteredIds();
    size_t i = 0;
    for (auto _ : state) {
        const SharedRef<Definition>* d = type.lru.Get(ids[i++ % ids.size()], nullptr);
        benchmark::DoNotOptimize(d->Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LruHit);

void PeerOrderedMapHit(benchmark::State& state) {
    LoadedType& type = Type();
    std::map<int64_t, SharedRef<Definition>> map;
    for (int32_t id = 0; id < kIds; ++id) map.emplace(id, *type.paged.Get(id, nullptr));
    const std::vector<int32_t> ids = ScatteredIds();
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(it->second.Get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PeerOrderedMapHit);

}  // namespace
}  // namespace kel::test
