// Models made from others: a copy of one model, and one model appended to
// another. What a copy shares with its source and what it owns is the point:
// shared geometry brings its GPU buffers with it, so a shared copy needs no
// new ones.
#include <cassert>
#include <cstring>
#include <new>

#include "core/memory/memory_manager.h"
#include "model/model.h"

namespace kel {

namespace {

bool BoxIsValid(const BoundingBox& box) {
    // A comparison with NaN fails, so such a box is not valid either.
    return box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2];
}

}  // namespace

void Model::CopyFrom(const Model& source, int32_t option) {
    assert(meshes.Empty() && billboards.Empty() && triangleEmitters.Empty() && pointEmitters.Empty());
    bounds = source.bounds;
    bounds.radius = -1.0f;
    matrixA = source.matrixA;
    matrixB = source.matrixB;
    matrixC = source.matrixC;
    for (int i = 0; i < 4; ++i) tint[i] = source.tint[i];
    lightLimit = -1;
    for (float& f : tileFootprint) f = 0.0f;
    revision = source.revision;
    modelId = source.modelId;
    sceneryKey = source.sceneryKey;
    memberKeys = source.memberKeys;
    const uint8_t copiedState = source.State();
    SetState(copiedState);
    prefersUncompressed = source.prefersUncompressed;
    textureRequestFlag = 0;
    materialList.Clear();
    animationTween = source.animationTween;
    lighting = ModelLighting{};
    LightingParams::InitDefaults(lighting.irradiance);
    if (option != 1)
        for (const SharedRef<TextureSet>& entry : source.materialList) materialList.PushBack(entry);

    const bool share = option == 2;
    meshes.Reserve(source.meshes.Size());
    for (const ModelMeshPtr& mesh : source.meshes)
        meshes.PushBack(ModelMesh::AcquireCopy(*mesh, this, share));
    billboards.Reserve(source.billboards.Size());
    for (const BillboardMeshPtr& billboard : source.billboards)
        billboards.PushBack(BillboardMesh::AcquireCopy(*billboard, this, share));

    triangleEmitters.Reserve(source.triangleEmitters.Size());
    pointEmitters.Reserve(source.pointEmitters.Size());
    if (share) {
        for (const SharedRef<ModelEmitter>& e : source.triangleEmitters) triangleEmitters.PushBack(e);
        for (const SharedRef<ModelEmitter>& e : source.pointEmitters) pointEmitters.PushBack(e);
    } else {
        for (const SharedRef<ModelEmitter>& e : source.triangleEmitters) {
            SharedRef<ModelEmitter> clone = e->Clone();
            if (!clone) throw std::bad_alloc();
            triangleEmitters.PushBack(std::move(clone));
        }
        for (const SharedRef<ModelEmitter>& e : source.pointEmitters) {
            SharedRef<ModelEmitter> clone = e->Clone();
            if (!clone) throw std::bad_alloc();
            pointEmitters.PushBack(std::move(clone));
        }
    }
    // A ready source gives a ready copy: its own pass records, and over its
    // own geometry its own buffers.
    if (copiedState > kModelSlotsAssigned) {
        BuildShaderKeys();
        if (!share) CreateGpuBuffers();
    }

    if (&source != this) sourceIds = source.sourceIds;
    if (source.groupCentreCount != 0 && source.groupCentres != nullptr) {
        const size_t bytes = source.groupCentreCount * sizeof(GroupCentre);
        groupCentres = static_cast<GroupCentre*>(MemAlloc(bytes));
        if (groupCentres == nullptr) throw std::bad_alloc();
        std::memcpy(groupCentres, source.groupCentres, bytes);
        groupCentreCount = source.groupCentreCount;
    }
}

SharedRef<Model> ModelPool::AcquireCopy(const Model& source, int32_t option) {
    SharedRef<Model> made = MakePooledShared<ModelSlotPool>();
    // A copy that throws part-way drops what it took with the handle.
    if (made) made->CopyFrom(source, option);
    return made;
}

void Model::Append(const Model& other) {
    const uint8_t mine = State();
    const uint8_t theirs = other.State();
    if (mine == kModelEmpty)
        SetState(theirs);
    else if (theirs != kModelEmpty)
        SetState(theirs < mine ? theirs : mine);
    if (BoxIsValid(other.bounds)) BoundingBox::Merge(bounds, other.bounds);
    meshes.Reserve(meshes.Size() + other.meshes.Size());
    for (const ModelMeshPtr& mesh : other.meshes) meshes.PushBack(ModelMesh::AcquireCopy(*mesh, this, false));
    billboards.Reserve(billboards.Size() + other.billboards.Size());
    for (const BillboardMeshPtr& billboard : other.billboards)
        billboards.PushBack(BillboardMesh::AcquireCopy(*billboard, this, false));
    for (const SharedRef<ModelEmitter>& e : other.triangleEmitters) triangleEmitters.PushBack(e);
    for (const SharedRef<ModelEmitter>& e : other.pointEmitters) pointEmitters.PushBack(e);
    for (int32_t id : other.sourceIds) sourceIds.PushBack(id);
}

}  // namespace kel
