// Draw batch ordering: every mesh's batches in ascending sort layer, equal
// layers kept in their order, with the geometry rewritten so that each
// batch's stretches stay contiguous in the new order, and the runs of
// batches from one source model recorded as part spans.
#include <algorithm>
#include <numeric>
#include <vector>

#include "model/model.h"

namespace kel {

namespace {

// Sorts the batches of each mesh and billboard by layer and moves their geometry to match.
// LayerOrder yields old batch numbers in their new order; SortMesh and SortBillboard hand out new
// spans from running totals, then copy indices, colours, alpha and vertices in that same order, so
// spans and data agree. New arrays are built aside and moved in afterwards, because the old
// batches and arrays are read throughout. Vertices that no batch covers are dropped.
// SortDrawBatches is the entry point.
std::vector<size_t> LayerOrder(const Vector<DrawBatch>& batches) {
    std::vector<size_t> order(batches.Size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The sort must be stable to keep equal layers in their draw order: layers 2, 0, 2, 1 give the
    // order 1, 3, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return batches[a].sortLayer < batches[b].sortLayer; });
    return order;
}

template <typename T>
void AppendRange(Vector<T>& out, const Vector<T>& from, uint32_t first, uint32_t end) {
    // The clamp lets optional arrays be empty or short; a span past their end then copies less or
    // nothing.
    const uint32_t last = std::min<uint32_t>(end, static_cast<uint32_t>(from.Size()));
    for (uint32_t i = first; i < last; ++i) out.PushBack(from[i]);
}

// Rebases index entries old[first, end) by the batch's vertex move.
void AppendIndices(Vector<uint16_t>& out, const Vector<uint16_t>& old, const BatchSpan& span,
                   uint32_t oldVertex, uint32_t newVertex) {
    const uint32_t last = std::min<uint32_t>(span.end, static_cast<uint32_t>(old.Size()));
    // The vertex move may be negative; the unsigned difference wraps and the cast to 16 bits
    // brings it back. A batch moved from vertex 100 to 40 turns index 105 into 45.
    for (uint32_t k = span.first; k < last; ++k)
        out.PushBack(static_cast<uint16_t>(old[k] + (newVertex - oldVertex)));
}

void SortMesh(ModelMesh& mesh) {
    // This is a reference into the mesh, so mesh.drawBatches must not be replaced until the last
    // read of it.
    const Vector<DrawBatch>& old = mesh.drawBatches;
    const size_t n = old.Size();
    const std::vector<size_t> order = LayerOrder(old);
    Vector<DrawBatch> sorted;
    sorted.Reserve(n);
    // Running ends of the index spans, one per level of detail, since each level has its own index
    // list.
    uint32_t r[DrawBatch::kLodCount] = {0, 0, 0, 0, 0};
    uint32_t rv = 0;
    bool anyModelId = false;
    for (size_t b : order) {
        DrawBatch batch = old[b];
        for (int32_t i = 0; i < DrawBatch::kLodCount; ++i) {
            const uint32_t length = old[b].lods[i].end - old[b].lods[i].first;
            batch.lods[i] = {r[i], r[i] + length};
            r[i] += length;
        }
        const uint32_t vertices = old[b].vertices.end - old[b].vertices.first;
        // Spans are packed without gaps: batches of 8 and 5 vertices get [0, 8) and [8, 13).
        batch.vertices = {rv, rv + vertices};
        rv += vertices;
        anyModelId = anyModelId || batch.modelId >= 0;
        sorted.PushBack(batch);
    }

    MeshGeometry& g = mesh.Geometry();
    // List i is cut up by the spans of level i, and each batch's indices shift by that batch's own
    // vertex move.
    for (uint32_t i = 0; i < g.indexListCount && i < MeshGeometry::kIndexLists; ++i) {
        Vector<uint16_t> list;
        list.Reserve(g.indexLists[i].Size());
        for (size_t k = 0; k < n; ++k)
            AppendIndices(list, g.indexLists[i], old[order[k]].lods[i], old[order[k]].vertices.first,
                          sorted[k].vertices.first);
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
    for (size_t b : order) {
        // Colours and alpha are stored per triangle in the order of list 0, hence the division by
        // three: indices [6, 18) are faces [2, 6).
        AppendRange(colours, g.faceColours, old[b].lods[0].first / 3, old[b].lods[0].end / 3);
        AppendRange(alpha, g.faceAlpha, old[b].lods[0].first / 3, old[b].lods[0].end / 3);
        AppendRange(attributes, g.attributes, old[b].vertices.first, old[b].vertices.end);
        AppendRange(positions, g.positions, old[b].vertices.first, old[b].vertices.end);
    }
    g.faceColours = std::move(colours);
    g.faceAlpha = std::move(alpha);
    g.attributes = std::move(attributes);
    g.positions = std::move(positions);
    // The group lists hold vertex numbers, which have all just changed, so they are rebuilt from
    // the moved vertices.
    if (!g.groupVertices.Empty()) {
        g.groupVertices.Clear();
        for (uint32_t v = 0; v < g.positions.Size(); ++v)
            g.groupVertices.FindOrInsert(g.positions[v].vertexGroup)
                .position->value.PushBack(static_cast<uint16_t>(v));
    }

    Vector<PartSpan> spans;
    spans.Reserve(n);
    if (anyModelId) {
        // Each run of neighbouring batches with one model id becomes a span, ending where the next
        // run starts or, for the last run, where its last batch ends. Ids 4, 4, 7 give two spans;
        // 4, 7, 4 give three. If no batch has an id of 0 or more, the mesh gets no spans.
        for (size_t k = 0; k < n;) {
            size_t end = k + 1;
            while (end < n && sorted[end].modelId == sorted[k].modelId) ++end;
            PartSpan span;
            span.modelId = sorted[k].modelId;
            for (int32_t i = 0; i < DrawBatch::kLodCount; ++i)
                span.lods[i] = {sorted[k].lods[i].first,
                                end < n ? sorted[end].lods[i].first : sorted[end - 1].lods[i].end};
            spans.PushBack(span);
            k = end;
        }
    }
    mesh.drawBatches = std::move(sorted);
    mesh.partSpans = std::move(spans);
}

void SortBillboard(BillboardMesh& billboard) {
    const Vector<DrawBatch>& old = billboard.drawBatches;
    const std::vector<size_t> order = LayerOrder(old);
    Vector<DrawBatch> sorted;
    sorted.Reserve(old.Size());
    uint32_t r0 = 0;
    uint32_t rv = 0;
    for (size_t b : order) {
        DrawBatch batch = old[b];
        const uint32_t length = old[b].lods[0].end - old[b].lods[0].first;
        batch.lods[0] = {r0, r0 + length};
        r0 += length;
        const uint32_t vertices = old[b].vertices.end - old[b].vertices.first;
        batch.vertices = {rv, rv + vertices};
        rv += vertices;
        sorted.PushBack(batch);
    }
    BillboardGeometry& g = billboard.Geometry();
    Vector<uint16_t> indices;
    Vector<uint16_t> colours;
    Vector<uint8_t> alpha;
    Vector<BillboardVertex> vertices;
    indices.Reserve(g.indices.Size());
    colours.Reserve(g.quadColours.Size());
    alpha.Reserve(g.quadAlpha.Size());
    vertices.Reserve(g.vertices.Size());
    for (size_t k = 0; k < order.size(); ++k) {
        const DrawBatch& b = old[order[k]];
        AppendIndices(indices, g.indices, b.lods[0], b.vertices.first, sorted[k].vertices.first);
        // A quad takes six indices and has one colour and one alpha entry: indices [12, 24) are
        // quads [2, 4).
        AppendRange(colours, g.quadColours, b.lods[0].first / 6, b.lods[0].end / 6);
        AppendRange(alpha, g.quadAlpha, b.lods[0].first / 6, b.lods[0].end / 6);
        AppendRange(vertices, g.vertices, b.vertices.first, b.vertices.end);
    }
    g.indices = std::move(indices);
    g.quadColours = std::move(colours);
    g.quadAlpha = std::move(alpha);
    g.vertices = std::move(vertices);
    if (!g.groupVertices.Empty()) {
        g.groupVertices.Clear();
        for (uint32_t v = 0; v < g.vertices.Size(); ++v)
            g.groupVertices.FindOrInsert(g.vertices[v].labelB)
                .position->value.PushBack(static_cast<uint16_t>(v));
    }
    billboard.drawBatches = std::move(sorted);
}

}  // namespace

void Model::SortDrawBatches() {
    // Meshes without batches have to be skipped: only data covered by a batch is copied, so
    // sorting one would empty its geometry.
    for (ModelMeshPtr& mesh : meshes)
        if (!mesh->drawBatches.Empty()) SortMesh(*mesh);
    for (BillboardMeshPtr& billboard : billboards)
        if (!billboard->drawBatches.Empty()) SortBillboard(*billboard);
}

}  // namespace kel
