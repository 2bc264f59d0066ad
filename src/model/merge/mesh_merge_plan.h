// The merge plan of a combined model: for each mesh of the target model a
// bucket of source meshes to be appended to it, with the totals the merge
// will reach, so that the builder reserves each target mesh once and then
// merges the bucket's members. One plan belongs to one build call.
#pragma once

#include <cstdint>

#include "asset/texture/atlas_parameters.h"
#include "core/containers/vector.h"

namespace kel {

class BillboardMesh;
class Model;
class ModelMesh;

// The target mesh and its members, which stay owned by their source models:
// a source model must outlive the completion of its buckets.
class MeshMergeBucket {
public:
    static constexpr size_t kMemberRoom = 256;

    void InitModelMesh(ModelMesh* seed, bool keepGroups);
    void InitBillboardMesh(BillboardMesh* seed, bool keepGroups);
    // No seed, totals 0, group counts 1, no members.
    void Reset();

    // Exactly one of the two seeds is set, as is the matching member list.
    ModelMesh* seed = nullptr;
    BillboardMesh* billboardSeed = nullptr;
    uint8_t keepGroups = 0;
    uint32_t indexTotal = 0;   // the length the seed's index list (0) will reach
    uint32_t vertexTotal = 0;  // the vertex count the seed will reach
    // Including the reserved index 0. Meshes: A vertex groups, B face
    // groups; billboards: A label B, B label A, C label C.
    uint32_t groupCountA = 0;
    uint32_t groupCountB = 1;
    uint32_t groupCountC = 1;
    Vector<const ModelMesh*> members;
    Vector<const BillboardMesh*> billboardMembers;
};

class MeshMergePlan {
public:
    // Adds a source model (null: nothing) to the target: its state, bounds,
    // scenery key and emitters, and each of its meshes to the first bucket
    // that takes it, or as a copy that becomes a new target mesh.
    void AddModel(const Model* source, const AtlasParameters& atlas, bool compression);
    // No target, both bucket lists emptied.
    void Clear();

    Model* target = nullptr;  // not owned
    uint8_t keepGroups = 0;
    Vector<MeshMergeBucket> meshBuckets;       // bucket k: the target's mesh k
    Vector<MeshMergeBucket> billboardBuckets;  // bucket k: the target's billboard k
};

}  // namespace kel
