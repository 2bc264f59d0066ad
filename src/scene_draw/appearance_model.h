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
#include "defs/types/models/entity_model_composer.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class DefinitionRegistry;
class Model;
class ModelBuildService;

// The worn models an item shows of its five ids (three for the body, then
// two for the head), in order up to the first -1: a first id of -1 shows
// nothing, a body's third only after a second. Answers how many it appended.
size_t AppendWornModels(const int32_t (&ids)[5], bool head, std::vector<int32_t>& out);

// The look a composite is built for; equal requests share one composite.
struct AppearanceRequest {
    int32_t bodyType = 0;
    std::vector<AppearanceSlot> slots;
    std::vector<SlotOverrideRef> overrides;
    std::vector<uint8_t> coloursA, coloursB;
};

struct AppearanceCacheEntry {
    int64_t stamp = -1;  // frame-clock ms of the last store or hit; -1 empty
    AppearanceRequest key;
    SharedRef<Model> model;
};

// An ordinary GL owner: its composites and parts hold the device's buffers,
// so a lost device empties it.
class AppearanceModel final : public GlResource {
public:
    static constexpr size_t kCacheEntries = 4;
    // Marks a worn body model's key in the composer's item cache, apart from
    // the item's inventory model there (the bare item id).
    static constexpr uint64_t kWornModelKey = uint64_t{1} << 32;

    AppearanceModel() : GlResource(1) {}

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
    void SetRequest(const AppearanceRequest& request);

    // Drops every model built for the device: both kinds' cached looks, the
    // worn parts and their builds, the composites and the slots' parts. The
    // look stays; the next refresh builds it again.
    void ReleaseGpuState();
    // A lost device releases; other events change nothing.
    void OnContextEvent(int32_t code) override {
        if (code == kGlContextLost) ReleaseGpuState();
    }

    static bool SlotOverridesEqual(const std::vector<SlotOverrideRef>& a,
                                   const std::vector<SlotOverrideRef>& b);
    static bool RequestsEqual(const AppearanceRequest& a, const AppearanceRequest& b);

    // The look as it stands, the hands' changes in it; overrides up to the
    // last one present.
    AppearanceRequest Request() const;
    const std::array<AppearanceCacheEntry, kCacheEntries>& Cache() const { return body_.cache; }
    const std::array<AppearanceCacheEntry, kCacheEntries>& HeadCache() const { return head_.cache; }
    // The part model of each slot of the body (or head) composite.
    const std::vector<AssetHandle<Model>>& Parts(bool head) const {
        return composer.slotModels[head ? 1 : 0];
    }
    // Frame-clock ms of the last composite built, of either kind.
    int64_t rebuildStamp = 0;
    // Counts the composites either kind has taken, built or from the cache.
    uint64_t version = 0;
    // The slots, choices and holders the composites are built from; the
    // hands change them through it. Its item-model cache keeps the worn
    // body parts by item id, so that an item worn again builds nothing.
    EntityModelComposer composer;

private:
    struct Composite {
        std::array<AppearanceCacheEntry, kCacheEntries> cache;
        bool stored = false;  // the composite held is in the cache
    };
    // Keeps slot i's part model current: Ready with nothing to show, Ready
    // held, Pending while it is built, Failed when a model file is missing.
    LoadStatus RequestPart(int kind, size_t i, ModelBuildService* service, DefinitionRegistry* registry);
    LoadStatus Compose(int kind, ModelBuildService* service, DefinitionRegistry* registry,
                       AssetHandle<Model>& out);
    void Store(Composite& c, const SharedRef<Model>& model, int64_t nowMs);
    SharedRef<Model> Find(Composite& c, int64_t nowMs);
    // Whether `key` is the look as it stands.
    bool IsCurrent(const AppearanceRequest& key) const;

    int32_t bodyType_ = 0;
    Composite body_, head_;
};

}  // namespace kel
