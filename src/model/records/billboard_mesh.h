// A set of camera-facing quads of a model over a shared `BillboardGeometry`,
// one draw batch per billboard group. Owned by its model like a mesh.
#pragma once

#include <climits>
#include <cstdint>

#include "asset/texture/texture_atlas.h"
#include "core/containers/vector.h"
#include "core/memory/pooled_ptr.h"
#include "core/memory/shared_ref.h"
#include "render/render_submitters.h"
#include "model/anim/pose.h"
#include "model/records/billboard_geometry.h"
#include "model/records/draw_batch.h"
#include "model/records/mesh_draw_state.h"
#include "model/records/model_mesh.h"
#include "model/records/vertex_transformable.h"

namespace kel {

class AnimationState;
class BillboardMesh;
class Model;

using BillboardMeshPool = OwningObjectPool<BillboardMesh, 640>;
using BillboardMeshPtr = PooledPtr<BillboardMeshPool>;

// Touched by one thread at a time: the one building the model, then the
// main thread.
class BillboardMesh : public RenderDrawable, public VertexTransformable {
public:
    BillboardMesh(Model* owner, uint16_t groupCount);
    BillboardMesh(Model* owner, const BillboardMesh& source, bool shareGeometry);
    ~BillboardMesh() override;
    // A copy from the billboard pool, or the heap when it is full.
    static BillboardMeshPtr AcquireCopy(const BillboardMesh& source, Model* owner, bool shareGeometry);
    BillboardMesh(const BillboardMesh&) = delete;
    BillboardMesh& operator=(const BillboardMesh&) = delete;

    void SubmitDraws(RenderQueue&, Renderer&, const RenderList&, RenderFeatureSet&) override {}

    void ApplyMatrix(const Matrix4& matrix) override;
    void Translate(float x, float y, float z) override;
    void Rotate(const Quaternion& rotation, bool normals) override;
    void RotateQuarterTurns(uint8_t turns, bool normals) override;

    BillboardGeometry& Geometry() const { return *geometry; }

    // --- Merging (model/merge) ---

    // The billboard form of `ModelMesh::CanMergeWith`.
    bool CanMergeWith(const BillboardMesh& other, bool checkLimits, bool checkGroups,
                      TextureAtlas& page) const;
    // The billboard form of `ModelMesh::MergeFrom`; render flags and material
    // bits stay as they are.
    bool MergeFrom(const BillboardMesh& source, bool keepGroups);

    int32_t materialBits = 4;
    Model* owner = nullptr;
    SharedRef<BillboardGeometry> geometry;
    BillboardDrawState drawState;
    MeshMaterialFields material;
    // The material's two billboard words; billboards merge only when they agree.
    int32_t materialWords[2] = {0, 0};
    Vector<MaterialRequest> materialEntries;
    Vector<DrawBatch> drawBatches;
    // The bones, colours and sizes of the labels, sampled by the model's
    // animation update (or, on the live way, by the draw once the pose task
    // is done: `poseRefresh`); `poseSampled` says the channels hold values.
    Pose pose;
    bool poseSampled = false;
    bool poseRefresh = false;
    AnimationState* animationState = nullptr;  // not owned
    AnimatedItemStamps animationStamps;
    int32_t limitWord = INT32_MAX;
};

}  // namespace kel
