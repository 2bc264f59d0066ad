// The appearance of a kit-based entity: a part id per appearance slot, the
// parts resolved for them, the model holders per slot and of the combined
// model, the entity's colour and texture choices, and the item models built
// in its colours. A sequence may force a part into a hand slot while it
// plays; the composer remembers what was there and puts it back after.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/model_build_params.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

class Model;

struct ComposerSlot {
    int32_t word = 0;
    int32_t partId = -1;
};

// What one hand's override saved of the slots it changed.
struct HandOverride {
    struct Saved {
        uint32_t slot = 0;
        int32_t partId = -1;
        SharedRef<Definition> part;
    };

    uint8_t active = 0;
    int32_t savedPartId = -1;
    SharedRef<Definition> savedPart;
    std::vector<Saved> related;  // sorted by slot
};

// Main thread only, like the actors and interface components that own it.
class EntityModelComposer {
public:
    static constexpr int32_t kItemCacheCapacity = 100;
    static constexpr uint32_t kHandValueNone = 65535;

    EntityModelComposer(const AppearanceConfiguration* configuration, size_t slotCount);

    // Puts part `v` into hand slot `s` and hides the slots of `related`,
    // saving what they held the first time. True when any slot changed.
    bool SetPart(HandOverride& hand, ComposerSlot& slot, int32_t v, int32_t s,
                 const std::vector<uint32_t>& related);
    // Restores what the main (1) or off (0) hand's override saved.
    bool ApplyPendingSlot(int32_t selector);

    const AppearanceConfiguration* configuration;
    std::vector<ComposerSlot> slots;
    std::vector<SharedRef<Definition>> parts;
    ByteArray colourChoices;
    ByteArray textureChoices;
    HandOverride mainHand;
    HandOverride offHand;
    BuildCache<Model> itemModels{kItemCacheCapacity, kItemCacheCapacity, kItemCacheCapacity};
    std::vector<AssetHandle<Model>> slotModels[2];
    AssetHandle<Model> combined[2];

private:
    void ResetSlotHolders(size_t slot);
    void ResetCombinedHolders();
};

}  // namespace kel
