// Merging of billboard meshes: the pairwise test and the append, in the
// shape of the triangle-mesh merge. A billboard has one index list and
// three kinds of labels; label C is stored doubled in its vertex byte.
#include <algorithm>

#include "model/merge/atlas_fit.h"
#include "model/merge/group_renumbering.h"
#include "model/merge/merge_limits.h"
#include "model/records/billboard_mesh.h"

namespace kel {
namespace {

// Decides whether two billboard meshes may be drawn as one and appends one to the other.
// CanMergeWith compares draw state, material fields, size limits and finally the atlas page,
// without changing either mesh. The mesh-level MergeFrom notes the old index and vertex counts,
// lets the geometry-level MergeFrom append the data and renumber labels, then shifts the source's
// batches by those counts. Neighbouring batches that agree in model, layer, materials and tint are
// joined into one.
bool BillboardBatchesCoalesce(const DrawBatch& a, const DrawBatch& b) {
    return a.modelId == b.modelId && a.sortLayer == b.sortLayer && a.materialId == b.materialId &&
           a.secondMaterialId == b.secondMaterialId && a.tint == b.tint;
}

// The material fields a billboard takes from its material. All of them are
// compared: two billboards drawn as one must agree on every value the draw
// sends.
bool SameMaterialFields(const MeshMaterialFields& a, const MeshMaterialFields& b) {
    return a.passFilter == b.passFilter && a.reflectionAmount == b.reflectionAmount &&
           a.refractionRatio == b.refractionRatio && a.materialValue == b.materialValue &&
           a.refractionFourth == b.refractionFourth;
}

}  // namespace

void BillboardGeometry::ReleaseGpuObjects() {
    vertexArray.Release();
    indexBuffer.Release();
    indexBuffer.indexCount = 0;
    vertexBuffer.Release();
}

bool BillboardGeometry::MergeFrom(const BillboardGeometry& s, bool keepGroups) {
    // Merging a geometry with itself succeeds and appends nothing.
    if (&s == this) return true;
    const uint32_t v = VertexCount();
    // Tested before anything is changed, so a refused merge leaves this geometry as it was.
    if (uint64_t{v} + s.VertexCount() > kMergeMaxVertices) return false;
    ReleaseGpuObjects();
    if (BoxIsValid(s.bounds)) BoundingBox::MergeAndResetRadius(bounds, s.bounds);
    vertexDataChanged |= s.vertexDataChanged;

    indices.Reserve(indices.Size() + s.indices.Size());
    // Source indices count from the source's first vertex, which now sits at v: with 4 vertices
    // already here, source index 2 becomes 6.
    for (uint16_t index : s.indices) indices.PushBack(static_cast<uint16_t>(index + v));
    AppendAll(quadColours, s.quadColours);
    AppendAll(quadAlpha, s.quadAlpha);
    AppendAll(vertices, s.vertices);

    if (!keepGroups) {
        // Counters restart at 1 because index 0 is reserved for "no label".
        nextLabelA = 1;
        nextLabelB = 1;
        nextLabelC = 1;
        labelAMap.Clear();
        labelBMap.Clear();
        labelCMap.Clear();
        groupVertices.Clear();
        return true;
    }

    // Each table turns the source's map round, from index back to file label, so a label known to
    // both geometries ends up under one index.
    const GroupLabelTable labelsA(s.labelAMap);
    const GroupLabelTable labelsB(s.labelBMap);
    const GroupLabelTable labelsC(s.labelCMap);
    const uint32_t appended = s.VertexCount();
    for (uint32_t k = 0; k < appended; ++k) {
        BillboardVertex& vertex = vertices[v + k];
        vertex.labelB = RenumberGroup(vertex.labelB, s.nextLabelB, labelsB, labelBMap, nextLabelB);
        // Vertices without a label B are left out of the per-label lists.
        if (vertex.labelB != 0)
            groupVertices.FindOrInsert(vertex.labelB).position->value.PushBack(static_cast<uint16_t>(v + k));
        vertex.labelA = RenumberGroup(vertex.labelA, s.nextLabelA, labelsA, labelAMap, nextLabelA);
        // The byte holds twice the index, so it is halved for the lookup and doubled again after
        // it: a stored 6 is index 3, and if that becomes 5 the byte is 10.
        const uint8_t c = RenumberGroup(static_cast<uint8_t>(vertex.labelCTwice / 2), s.nextLabelC, labelsC,
                                        labelCMap, nextLabelC);
        vertex.labelCTwice = static_cast<uint8_t>(c * 2);
    }
    return true;
}

bool BillboardMesh::CanMergeWith(const BillboardMesh& other, bool checkLimits, bool checkGroups,
                                 TextureAtlas& page) const {
    if (drawState.alphaMode != other.drawState.alphaMode) return false;
    if (drawState.materialRecord != other.drawState.materialRecord) return false;
    // Compared whatever the alpha mode, unlike a triangle mesh's.
    if (drawState.alphaCutoff != other.drawState.alphaCutoff) return false;
    if (!SameMaterialFields(material, other.material)) return false;
    // Only bit 0 of the render flags has to agree; differences in the other bits do not stop the
    // merge.
    if ((drawState.renderFlags ^ other.drawState.renderFlags) & 1) return false;
    const BillboardGeometry& g = Geometry();
    const BillboardGeometry& og = other.Geometry();
    if (checkLimits) {
        if (uint64_t{g.indices.Size()} + og.indices.Size() > kMergeMaxIndices) return false;
        if (uint64_t{g.VertexCount()} + og.VertexCount() > kMergeMaxVertices) return false;
        if (checkGroups) {
            // Each counter is one past its highest index, so the sums count the reserved 0 twice
            // and shared labels twice. They are upper bounds: 30 and 27 give 57 and are refused
            // for label B.
            if (uint32_t{g.nextLabelB} + og.nextLabelB > kMergeMaxLabelB) return false;
            if (uint32_t{g.nextLabelA} + og.nextLabelA > kMergeMaxLabelA) return false;
            if (uint32_t{g.nextLabelC} + og.nextLabelC > kMergeMaxLabelC) return false;
        }
    }
    // Kept last because it is the costly test and may enter materials into the page or empty it.
    return MaterialsFitPage(page, materialEntries, other.materialEntries);
}

bool BillboardMesh::MergeFrom(const BillboardMesh& source, bool keepGroups) {
    assert(&source != this);
    BillboardGeometry& d = Geometry();
    const BillboardGeometry& s = source.Geometry();
    // Checked ahead of the geometry merge, whose return value is not looked at below; by then this
    // mesh would already be altered.
    if (&d != &s && uint64_t{d.VertexCount()} + s.VertexCount() > kMergeMaxVertices) return false;

    for (MeshPassRecord& record : drawState.requests) record = MeshPassRecord();
    d.ReleaseGpuObjects();
    // Both bases must be read before the append, as they are the offsets at which the source's
    // data will start.
    const uint32_t indexBase = static_cast<uint32_t>(d.indices.Size());
    const uint32_t vertexBase = d.VertexCount();
    d.MergeFrom(s, keepGroups);

    for (const DrawBatch& b : source.drawBatches) {
        if (!drawBatches.Empty() && BillboardBatchesCoalesce(drawBatches.Back(), b)) {
            DrawBatch& last = drawBatches.Back();
            // Growing the end is enough because the appended data directly follows the last batch:
            // [0, 12) joined with a source span of [0, 6) becomes [0, 18).
            last.lods[0].end += b.lods[0].end - b.lods[0].first;
            last.vertices.end += b.vertices.end - b.vertices.first;
            continue;
        }
        DrawBatch batch;
        // A billboard has a single index list, so only the first span is filled and the rest stay
        // empty.
        for (BatchSpan& span : batch.lods) span = BatchSpan{};
        batch.modelId = b.modelId;
        batch.sortLayer = b.sortLayer;
        batch.materialId = b.materialId;
        batch.secondMaterialId = b.secondMaterialId;
        batch.tint = b.tint;
        batch.lods[0] = BatchSpan{b.lods[0].first + indexBase, b.lods[0].end + indexBase};
        batch.vertices = BatchSpan{b.vertices.first + vertexBase, b.vertices.end + vertexBase};
        drawBatches.PushBack(batch);
    }
    AppendAll(materialEntries, source.materialEntries);
    return true;
}

}  // namespace kel
