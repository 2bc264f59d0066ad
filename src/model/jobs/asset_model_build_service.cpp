// Composite builds for the definitions, through the asset manager.
#include "model/jobs/asset_model_build_service.h"

#include "asset/asset_manager.h"
#include "core/diag/logger.h"
#include "model/jobs/composite_model_job.h"
#include "model/jobs/composite_steps.h"
#include "model/jobs/model_resource.h"
#include "model/model.h"

namespace kel {

bool AssetModelBuildService::ModelsEnabled() const {
    return ModelMaterialsLoaded(renderer_);
}

bool AssetModelBuildService::CanSubmit(int32_t priority) const {
    return assets_.CanSubmit(priority);
}

// Each early return hands back an empty build, so a failure shows as a missing resource and model.
// The part ids go into the model's sourceIds, whose count later decides in FinishComposite whether
// groups are welded across parts.
ModelBuild AssetModelBuildService::Create(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes,
                                          std::vector<SharedRef<ByteBuffer>>& partFiles,
                                          const std::vector<int32_t>& partModelIds) {
    ModelBuild build;
    SharedRef<Model> model = ModelPool::Acquire();
    if (!model) return build;
    model->sourceIds = Vector<int32_t>();
    for (int32_t id : partModelIds) model->sourceIds.PushBack(id);
    SharedRef<ModelResource> resource =
        ModelResource::Create(priority, targetLevel, mergeMeshes, renderer_, partFiles, model);
    if (!resource || !resource->Params()) return build;
    build.resource = MakeShared<ModelResourceBuild>(resource);
    build.params = resource->Params();
    build.model = model;
    return build;
}

void AssetModelBuildService::Submit(ModelBuild& build) {
    // The cast holds for a build from Create, which stores a ModelResourceBuild here; a build that
    // Create gave up on has a null resource and is skipped.
    auto* view = static_cast<ModelResourceBuild*>(build.resource.Get());
    if (view != nullptr) assets_.Submit(SharedRef<AssetResource>(view->Resource()));
}

bool AssetModelBuildService::FinishComposite(Model& model) {
    try {
        // The parts were welded, merged and sorted one by one; across parts
        // only now. The bone points follow the welded groups of the whole
        // figure, else a limb turns about its own part's centre.
        if (model.sourceIds.Size() >= 2) composite_steps::WeldVertexGroups(model);
        // Merging goes before sorting so that the order covers the merged meshes' batches, and
        // FinishModel comes last because it uploads the geometry as these steps leave it.
        composite_steps::MergeCompatibleMeshes(model, ModelAtlasesOf(renderer_));
        composite_steps::SortDrawBatches(model);
        composite_steps::SetMeshDirtyFlag(model, 0);
        composite_steps::ComputeGroupCentres(model);
        FinishModel(model, renderer_, model_build::kReadyLevel);
    } catch (const std::exception& e) {
        Logger::Instance().Log("Composite of %zu parts: finishing failed: %s", model.sourceIds.Size(),
                               e.what());
        return false;
    }
    return model.State() == model_build::kReadyLevel;
}

// Writes the materials, textures, target level and model into the caller's params. The answer is
// an empty reference when the materials are not loaded, the pool has no model, a step throws, or
// the model stops short of the ready level.
SharedRef<Model> AssetModelBuildService::BuildNow(ModelBuildParams& params) {
    if (!ModelMaterialsLoaded(renderer_)) return {};
    SharedRef<Model> model = ModelPool::Acquire();
    if (!model) return model;
    model->sourceIds = Vector<int32_t>();
    model->sourceIds.PushBack(params.modelId);
    params.materials = ModelMaterialsOf(renderer_);
    params.textures = ModelAtlasesOf(renderer_);
    params.targetLevel = model_build::kReadyLevel;
    params.model = model;
    try {
        // The same steps a worker runs, then the main-thread half.
        BuildCompositeModel(params, *model);
        FinishModel(*model, renderer_, model_build::kReadyLevel);
    } catch (const std::exception& e) {
        Logger::Instance().Log("Model %d: build failed: %s", params.modelId, e.what());
        model.Reset();
    }
    // Cleared after success and failure alike, so the params do not keep the model alive once the
    // caller drops it.
    params.model.Reset();
    if (model && model->State() != model_build::kReadyLevel) model.Reset();
    return model;
}

}  // namespace kel
