// A dressed entity's look turned into its body model and its head model: the
// models of every slot's body kit or worn item composed into one model in the
// entity's colour choices, and the last four composites of each kind kept
// under the full look that built them, so that going back to a recent look
// builds nothing. Callers poll: Pending until the composite is there. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cache/load_status.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

struct AppearanceConfiguration;
class DefinitionRegistry;
class Model;
class ModelBuildService;

struct AppearanceSlot {
    int32_t kitId = -1, itemId = -1;
    bool operator==(const AppearanceSlot& o) const { return kitId == o.kitId && itemId == o.itemId; }
};

// A worn item's own models replaced for one slot.
struct WornModels {
    int32_t bodyModels[3] = {-1, -1, -1};
    int32_t headModels[2] = {-1, -1};
    float translation[3] = {0, 0, 0};
};
struct SlotOverride {
    WornModels worn[2];
    std::vector<uint16_t> recolours, retextures;
};

// The worn models an item shows of its five ids (three for the body, then
// two for the head), in order up to the first -1: a first id of -1 shows
// nothing, a body's third only after a second. Answers how many it appended.
size_t AppendWornModels(const int32_t (&ids)[5], bool head, std::vector<int32_t>& out);

// The look a composite is built for; equal requests share one composite.
struct AppearanceRequest {
    int32_t bodyType = 0;
    std::vector<AppearanceSlot> slots;
    std::vector<std::shared_ptr<const SlotOverride>> overrides;
    std::vector<uint8_t> coloursA, coloursB;
};

// What one hand's replacement saved of the slots it changed: the hand slot
// and the slots it hides, with their overrides, as they were before the
// first replacement.
struct PendingSlotReplacement {
    struct Saved {
        uint32_t slot = 0;
        AppearanceSlot value;
        std::shared_ptr<const SlotOverride> override;
    };
    bool active = false;
    AppearanceSlot saved;
    std::shared_ptr<const SlotOverride> savedOverride;
    std::vector<Saved> related;  // sorted by slot
};

struct AppearanceCacheEntry {
    int64_t stamp = -1;  // frame-clock ms of the last store or hit; -1 empty
    AppearanceRequest key;
    SharedRef<Model> model;
};

class AppearanceModel {
public:
    static constexpr size_t kCacheEntries = 4;
    static constexpr int32_t kWornModelCapacity = 100;

    // Keeps the body composite current and copies it into `out`; Ready once
    // the composite of the current look is built.
    LoadStatus RefreshWithBounds(ModelBuildService* service, DefinitionRegistry* registry,
                                 AssetHandle<Model>& out);
    // The same for the head composite, which interfaces show: the kits' head
    // models and the items' two head models.
    LoadStatus Refresh(ModelBuildService* service, DefinitionRegistry* registry, AssetHandle<Model>& out);
    // Stores a built composite under the current look: an equal entry only
    // gets the time, else the least recently used one (the first of equal
    // times, empty ones first) takes the look and the model.
    void StoreInCache(const SharedRef<Model>& model, int64_t nowMs);
    // The cached composite of the current look, its time refreshed; empty on a miss.
    SharedRef<Model> FindInCache(int64_t nowMs);
    // A new look: the composite is looked up or built on the next refresh.
    // The parts of slots that kept their content stay; a new body type or
    // new colour choices rebuild every part.
    void SetRequest(AppearanceRequest request);

    // A sequence's hand item while it plays: item `v` (65535: the hand
    // emptied) into slot `s` of the main (1) or off (0) hand, the slots of
    // `hidden` emptied, what they held saved the first time. True when a
    // slot changed; the composites then come from the cache or are built.
    bool SetPart(int32_t selector, int32_t v, int32_t s, const std::vector<uint32_t>& hidden);
    // Puts back what the hand's replacement saved; true when anything was.
    bool ApplyPendingSlot(int32_t selector, int32_t s);
    const PendingSlotReplacement& Pending(int32_t selector) const {
        return selector != 0 ? mainHand_ : offHand_;
    }

    static bool SlotOverridesEqual(const std::vector<std::shared_ptr<const SlotOverride>>& a,
                                   const std::vector<std::shared_ptr<const SlotOverride>>& b);
    static bool RequestsEqual(const AppearanceRequest& a, const AppearanceRequest& b);

    const AppearanceRequest& Request() const { return request_; }
    const std::array<AppearanceCacheEntry, kCacheEntries>& Cache() const { return body_.cache; }
    const std::array<AppearanceCacheEntry, kCacheEntries>& HeadCache() const { return head_.cache; }
    // Worn items' body parts by item id, so that an item worn again builds nothing.
    BuildCache<Model>& WornModels() { return wornModels_; }
    // The part model of each slot of the body (or head) composite.
    const std::vector<AssetHandle<Model>>& Parts(bool head) const { return head ? head_.parts : body_.parts; }
    // Frame-clock ms of the last composite built, of either kind.
    int64_t rebuildStamp = 0;
    // Counts the composites either kind has taken, built or from the cache.
    uint64_t version = 0;
    // The colour and texture swaps the choices pick from; null: the kits'
    // own colours.
    const AppearanceConfiguration* configuration = nullptr;

private:
    struct Composite {
        std::array<AppearanceCacheEntry, kCacheEntries> cache;
        AssetHandle<Model> handle;
        bool stored = false;                    // the composite in `handle` is in the cache
        std::vector<AssetHandle<Model>> parts;  // one per slot
    };
    // Keeps slot i's part model current: Ready with nothing to show, Ready
    // held, Pending while it is built, Failed when a model file is missing.
    LoadStatus RequestPart(Composite& c, bool head, size_t i, ModelBuildService* service,
                           DefinitionRegistry* registry);
    LoadStatus Compose(Composite& c, bool head, ModelBuildService* service, DefinitionRegistry* registry,
                       AssetHandle<Model>& out);
    void Store(Composite& c, const SharedRef<Model>& model, int64_t nowMs);
    SharedRef<Model> Find(Composite& c, int64_t nowMs);

    void ResetSlotParts(size_t slot);
    void ResetComposites();
    std::shared_ptr<const SlotOverride> OverrideOf(size_t slot) const;
    void SetOverride(size_t slot, std::shared_ptr<const SlotOverride> value);

    AppearanceRequest request_;
    PendingSlotReplacement mainHand_, offHand_;
    Composite body_, head_;
    BuildCache<Model> wornModels_{kWornModelCapacity, kWornModelCapacity, kWornModelCapacity};
};

}  // namespace kel
