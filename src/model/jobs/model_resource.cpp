// A composite model build as the asset manager drives it: poll for the
// materials, the job on a worker, the main-thread finish, and a cancel that
// never waits for a running job.
#include "model/jobs/model_resource.h"

#include <utility>

#include "asset/asset_job.h"
#include "core/diag/logger.h"
#include "render/renderer.h"
#include "model/jobs/composite_model_job.h"
#include "model/model.h"

namespace kel {

const MaterialRecordTable* ModelMaterialsOf(const Renderer* renderer) {
    return renderer ? &renderer->materialTable : nullptr;
}

TextureAtlasSet* ModelAtlasesOf(const Renderer* renderer) {
    return renderer ? renderer->atlases.get() : nullptr;
}

bool ModelMaterialsLoaded(const Renderer* renderer) {
    return renderer != nullptr && renderer->MaterialsLoaded() && renderer->atlases != nullptr;
}

ModelResource::ModelResource(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes, Renderer* renderer,
                             std::vector<SharedRef<ByteBuffer>>& partFiles, const SharedRef<Model>& model)
    : AssetResource(kKind, priority), targetLevel_(targetLevel), renderer_(renderer), model_(model) {
    params_ = MakePooledShared<ModelBuildParamsPool>();
    if (!params_) return;
    ModelBuildParams& p = *params_;
    p.textures = ModelAtlasesOf(renderer);
    p.materials = ModelMaterialsOf(renderer);
    if (&p.partFiles != &partFiles) {
        p.partFiles = std::move(partFiles);
        partFiles.clear();
    }
    p.targetLevel = targetLevel;
    p.mergeMeshes = mergeMeshes;
    p.model = model;
}

ModelResource::~ModelResource() {
    params_.Reset();
    model_.Reset();
}

SharedRef<ModelResource> ModelResource::Create(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes,
                                               Renderer* renderer,
                                               std::vector<SharedRef<ByteBuffer>>& partFiles,
                                               const SharedRef<Model>& model) {
    return MakePooledShared<ModelResourcePool>(priority, targetLevel, mergeMeshes, renderer, partFiles,
                                               model);
}

void ModelResource::Cancel() {
    if (params_) {
        ModelBuildParams& p = *params_;
        std::unique_lock<std::mutex> lock(p.lock, std::try_to_lock);
        if (lock.owns_lock()) {
            // No job holds the record: its handles can go now. The record
            // itself lives on while this function holds it.
            SharedRef<ModelBuildParams> keep = std::move(params_);
            model_.Reset();
            keep->model.Reset();
            lock.unlock();
        }
        // A running job keeps them; the finish step drops them.
    }
    AssetResource::Cancel();
}

LoadStatus ModelResource::Poll(Kx9Client*, DefinitionRegistry*) {
    if (!params_) return LoadStatus::kFailed;
    if (!ModelMaterialsLoaded(renderer_)) return LoadStatus::kNotYet;
    // A renderer that gained its tables after the record was made.
    if (params_->materials == nullptr) params_->materials = ModelMaterialsOf(renderer_);
    if (params_->textures == nullptr) params_->textures = ModelAtlasesOf(renderer_);
    SetInput(SharedRef<void>(params_));
    return LoadStatus::kReady;
}

SharedRef<AssetJob> ModelResource::CreateJob() {
    return MakePooledShared<CompositeModelJobPool>();
}

SharedRef<void> ModelResource::Finish(const SharedRef<void>& result) {
    if (!result) return result;
    if (Cancelled()) {
        model_.Reset();
        params_.Reset();
        return result;
    }
    const SharedRef<ModelResultHolder> holder = AssetRefCast<ModelResultHolder>(result);
    model_ = holder->model;
    if (model_ && targetLevel_ > 2) {
        try {
            FinishModel(*model_, renderer_, targetLevel_);
        } catch (const std::exception& e) {
            // The model stays short of its level, so its requester drops it.
            Logger::Instance().Log("Composite model %d: finishing failed: %s", model_->modelId, e.what());
        }
    }
    return result;
}

bool ModelResourceBuild::Finished() const {
    return resource_->State() == kAssetDone || resource_->Cancelled();
}

bool ModelResourceBuild::Succeeded() const {
    const ModelResource& r = *resource_;
    return r.State() == kAssetDone && !r.Cancelled() && r.Code() == kAssetResult && r.BuiltModel() &&
           BuiltIsComplete(*r.BuiltModel());
}

bool ModelResourceBuild::BuiltIsComplete(const Model& model) const {
    return model.State() == resource_->TargetLevel();
}

}  // namespace kel
