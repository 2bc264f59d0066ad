// The body composite of a dressed entity: the kit models of every filled
// slot gathered into one build, the finished model kept in a cache of four
// looks. Kit models come from the same model archive as the NPCs'.
#include "gfx/scene/appearance_model.h"

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/npc_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "gfx/gl/frame_step.h"
#include "model/model.h"

namespace kel {

namespace {

constexpr uint8_t kModelFilePriority = 1;

bool WornEqual(const WornModels& a, const WornModels& b) {
    for (int i = 0; i < 3; ++i)
        if (a.bodyModels[i] != b.bodyModels[i] || a.translation[i] != b.translation[i]) return false;
    return a.headModels[0] == b.headModels[0] && a.headModels[1] == b.headModels[1];
}

DefinitionArchive* ModelArchiveOf(DefinitionRegistry* registry) {
    auto* owner = dynamic_cast<ModelCacheOwner*>(registry->TypeList(NpcDefinition::kType));
    return owner != nullptr ? owner->ModelArchive() : nullptr;
}

}  // namespace

bool AppearanceModel::SlotOverridesEqual(const std::vector<std::shared_ptr<const SlotOverride>>& a,
                                         const std::vector<std::shared_ptr<const SlotOverride>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] != !b[i]) return false;
        if (!a[i]) continue;
        if (!WornEqual(a[i]->worn[0], b[i]->worn[0]) || !WornEqual(a[i]->worn[1], b[i]->worn[1])) return false;
        if (a[i]->recolours != b[i]->recolours || a[i]->retextures != b[i]->retextures) return false;
    }
    return true;
}

bool AppearanceModel::RequestsEqual(const AppearanceRequest& a, const AppearanceRequest& b) {
    return a.bodyType == b.bodyType && a.slots == b.slots && a.coloursA == b.coloursA &&
           a.coloursB == b.coloursB && SlotOverridesEqual(a.overrides, b.overrides);
}

void AppearanceModel::SetRequest(AppearanceRequest request) {
    if (RequestsEqual(request, request_)) return;
    request_ = std::move(request);
    body_.Reset();
    stored_ = false;
}

void AppearanceModel::StoreInCache(const SharedRef<Model>& model, int64_t nowMs) {
    for (AppearanceCacheEntry& e : cache_)
        if (e.stamp != -1 && RequestsEqual(e.key, request_)) {
            e.stamp = nowMs;
            return;
        }
    AppearanceCacheEntry* victim = &cache_[0];
    for (AppearanceCacheEntry& e : cache_)
        if (e.stamp < victim->stamp) victim = &e;
    victim->stamp = nowMs;
    victim->key = request_;
    victim->model = model;
}

SharedRef<Model> AppearanceModel::FindInCache(int64_t nowMs) {
    for (AppearanceCacheEntry& e : cache_)
        if (e.stamp != -1 && RequestsEqual(e.key, request_)) {
            e.stamp = nowMs;
            return e.model;
        }
    return {};
}

LoadStatus AppearanceModel::RefreshWithBounds(ModelBuildService* service, DefinitionRegistry* registry,
                                              AssetHandle<Model>& out) {
    const int64_t now = static_cast<int64_t>(FrameClock::Instance().currentMs);
    if (body_.Poll()) {
        if (!stored_) {
            StoreInCache(body_.value, now);
            rebuildStamp = now;
            stored_ = true;
        }
        out = body_;
        return LoadStatus::kReady;
    }
    if (!body_.Empty()) {
        out = body_;
        return LoadStatus::kNotYet;
    }
    if (service == nullptr || registry == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;
    if (SharedRef<Model> cached = FindInCache(now)) {
        body_.Assign(cached);
        stored_ = true;
        out = body_;
        return LoadStatus::kReady;
    }
    if (registry->state != DefinitionRegistry::kReady) return LoadStatus::kNotYet;

    // Every slot's kit models, in slot order, with the kits' colour swaps.
    std::vector<int32_t> parts;
    std::vector<uint16_t> recolourFind, recolourReplace, retextureFind, retextureReplace;
    for (const AppearanceSlot& slot : request_.slots) {
        if (slot.kitId < 0) continue;  // empty slots; worn items are not drawn yet
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* ref = registry->Get(BodyKitDefinition::kType, slot.kitId, &status);
        if (status == LoadStatus::kNotYet) return LoadStatus::kNotYet;
        const auto* kit = ref != nullptr ? dynamic_cast<const BodyKitDefinition*>(ref->Get()) : nullptr;
        if (kit == nullptr) continue;
        for (int32_t m : kit->models)
            if (m != -1) parts.push_back(m);
        recolourFind.insert(recolourFind.end(), kit->recolourFind.begin(), kit->recolourFind.end());
        recolourReplace.insert(recolourReplace.end(), kit->recolourReplace.begin(), kit->recolourReplace.end());
        retextureFind.insert(retextureFind.end(), kit->retextureFind.begin(), kit->retextureFind.end());
        retextureReplace.insert(retextureReplace.end(), kit->retextureReplace.begin(),
                                kit->retextureReplace.end());
    }
    if (parts.empty()) return LoadStatus::kFailed;
    DefinitionArchive* archive = ModelArchiveOf(registry);
    if (archive == nullptr) return LoadStatus::kFailed;
    std::vector<SharedRef<ByteBuffer>> files;
    for (int32_t part : parts) {
        SharedRef<ByteBuffer> file;
        const LoadStatus s = archive->RequestFile(file, static_cast<uint32_t>(part), 0, kModelFilePriority, true);
        if (s == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (s != LoadStatus::kReady) return LoadStatus::kNotYet;
        files.push_back(std::move(file));
    }
    if (!service->CanSubmit(model_build::kItemPriority)) return LoadStatus::kNotYet;
    ModelBuild build = service->Create(model_build::kItemPriority, model_build::kReadyLevel, 1, files, parts);
    if (!build.resource || !build.params) return LoadStatus::kNotYet;
    ModelBuildParams& p = *build.params;
    AssignU16(p.recolourFind, recolourFind);
    AssignU16(p.recolourReplace, recolourReplace);
    AssignU16(p.retextureFind, retextureFind);
    AssignU16(p.retextureReplace, retextureReplace);
    p.lightness = 64;
    service->Submit(build);
    body_.value = build.model;
    body_.pending = build.resource;
    stored_ = false;
    out = body_;
    return LoadStatus::kNotYet;
}

}  // namespace kel
