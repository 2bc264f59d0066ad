// Bucketing of source meshes into the meshes of a combined model. Only
// counts are kept here; the geometry is copied once, when the builder
// completes the buckets. The bucket limits add whole map sizes without
// crediting shared labels, so a bucket may refuse what the pairwise test
// with groups would take.
#include "model/merge/mesh_merge_plan.h"

#include <algorithm>
#include <cassert>

#include "model/merge/atlas_fit.h"
#include "model/merge/group_renumbering.h"
#include "model/merge/merge_limits.h"
#include "model/model.h"

namespace kel {

// Starts the bucket with the target mesh's own sizes, so each later limit check covers what the
// mesh already holds plus everything queued for it. The mesh is only pointed to, so it must stay
// in place while the bucket is in use.
void MeshMergeBucket::InitModelMesh(ModelMesh* mesh, bool keep) {
    const MeshGeometry& g = mesh->Geometry();
    seed = mesh;
    billboardSeed = nullptr;
    keepGroups = keep ? 1 : 0;
    indexTotal = static_cast<uint32_t>(g.indexLists[0].Size());
    vertexTotal = g.VertexCount();
    // Without kept groups these three values are placeholders; AddModel reads and raises the group
    // counts only when groups are kept.
    groupCountA = 0;
    groupCountB = 1;
    groupCountC = 1;
    if (keep) {
        // The added 1 is the reserved index 0: a map of 10 labels starts the count at 11.
        groupCountA = static_cast<uint32_t>(g.vertexGroupMap.Size()) + 1;
        groupCountB = static_cast<uint32_t>(g.faceGroupMap.Size()) + 1;
    }
    members.Reserve(kMemberRoom);
}

// Works as InitModelMesh does, but the counters cross over: A follows the label B map and B the
// label A map. The checks and additions in AddModel rely on this same pairing.
void MeshMergeBucket::InitBillboardMesh(BillboardMesh* mesh, bool keep) {
    const BillboardGeometry& g = mesh->Geometry();
    seed = nullptr;
    billboardSeed = mesh;
    keepGroups = keep ? 1 : 0;
    indexTotal = static_cast<uint32_t>(g.indices.Size());
    vertexTotal = g.VertexCount();
    groupCountA = 0;
    groupCountB = 1;
    groupCountC = 1;
    if (keep) {
        groupCountA = static_cast<uint32_t>(g.labelBMap.Size()) + 1;
        groupCountB = static_cast<uint32_t>(g.labelAMap.Size()) + 1;
        groupCountC = static_cast<uint32_t>(g.labelCMap.Size()) + 1;
    }
    billboardMembers.Reserve(kMemberRoom);
}

void MeshMergeBucket::Reset() {
    seed = nullptr;
    billboardSeed = nullptr;
    keepGroups = 0;
    indexTotal = 0;
    vertexTotal = 0;
    groupCountA = 1;
    groupCountB = 1;
    groupCountC = 1;
    members.Clear();
    billboardMembers.Clear();
}

// Leaves keepGroups as it was, so a reused plan carries the earlier choice on until it is set
// again. The target must be set anew before the next AddModel.
void MeshMergePlan::Clear() {
    target = nullptr;
    meshBuckets.Clear();
    billboardBuckets.Clear();
}

void MeshMergePlan::AddModel(const Model* source, const AtlasParameters& atlas, bool compression) {
    if (source == nullptr) return;
    assert(target != nullptr);
    Model& t = *target;
    const bool keep = keepGroups != 0;

    // A state of 0 counts as unset; otherwise the lower of the two holds.
    const uint8_t sourceState = source->State();
    // A target in state 3 drops to 1 when a source in state 1 joins, and stays at 3 for a source
    // in state 0.
    if (t.State() == kModelEmpty)
        t.SetState(sourceState);
    else if (sourceState != kModelEmpty)
        t.SetState(std::min(t.State(), sourceState));
    // Growing by an empty box's corners would spread it over every float.
    BoundingBox box = source->bounds;
    if (BoxIsValid(t.bounds)) BoundingBox::MergeAndResetRadius(box, t.bounds);
    // Needed on both paths: with no valid target box the merge is skipped, and the copied box
    // would still carry the source's own radius.
    box.radius = -1.0f;
    t.bounds = box;
    t.memberKeys.PushBack(source->sceneryKey);
    for (const SharedRef<ModelEmitter>& emitter : source->triangleEmitters)
        t.triangleEmitters.PushBack(emitter);
    for (const SharedRef<ModelEmitter>& emitter : source->pointEmitters) t.pointEmitters.PushBack(emitter);

    // A preference for uncompressed pages on either side is enough to run the pairwise tests
    // against the uncompressed page.
    const bool uncompressed = t.prefersUncompressed != 0 || source->prefersUncompressed != 0;
    TextureAtlas& page = TextureAtlas::ForThread(
        atlas, uncompressed ? kUncompressedAtlasKey : kCompressedAtlasKey, compression);

    meshBuckets.Reserve(t.meshes.Size());
    for (const ModelMeshPtr& held : source->meshes) {
        const ModelMesh& s = *held;
        const MeshGeometry& sg = s.Geometry();
        const uint32_t indices = static_cast<uint32_t>(sg.indexLists[0].Size());
        MeshMergeBucket* taker = nullptr;
        // First fit: the earliest target mesh that passes every test takes the source mesh. The
        // size is read afresh for each source mesh, so a copy added for one mesh can take later
        // meshes of the same source.
        for (size_t i = 0; i < t.meshes.Size(); ++i) {
            // Target meshes that were there before the plan get their bucket when first reached.
            // The reference is taken after this step, because adding a bucket may move the others.
            if (meshBuckets.Size() == i) meshBuckets.EmplaceBack().InitModelMesh(t.meshes[i].Get(), keep);
            MeshMergeBucket& bucket = meshBuckets[i];
            if (!t.meshes[i]->CanMergeWith(s, false, keep, page)) continue;
            // The pairwise test looks at the target mesh as it stands, without the members queued
            // for it, so the totals must account for those. The sum is made in 64 bits so that it
            // cannot wrap, and a total equal to the limit still fits.
            if (uint64_t{indices} + bucket.indexTotal > kMergeMaxIndices) continue;
            // The merge into the seed rebases indices in 16 bits.
            if (uint64_t{sg.VertexCount()} + bucket.vertexTotal > kMergeMaxVertices) continue;
            // The source adds its map size without another 1, since the bucket has already counted
            // the reserved index: 11 in the bucket and 5 source labels make 16.
            if (keep && (sg.vertexGroupMap.Size() + bucket.groupCountA > kMergeMaxVertexGroups ||
                         sg.faceGroupMap.Size() + bucket.groupCountB > kMergeMaxFaceGroups))
                continue;
            taker = &bucket;
            break;
        }
        if (taker != nullptr) {
            // Raised at once, so that the next source mesh is measured against this one too.
            taker->indexTotal += indices;
            taker->vertexTotal += sg.VertexCount();
            if (keep) {
                taker->groupCountA += static_cast<uint32_t>(sg.vertexGroupMap.Size());
                taker->groupCountB += static_cast<uint32_t>(sg.faceGroupMap.Size());
            }
            taker->members.PushBack(&s);
            continue;
        }
        // Its own geometry: the members merged into it later must not reach
        // the source model, which other builds share.
        ModelMeshPtr copy = MakePooled<ModelMeshPool>(&t, s, false);
        if (!copy) throw std::bad_alloc();
        // Taken before the move below, which hands the mesh over to the target's list.
        ModelMesh* made = copy.Get();
        t.meshes.PushBack(std::move(copy));
        // Reaching this point means the search ran through every target mesh, so each already has
        // its bucket. The new one therefore lands at the new mesh's index, and bucket k keeps
        // belonging to mesh k.
        meshBuckets.EmplaceBack().InitModelMesh(made, keep);
    }

    billboardBuckets.Reserve(t.billboards.Size());
    for (const BillboardMeshPtr& held : source->billboards) {
        const BillboardMesh& s = *held;
        const BillboardGeometry& sg = s.Geometry();
        const uint32_t indices = static_cast<uint32_t>(sg.indices.Size());
        MeshMergeBucket* taker = nullptr;
        // The same first-fit search as for meshes, with its own bucket list and a third label
        // count to hold within its limit.
        for (size_t i = 0; i < t.billboards.Size(); ++i) {
            if (billboardBuckets.Size() == i)
                billboardBuckets.EmplaceBack().InitBillboardMesh(t.billboards[i].Get(), keep);
            MeshMergeBucket& bucket = billboardBuckets[i];
            if (!t.billboards[i]->CanMergeWith(s, false, keep, page)) continue;
            if (uint64_t{indices} + bucket.indexTotal > kMergeMaxIndices) continue;
            if (uint64_t{sg.VertexCount()} + bucket.vertexTotal > kMergeMaxVertices) continue;
            if (keep && (sg.labelBMap.Size() + bucket.groupCountA > kMergeMaxLabelB ||
                         sg.labelAMap.Size() + bucket.groupCountB > kMergeMaxLabelA ||
                         sg.labelCMap.Size() + bucket.groupCountC > kMergeMaxLabelC))
                continue;
            taker = &bucket;
            break;
        }
        if (taker != nullptr) {
            taker->indexTotal += indices;
            taker->vertexTotal += sg.VertexCount();
            if (keep) {
                taker->groupCountA += static_cast<uint32_t>(sg.labelBMap.Size());
                taker->groupCountB += static_cast<uint32_t>(sg.labelAMap.Size());
                taker->groupCountC += static_cast<uint32_t>(sg.labelCMap.Size());
            }
            taker->billboardMembers.PushBack(&s);
            continue;
        }
        // A copy for the target, as with meshes, since this billboard becomes a seed that later
        // members are merged into.
        BillboardMeshPtr copy = MakePooled<BillboardMeshPool>(&t, s, false);
        if (!copy) throw std::bad_alloc();
        BillboardMesh* made = copy.Get();
        t.billboards.PushBack(std::move(copy));
        billboardBuckets.EmplaceBack().InitBillboardMesh(made, keep);
    }
}

}  // namespace kel
