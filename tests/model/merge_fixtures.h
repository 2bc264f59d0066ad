// Small meshes and atlas pages for the merge tests: a mesh of n vertices on
// a line with a given index list length, group maps set by hand, and a
// layout-only atlas page of the thread's own kind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "asset/texture/texture_atlas.h"
#include "model/model.h"

namespace kel::merge_test {

// n vertices at (i, 0, 0), `indices` zeros in index list 0, one batch
// covering it all.
inline ModelMeshPtr MakeMesh(Model& model, uint32_t vertices, uint32_t indices = 3, int32_t modelId = 1) {
    ModelMeshPtr mesh = MakePooled<ModelMeshPool>(&model, uint16_t{1});
    MeshGeometry& g = mesh->Geometry();
    g.attributes.Reserve(vertices);
    g.positions.Reserve(vertices);
    for (uint32_t i = 0; i < vertices; ++i) {
        g.attributes.PushBack(VertexAttributes{});
        GeometryVertex v;
        v.x = static_cast<float>(i);
        g.positions.PushBack(v);
    }
    g.indexLists[0].Reserve(indices);
    for (uint32_t i = 0; i < indices; ++i) g.indexLists[0].PushBack(0);
    g.faceColours.Reserve(indices / 3);
    for (uint32_t i = 0; i < indices / 3; ++i) g.faceColours.PushBack(MeshGeometry::kNoColour);
    DrawBatch batch;
    batch.modelId = modelId;
    batch.lods[0] = BatchSpan{0, indices};
    batch.vertices = BatchSpan{0, vertices};
    mesh->drawBatches.PushBack(batch);
    return mesh;
}

// A billboard of `quads` quads (four vertices, six indices each).
inline BillboardMeshPtr MakeBillboard(Model& model, uint32_t quads, int32_t modelId = 1) {
    BillboardMeshPtr billboard = MakePooled<BillboardMeshPool>(&model, uint16_t{1});
    BillboardGeometry& g = billboard->Geometry();
    for (uint32_t q = 0; q < quads; ++q) {
        for (uint16_t c = 0; c < 4; ++c) g.vertices.PushBack(BillboardVertex{});
        const uint16_t base = static_cast<uint16_t>(q * 4);
        for (uint16_t i : {0, 1, 2, 2, 1, 3}) g.indices.PushBack(static_cast<uint16_t>(base + i));
        g.quadColours.PushBack(0);
        g.quadAlpha.PushBack(0xFF);
    }
    DrawBatch batch;
    batch.modelId = modelId;
    batch.lods[0] = BatchSpan{0, quads * 6};
    batch.vertices = BatchSpan{0, quads * 4};
    billboard->drawBatches.PushBack(batch);
    return billboard;
}

// Labels `first` .. `first + count - 1` as dense indexes 1 .. count.
inline void SetLabels(GroupLabelMap& map, uint8_t& next, uint16_t first, uint32_t count) {
    map.Clear();
    for (uint32_t i = 0; i < count; ++i)
        map.FindOrInsert(static_cast<uint16_t>(first + i), static_cast<uint16_t>(i + 1));
    next = static_cast<uint8_t>(count + 1);
}

inline MaterialRequest Material(int32_t id, uint32_t size, int32_t texture) {
    MaterialRequest entry;
    entry.materialId = id;
    entry.textures[0] = texture;
    entry.sizes[0] = size;
    return entry;
}

// A layout-only page like the thread's own: kind 1 keeps RGBA textures;
// kind 0 with compression and no device has no format (compressed border).
inline std::unique_ptr<TextureAtlas> MakePage(const AtlasParameters& parameters = AtlasParameters{},
                                              int32_t kind = 1, bool compression = false) {
    auto page = std::make_unique<TextureAtlas>(parameters, -1, kind, nullptr, compression);
    page->InitLayout();
    return page;
}

}  // namespace kel::merge_test
