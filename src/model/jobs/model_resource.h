// The asset resource of one composite model build: the target model, the
// build's parameter record and the level to reach. Its job builds the model
// on an asset worker; its finishing step adds, on the main thread, what needs
// the GL context (material slots, shader keys, GPU buffers, state 4).
#pragma once

#include <cstdint>
#include <vector>

#include "asset/asset_resource.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/types/models/model_build_params.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

class Model;
class Renderer;

// The one model a composite job published.
struct ModelResultHolder {
    SharedRef<Model> model;
};
using ModelResultHolderPool = SharedObjectPool<ModelResultHolder, 2048>;

// Threads: made, filled, cancelled and finished on the main thread; its
// params record is handed to the job on a worker, which holds the record's
// lock for its whole run. Cancel only tries that lock.
class ModelResource final : public AssetResource {
public:
    static constexpr int32_t kKind = 50;

    ModelResource(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes, Renderer* renderer,
                  std::vector<SharedRef<ByteBuffer>>& partFiles, const SharedRef<Model>& model);
    ~ModelResource() override;

    // The resource from its pool (the heap when it is full); `partFiles` is
    // moved in and left empty.
    static SharedRef<ModelResource> Create(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes,
                                           Renderer* renderer, std::vector<SharedRef<ByteBuffer>>& partFiles,
                                           const SharedRef<Model>& model);

    void Cancel() override;
    // Failed without a record; not yet while the renderer has no materials;
    // else ready with the record as the job's input.
    LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) override;
    SharedRef<AssetJob> CreateJob() override;
    SharedRef<void> Finish(const SharedRef<void>& result) override;
    const void* Data() const override { return &params_; }

    uint8_t TargetLevel() const { return targetLevel_; }
    const SharedRef<ModelBuildParams>& Params() const { return params_; }
    const SharedRef<Model>& BuiltModel() const { return model_; }
    Renderer* RendererOf() const { return renderer_; }

private:
    uint8_t targetLevel_;
    Renderer* renderer_;
    SharedRef<Model> model_;
    SharedRef<ModelBuildParams> params_;
};
using ModelResourcePool = SharedObjectPool<ModelResource, 2048>;

// The definitions' view of a model build: finished at state 6 or when
// cancelled, a success when the model reached the target level.
class ModelResourceBuild final : public BuildResource<Model> {
public:
    explicit ModelResourceBuild(const SharedRef<ModelResource>& resource) : resource_(resource) {}
    bool Finished() const override;
    bool Succeeded() const override;
    const SharedRef<Model>& BuiltObject() const override { return resource_->BuiltModel(); }
    const SharedRef<ModelResource>& Resource() const { return resource_; }

protected:
    bool BuiltIsComplete(const Model& model) const override;

private:
    SharedRef<ModelResource> resource_;
};

// The renderer's material records and atlases, as builds use them; null
// until the renderer has them.
const MaterialRecordTable* ModelMaterialsOf(const Renderer* renderer);
TextureAtlasSet* ModelAtlasesOf(const Renderer* renderer);
// Whether the renderer has loaded its materials, so that builds may start.
bool ModelMaterialsLoaded(const Renderer* renderer);

}  // namespace kel
