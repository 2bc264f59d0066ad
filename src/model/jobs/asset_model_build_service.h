// The definitions' model build service on the model library: a model from
// the model pool, its composite build resource, and the asset manager that
// runs it, or the same build run at once on the main thread. The application
// makes one once the renderer and the asset manager exist and hands it to
// the definitions' model getters.
#pragma once

#include "defs/types/models/model_build_service.h"

namespace kel {

class AssetManager;
class Renderer;

// Main thread only.
class AssetModelBuildService final : public ModelBuildService {
public:
    AssetModelBuildService(Renderer* renderer, AssetManager& assets) : renderer_(renderer), assets_(assets) {}

    bool ModelsEnabled() const override;
    bool CanSubmit(int32_t priority) const override;
    ModelBuild Create(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes,
                      std::vector<SharedRef<ByteBuffer>>& partFiles,
                      const std::vector<int32_t>& partModelIds) override;
    void Submit(ModelBuild& build) override;
    bool FinishComposite(Model& model) override;
    SharedRef<Model> BuildNow(ModelBuildParams& params) override;

private:
    Renderer* renderer_;
    AssetManager& assets_;
};

}  // namespace kel
