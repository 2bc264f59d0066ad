// The appearance of a kit-based entity: a kit or item per appearance slot,
// each slot's worn-item override, the model holders per slot and of the
// combined model, the entity's colour and texture choices, and the item
// models built in its colours. A sequence may force an item into a hand slot
// while it plays; the composer remembers what was there and puts it back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/containers/zero_array.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/model_build_params.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

class Model;

// One appearance slot: kit id -1 and item id -1 is empty, kit id -1 shows
// the item, any other kit id shows that body kit. The hands change only the
// item id.
struct AppearanceSlot {
    int32_t kitId = -1;
    int32_t itemId = -1;
    bool operator==(const AppearanceSlot& o) const { return kitId == o.kitId && itemId == o.itemId; }
};

// A worn item's own models replaced for one slot.
struct WornModels {
    int32_t bodyModels[3] = {-1, -1, -1};
    int32_t headModels[2] = {-1, -1};
    float translation[3] = {0, 0, 0};
};
// What a look puts in place of a worn item's models and swaps; shared and
// left unchanged while shared.
struct SlotOverride {
    WornModels worn[2];
    std::vector<uint16_t> recolours, retextures;
};
using SlotOverrideRef = std::shared_ptr<const SlotOverride>;

// What one hand's override saved of the slots it changed.
struct HandOverride {
    struct Saved {
        uint32_t slot = 0;
        int32_t itemId = -1;
        SlotOverrideRef part;
    };

    uint8_t active = 0;
    int32_t savedItemId = -1;
    SlotOverrideRef savedPart;
    std::vector<Saved> related;  // sorted by slot
};

// Main thread only, like the actors and interface components that own it.
class EntityModelComposer {
public:
    static constexpr int32_t kItemCacheCapacity = 100;
    static constexpr size_t kItemCacheArena = 101;
    static constexpr int32_t kHandValueNone = 65535;
    static constexpr int kHolderKinds = 2;

    EntityModelComposer() = default;
    EntityModelComposer(const AppearanceConfiguration* configuration, size_t slotCount);

    // Gives every per-slot vector `n` entries; new slots are empty.
    void ResizeSlots(size_t n);

    // Puts item `v` into hand slot `s` (65535: the hand emptied) and hides
    // the slots of `related`, saving what they held the first time. True
    // when any slot changed.
    bool SetPart(HandOverride& hand, AppearanceSlot& slot, int32_t v, int32_t s,
                 const std::vector<uint32_t>& related);
    // Restores what the main (1) or off (0) hand's override saved; true when
    // anything was.
    bool ApplyPendingSlot(int32_t selector);

    // Drops both references of slot `slot`'s holders of each kind.
    void ResetSlotHolders(size_t slot);
    // Drops both references of each kind's combined-model holder; the next
    // refresh builds from the slots.
    void ResetCombinedHolders();

    const AppearanceConfiguration* configuration = nullptr;
    std::vector<AppearanceSlot> slots;
    // Each slot's override: null shows the item's own models and swaps.
    std::vector<SlotOverrideRef> parts;
    ByteArray colourChoices;
    ByteArray textureChoices;
    HandOverride mainHand;
    HandOverride offHand;
    // Item models in this entity's colours, by item id; never aged.
    BuildCache<Model> itemModels{kItemCacheCapacity, kItemCacheArena, kItemCacheCapacity};
    // Per kind (0 the body, 1 the head): a holder per slot, and the combined model's.
    std::vector<AssetHandle<Model>> slotModels[kHolderKinds];
    AssetHandle<Model> combined[kHolderKinds];
};

}  // namespace kel
