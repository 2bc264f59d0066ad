// Making, copying and releasing a model's triangle meshes.
#include "model/records/model_mesh.h"

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"

namespace kel {

ModelMesh::ModelMesh(Model* owner_, uint16_t meshCount) : geometry(MeshGeometry::Create()), owner(owner_) {
    drawBatches.Reserve(meshCount);
    partSpans.Reserve(meshCount);
}

ModelMesh::ModelMesh(Model* owner_, const ModelMesh& source, bool shareGeometry)
    : materialBits(source.materialBits),
      geometry(shareGeometry ? source.geometry : MeshGeometry::CopyConstruct(*source.geometry)),
      material(source.material),
      owner(owner_),
      materialEntries(source.materialEntries),
      drawBatches(source.drawBatches),
      partSpans(source.partSpans),
      pose(source.pose),
      animationState(source.animationState),
      limitWord(source.limitWord) {
    drawState.CopyFrom(source.drawState);
    for (int32_t i = 0; i < kLodSlots; ++i) lodSlots[i] = source.lodSlots[i];
}

ModelMesh::~ModelMesh() {
    // The pass records give up their programs before the pose block goes,
    // the geometry last: a copy may still share it.
    for (MeshPassRecord& record : drawState.requests) record = MeshPassRecord();
    pose.Release();
}

}  // namespace kel
