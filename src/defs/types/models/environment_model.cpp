// An environment definition's sky model: found in the list's cache, else
// built from its one model file on the asset workers. Each call does a
// bounded step and answers at once; the sky-box step calls it every frame
// until the model is there.
#include <vector>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/records/lighting_definitions.h"

namespace kel {

namespace {

constexpr uint8_t kModelFilePriority = 1;
// A sky waits behind the world's own models.
constexpr int32_t kSkyPriority = 0x4000;

}  // namespace

LoadStatus EnvironmentDefinition::GetModel(ModelBuildService* service, AssetHandle<Model>& handle) const {
    auto* list = dynamic_cast<ModelCacheOwner*>(owner);
    BuildCache<Model>* caches = list ? list->ModelCache(0) : nullptr;
    const auto key = static_cast<uint64_t>(static_cast<uint32_t>(id));
    if (caches != nullptr) {
        caches->pending.CollectFinished(caches->cache);
        if (caches->pending.Check(caches->cache, key) == LoadStatus::kNotYet) return LoadStatus::kNotYet;
        const SharedRef<Model>& cached = caches->cache.FindHandle(key);
        if (cached) handle.Assign(cached);
    }
    LoadStatus answer;
    if (handle.AnswerFromHandle(answer)) return answer;

    if (model < 0) return LoadStatus::kFailed;
    if (service == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;
    DefinitionArchive* models = list ? list->ModelArchive() : nullptr;
    if (models == nullptr) return LoadStatus::kNotYet;
    SharedRef<ByteBuffer> file;
    const LoadStatus fetched =
        models->RequestFile(file, static_cast<uint32_t>(model), 0, kModelFilePriority, true);
    if (fetched != LoadStatus::kReady) return fetched;
    if (!service->CanSubmit(kSkyPriority)) return LoadStatus::kNotYet;

    std::vector<SharedRef<ByteBuffer>> files;
    files.push_back(std::move(file));
    ModelBuild build = service->Create(kSkyPriority, model_build::kReadyLevel, 1, files, {model});
    if (!build.resource || !build.params) return LoadStatus::kNotYet;
    service->Submit(build);
    if (caches != nullptr) caches->pending.Add(key, build.resource);
    handle.value = build.model;
    handle.pending = build.resource;
    return handle.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
