// An NPC's body and head models: the variant the variables pick, then its
// part models composed into one model on the asset workers and kept in the
// NPC list's caches, keyed by the NPC id and the instance override's key.
#include <vector>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/models/npc_model_override.h"
#include "defs/types/npc_definition.h"

namespace kel {

namespace {

constexpr uint8_t kModelFilePriority = 1;

}  // namespace

LoadStatus NpcDefinition::GetModel(ModelBuildService* service, AssetHandle<Model>& handle,
                                   const NpcModelOverride* instance, const VariantVariables* variables,
                                   DefinitionRegistry* registry) const {
    // Without variants, variables or a registry the definition answers with its own part list. The
    // registry is only tested and passed on here.
    if (!Variants().empty() && variables != nullptr && registry != nullptr) {
        SharedRef<Definition> chosen;
        bool none = false;
        ResolveVariant(chosen, none, variables);
        const NpcDefinition* variant = DefinitionAs<NpcDefinition>(chosen);
        // No NPC definition in `chosen` answers kNotYet whatever the reason, and the handle is
        // left untouched so the caller can ask again.
        if (variant == nullptr) return LoadStatus::kNotYet;
        // The chosen variant goes through the same step, so it may pick a variant of its own. The
        // test against `this` stops a definition that picks itself from calling itself without
        // end; it falls through to the build instead. `chosen` holds its reference for the whole
        // nested call.
        if (variant != this) return variant->GetModel(service, handle, instance, variables, registry);
    }
    return BuildModel(false, service, handle, Models(), instance);
}

// Takes the same path as GetModel, but a variant is asked for its head, and the build uses the
// head part list and the head cache.
LoadStatus NpcDefinition::GetHeadModel(ModelBuildService* service, AssetHandle<Model>& handle,
                                       const NpcModelOverride* instance, const VariantVariables* variables,
                                       DefinitionRegistry* registry) const {
    if (!Variants().empty() && variables != nullptr && registry != nullptr) {
        SharedRef<Definition> chosen;
        bool none = false;
        ResolveVariant(chosen, none, variables);
        const NpcDefinition* variant = DefinitionAs<NpcDefinition>(chosen);
        if (variant == nullptr) return LoadStatus::kNotYet;
        if (variant != this) return variant->GetHeadModel(service, handle, instance, variables, registry);
    }
    return BuildModel(true, service, handle, HeadModels(), instance);
}

LoadStatus NpcDefinition::BuildModel(bool head, ModelBuildService* service, AssetHandle<Model>& handle,
                                     std::span<const int32_t> partIds,
                                     const NpcModelOverride* instance) const {
    // Going through uint32_t keeps a negative id from filling the upper 32 bits. The override's
    // key is placed above the low 16 bits: id 5 with override key 3 gives 3 * 65536 + 5 = 196613,
    // and id 5 without an override stays 5. Bodies and heads share these keys, which is why they
    // need separate caches.
    uint64_t key = static_cast<uint32_t>(id);
    if (instance != nullptr) key |= instance->key << 16;
    auto* list = dynamic_cast<ModelCacheOwner*>(owner);
    BuildCache<Model>* caches = list ? list->ModelCache(head ? 1 : 0) : nullptr;
    if (caches != nullptr) {
        // The order matters: Check moves this key's finished build into the cache, so the lookup
        // after it can find the model. CollectFinished examines six entries at most and may not
        // have reached this key.
        caches->pending.CollectFinished(caches->cache);
        if (caches->pending.Check(caches->cache, key) == LoadStatus::kNotYet) return LoadStatus::kNotYet;
        const SharedRef<Model>& cached = caches->cache.FindHandle(key);
        // A cache miss leaves the handle as it is, so a model or build it already holds can still
        // answer below.
        if (cached) handle.Assign(cached);
    }
    LoadStatus answer;
    if (handle.AnswerFromHandle(answer)) return answer;
    if (service == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;

    // An override's part list replaces the definition's as a whole; the two are never merged.
    const std::vector<int32_t> parts = instance != nullptr && !instance->modelIds.empty()
                                           ? instance->modelIds
                                           : std::vector<int32_t>(partIds.begin(), partIds.end());
    DefinitionArchive* archive = list ? list->ModelArchive() : nullptr;
    // Every part's file first; a part not there yet (or missing) holds the
    // whole model back, and nothing is submitted.
    std::vector<SharedRef<ByteBuffer>> files;
    files.reserve(parts.size());
    bool anyModel = false;
    bool allReady = true;
    // The loop goes on after a part that is not ready, so one call requests every file. With parts
    // {7, -1, 9} and only 7 loaded, `files` holds one entry, the answer is kNotYet, and the next
    // call requests both again.
    for (int32_t part : parts) {
        if (part == -1) continue;
        anyModel = true;
        SharedRef<ByteBuffer> file;
        if (archive == nullptr || archive->RequestFile(file, static_cast<uint32_t>(part), 0,
                                                       kModelFilePriority, true) != LoadStatus::kReady)
            allReady = false;
        else
            files.push_back(std::move(file));
    }
    // An empty list, or one of nothing but -1, is a valid NPC without a model: the answer is
    // kReady and no build is made. This must come before the archive's absence can turn into
    // kNotYet.
    if (!anyModel) return LoadStatus::kReady;
    if (!allReady) return LoadStatus::kNotYet;
    // Asked before Create, so no model or resource is made for a build that could not be
    // submitted.
    if (!service->CanSubmit(model_build::kNpcPriority)) return LoadStatus::kNotYet;

    ModelBuild build = service->Create(model_build::kNpcPriority, model_build::kReadyLevel, 1, files, parts);
    if (!build.resource || !build.params) return LoadStatus::kNotYet;
    ModelBuildParams& p = *build.params;
    // Heads skip this block: they keep the record's scale of 1 and get no part offsets or per-part
    // override values.
    if (!head) {
        if (instance != nullptr) {
            p.partScales = instance->partValues;
            p.partRotations = instance->partVectorsA;
            p.partPostOffsets = instance->partVectorsB;
        }
        p.partOffsets.clear();
        for (const PartOffset& o : PartOffsets()) p.partOffsets.push_back(Float3{o.x, o.y, o.z});
        p.scale = Float3{scale[0], scale[1], scale[2]};
    }
    // An override supplies only the replacement side; the colours to find still come from the
    // definition. SetRecolours also raises the flag that makes these colours count when a palette
    // is present, which the plain copies in the other branch do not.
    if (instance != nullptr && !instance->recolourReplace.empty()) {
        U16Array find;
        U16Array replace;
        AssignU16(find, RecolourFind());
        AssignU16(replace, instance->recolourReplace);
        p.SetRecolours(find, replace);
    } else {
        AssignU16(p.recolourFind, RecolourFind());
        AssignU16(p.recolourReplace, RecolourReplace());
    }
    AssignBytes(p.recolourPalette, RecolourPalette());
    AssignU16(p.retextureFind, RetextureFind());
    AssignU16(p.retextureReplace, instance != nullptr && !instance->retextureReplace.empty()
                                      ? std::span<const uint16_t>(instance->retextureReplace)
                                      : RetextureReplace());
    p.lightness = static_cast<uint16_t>(ambient);
    // The casts read the tint as signed, so a stored 255 becomes -1, the record's own default. The
    // amount stays unsigned.
    p.tintHue = static_cast<int8_t>(tint[0]);
    p.tintSaturation = static_cast<int8_t>(tint[1]);
    p.tintLightness = static_cast<int8_t>(tint[2]);
    p.tintAmount = tint[3];
    // This is the NPC's id, not the id of a part file.
    p.modelId = id;
    service->Submit(build);
    // Check has already dropped any finished entry for this key and returned early for a running
    // one, so the key is free and Add inserts it. Later requests with the same key then wait for
    // this build instead of starting another.
    if (caches != nullptr) caches->pending.Add(key, build.resource);
    // The handle holds both the unfinished model and its resource, so it can follow the build even
    // when there is no cache.
    handle.value = build.model;
    handle.pending = build.resource;
    return handle.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
