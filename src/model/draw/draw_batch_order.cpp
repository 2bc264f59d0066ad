// Model::SortDrawBatches: a mesh's batches in ascending sort-layer order, its
// geometry rewritten to follow them and its part spans cut from the result.
// Each batch covers its own stretch of every index list and of the vertices,
// so the rewrite is a gather of stretches with the indices rebased.
#include <cstring>
#include <utility>

#include "core/containers/ordered_map.h"
#include "model/model.h"

namespace kel {

namespace {

// The batch numbers in sort-layer order; equal layers keep their order, as
// the layer is the high part of the key and the number the low part.
Vector<uint32_t> SortedOrder(const Vector<DrawBatch>& batches) {
    // The map iterates in key order, which does the sorting. Layers 5, 2, 5 give the order 1, 0,
    // 2. The batch number in the key also keeps keys of equal layers distinct, so no batch is
    // lost.
    OrderedMap<uint64_t, uint32_t> order;
    for (uint32_t i = 0; i < batches.Size(); ++i) order.Insert((uint64_t{batches[i].sortLayer} << 32) | i, i);
    Vector<uint32_t> out;
    out.Reserve(batches.Size());
    for (auto it = order.begin(); it != order.end(); ++it) out.PushBack(it->value);
    return out;
}

// Entries first <= k < end of `source`, each plus `delta` in 16 bits.
void AppendRebased(Vector<uint16_t>& out, const Vector<uint16_t>& source, const BatchSpan& span,
                   int64_t delta) {
    // The second bound stops a span that ends past the list. With a stretch moving from vertex 10
    // to vertex 0, delta is -10 and index 12 becomes 2; delta is signed because stretches move
    // both ways.
    for (uint32_t k = span.first; k < span.end && k < source.Size(); ++k)
        out.PushBack(static_cast<uint16_t>(source[k] + delta));
}

template <typename T>
void AppendRange(Vector<T>& out, const Vector<T>& source, uint32_t first, uint32_t end) {
    for (uint32_t k = first; k < end && k < source.Size(); ++k) out.PushBack(source[k]);
}

// The lists hold vertex numbers, which the reordering changes, while each vertex carries its group
// along. They are therefore built anew from the positions; a mesh that had no lists gets none.
void RebuildGroupLists(MeshGeometry& g) {
    if (g.groupVertices.Empty()) return;
    g.groupVertices.Clear();
    uint32_t counts[256] = {};
    for (const GeometryVertex& v : g.positions) ++counts[v.vertexGroup];
    for (uint32_t i = 0; i < g.positions.Size(); ++i) {
        const uint8_t group = g.positions[i].vertexGroup;
        Vector<uint16_t>& list = g.groupVertices.FindOrInsert(group).position->value;
        // True only for a group's first vertex, when its list is still too small, so each list is
        // reserved at most once.
        if (list.Capacity() < counts[group]) list.Reserve(counts[group]);
        list.PushBack(static_cast<uint16_t>(i));
    }
}

// First works out the new batch spans, then gathers indices, faces and vertices in that order,
// then cuts the part spans. `old` refers to the mesh's own batches, whose spans locate the source
// data, so they are replaced last.
void SortMesh(ModelMesh& mesh) {
    const Vector<DrawBatch>& old = mesh.drawBatches;
    const uint32_t n = static_cast<uint32_t>(old.Size());
    if (n == 0) return;
    MeshGeometry& g = mesh.Geometry();
    const Vector<uint32_t> order = SortedOrder(old);

    Vector<DrawBatch> batches;
    batches.Reserve(n);
    // One running offset for each level, since a batch can have a different index count in each.
    // If A (layer 5) covers 0 to 30 and B (layer 2) 30 to 42, B moves to 0 to 12 and A to 12 to
    // 42.
    uint32_t running[DrawBatch::kLodCount] = {};
    uint32_t runningVertex = 0;
    bool anyModel = false;
    for (uint32_t b : order) {
        DrawBatch batch = old[b];
        for (int i = 0; i < DrawBatch::kLodCount; ++i) {
            const uint32_t length = old[b].lods[i].end - old[b].lods[i].first;
            batch.lods[i] = {running[i], running[i] + length};
            running[i] += length;
        }
        const uint32_t vertices = old[b].vertices.end - old[b].vertices.first;
        batch.vertices = {runningVertex, runningVertex + vertices};
        runningVertex += vertices;
        anyModel = anyModel || batch.modelId >= 0;
        batches.PushBack(batch);
    }

    // List i is cut by the spans of level i, but the vertex shift is the same for every list, as
    // all levels share one set of vertices.
    for (uint32_t i = 0; i < g.indexListCount && i < MeshGeometry::kIndexLists; ++i) {
        Vector<uint16_t> list;
        list.Reserve(g.indexLists[i].Size());
        for (uint32_t k = 0; k < n; ++k) {
            const DrawBatch& from = old[order[k]];
            AppendRebased(list, g.indexLists[i], from.lods[i],
                          int64_t{batches[k].vertices.first} - int64_t{from.vertices.first});
        }
        g.indexLists[i] = std::move(list);
    }

    Vector<uint16_t> colours;
    Vector<uint8_t> alpha;
    colours.Reserve(g.faceColours.Size());
    alpha.Reserve(g.faceAlpha.Size());
    Vector<VertexAttributes> attributes;
    Vector<GeometryVertex> positions;
    attributes.Reserve(g.attributes.Size());
    positions.Reserve(g.positions.Size());
    for (uint32_t b : order) {
        const DrawBatch& from = old[b];
        // Colours and alpha have one entry per triangle of the full list, so its index span is
        // divided by 3: indices 30 to 42 are faces 10 to 14.
        AppendRange(colours, g.faceColours, from.lods[0].first / 3, from.lods[0].end / 3);
        AppendRange(alpha, g.faceAlpha, from.lods[0].first / 3, from.lods[0].end / 3);
        AppendRange(attributes, g.attributes, from.vertices.first, from.vertices.end);
        AppendRange(positions, g.positions, from.vertices.first, from.vertices.end);
    }
    g.faceColours = std::move(colours);
    g.faceAlpha = std::move(alpha);
    g.attributes = std::move(attributes);
    g.positions = std::move(positions);
    // Has to follow the move of the new positions, since it numbers vertices by their place there.
    RebuildGroupLists(g);

    Vector<PartSpan> spans;
    spans.Reserve(n);
    // Without a batch whose model id is 0 or more, the spans stay empty, and the assignment at the
    // end clears those the mesh had.
    if (anyModel) {
        for (uint32_t k = 0; k < n;) {
            uint32_t next = k + 1;
            while (next < n && batches[next].modelId == batches[k].modelId) ++next;
            // One span for each run of neighbouring batches with the same model id: ids 3, 3, 7
            // give two. An id whose batches the sort has separated gets a span for each run.
            PartSpan span;
            span.modelId = batches[k].modelId;
            for (int i = 0; i < DrawBatch::kLodCount; ++i)
                span.lods[i] = {batches[k].lods[i].first,
                                next < n ? batches[next].lods[i].first : batches[next - 1].lods[i].end};
            spans.PushBack(span);
            k = next;
        }
    }
    mesh.drawBatches = std::move(batches);
    mesh.partSpans = std::move(spans);
}

// The same gather as SortMesh, with one index list and no part spans. Only level 0 is recomputed;
// the batch's other levels are copied as they were.
void SortBillboard(BillboardMesh& billboard) {
    const Vector<DrawBatch>& old = billboard.drawBatches;
    const uint32_t n = static_cast<uint32_t>(old.Size());
    if (n == 0) return;
    BillboardGeometry& g = billboard.Geometry();
    const Vector<uint32_t> order = SortedOrder(old);
    Vector<DrawBatch> batches;
    batches.Reserve(n);
    uint32_t runningIndex = 0;
    uint32_t runningVertex = 0;
    for (uint32_t b : order) {
        DrawBatch batch = old[b];
        const uint32_t length = old[b].lods[0].end - old[b].lods[0].first;
        batch.lods[0] = {runningIndex, runningIndex + length};
        runningIndex += length;
        const uint32_t vertices = old[b].vertices.end - old[b].vertices.first;
        batch.vertices = {runningVertex, runningVertex + vertices};
        runningVertex += vertices;
        batches.PushBack(batch);
    }
    Vector<uint16_t> indices;
    indices.Reserve(g.indices.Size());
    Vector<uint16_t> colours;
    Vector<uint8_t> alpha;
    Vector<BillboardVertex> vertices;
    colours.Reserve(g.quadColours.Size());
    alpha.Reserve(g.quadAlpha.Size());
    vertices.Reserve(g.vertices.Size());
    for (uint32_t k = 0; k < n; ++k) {
        const DrawBatch& from = old[order[k]];
        AppendRebased(indices, g.indices, from.lods[0],
                      int64_t{batches[k].vertices.first} - int64_t{from.vertices.first});
        // A quad has six indices and one colour and alpha entry, so indices 12 to 24 select quads
        // 2 and 3.
        AppendRange(colours, g.quadColours, from.lods[0].first / 6, from.lods[0].end / 6);
        AppendRange(alpha, g.quadAlpha, from.lods[0].first / 6, from.lods[0].end / 6);
        AppendRange(vertices, g.vertices, from.vertices.first, from.vertices.end);
    }
    g.indices = std::move(indices);
    g.quadColours = std::move(colours);
    g.quadAlpha = std::move(alpha);
    g.vertices = std::move(vertices);
    // Vertex numbers have changed, so the lists are rebuilt by label B, the same key the decoder
    // groups by.
    if (!g.groupVertices.Empty()) {
        g.groupVertices.Clear();
        for (uint32_t i = 0; i < g.vertices.Size(); ++i)
            g.groupVertices.FindOrInsert(g.vertices[i].labelB)
                .position->value.PushBack(static_cast<uint16_t>(i));
    }
    billboard.drawBatches = std::move(batches);
}

}  // namespace

// Each mesh and billboard is sorted on its own; batches never move between them. Sorting again
// without changes keeps the batch order, as equal layers stay in place.
void Model::SortDrawBatches() {
    for (ModelMeshPtr& mesh : meshes) SortMesh(*mesh);
    for (BillboardMeshPtr& billboard : billboards) SortBillboard(*billboard);
}

}  // namespace kel
