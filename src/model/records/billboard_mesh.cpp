// Making, copying and releasing a model's billboards.
#include "model/records/billboard_mesh.h"

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"

#include <new>

namespace kel {

// Builds a model's billboard sets, either new with an empty geometry record or copied from another
// set. A copy shares the source's geometry, GPU buffers included, or gets its own record through
// `BillboardGeometry::CopyConstruct`.
BillboardMesh::BillboardMesh(Model* owner_, uint16_t groupCount)
    : owner(owner_), geometry(BillboardGeometry::Create()) {
    // Five groups reserve five batches, forty reserve sixteen.
    drawBatches.Reserve(ReservedBatches(groupCount));
}

BillboardMesh::BillboardMesh(Model* owner_, const BillboardMesh& source, bool shareGeometry)
    : materialBits(source.materialBits),
      owner(owner_),
      geometry(shareGeometry ? source.geometry : BillboardGeometry::CopyConstruct(*source.geometry)),
      material(source.material),
      drawBatches(source.drawBatches) {
    // Unlike a mesh copy, a billboard copy starts without pose or animation.
    materialWords[0] = source.materialWords[0];
    materialWords[1] = source.materialWords[1];
    drawState.CopyFrom(source.drawState);
}

BillboardMeshPtr BillboardMesh::AcquireCopy(const BillboardMesh& source, Model* owner, bool shareGeometry) {
    BillboardMeshPtr made = MakePooled<BillboardMeshPool>(owner, source, shareGeometry);
    // An empty handle becomes an exception, so `Model::CopyFrom` and `Append` can push the result
    // untested.
    if (!made) throw std::bad_alloc();
    return made;
}

BillboardMesh::~BillboardMesh() {
    // Overwriting a request with a default record drops its program reference before the members
    // are destroyed.
    for (MeshPassRecord& record : drawState.requests) record = MeshPassRecord();
    pose.Release();
}

}  // namespace kel
