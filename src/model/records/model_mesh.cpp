// Making, copying and releasing a model's triangle meshes.
#include "model/records/model_mesh.h"

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"

#include <new>

namespace kel {

ModelMesh::ModelMesh(Model* owner_, uint16_t meshCount) : geometry(MeshGeometry::Create()), owner(owner_) {
    drawBatches.Reserve(ReservedBatches(meshCount));
    partSpans.Reserve(ReservedBatches(meshCount));
}

ModelMesh::ModelMesh(Model* owner_, const ModelMesh& source, bool shareGeometry)
    : materialBits(source.materialBits),
      geometry(shareGeometry ? source.geometry : MeshGeometry::CopyConstruct(*source.geometry)),
      material(source.material),
      owner(owner_),
      drawBatches(source.drawBatches),
      partSpans(source.partSpans),
      pose(source.pose),
      animationState(source.animationState),
      limitWord(source.limitWord),
      poseRefresh(source.poseRefresh) {
    // The material entries are the source's own requests and stay behind;
    // the level-of-detail choices start again.
    drawState.CopyFrom(source.drawState);
    materialBits = (materialBits & ~3) | static_cast<int32_t>((drawState.renderFlags >> 7) & 3);
}

ModelMeshPtr ModelMesh::AcquireCopy(const ModelMesh& source, Model* owner, bool shareGeometry) {
    ModelMeshPtr made = MakePooled<ModelMeshPool>(owner, source, shareGeometry);
    if (!made) throw std::bad_alloc();
    return made;
}

ModelMesh::~ModelMesh() {
    // The pass records give up their programs before the pose block goes,
    // the geometry last: a copy may still share it.
    for (MeshPassRecord& record : drawState.requests) record = MeshPassRecord();
    pose.Release();
}

}  // namespace kel
