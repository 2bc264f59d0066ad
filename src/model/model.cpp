// The model record: construction, release and the process-wide pool.
#include "model/model.h"

#include "core/memory/memory_manager.h"
#include "core/memory/shared_block.h"

namespace kel {

namespace {

// Shared by every model of every thread; only grows.
std::atomic<int32_t> gRevisionCounter{0};

}  // namespace

Model::Model() {
    LightingParams::InitDefaults(lighting.irradiance);
}

Model::~Model() {
    if (groupCentreCount != 0 && groupCentres != nullptr) MemFree(groupCentres);
    groupCentres = nullptr;
    groupCentreCount = 0;
    ReleaseParts();
    materialList.Clear();
}

void Model::ReleaseParts() {
    // Emitters, billboards, then meshes: each part goes back to its pool.
    pointEmitters = Vector<SharedRef<ModelEmitter>>();
    triangleEmitters = Vector<SharedRef<ModelEmitter>>();
    billboards = Vector<BillboardMeshPtr>();
    meshes = Vector<ModelMeshPtr>();
}

int32_t Model::NextRevision() {
    return gRevisionCounter.fetch_add(1, std::memory_order_relaxed);
}

const SharedRef<TextureSet>& Model::MaterialFor(size_t partIndex) const {
    if (materialList.Size() == 1) return materialList[0];
    if (partIndex < materialList.Size()) return materialList[partIndex];
    return SharedRef<TextureSet>::Empty;
}

SharedRef<Model> ModelPool::Acquire() {
    return MakePooledShared<ModelSlotPool>();
}

}  // namespace kel
