// Definition lookups once the type is loaded, each beside a peer measured in
// the same run: a hit in the kind-2 id table against std::unordered_map, a
// miss that decodes from the held group bytes against a plain decode of the
// same bytes, and a kind-1 hit against std::map. The ratios are the figures;
// the object a miss makes is measured alone beside them.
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

// Runs `lookup` over the scattered ids, one id an iteration.
template <typename Lookup>
void ScatteredLookups(benchmark::State& state, Lookup lookup) {
    const std::vector<int32_t> ids = ScatteredIds();
    size_t i = 0;
    for (auto _ : state) {
        auto result = lookup(ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

// A standard map filled with every loaded definition, looked up the same way.
template <typename Map>
void PeerMapHit(benchmark::State& state) {
    LoadedType& type = Type();
    Map map;
    for (int32_t id = 0; id < kIds; ++id) map.emplace(id, *type.paged.Get(id, nullptr));
    ScatteredLookups(state, [&](int32_t id) { return map.find(id)->second.Get(); });
}

void PagedHit(benchmark::State& state) {
    LoadedType& type = Type();
    ScatteredLookups(state, [&](int32_t id) {
        LoadStatus status;
        return type.paged.Get(id, &status)->Get();
    });
}
BENCHMARK(PagedHit);

void PeerUnorderedMapHit(benchmark::State& state) {
    PeerMapHit<std::unordered_map<int32_t, SharedRef<Definition>>>(state);
}
BENCHMARK(PeerUnorderedMapHit);

void PagedMissDecode(benchmark::State& state) {
    LoadedType& type = Type();
    // The miss path without the store: cut the file out, take a pooled
    // object, decode, finish, accept.
    ScatteredLookups(state, [&](int32_t id) { return type.paged.LoadUncached(id); });
}
BENCHMARK(PagedMissDecode);

// What every miss pays before any byte is read: a pooled definition object
// with its handle and self reference, made and dropped (the type's slots are
// held by the loaded definitions, as in the miss above).
void MissObjectLife(benchmark::State& state) {
    LoadedType& type = Type();
    ScatteredLookups(state, [&](int32_t id) { return DefinitionPool<TestDefinition>::Allocate(&type.owner, id); });
}
BENCHMARK(MissObjectLife);

void PeerPlainDecode(benchmark::State& state) {
    LoadedType& type = Type();
    const ArchiveIndex& index = type.archive.Index();
    ByteBuffer file;
    ScatteredLookups(state, [&](int32_t id) {
        const uint32_t group = static_cast<uint32_t>(id) >> 8;
        const GroupFileBlob& bytes = type.paged.GroupBytes(group);
        AssignGroupFile(file, bytes.data, bytes.size, index.FileIndexOf(group, id & 255));
        TestDefinition d(&type.owner, id);
        return d.Decode(file);
    });
}
BENCHMARK(PeerPlainDecode);

void LruHit(benchmark::State& state) {
    LoadedType& type = Type();
    ScatteredLookups(state, [&](int32_t id) { return type.lru.Get(id, nullptr)->Get(); });
}
BENCHMARK(LruHit);

void PeerOrderedMapHit(benchmark::State& state) {
    PeerMapHit<std::map<int64_t, SharedRef<Definition>>>(state);
}
BENCHMARK(PeerOrderedMapHit);

}  // namespace
}  // namespace kel::test
