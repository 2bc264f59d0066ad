// The body and head composites of a dressed entity: the kit or worn-item
// models of every filled slot gathered into one build, the finished model
// kept in a cache of four looks per kind. The models come from the same
// model archive as the NPCs'.
#include "gfx/scene/appearance_model.h"

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/npc_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "gfx/gl/frame_step.h"
#include "model/model.h"

namespace kel {

namespace {

// Turns one appearance request into two models, body and head, each with its own handle and cache.
// Compose tries the cheapest source first: the handle, then the cache, then a new build from
// definitions and model files. It is meant to be called repeatedly: while something is still
// loading it returns kNotYet, and a later call gathers the parts again from the start. SetRequest
// empties both handles when the look changes but leaves the caches, so a look that comes back can
// be found there.
constexpr uint8_t kModelFilePriority = 1;

bool WornEqual(const WornModels& a, const WornModels& b) {
    for (int i = 0; i < 3; ++i)
        if (a.bodyModels[i] != b.bodyModels[i] || a.translation[i] != b.translation[i]) return false;
    return a.headModels[0] == b.headModels[0] && a.headModels[1] == b.headModels[1];
}

// Null when the NPC type list is absent or is not a ModelCacheOwner; Compose turns that into
// kFailed. The registry itself must not be null.
DefinitionArchive* ModelArchiveOf(DefinitionRegistry* registry) {
    auto* owner = dynamic_cast<ModelCacheOwner*>(registry->TypeList(NpcDefinition::kType));
    return owner != nullptr ? owner->ModelArchive() : nullptr;
}

}  // namespace

// Indices 0 to 2 hold body models and 3 to 4 head models. The first negative id ends the run, so
// {5, -1, 7, ...} for the body appends only 5 and returns 1. Compose uses the returned count to
// add one offset for each part.
size_t AppendWornModels(const int32_t (&ids)[5], bool head, std::vector<int32_t>& out) {
    const size_t first = head ? 3 : 0, count = head ? 2 : 3;
    size_t added = 0;
    for (; added < count && ids[first + added] >= 0; ++added) out.push_back(ids[first + added]);
    return added;
}

// Compares overrides by content, so two separately allocated but equal ones match. A null entry
// matches only another null, and lists of different length differ even if the extra entries are
// null.
bool AppearanceModel::SlotOverridesEqual(const std::vector<std::shared_ptr<const SlotOverride>>& a,
                                         const std::vector<std::shared_ptr<const SlotOverride>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] != !b[i]) return false;
        if (!a[i]) continue;
        if (!WornEqual(a[i]->worn[0], b[i]->worn[0]) || !WornEqual(a[i]->worn[1], b[i]->worn[1]))
            return false;
        if (a[i]->recolours != b[i]->recolours || a[i]->retextures != b[i]->retextures) return false;
    }
    return true;
}

// Serves both as the test for a changed look and as the cache key. A new request field that
// affects the build must be compared here, or a model made for another look would be returned.
bool AppearanceModel::RequestsEqual(const AppearanceRequest& a, const AppearanceRequest& b) {
    return a.bodyType == b.bodyType && a.slots == b.slots && a.coloursA == b.coloursA &&
           a.coloursB == b.coloursB && SlotOverridesEqual(a.overrides, b.overrides);
}

// An equal request changes nothing, so a build under way is kept. Otherwise both handles must be
// emptied together with the change: Store files a model under the current request_, and a leftover
// handle would put the old look's model under the new key.
void AppearanceModel::SetRequest(AppearanceRequest request) {
    if (RequestsEqual(request, request_)) return;
    request_ = std::move(request);
    for (Composite* c : {&body_, &head_}) {
        c->handle.Reset();
        c->stored = false;
    }
}

void AppearanceModel::StoreInCache(const SharedRef<Model>& model, int64_t nowMs) {
    Store(body_, model, nowMs);
}

SharedRef<Model> AppearanceModel::FindInCache(int64_t nowMs) {
    return Find(body_, nowMs);
}

// A look already cached only gets a new stamp and keeps its model. Otherwise the entry with the
// lowest stamp is replaced; unused ones hold -1 and so go first. Stamps {500, -1, 300, -1} pick
// index 1, as the strict comparison keeps the first of equals.
void AppearanceModel::Store(Composite& c, const SharedRef<Model>& model, int64_t nowMs) {
    for (AppearanceCacheEntry& e : c.cache)
        if (e.stamp != -1 && RequestsEqual(e.key, request_)) {
            e.stamp = nowMs;
            return;
        }
    AppearanceCacheEntry* victim = &c.cache[0];
    for (AppearanceCacheEntry& e : c.cache)
        if (e.stamp < victim->stamp) victim = &e;
    victim->stamp = nowMs;
    victim->key = request_;
    victim->model = model;
}

SharedRef<Model> AppearanceModel::Find(Composite& c, int64_t nowMs) {
    for (AppearanceCacheEntry& e : c.cache)
        if (e.stamp != -1 && RequestsEqual(e.key, request_)) {
            // A hit renews the stamp, which makes this entry the last in line for replacement.
            e.stamp = nowMs;
            return e.model;
        }
    return {};
}

LoadStatus AppearanceModel::RefreshWithBounds(ModelBuildService* service, DefinitionRegistry* registry,
                                              AssetHandle<Model>& out) {
    return Compose(body_, false, service, registry, out);
}

LoadStatus AppearanceModel::Refresh(ModelBuildService* service, DefinitionRegistry* registry,
                                    AssetHandle<Model>& out) {
    return Compose(head_, true, service, registry, out);
}

LoadStatus AppearanceModel::Compose(Composite& c, bool head, ModelBuildService* service,
                                    DefinitionRegistry* registry, AssetHandle<Model>& out) {
    const int64_t now = static_cast<int64_t>(FrameClock::Instance().currentMs);
    AssetHandle<Model>& composite = c.handle;
    if (composite.Poll()) {
        // The stored flag lets a finished build enter the cache once, on the first call that finds
        // it ready, and moves rebuildStamp only then.
        if (!c.stored) {
            Store(c, composite.value, now);
            rebuildStamp = now;
            c.stored = true;
        }
        out = composite;
        return LoadStatus::kReady;
    }
    // A build is already under way; handing out its handle here prevents a second submission for
    // the same look.
    if (!composite.Empty()) {
        out = composite;
        return LoadStatus::kNotYet;
    }
    if (service == nullptr || registry == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;
    // The cache is asked before the registry's state, so a known look needs no definitions. The
    // model is already stored, hence the flag, and rebuildStamp stays as it was.
    if (SharedRef<Model> cached = Find(c, now)) {
        composite.Assign(cached);
        c.stored = true;
        out = composite;
        return LoadStatus::kReady;
    }
    if (registry->state != DefinitionRegistry::kReady) return LoadStatus::kNotYet;

    // Every slot's kit or worn models, in slot order, with their colour swaps.
    std::vector<int32_t> parts;
    // Runs parallel to parts: each part pushed needs exactly one offset, zero for kit models.
    std::vector<Float3> offsets;
    std::vector<uint16_t> recolourFind, recolourReplace, retextureFind, retextureReplace;
    // Cuts both lists to the shorter one, so find and replace stay paired by index across slots: 3
    // finds with 2 replacements add 2 pairs. An unpaired entry would shift the pairs of every
    // later slot.
    auto swaps = [](std::vector<uint16_t>& find, std::vector<uint16_t>& replace,
                    const std::vector<uint16_t>& f, const std::vector<uint16_t>& r) {
        const size_t n = std::min(f.size(), r.size());
        find.insert(find.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
        replace.insert(replace.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
    };
    const int32_t body = request_.bodyType & 1;
    for (size_t i = 0; i < request_.slots.size(); ++i) {
        const AppearanceSlot& slot = request_.slots[i];
        LoadStatus status = LoadStatus::kNotYet;
        // A kit takes precedence over an item in the same slot; a slot with neither adds nothing.
        if (slot.kitId >= 0) {
            const SharedRef<Definition>* ref = registry->Get(BodyKitDefinition::kType, slot.kitId, &status);
            if (status == LoadStatus::kNotYet) return LoadStatus::kNotYet;
            const auto* kit = ref != nullptr ? dynamic_cast<const BodyKitDefinition*>(ref->Get()) : nullptr;
            // A look with a part missing is not the look: nothing is built without it.
            if (kit == nullptr) return LoadStatus::kNotYet;
            // Unlike an item's worn models, a kit's list does not end at a gap: -1 entries are
            // skipped and later ones still count.
            for (int32_t m :
                 head ? std::vector<int32_t>(kit->headModels.begin(), kit->headModels.end()) : kit->models)
                if (m != -1) {
                    parts.push_back(m);
                    offsets.push_back(Float3{});
                }
            swaps(recolourFind, recolourReplace, kit->recolourFind, kit->recolourReplace);
            swaps(retextureFind, retextureReplace, kit->retextureFind, kit->retextureReplace);
            continue;
        }
        if (slot.itemId < 0) continue;
        const SharedRef<Definition>* ref = registry->Get(ItemDefinition::kType, slot.itemId, &status);
        if (status == LoadStatus::kNotYet) return LoadStatus::kNotYet;
        const auto* item = ref != nullptr ? dynamic_cast<const ItemDefinition*>(ref->Get()) : nullptr;
        if (item == nullptr) return LoadStatus::kNotYet;
        // The item's worn models for the body type, or what the look put in their place.
        const SlotOverride* over = i < request_.overrides.size() ? request_.overrides[i].get() : nullptr;
        const std::array<int32_t, 5>& own = body == 0 ? item->idSet1 : item->idSet2;
        const float* shift = body == 0 ? item->offset1 : item->offset2;
        int32_t ids[5];
        for (size_t k = 0; k < 5; ++k) ids[k] = own[k];
        // An override replaces all five ids, negative ones included, so it can also hide a model
        // the item would show.
        if (over != nullptr) {
            for (size_t k = 0; k < 3; ++k) ids[k] = over->worn[body].bodyModels[k];
            for (size_t k = 0; k < 2; ++k) ids[3 + k] = over->worn[body].headModels[k];
        }
        const size_t added = AppendWornModels(ids, head, parts);
        for (size_t k = 0; k < added; ++k) offsets.push_back(Float3{shift[0], shift[1], shift[2]});
        // An item that shows nothing here keeps its colour swaps off the others' parts.
        if (added == 0) continue;
        // Only the replacement colours can be overridden; the colours to find remain the item's.
        // An empty override list falls back to the item's own replacements.
        swaps(recolourFind, recolourReplace, item->recolourFind,
              over != nullptr && !over->recolours.empty() ? over->recolours : item->recolourReplace);
        swaps(retextureFind, retextureReplace, item->retextureFind,
              over != nullptr && !over->retextures.empty() ? over->retextures : item->retextureReplace);
    }
    if (parts.empty()) {
        // Nothing shown: an empty composite, finished and kept like any other.
        SharedRef<Model> empty = ModelPool::Acquire();
        if (!empty) return LoadStatus::kNotYet;
        empty->Finalise();
        composite.Assign(empty);
        Store(c, empty, now);
        rebuildStamp = now;
        c.stored = true;
        out = composite;
        return LoadStatus::kReady;
    }
    DefinitionArchive* archive = ModelArchiveOf(registry);
    if (archive == nullptr) return LoadStatus::kFailed;
    std::vector<SharedRef<ByteBuffer>> files;
    // Files are collected in the order of parts, as both lists go to the build together. The first
    // file that is not ready ends the call, so later ones are requested only on a later call. One
    // failed file fails the whole composite.
    for (int32_t part : parts) {
        SharedRef<ByteBuffer> file;
        const LoadStatus s =
            archive->RequestFile(file, static_cast<uint32_t>(part), 0, kModelFilePriority, true);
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
    p.partOffsets = std::move(offsets);
    // Without a configuration the request's two colour lists stay out of the build, leaving just
    // the swaps gathered from the slots.
    if (configuration != nullptr) {
        ByteArray colours, textures;
        colours.Resize(request_.coloursA.size());
        for (size_t i = 0; i < request_.coloursA.size(); ++i) colours[i] = request_.coloursA[i];
        textures.Resize(request_.coloursB.size());
        for (size_t i = 0; i < request_.coloursB.size(); ++i) textures[i] = request_.coloursB[i];
        p.AssignLists2(colours, configuration->colourFind, configuration->colourPalettes);
        p.AssignLists(textures, configuration->textureFind, configuration->texturePalettes);
    }
    p.lightness = 64;
    // Everything in the parameters is set before this point, since the build is handed over here.
    // The handle then keeps both the model and the pending resource for later calls to poll, and
    // clearing the flag lets the finished model be cached. The caller gets the handle at once,
    // though the answer is still kNotYet.
    service->Submit(build);
    composite.value = build.model;
    composite.pending = build.resource;
    c.stored = false;
    out = composite;
    return LoadStatus::kNotYet;
}

}  // namespace kel
