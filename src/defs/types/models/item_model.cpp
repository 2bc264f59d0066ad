// An item's model: found in the item list's cache (or the composer's, for an
// item shown in an entity's colours), else built from its one model file on
// the asset workers. Each call does a bounded step and answers at once.
#include <vector>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/entity_model_composer.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"

namespace kel {

namespace {

constexpr uint8_t kModelFilePriority = 1;

}  // namespace

LoadStatus ItemDefinition::GetModel(ModelBuildService* service, AssetHandle<Model>& handle,
                                    EntityModelComposer* composer) const {
    auto* list = dynamic_cast<ModelCacheOwner*>(owner);
    BuildCache<Model>* caches = composer ? &composer->itemModels : (list ? list->ModelCache(0) : nullptr);
    const auto key = static_cast<uint64_t>(static_cast<uint32_t>(id));
    if (caches != nullptr) {
        caches->pending.CollectFinished(caches->cache);
        if (caches->pending.Check(caches->cache, key) == LoadStatus::kNotYet) return LoadStatus::kNotYet;
        const SharedRef<Model>& cached = caches->cache.FindHandle(key);
        if (cached) handle.Assign(cached);
    }
    LoadStatus answer;
    if (handle.AnswerFromHandle(answer)) return answer;

    if (service == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;
    if (modelId < 0) return LoadStatus::kFailed;
    DefinitionArchive* models = list ? list->ModelArchive() : nullptr;
    if (models == nullptr) return LoadStatus::kNotYet;
    SharedRef<ByteBuffer> file;
    const LoadStatus fetched =
        models->RequestFile(file, static_cast<uint32_t>(modelId), 0, kModelFilePriority, true);
    if (fetched != LoadStatus::kReady) return fetched;
    if (!service->CanSubmit(model_build::kItemPriority)) return LoadStatus::kNotYet;

    std::vector<SharedRef<ByteBuffer>> files;
    files.push_back(std::move(file));
    ModelBuild build =
        service->Create(model_build::kItemPriority, model_build::kReadyLevel, 1, files, {modelId});
    if (!build.resource || !build.params) return LoadStatus::kNotYet;
    ModelBuildParams& p = *build.params;
    if (hasScale) p.scale = Float3{scale[0], scale[1], scale[2]};
    AssignU16(p.recolourFind, RecolourFind());
    AssignU16(p.recolourReplace, RecolourReplace());
    AssignU16(p.retextureFind, RetextureFind());
    AssignU16(p.retextureReplace, RetextureReplace());
    if (composer != nullptr && composer->configuration != nullptr) {
        const AppearanceConfiguration& c = *composer->configuration;
        p.AssignLists2(composer->colourChoices, c.colourFind, c.colourPalettes);
        p.AssignLists(composer->textureChoices, c.textureFind, c.texturePalettes);
    }
    p.lightness = static_cast<uint16_t>(ambient + 64);
    // An item's build is marked as one; its textures go to the compressed
    // atlas like every other model's, as nothing marks items to prefer
    // uncompressed ones (which would hold a second full-size atlas).
    p.itemFlag = 1;
    service->Submit(build);
    if (caches != nullptr) caches->pending.Add(key, build.resource);
    handle.value = build.model;
    handle.pending = build.resource;
    return handle.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
