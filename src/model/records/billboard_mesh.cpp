// Making, copying and releasing a model's billboards.
#include "model/records/billboard_mesh.h"

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"

namespace kel {

BillboardMesh::BillboardMesh(Model* owner_, uint16_t groupCount)
    : owner(owner_), geometry(BillboardGeometry::Create()) {
    drawBatches.Reserve(groupCount);
}

BillboardMesh::BillboardMesh(Model* owner_, const BillboardMesh& source, bool shareGeometry)
    : materialBits(source.materialBits),
      owner(owner_),
      geometry(shareGeometry ? source.geometry : BillboardGeometry::CopyConstruct(*source.geometry)),
      material(source.material),
      materialEntries(source.materialEntries),
      drawBatches(source.drawBatches),
      pose(source.pose),
      animationState(source.animationState),
      limitWord(source.limitWord) {
    materialWords[0] = source.materialWords[0];
    materialWords[1] = source.materialWords[1];
    drawState.CopyFrom(source.drawState);
}

BillboardMesh::~BillboardMesh() {
    for (MeshPassRecord& record : drawState.requests) record = MeshPassRecord();
    pose.Release();
}

}  // namespace kel
