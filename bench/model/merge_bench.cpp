// Vertex group welding and mesh merging of a composite model, against
// meshoptimizer's vertex remap over the same vertices: the parts' positions
// and indices concatenated into one mesh, coincident vertices found by
// hash and both buffers remapped. Both run in one benchmark over fresh
// copies of the same parts; vs_meshoptimizer (remap time over weld and
// merge time) is the figure, with the peer keeping its buffers between
// models (its best case) and making them afresh (as the merge does).
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "model/model.h"

namespace kel {
namespace {

constexpr uint32_t kParts = 8;
constexpr uint32_t kColumns = 25;
constexpr uint32_t kRows = 20;

// Part p is a grid whose last column lies on part p + 1's first, as the
// seams of a body's part models do; each band of ten rows is one vertex
// group with a label of its own part. 4,000 vertices in all: a dressed
// body's size, within the thread's pool of welding nodes.
struct CompositeParts {
    CompositeParts() {
        for (uint32_t p = 0; p < kParts; ++p) {
            SharedRef<MeshGeometry> g = MeshGeometry::Create();
            for (uint32_t r = 0; r < kRows; ++r)
                for (uint32_t c = 0; c < kColumns; ++c) {
                    GeometryVertex v;
                    v.x = static_cast<float>(p * (kColumns - 1) + c);
                    v.y = static_cast<float>(r) * 0.5f;
                    v.z = static_cast<float>((c * 7 + r * 3) % 5);
                    v.vertexGroup = static_cast<uint8_t>(1 + r / 10);
                    g->positions.PushBack(v);
                    g->attributes.PushBack(VertexAttributes{});
                }
            for (uint32_t r = 0; r + 1 < kRows; ++r)
                for (uint32_t c = 0; c + 1 < kColumns; ++c) {
                    const uint16_t a = static_cast<uint16_t>(r * kColumns + c);
                    const uint16_t b = static_cast<uint16_t>(a + kColumns);
                    for (uint16_t i : {a, b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), b,
                                       static_cast<uint16_t>(b + 1)})
                        g->indexLists[0].PushBack(i);
                    g->faceColours.PushBack(0);
                }
            for (uint16_t band = 1; band <= kRows / 10; ++band)
                g->vertexGroupMap.FindOrInsert(static_cast<uint16_t>(p * 10 + band), band);
            g->nextVertexGroup = static_cast<uint8_t>(kRows / 10 + 1);
            parts.push_back(g);
        }
    }

    // A model holding a copy of every part, as the composite build leaves it
    // before welding and merging.
    SharedRef<Model> Build() const {
        SharedRef<Model> model = ModelPool::Acquire();
        for (uint32_t p = 0; p < kParts; ++p) {
            ModelMeshPtr mesh = MakePooled<ModelMeshPool>(model.Get(), uint16_t{kParts});
            mesh->geometry = MeshGeometry::CopyConstruct(*parts[p]);
            DrawBatch batch;
            batch.modelId = static_cast<int32_t>(p);
            batch.lods[0] = BatchSpan{0, static_cast<uint32_t>(parts[p]->indexLists[0].Size())};
            batch.vertices = BatchSpan{0, parts[p]->VertexCount()};
            mesh->drawBatches.PushBack(batch);
            MaterialRequest material;
            material.materialId = 1;
            material.textures[0] = 10;
            material.sizes[0] = 256;
            mesh->materialEntries.PushBack(material);
            model->meshes.PushBack(std::move(mesh));
        }
        return model;
    }

    std::vector<SharedRef<MeshGeometry>> parts;
};

// The peer's buffers; kept from one model to the next, or made afresh each
// time as the merge makes the storage of the model it builds.
struct RemapBuffers {
    std::vector<float> positions;
    std::vector<unsigned int> indices;
    std::vector<unsigned int> remap;
    std::vector<float> positionOut;
    std::vector<unsigned int> indexOut;
};

// The parts concatenated into one mesh and remapped: the unique vertex count.
size_t RemapParts(const CompositeParts& source, RemapBuffers& b) {
    b.positions.clear();
    b.indices.clear();
    b.positions.reserve(size_t{3} * kParts * kColumns * kRows);
    b.indices.reserve(size_t{6} * kParts * (kColumns - 1) * (kRows - 1));
    for (const SharedRef<MeshGeometry>& part : source.parts) {
        const unsigned int base = static_cast<unsigned int>(b.positions.size() / 3);
        for (const GeometryVertex& v : part->positions)
            b.positions.insert(b.positions.end(), {v.x, v.y, v.z});
        for (uint16_t i : part->indexLists[0]) b.indices.push_back(base + i);
    }
    const size_t vertexCount = b.positions.size() / 3;
    b.remap.resize(vertexCount);
    const size_t unique = meshopt_generateVertexRemap(b.remap.data(), b.indices.data(), b.indices.size(),
                                                      b.positions.data(), vertexCount, sizeof(float) * 3);
    b.positionOut.resize(unique * 3);
    b.indexOut.resize(b.indices.size());
    meshopt_remapVertexBuffer(b.positionOut.data(), b.positions.data(), vertexCount, sizeof(float) * 3,
                              b.remap.data());
    meshopt_remapIndexBuffer(b.indexOut.data(), b.indices.data(), b.indices.size(), b.remap.data());
    benchmark::DoNotOptimize(b.indexOut.data());
    benchmark::DoNotOptimize(b.positionOut.data());
    return unique;
}

// Argument 1: the peer makes its buffers afresh for each model, like for
// like with the merge; 0: it keeps them, its best case.
void WeldAndMergeAgainstVertexRemap(benchmark::State& state) {
    const bool freshBuffers = state.range(0) != 0;
    const CompositeParts source;
    RemapBuffers buffers;
    TextureAtlasSet textures(nullptr);
    using Clock = std::chrono::steady_clock;
    Clock::duration weld{}, merge{}, peer{};
    size_t mergedMeshes = 0, uniqueVertices = 0;
    for (auto _ : state) {
        SharedRef<Model> model = source.Build();
        Clock::time_point start = Clock::now();
        model->WeldVertexGroups();
        const Clock::time_point welded = Clock::now();
        model->MergeCompatibleMeshes(textures);
        merge += Clock::now() - welded;
        weld += welded - start;
        mergedMeshes = model->meshes.Size();
        benchmark::DoNotOptimize(model->meshes[0]->Geometry().positions.Data());

        start = Clock::now();
        if (freshBuffers) buffers = RemapBuffers();
        uniqueVertices = RemapParts(source, buffers);
        peer += Clock::now() - start;
    }
    const double vertices = static_cast<double>(state.iterations()) * kParts * kColumns * kRows;
    state.SetItemsProcessed(static_cast<int64_t>(vertices));
    state.counters["merged_meshes"] = static_cast<double>(mergedMeshes);
    state.counters["unique_vertices"] = static_cast<double>(uniqueVertices);
    const Clock::duration ours = weld + merge;
    state.counters["weld_ns_per_vertex"] = std::chrono::duration<double, std::nano>(weld).count() / vertices;
    state.counters["merge_ns_per_vertex"] =
        std::chrono::duration<double, std::nano>(merge).count() / vertices;
    state.counters["remap_ns_per_vertex"] = std::chrono::duration<double, std::nano>(peer).count() / vertices;
    state.counters["vs_meshoptimizer"] =
        std::chrono::duration<double>(peer).count() / std::chrono::duration<double>(ours).count();
}
BENCHMARK(WeldAndMergeAgainstVertexRemap)->ArgName("fresh_buffers")->Arg(0)->Arg(1);

}  // namespace
}  // namespace kel
