// One textured triangle mesh of a model: its draw state, material fields,
// draw batches and pose over a shared `MeshGeometry`. Owned by its model
// through an owned pointer that remembers whether it came from the pool.
#pragma once

#include <climits>
#include <cstdint>

#include "asset/texture/texture_atlas.h"
#include "core/containers/ordered_map.h"
#include "core/containers/vector.h"
#include "core/memory/pooled_ptr.h"
#include "core/memory/shared_ref.h"
#include "render/render_submitters.h"
#include "model/anim/animated_item_pose.h"
#include "model/anim/pose.h"
#include "model/records/alpha_mode.h"
#include "model/records/draw_batch.h"
#include "model/records/mesh_draw_state.h"
#include "model/records/mesh_geometry.h"
#include "model/records/vertex_transformable.h"

namespace kel {

class AnimationState;
class Model;
class ModelMesh;

using ModelMeshPool = OwningObjectPool<ModelMesh, 10240>;
using ModelMeshPtr = PooledPtr<ModelMeshPool>;

// The per-mesh material fields a billboard shares.
struct MeshMaterialFields {
    float reflectionAmount = 0.0f;
    float refractionRatio = 1.52f;  // 1.000293 / the material's refractive index
    float materialValue = 0.0f;
    float refractionFourth = 0.0f;  // sent with the three before it
    const MeshPassFilter* passFilter = &MeshPassFilter::Any;
};

// Touched by one thread at a time: the one building the model, then the
// main thread.
class ModelMesh : public VertexTransformable, public RenderDrawable {
public:
    static constexpr int32_t kLodSlots = 3;
    // Material bit 3: the flag the whole-model edits set and test.
    static constexpr int32_t kMaterialFlagged = 1 << 3;

    // An empty mesh with new geometry; `meshCount` only reserves room.
    ModelMesh(Model* owner, uint16_t meshCount);
    // A copy of `source` for `owner`: `shareGeometry` keeps the source's
    // geometry record, otherwise the geometry is copied. The material
    // entries are not copied and the LOD slots start at 0.
    ModelMesh(Model* owner, const ModelMesh& source, bool shareGeometry);
    ~ModelMesh() override;
    // A copy from the mesh pool, or the heap when it is full.
    static ModelMeshPtr AcquireCopy(const ModelMesh& source, Model* owner, bool shareGeometry);
    ModelMesh(const ModelMesh&) = delete;
    ModelMesh& operator=(const ModelMesh&) = delete;

    void ApplyMatrix(const Matrix4& matrix) override;
    void Translate(float x, float y, float z) override;
    void Rotate(const Quaternion& rotation, bool normals) override;
    void RotateQuarterTurns(uint8_t turns, bool normals) override;

    // The model queues its meshes' draws; a mesh queues none itself.
    void SubmitDraws(RenderQueue&, Renderer&, const RenderList&, RenderFeatureSet&) override {}

    MeshGeometry& Geometry() const { return *geometry; }

    // --- Merging (model/merge) ---

    // Whether `other` may be appended to this mesh and drawn with it: the
    // same render state, within the index and vertex limits (`checkLimits`)
    // and the group limits (`checkGroups` as well), and materials that fit
    // one atlas page together. A trial placement may enter the materials
    // into `page`, or empty it when they do not fit.
    bool CanMergeWith(const ModelMesh& other, bool checkLimits, bool checkGroups, TextureAtlas& page) const;
    // Appends `source`, which is left intact, to this mesh; its groups are
    // renumbered into this mesh's with `keepGroups`, else all groups are
    // dropped. The GPU objects and pass records are gone afterwards. False,
    // with nothing changed, when the merged vertices would pass 16-bit indices
    // or both meshes draw one shared geometry record.
    bool MergeFrom(const ModelMesh& source, bool keepGroups);

    // The vertex colours of every batch from the face colours, tinted and
    // brightened by the batch's material when `records` holds it.
    void ExpandFaceColours(const OrderedMap<int32_t, const MaterialRecord*>& records);

    int32_t materialBits = 3;
    SharedRef<MeshGeometry> geometry;
    MeshDrawState drawState;
    MeshMaterialFields material;
    Model* owner = nullptr;
    // One entry per material assignment; the asset layer's material request.
    Vector<MaterialRequest> materialEntries;
    Vector<DrawBatch> drawBatches;
    Vector<PartSpan> partSpans;
    int32_t lodSlots[kLodSlots] = {0, 0, 0};
    Pose pose;
    AnimationState* animationState = nullptr;  // not owned
    int32_t limitWord = INT32_MAX;
    // Set when a pose task was posted for the draw to collect.
    int32_t poseRefresh = 0;
    AnimatedItemStamps animationStamps;
};

}  // namespace kel
