// The body and head composites of a dressed entity: the kit or worn-item
// models of every filled slot gathered into one build, the finished model
// kept in a cache of four looks per kind. The models come from the same
// model archive as the NPCs'.
#include "scene_draw/appearance_model.h"

#include <algorithm>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/npc_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "gl/frame_step.h"
#include "model/model.h"

namespace kel {

namespace {

constexpr uint8_t kModelFilePriority = 1;
// Face lightness out of 128 that a part is built at before an item's own shift.
constexpr int32_t kPartLightness = 64;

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

size_t AppendWornModels(const int32_t (&ids)[5], bool head, std::vector<int32_t>& out) {
    const size_t first = head ? 3 : 0, count = head ? 2 : 3;
    size_t added = 0;
    for (; added < count && ids[first + added] >= 0; ++added) out.push_back(ids[first + added]);
    return added;
}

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

bool AppearanceModel::RequestsEqual(const AppearanceRequest& a, const AppearanceRequest& b) {
    return a.bodyType == b.bodyType && a.slots == b.slots && a.coloursA == b.coloursA &&
           a.coloursB == b.coloursB && SlotOverridesEqual(a.overrides, b.overrides);
}

void AppearanceModel::SetRequest(AppearanceRequest request) {
    if (RequestsEqual(request, request_)) return;
    // Every part is built in the look's colours for its body type.
    const bool recoloured = request.bodyType != request_.bodyType || request.coloursA != request_.coloursA ||
                            request.coloursB != request_.coloursB;
    if (recoloured) wornModels_.Clear();
    auto overrideOf = [](const AppearanceRequest& r, size_t i) {
        return i < r.overrides.size() ? r.overrides[i] : std::shared_ptr<const SlotOverride>();
    };
    for (Composite* c : {&body_, &head_}) {
        c->handle.Reset();
        c->stored = false;
        c->parts.resize(request.slots.size());
        for (size_t i = 0; i < c->parts.size(); ++i) {
            const bool same = !recoloured && i < request_.slots.size() &&
                              request.slots[i] == request_.slots[i] &&
                              SlotOverridesEqual({overrideOf(request, i)}, {overrideOf(request_, i)});
            if (!same) c->parts[i].Reset();
        }
    }
    request_ = std::move(request);
    // What the hands saved belongs to the look before this one.
    mainHand_ = PendingSlotReplacement{};
    offHand_ = PendingSlotReplacement{};
}

std::shared_ptr<const SlotOverride> AppearanceModel::OverrideOf(size_t slot) const {
    return slot < request_.overrides.size() ? request_.overrides[slot] : nullptr;
}

// The list grows only for an override to keep, so that a look put back
// equals the look it was, cache key and all.
void AppearanceModel::SetOverride(size_t slot, std::shared_ptr<const SlotOverride> value) {
    if (slot >= request_.overrides.size()) {
        if (!value) return;
        request_.overrides.resize(slot + 1);
    }
    request_.overrides[slot] = std::move(value);
}

void AppearanceModel::ResetSlotParts(size_t slot) {
    for (Composite* c : {&body_, &head_})
        if (slot < c->parts.size()) c->parts[slot].Reset();
}

void AppearanceModel::ResetComposites() {
    for (Composite* c : {&body_, &head_}) {
        c->handle.Reset();
        c->stored = false;
    }
}

bool AppearanceModel::SetPart(int32_t selector, int32_t v, int32_t s, const std::vector<uint32_t>& hidden) {
    if (s < 0 || static_cast<size_t>(s) >= request_.slots.size()) return false;
    PendingSlotReplacement& hand = selector != 0 ? mainHand_ : offHand_;
    const auto slot = static_cast<size_t>(s);
    const std::vector<AppearanceSlot>& slots = request_.slots;
    if (!hand.active) {
        hand.active = true;
        hand.saved = slots[slot];
        hand.savedOverride = OverrideOf(slot);
        for (uint32_t k : hidden) {
            if (k >= slots.size()) continue;
            auto at = std::lower_bound(
                hand.related.begin(), hand.related.end(), k,
                [](const PendingSlotReplacement::Saved& e, uint32_t x) { return e.slot < x; });
            if (at == hand.related.end() || at->slot != k) at = hand.related.insert(at, {k, {}, nullptr});
            at->value = slots[k];
            at->override = OverrideOf(k);
        }
    }
    constexpr AppearanceSlot kEmpty{-1, -1};
    bool changed = false;
    AppearanceSlot& target = request_.slots[slot];
    if (v == 65535) {
        if (!(target == kEmpty)) {
            target = kEmpty;
            ResetSlotParts(slot);
            changed = true;
        }
    } else if (!(target == AppearanceSlot{-1, v}) || OverrideOf(slot) != nullptr) {
        target = {-1, v};
        ResetSlotParts(slot);
        changed = true;
    }
    // The hand shows the item as it is, whatever the look did to the slot.
    SetOverride(slot, nullptr);
    for (uint32_t k : hidden) {
        if (k >= request_.slots.size() || request_.slots[k] == kEmpty) continue;
        request_.slots[k] = kEmpty;
        ResetSlotParts(k);
        changed = true;
    }
    if (changed) ResetComposites();
    return changed;
}

bool AppearanceModel::ApplyPendingSlot(int32_t selector, int32_t s) {
    PendingSlotReplacement& hand = selector != 0 ? mainHand_ : offHand_;
    if (!hand.active) return false;
    bool restored = false;
    if (s >= 0 && static_cast<size_t>(s) < request_.slots.size()) {
        const auto slot = static_cast<size_t>(s);
        if (!(hand.saved == request_.slots[slot]) || hand.savedOverride) {
            request_.slots[slot] = hand.saved;
            if (hand.savedOverride) SetOverride(slot, hand.savedOverride);
            ResetSlotParts(slot);
            restored = true;
        }
    }
    for (const PendingSlotReplacement::Saved& e : hand.related) {
        if (e.slot >= request_.slots.size()) continue;
        request_.slots[e.slot] = e.value;
        SetOverride(e.slot, e.override);
        ResetSlotParts(e.slot);
        restored = true;
    }
    hand.active = false;
    hand.saved = {};
    hand.savedOverride.reset();
    if (restored) ResetComposites();
    return restored;
}

void AppearanceModel::StoreInCache(const SharedRef<Model>& model, int64_t nowMs) {
    Store(body_, model, nowMs);
}

SharedRef<Model> AppearanceModel::FindInCache(int64_t nowMs) {
    return Find(body_, nowMs);
}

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
        if (!c.stored) {
            Store(c, composite.value, now);
            rebuildStamp = now;
            c.stored = true;
        }
        out = composite;
        return LoadStatus::kReady;
    }
    if (!composite.Empty()) {
        out = composite;
        return LoadStatus::kNotYet;
    }
    if (service == nullptr || registry == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;
    if (SharedRef<Model> cached = Find(c, now)) {
        composite.Assign(cached);
        c.stored = true;
        ++version;
        out = composite;
        return LoadStatus::kReady;
    }
    if (registry->state != DefinitionRegistry::kReady) return LoadStatus::kNotYet;

    // Every slot's part is asked for on every pass, so that the slots'
    // builds run side by side while one of them waits.
    c.parts.resize(request_.slots.size());
    bool complete = true;
    for (size_t i = 0; i < request_.slots.size(); ++i) {
        const LoadStatus s = RequestPart(c, head, i, service, registry);
        if (s == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (s != LoadStatus::kReady) complete = false;
    }
    if (!complete) return LoadStatus::kNotYet;

    SharedRef<Model> model = ModelPool::Acquire();
    if (!model) return LoadStatus::kNotYet;
    bool shown = false;
    for (const AssetHandle<Model>& part : c.parts)
        if (part.value) {
            model->Append(*part.value);
            shown = true;
        }
    if (!shown) {
        // Nothing shown: an empty composite, finished and kept like any other.
        model->Finalise();
    } else if (!service->FinishComposite(*model)) {
        return LoadStatus::kFailed;
    }
    composite.Assign(model);
    Store(c, model, now);
    rebuildStamp = now;
    ++version;
    c.stored = true;
    out = composite;
    return LoadStatus::kReady;
}

LoadStatus AppearanceModel::RequestPart(Composite& c, bool head, size_t i, ModelBuildService* service,
                                        DefinitionRegistry* registry) {
    AssetHandle<Model>& h = c.parts[i];
    const AppearanceSlot& slot = request_.slots[i];
    if (slot.kitId < 0 && slot.itemId < 0) {
        h.Reset();
        return LoadStatus::kReady;
    }
    const SlotOverride* over = i < request_.overrides.size() ? request_.overrides[i].get() : nullptr;
    // An item's own worn body models are shared by every slot and look that
    // wears it; an overridden one is the slot's alone.
    const bool worn = !head && slot.kitId < 0 && over == nullptr;
    const auto key = static_cast<uint64_t>(static_cast<uint32_t>(slot.itemId));
    if (worn) {
        wornModels_.pending.CollectFinished(wornModels_.cache);
        if (wornModels_.pending.Check(wornModels_.cache, key) == LoadStatus::kNotYet)
            return LoadStatus::kNotYet;
        if (const SharedRef<Model>& cached = wornModels_.cache.Find(key)) h.Assign(cached);
    }
    LoadStatus answer;
    if (h.AnswerFromHandle(answer)) return answer;

    std::vector<int32_t> ids;
    std::vector<Float3> offsets;
    const BodyKitDefinition* kit = nullptr;
    const ItemDefinition* item = nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    if (slot.kitId >= 0) {
        const SharedRef<Definition>* ref = registry->Get(BodyKitDefinition::kType, slot.kitId, &status);
        kit = ref != nullptr ? dynamic_cast<const BodyKitDefinition*>(ref->Get()) : nullptr;
        // A look with a part missing is not the look: nothing is built without it.
        if (kit == nullptr) return LoadStatus::kNotYet;
        for (int32_t m :
             head ? std::vector<int32_t>(kit->headModels.begin(), kit->headModels.end()) : kit->models)
            if (m != -1) ids.push_back(m);
    } else {
        const SharedRef<Definition>* ref = registry->Get(ItemDefinition::kType, slot.itemId, &status);
        item = ref != nullptr ? dynamic_cast<const ItemDefinition*>(ref->Get()) : nullptr;
        if (item == nullptr) return LoadStatus::kNotYet;
        // The item's worn models for the body type, or what the look put in their place.
        const int32_t body = request_.bodyType & 1;
        const std::array<int32_t, 5>& own = body == 0 ? item->idSet1 : item->idSet2;
        const float* shift = body == 0 ? item->offset1 : item->offset2;
        int32_t worn5[5];
        for (size_t k = 0; k < 5; ++k) worn5[k] = own[k];
        if (over != nullptr) {
            for (size_t k = 0; k < 3; ++k) worn5[k] = over->worn[body].bodyModels[k];
            for (size_t k = 0; k < 2; ++k) worn5[3 + k] = over->worn[body].headModels[k];
            shift = over->worn[body].translation;
        }
        const size_t added = AppendWornModels(worn5, head, ids);
        offsets.assign(added, Float3{shift[0], shift[1], shift[2]});
    }
    // Nothing to show here: the slot adds nothing and holds nothing back.
    if (ids.empty()) return LoadStatus::kReady;

    DefinitionArchive* archive = ModelArchiveOf(registry);
    if (archive == nullptr) return LoadStatus::kFailed;
    std::vector<SharedRef<ByteBuffer>> files;
    for (int32_t id : ids) {
        SharedRef<ByteBuffer> file;
        const LoadStatus s =
            archive->RequestFile(file, static_cast<uint32_t>(id), 0, kModelFilePriority, true);
        if (s == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (s != LoadStatus::kReady) return LoadStatus::kNotYet;
        files.push_back(std::move(file));
    }
    if (!service->CanSubmit(model_build::kItemPriority)) return LoadStatus::kNotYet;
    ModelBuild build = service->Create(model_build::kItemPriority, model_build::kPartLevel, 1, files, ids);
    if (!build.resource || !build.params) return LoadStatus::kNotYet;
    ModelBuildParams& p = *build.params;
    auto swaps = [](U16Array& find, U16Array& replace, const std::vector<uint16_t>& f,
                    const std::vector<uint16_t>& r) {
        const size_t n = std::min(f.size(), r.size());
        AssignU16(find, std::vector<uint16_t>(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n)));
        AssignU16(replace, std::vector<uint16_t>(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n)));
    };
    if (kit != nullptr) {
        swaps(p.recolourFind, p.recolourReplace, kit->recolourFind, kit->recolourReplace);
        swaps(p.retextureFind, p.retextureReplace, kit->retextureFind, kit->retextureReplace);
        p.lightness = kPartLightness;
    } else {
        const bool recoloured = over != nullptr && !over->recolours.empty();
        swaps(p.recolourFind, p.recolourReplace, item->recolourFind,
              recoloured ? over->recolours : item->recolourReplace);
        if (recoloured) p.recolourOverride = 1;
        swaps(p.retextureFind, p.retextureReplace, item->retextureFind,
              over != nullptr && !over->retextures.empty() ? over->retextures : item->retextureReplace);
        p.lightness = static_cast<uint16_t>(kPartLightness + item->ambient);
        p.partOffsets = std::move(offsets);
    }
    if (configuration != nullptr) {
        ByteArray colours, textures;
        colours.Resize(request_.coloursA.size());
        for (size_t k = 0; k < request_.coloursA.size(); ++k) colours[k] = request_.coloursA[k];
        textures.Resize(request_.coloursB.size());
        for (size_t k = 0; k < request_.coloursB.size(); ++k) textures[k] = request_.coloursB[k];
        p.AssignLists2(colours, configuration->colourFind, configuration->colourPalettes);
        p.AssignLists(textures, configuration->textureFind, configuration->texturePalettes);
    }
    service->Submit(build);
    if (worn) wornModels_.pending.Add(key, build.resource);
    h.value = build.model;
    h.pending = build.resource;
    return h.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
