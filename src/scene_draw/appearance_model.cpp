// The body and head composites of a dressed entity: the kit or worn-item
// models of every filled slot gathered into one build, the finished model
// kept in a cache of four looks per kind. The models come from the same
// model archive as the NPCs'.
#include "scene_draw/appearance_model.h"

#include <algorithm>
#include <span>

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
// The holder kinds of the composer: the body the world shows, the head interfaces show.
constexpr int kBody = 0, kHead = 1;
// Face lightness out of 128 that a part is built at before an item's own shift.
constexpr int32_t kPartLightness = 64;

// Compares what the models would be built from: three body ids with the shared shift, and two head
// ids.
bool WornEqual(const WornModels& a, const WornModels& b) {
    for (int i = 0; i < 3; ++i)
        if (a.bodyModels[i] != b.bodyModels[i] || a.translation[i] != b.translation[i]) return false;
    return a.headModels[0] == b.headModels[0] && a.headModels[1] == b.headModels[1];
}

// Two empty references are equal and an empty one never equals a filled one. Filled ones are
// compared by content, so a new object holding the same values does not count as a change.
bool OverridesEqual(const SlotOverrideRef& a, const SlotOverrideRef& b) {
    if (!a || !b) return !a && !b;
    return WornEqual(a->worn[0], b->worn[0]) && WornEqual(a->worn[1], b->worn[1]) &&
           a->recolours == b->recolours && a->retextures == b->retextures;
}

bool BytesEqual(const std::vector<uint8_t>& a, const ByteArray& b) {
    return a.size() == b.Count() && std::equal(a.begin(), a.end(), b.begin());
}

void CopyBytes(const std::vector<uint8_t>& from, ByteArray& to) {
    to.Resize(from.size());
    for (size_t k = 0; k < from.size(); ++k) to[k] = from[k];
}

// The archive is reached through the NPC type list. The result is null when that list is not a
// ModelCacheOwner, which RequestPart turns into a failure.
DefinitionArchive* ModelArchiveOf(DefinitionRegistry* registry) {
    auto* owner = dynamic_cast<ModelCacheOwner*>(registry->TypeList(NpcDefinition::kType));
    return owner != nullptr ? owner->ModelArchive() : nullptr;
}

}  // namespace

// The five ids are three for the body, then two for the head, and reading stops at the first
// negative one. With {10, -1, 12, 5, 6} the body gets only 10 and the answer is 1; the head gets 5
// and 6 and the answer is 2. RequestPart uses the answer to size its offsets.
size_t AppendWornModels(const int32_t (&ids)[5], bool head, std::vector<int32_t>& out) {
    const size_t first = head ? 3 : 0, count = head ? 2 : 3;
    size_t added = 0;
    for (; added < count && ids[first + added] >= 0; ++added) out.push_back(ids[first + added]);
    return added;
}

// Lengths must match here, so a list with a trailing empty override differs from one without it;
// IsCurrent is the comparison that treats the two alike.
bool AppearanceModel::SlotOverridesEqual(const std::vector<SlotOverrideRef>& a,
                                         const std::vector<SlotOverrideRef>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!OverridesEqual(a[i], b[i])) return false;
    return true;
}

bool AppearanceModel::RequestsEqual(const AppearanceRequest& a, const AppearanceRequest& b) {
    return a.bodyType == b.bodyType && a.slots == b.slots && a.coloursA == b.coloursA &&
           a.coloursB == b.coloursB && SlotOverridesEqual(a.overrides, b.overrides);
}

// Tells whether a key describes the look the composer holds now. Store and Find use it on cache
// keys, so both work on the present look and take no key of their own.
bool AppearanceModel::IsCurrent(const AppearanceRequest& key) const {
    const EntityModelComposer& c = composer;
    if (key.bodyType != bodyType_ || key.slots != c.slots || !BytesEqual(key.coloursA, c.colourChoices) ||
        !BytesEqual(key.coloursB, c.textureChoices))
        return false;
    // An override past the end of either list is none.
    const size_t n = std::max(key.overrides.size(), c.parts.size());
    for (size_t i = 0; i < n; ++i)
        if (!OverridesEqual(i < key.overrides.size() ? key.overrides[i] : nullptr,
                            i < c.parts.size() ? c.parts[i] : nullptr))
            return false;
    return true;
}

// A snapshot of the present look, used as a cache key. Trailing empty overrides are dropped, so
// parts {A, none, none} give a list holding just A; an empty one before a filled one stays,
// because position names the slot.
AppearanceRequest AppearanceModel::Request() const {
    AppearanceRequest r;
    r.bodyType = bodyType_;
    r.slots = composer.slots;
    size_t shown = composer.parts.size();
    while (shown > 0 && !composer.parts[shown - 1]) --shown;
    r.overrides.assign(composer.parts.begin(), composer.parts.begin() + static_cast<std::ptrdiff_t>(shown));
    r.coloursA.assign(composer.colourChoices.begin(), composer.colourChoices.end());
    r.coloursB.assign(composer.textureChoices.begin(), composer.textureChoices.end());
    return r;
}

// Moves the composer to a new look while keeping the part models of unchanged slots. The
// comparisons read the old slots, parts, colours and body type, so they have to come before the
// resize and the copies that overwrite them.
void AppearanceModel::SetRequest(const AppearanceRequest& request) {
    // An equal request leaves everything as it is, including a composite still being built, so it
    // can be repeated without restarting work.
    if (IsCurrent(request)) return;
    EntityModelComposer& c = composer;
    // Every part is built in the look's colours for its body type.
    const bool recoloured = request.bodyType != bodyType_ || !BytesEqual(request.coloursA, c.colourChoices) ||
                            !BytesEqual(request.coloursB, c.textureChoices);
    // Worn models are cached by item id alone, with no trace of colours or body type in the key,
    // so models from the old look would otherwise be found for the new one.
    if (recoloured) c.itemModels.Clear();
    auto overrideOf = [&request](size_t i) {
        return i < request.overrides.size() ? request.overrides[i] : SlotOverrideRef();
    };
    const size_t n = request.slots.size();
    for (size_t i = 0; i < n; ++i) {
        // After a change of colours or body type no slot counts as the same. Otherwise a slot
        // keeps its holders if its kit, item and override are unchanged; a slot past the old end
        // is always reset.
        const bool same = !recoloured && i < c.slots.size() && request.slots[i] == c.slots[i] &&
                          OverridesEqual(overrideOf(i), c.parts[i]);
        if (!same) c.ResetSlotHolders(i);
    }
    c.ResizeSlots(n);
    for (size_t i = 0; i < n; ++i) {
        c.slots[i] = request.slots[i];
        c.parts[i] = overrideOf(i);
    }
    CopyBytes(request.coloursA, c.colourChoices);
    CopyBytes(request.coloursB, c.textureChoices);
    bodyType_ = request.bodyType;
    // The composites go even if just one slot changed, since each is joined from all the slots.
    // The looks in the two caches stay, so going back to a recent look needs no new build.
    c.ResetCombinedHolders();
    body_.stored = head_.stored = false;
    // What the hands saved belongs to the look before this one.
    c.mainHand = HandOverride{};
    c.offHand = HandOverride{};
}

// Drops the models held here but leaves slots, overrides, colours and body type alone, so the next
// Compose can build the same look again.
void AppearanceModel::ReleaseGpuState() {
    for (Composite* c : {&body_, &head_}) {
        for (AppearanceCacheEntry& e : c->cache) e = AppearanceCacheEntry{};
        c->stored = false;
    }
    composer.itemModels.Clear();
    composer.ResetCombinedHolders();
    // The holders come back one per slot, empty, to be asked for again.
    for (auto& holders : composer.slotModels) {
        // Clearing first matters: a resize to the same length would leave the old handles in
        // place.
        holders.clear();
        holders.resize(composer.slots.size());
    }
}

void AppearanceModel::StoreInCache(const SharedRef<Model>& model, int64_t nowMs) {
    Store(body_, model, nowMs);
}

SharedRef<Model> AppearanceModel::FindInCache(int64_t nowMs) {
    return Find(body_, nowMs);
}

// A look already in the cache only gets a new stamp; its stored model stays and the one passed in
// is not used. The key is taken from the composer, so the model has to belong to the look held at
// the time of the call.
void AppearanceModel::Store(Composite& c, const SharedRef<Model>& model, int64_t nowMs) {
    for (AppearanceCacheEntry& e : c.cache)
        if (e.stamp != -1 && IsCurrent(e.key)) {
            e.stamp = nowMs;
            return;
        }
    AppearanceCacheEntry* victim = &c.cache[0];
    // The lowest stamp loses its place, and as unused entries carry -1 they go first. Stamps {500,
    // -1, 300, 900} give up the second entry; with 700 in place of -1 it would be the third.
    for (AppearanceCacheEntry& e : c.cache)
        if (e.stamp < victim->stamp) victim = &e;
    victim->stamp = nowMs;
    victim->key = Request();
    victim->model = model;
}

// A hit renews the stamp, so the look that has gone unused longest is the one Store replaces.
SharedRef<Model> AppearanceModel::Find(Composite& c, int64_t nowMs) {
    for (AppearanceCacheEntry& e : c.cache)
        if (e.stamp != -1 && IsCurrent(e.key)) {
            e.stamp = nowMs;
            return e.model;
        }
    return {};
}

// This is the body composite; Refresh below is the head one. Each kind has its own cache and
// combined holder, while slots and colours are shared.
LoadStatus AppearanceModel::RefreshWithBounds(ModelBuildService* service, DefinitionRegistry* registry,
                                              AssetHandle<Model>& out) {
    return Compose(kBody, service, registry, out);
}

LoadStatus AppearanceModel::Refresh(ModelBuildService* service, DefinitionRegistry* registry,
                                    AssetHandle<Model>& out) {
    return Compose(kHead, service, registry, out);
}

// Meant to be called again until it answers kReady. Each pass tries the finished composite, then
// one in progress, then the cache, and only then the slot parts, so a new composite is joined only
// when nothing earlier can answer.
LoadStatus AppearanceModel::Compose(int kind, ModelBuildService* service, DefinitionRegistry* registry,
                                    AssetHandle<Model>& out) {
    const int64_t now = static_cast<int64_t>(FrameClock::Instance().currentMs);
    Composite& c = kind == kHead ? head_ : body_;
    AssetHandle<Model>& composite = composer.combined[kind];
    if (composite.Poll()) {
        // Both paths further down that fill the holder set this flag themselves, so this step
        // serves a composite that became ready in some other way, and runs once for it.
        if (!c.stored) {
            Store(c, composite.value, now);
            rebuildStamp = now;
            c.stored = true;
        }
        out = composite;
        return LoadStatus::kReady;
    }
    // A composite that is under way is handed out as it stands, and no second one is started over
    // it.
    if (!composite.Empty()) {
        out = composite;
        return LoadStatus::kNotYet;
    }
    // An emptied holder: the hands or a new look changed a slot.
    c.stored = false;
    if (service == nullptr || registry == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;
    // The cache is asked before the registry's state is checked, so a look built earlier can be
    // shown while the registry is not ready.
    if (SharedRef<Model> cached = Find(c, now)) {
        composite.Assign(cached);
        c.stored = true;
        // The version rises whenever this method puts a different composite into the holder, from
        // the cache or newly joined; passes that only return the held one leave it alone.
        ++version;
        out = composite;
        return LoadStatus::kReady;
    }
    if (registry->state != DefinitionRegistry::kReady) return LoadStatus::kNotYet;

    // Every slot's part is asked for on every pass, so that the slots'
    // builds run side by side while one of them waits.
    std::vector<AssetHandle<Model>>& parts = composer.slotModels[kind];
    // RequestPart indexes this list by slot, so it must be as long as the slots before the loop
    // starts.
    parts.resize(composer.slots.size());
    bool complete = true;
    for (size_t i = 0; i < composer.slots.size(); ++i) {
        const LoadStatus s = RequestPart(kind, i, service, registry);
        // A failure ends the pass at once, so the slots after it are not asked; a part that merely
        // waits does not stop the loop.
        if (s == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (s != LoadStatus::kReady) complete = false;
    }
    if (!complete) return LoadStatus::kNotYet;

    SharedRef<Model> model = ModelPool::Acquire();
    // The finished parts stay in their slot holders, so the next pass only has to try the join
    // again.
    if (!model) return LoadStatus::kNotYet;
    bool shown = false;
    // Parts are joined in slot order. A slot that is empty, or whose kit or item has no model for
    // this kind, answered kReady with no value and is passed over.
    for (const AssetHandle<Model>& part : parts)
        if (part.value) {
            model->Append(*part.value);
            shown = true;
        }
    if (!shown) {
        // Nothing shown: an empty composite, finished and kept like any other.
        model->Finalise();
    } else if (!service->FinishComposite(*model)) {
        // The holder is still empty at this point, so a later call starts the join again.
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

// Gets one slot's model for one kind, starting its build if needed. kReady with an empty handle
// means the slot shows nothing. Each kNotYet before the submit leaves no build behind, so the next
// pass repeats the steps from the top.
LoadStatus AppearanceModel::RequestPart(int kind, size_t i, ModelBuildService* service,
                                        DefinitionRegistry* registry) {
    const bool head = kind == kHead;
    AssetHandle<Model>& h = composer.slotModels[kind][i];
    const AppearanceSlot& slot = composer.slots[i];
    // A kit id wins over an item id: the item is looked at only when the kit id is negative.
    if (slot.kitId < 0 && slot.itemId < 0) {
        h.Reset();
        return LoadStatus::kReady;
    }
    const SlotOverride* over = composer.parts[i].get();
    // An item's own worn body models are shared by every slot and look that
    // wears it; an overridden one is the slot's alone. The same cache keeps
    // the item's inventory model in the look's colours under the bare item
    // id, so a worn model's key carries bit 32.
    const bool worn = !head && slot.kitId < 0 && over == nullptr;
    // Item 1000 gets 0x1000003E8, apart from the bare 0x3E8. The value is used only when the slot
    // shows an item's own worn models.
    const uint64_t key = AppearanceModel::kWornModelKey | static_cast<uint32_t>(slot.itemId);
    BuildCache<Model>& wornModels = composer.itemModels;
    if (worn) {
        wornModels.pending.CollectFinished(wornModels.cache);
        // While a build for this key is pending, from this slot or another wearing the same item,
        // the slot waits instead of starting a second one.
        if (wornModels.pending.Check(wornModels.cache, key) == LoadStatus::kNotYet)
            return LoadStatus::kNotYet;
        if (const SharedRef<Model>& cached = wornModels.cache.FindHandle(key)) h.Assign(cached);
    }
    LoadStatus answer;
    // Past this point the handle has no answer to give, so a build is prepared.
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
        // Unlike the worn item lists, a kit's list is read to its end and -1 entries are just
        // skipped.
        for (int32_t m :
             head ? std::vector<int32_t>(kit->headModels.begin(), kit->headModels.end()) : kit->models)
            if (m != -1) ids.push_back(m);
    } else {
        const SharedRef<Definition>* ref = registry->Get(ItemDefinition::kType, slot.itemId, &status);
        item = ref != nullptr ? dynamic_cast<const ItemDefinition*>(ref->Get()) : nullptr;
        if (item == nullptr) return LoadStatus::kNotYet;
        // The item's worn models for the body type, or what the look put in their place.
        const int32_t body = bodyType_ & 1;
        const std::array<int32_t, 5>& own = body == 0 ? item->idSet1 : item->idSet2;
        const float* shift = body == 0 ? item->offset1 : item->offset2;
        int32_t worn5[5];
        for (size_t k = 0; k < 5; ++k) worn5[k] = own[k];
        // An override replaces all five ids and the shift together. A negative id in it therefore
        // hides the item's own model rather than falling back to it.
        if (over != nullptr) {
            for (size_t k = 0; k < 3; ++k) worn5[k] = over->worn[body].bodyModels[k];
            for (size_t k = 0; k < 2; ++k) worn5[3 + k] = over->worn[body].headModels[k];
            shift = over->worn[body].translation;
        }
        const size_t added = AppendWornModels(worn5, head, ids);
        // One entry for each id just added, all with the same shift, so offsets and models stay
        // paired by index.
        offsets.assign(added, Float3{shift[0], shift[1], shift[2]});
    }
    // Nothing to show here: the slot adds nothing and holds nothing back.
    if (ids.empty()) return LoadStatus::kReady;

    DefinitionArchive* archive = ModelArchiveOf(registry);
    if (archive == nullptr) return LoadStatus::kFailed;
    std::vector<SharedRef<ByteBuffer>> files;
    // Files are asked for in turn, and the first that is not ready ends the attempt. The list is
    // local, so the next pass asks for all of them again from the first id.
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
    auto swaps = [](U16Array& find, U16Array& replace, std::span<const uint16_t> f,
                    std::span<const uint16_t> r) {
        // Find and replace lists are used as pairs, so both are cut to the shorter length: four
        // colours to find with three replacements give three pairs.
        const size_t n = std::min(f.size(), r.size());
        AssignU16(find, f.first(n));
        AssignU16(replace, r.first(n));
    };
    if (kit != nullptr) {
        swaps(p.recolourFind, p.recolourReplace, kit->recolourFind, kit->recolourReplace);
        swaps(p.retextureFind, p.retextureReplace, kit->retextureFind, kit->retextureReplace);
        p.lightness = kPartLightness;
    } else {
        // An override with no recolours keeps the item's own, and the same holds for retextures
        // below. The item's find lists stay in use either way, so override colours are matched to
        // them by position.
        const bool recoloured = over != nullptr && !over->recolours.empty();
        swaps(p.recolourFind, p.recolourReplace, item->RecolourFind(),
              recoloured ? std::span<const uint16_t>(over->recolours) : item->RecolourReplace());
        if (recoloured) p.recolourOverride = 1;
        swaps(p.retextureFind, p.retextureReplace, item->RetextureFind(),
              over != nullptr && !over->retextures.empty() ? std::span<const uint16_t>(over->retextures)
                                                           : item->RetextureReplace());
        // An item's ambient value shifts the base lightness: 10 gives 74, while kit parts stay at
        // 64.
        p.lightness = static_cast<uint16_t>(kPartLightness + item->ambient);
        p.partOffsets = std::move(offsets);
    }
    // The look's colour and texture choices go into kit and item parts alike, which is why
    // SetRequest rebuilds every slot when they change.
    if (const AppearanceConfiguration* configuration = composer.configuration) {
        p.AssignLists2(composer.colourChoices, configuration->colourFind, configuration->colourPalettes);
        p.AssignLists(composer.textureChoices, configuration->textureFind, configuration->texturePalettes);
    }
    service->Submit(build);
    // Registering the build under its key is what lets other slots with the same item wait for it
    // at the check above.
    if (worn) wornModels.pending.Add(key, build.resource);
    h.value = build.model;
    h.pending = build.resource;
    // The handle carries both the model and its pending build, and polling at once lets a build
    // that is already done count in this same pass.
    return h.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
