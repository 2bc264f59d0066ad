// Merging of triangle meshes: the pairwise test, and the append of one mesh
// with its geometry to another. A merged mesh has no GPU objects and no pass
// programs until the model is finished again.
#include <algorithm>

#include "model/merge/atlas_fit.h"
#include "model/merge/group_renumbering.h"
#include "model/merge/merge_limits.h"
#include "model/records/model_mesh.h"

namespace kel {
namespace {

// Render flag bits the merge test compares, and the ones that feed the
// material bits.
constexpr uint64_t kFlagExplicitTextures = 1u << 0;
// MergeFrom copies this bit and the next into bits 0 and 1 of materialBits.
constexpr uint64_t kFlagSwitchS6 = 1u << 7;
constexpr uint64_t kFlagSwitchS7 = 1u << 8;

// Labels that occur in both maps, walked in ascending label order.
uint32_t SharedLabels(const GroupLabelMap& a, const GroupLabelMap& b) {
    // Steps through both maps side by side, advancing the one with the smaller label, which works
    // only while the maps iterate in ascending order. Labels 1, 4, 9 against 4, 8, 9 share two.
    uint32_t shared = 0;
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->key < j->key) {
            ++i;
        } else if (j->key < i->key) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

// The second material is not compared, unlike for billboards, because merged mesh batches carry 0
// there.
bool MeshBatchesCoalesce(const DrawBatch& a, const DrawBatch& b) {
    return a.modelId == b.modelId && a.sortLayer == b.sortLayer && a.materialId == b.materialId &&
           a.tint == b.tint;
}

}  // namespace

void MeshGeometry::ReleaseGpuObjects() {
    vertexArray.Release();
    for (uint32_t i = 0; i < indexListCount && i < kIndexLists; ++i) {
        indexBuffers[i].Release();
        indexBuffers[i].indexCount = 0;
    }
    attributeBuffer.Release();
    positionBuffer.Release();
}

bool MeshGeometry::MergeFrom(const MeshGeometry& s, bool keepGroups) {
    if (&s == this) return true;
    const uint32_t v = VertexCount();
    // Refusing here, ahead of the first change, keeps a failed merge free of side effects.
    if (uint64_t{v} + s.VertexCount() > kMergeMaxVertices) return false;
    assert(positions.Size() == attributes.Size() && s.positions.Size() == s.attributes.Size());
    // Has to come before indexListCount is lowered, because the release walks only the lists
    // counted by it.
    ReleaseGpuObjects();
    // A source whose box is inverted on some axis, with min above max, does not take part in the
    // joined bounds.
    if (BoxIsValid(s.bounds)) BoundingBox::MergeAndResetRadius(bounds, s.bounds);
    vertexDataChanged |= s.vertexDataChanged;

    // Lists beyond the smaller count keep their contents but are no longer drawn.
    indexListCount = std::min(indexListCount, s.indexListCount);
    for (uint32_t i = 0; i < indexListCount; ++i) {
        Vector<uint16_t>& list = indexLists[i];
        list.Reserve(list.Size() + s.indexLists[i].Size());
        // The vertex limit above keeps every rebased index within 16 bits.
        for (uint16_t index : s.indexLists[i]) list.PushBack(static_cast<uint16_t>(index + v));
    }
    // Faces are appended in the same sequence as the indices of list 0, which keeps colour and
    // alpha entries matched to their triangles.
    AppendAll(faceColours, s.faceColours);
    AppendAll(faceAlpha, s.faceAlpha);
    hasFaceColours |= s.hasFaceColours;
    hasFaceAlpha |= s.hasFaceAlpha;
    smoothNormals |= s.smoothNormals;
    AppendAll(attributes, s.attributes);
    AppendAll(positions, s.positions);

    if (!keepGroups) {
        // Groups mean nothing in the result; the appended vertices keep the
        // source's numbers, which nothing reads any more.
        nextFaceGroup = 1;
        nextVertexGroup = 1;
        faceGroupMap.Clear();
        vertexGroupMap.Clear();
        groupVertices.Clear();
        return true;
    }

    // Indices are private to each geometry, while file labels are common to both. Source index 3
    // with label 12 takes the destination's index for 12 if there is one, otherwise the next free
    // index, and the counter moves on.
    const GroupLabelTable faceLabels(s.faceGroupMap);
    const GroupLabelTable vertexLabels(s.vertexGroupMap);
    uint32_t perGroup[256] = {};
    const uint32_t appended = s.VertexCount();
    for (uint32_t k = 0; k < appended; ++k) {
        GeometryVertex& vertex = positions[v + k];
        vertex.faceGroup =
            RenumberGroup(vertex.faceGroup, s.nextFaceGroup, faceLabels, faceGroupMap, nextFaceGroup);
        vertex.vertexGroup = RenumberGroup(vertex.vertexGroup, s.nextVertexGroup, vertexLabels,
                                           vertexGroupMap, nextVertexGroup);
        // Counted by new index, so that the second pass can reserve each group's list once instead
        // of growing it vertex by vertex.
        ++perGroup[vertex.vertexGroup];
    }
    if (s.nextVertexGroup > 1 && appended != 0) {
        bool reserved[256] = {};
        for (uint32_t k = 0; k < appended; ++k) {
            const uint8_t group = positions[v + k].vertexGroup;
            // Index 0 means no group, and such vertices are not listed.
            if (group == 0) continue;
            Vector<uint16_t>& list = groupVertices.FindOrInsert(group).position->value;
            // The reserve happens at the group's first vertex only; by then perGroup holds the
            // full number to come.
            if (!reserved[group]) {
                list.Reserve(list.Size() + perGroup[group]);
                reserved[group] = true;
            }
            list.PushBack(static_cast<uint16_t>(v + k));
        }
    }
    return true;
}

bool ModelMesh::CanMergeWith(const ModelMesh& other, bool checkLimits, bool checkGroups,
                             TextureAtlas& page) const {
    const MeshGeometry& g = Geometry();
    const MeshGeometry& og = other.Geometry();
    // A set bit marks a flag in which the two meshes disagree; the tests below pick out the bits
    // that matter.
    const uint64_t differ = drawState.renderFlags ^ other.drawState.renderFlags;
    // The cheap comparisons first, the atlas last.
    if (g.smoothNormals != og.smoothNormals) return false;
    if (differ & kFlagExplicitTextures) return false;
    if (drawState.alphaMode != other.drawState.alphaMode) return false;
    if (drawState.materialRecord != other.drawState.materialRecord) return false;
    if (differ & (kFlagSwitchS6 | kFlagSwitchS7)) return false;
    if (material.passFilter != other.material.passFilter) return false;
    if (differ & kMeshFlagCpuOnly) return false;
    if (material.reflectionAmount != other.material.reflectionAmount ||
        material.refractionRatio != other.material.refractionRatio ||
        material.materialValue != other.material.materialValue ||
        material.refractionFourth != other.material.refractionFourth)
        return false;
    // The cutoff counts only in cutout mode, so other modes may differ in it and still merge.
    if (drawState.alphaMode == &AlphaMode::Cutout && drawState.alphaCutoff != other.drawState.alphaCutoff)
        return false;
    if (checkLimits) {
        // Of the index lists only list 0 is measured here.
        if (uint64_t{g.indexLists[0].Size()} + og.indexLists[0].Size() > kMergeMaxIndices) return false;
        if (uint64_t{g.VertexCount()} + og.VertexCount() > kMergeMaxVertices) return false;
        if (checkGroups) {
            // Labels shared by both meshes get no allowance for face groups, so this sum is an
            // upper bound.
            if (uint32_t{g.nextFaceGroup} + og.nextFaceGroup > kMergeMaxFaceGroups) return false;
            const uint32_t groups = uint32_t{g.nextVertexGroup} + og.nextVertexGroup;
            // The plain sum is tried first, and shared labels are counted only when it is too
            // large. Counters of 40 and 30 give 70: with 14 shared labels the result is 56 and
            // passes, with 13 it is 57 and fails.
            if (groups > kMergeMaxVertexGroups) {
                // With either map empty there are no shared labels to subtract, so the sum stands.
                if (g.vertexGroupMap.Empty() || og.vertexGroupMap.Empty()) return false;
                // Labels both meshes have share one group in the result.
                if (groups - SharedLabels(g.vertexGroupMap, og.vertexGroupMap) > kMergeMaxVertexGroups)
                    return false;
            }
        }
    }
    // A success may come from a trial placement that leaves both meshes' materials in the page, so
    // it runs only once everything else agrees.
    return MaterialsFitPage(page, materialEntries, other.materialEntries);
}

bool ModelMesh::MergeFrom(const ModelMesh& source, bool keepGroups) {
    assert(&source != this);
    MeshGeometry& d = Geometry();
    const MeshGeometry& s = source.Geometry();
    // Must precede the changes below, since the result of the geometry merge is not examined.
    if (&d != &s && uint64_t{d.VertexCount()} + s.VertexCount() > kMergeMaxVertices) return false;

    // The pass records are reset because the merged mesh has to be finished again before it is
    // drawn.
    for (MeshPassRecord& record : drawState.requests) record = MeshPassRecord();
    d.ReleaseGpuObjects();
    // Sizes are taken before the append, as the source's indices will start there.
    uint32_t indexBase[DrawBatch::kLodCount];
    for (uint32_t i = 0; i < DrawBatch::kLodCount; ++i)
        indexBase[i] = static_cast<uint32_t>(d.indexLists[std::min(i, d.indexListCount - 1)].Size());
    const uint32_t vertexBase = d.VertexCount();
    d.MergeFrom(s, keepGroups);

    // Read after the geometry merge, which may have lowered the count to that of the source; spans
    // are kept up only for lists still in use.
    const uint32_t lists = std::min<uint32_t>(d.indexListCount, DrawBatch::kLodCount);
    for (const DrawBatch& b : source.drawBatches) {
        // Only the last batch can be extended, as the source's data lands right behind it. Later
        // source batches may join the one just added in the same way.
        if (!drawBatches.Empty() && MeshBatchesCoalesce(drawBatches.Back(), b)) {
            DrawBatch& last = drawBatches.Back();
            for (uint32_t i = 0; i < lists; ++i) last.lods[i].end += b.lods[i].end - b.lods[i].first;
            last.vertices.end += b.vertices.end - b.vertices.first;
            continue;
        }
        DrawBatch batch;
        for (BatchSpan& span : batch.lods) span = BatchSpan{};
        batch.modelId = b.modelId;
        batch.sortLayer = b.sortLayer;
        batch.materialId = b.materialId;
        batch.secondMaterialId = 0;  // mesh batches do not use it
        batch.tint = b.tint;
        for (uint32_t i = 0; i < lists; ++i)
            batch.lods[i] = BatchSpan{b.lods[i].first + indexBase[i], b.lods[i].end + indexBase[i]};
        // With 100 vertices here before the merge, a source span of [0, 20) becomes [100, 120).
        batch.vertices = BatchSpan{b.vertices.first + vertexBase, b.vertices.end + vertexBase};
        drawBatches.PushBack(batch);
    }

    // The union has to be formed before materialBits is derived from it.
    drawState.renderFlags |= source.drawState.renderFlags;
    AppendAll(materialEntries, source.materialEntries);
    // Replaces the low two bits and leaves the others alone: flags with bit 8 set and bit 7 clear
    // give 2, both set give 3.
    materialBits = (materialBits & ~3) | static_cast<int32_t>((drawState.renderFlags >> 7) & 1) |
                   static_cast<int32_t>(((drawState.renderFlags >> 8) & 1) << 1);
    return true;
}

}  // namespace kel
