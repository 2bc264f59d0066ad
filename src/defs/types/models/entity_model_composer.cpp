// The hand overrides of a kit-based entity's appearance.
#include "defs/types/models/entity_model_composer.h"

#include <algorithm>

namespace kel {

EntityModelComposer::EntityModelComposer(const AppearanceConfiguration* configuration, size_t slotCount)
    : configuration(configuration), slots(slotCount), parts(slotCount) {
    slotModels[0].resize(slotCount);
    slotModels[1].resize(slotCount);
}

void EntityModelComposer::ResetSlotHolders(size_t slot) {
    for (auto& holders : slotModels)
        if (slot < holders.size()) holders[slot].Reset();
}

void EntityModelComposer::ResetCombinedHolders() {
    for (AssetHandle<Model>& h : combined) h.Reset();
}

bool EntityModelComposer::SetPart(HandOverride& hand, ComposerSlot& slot, int32_t v, int32_t s,
                                  const std::vector<uint32_t>& related) {
    const size_t at = static_cast<size_t>(s);
    if (!hand.active) {
        // The first override of a run keeps the appearance from before it;
        // later ones while it is active do not overwrite that.
        hand.active = 1;
        hand.savedPartId = slot.partId;
        hand.savedPart = at < parts.size() ? parts[at] : SharedRef<Definition>();
        for (uint32_t k : related) {
            auto it =
                std::lower_bound(hand.related.begin(), hand.related.end(), k,
                                 [](const HandOverride::Saved& e, uint32_t key) { return e.slot < key; });
            if (it == hand.related.end() || it->slot != k)
                it = hand.related.insert(it, HandOverride::Saved{k, -1, {}});
            if (k < slots.size()) {
                it->partId = slots[k].partId;
                it->part = parts[k];
            }
        }
    }
    bool changed = false;
    if (static_cast<uint32_t>(v) == kHandValueNone) {
        if (slot.partId != -1) {
            slot.partId = -1;
            ResetSlotHolders(at);
            changed = true;
        }
    } else if (!(v == slot.partId && slot.partId != -1 && (at >= parts.size() || !parts[at]))) {
        slot.partId = v;
        ResetSlotHolders(at);
        changed = true;
    }
    if (at < parts.size()) parts[at].Reset();
    for (uint32_t k : related) {
        if (k >= slots.size() || slots[k].partId == -1) continue;
        slots[k].partId = -1;
        ResetSlotHolders(k);
        changed = true;
    }
    if (changed) ResetCombinedHolders();
    return changed;
}

bool EntityModelComposer::ApplyPendingSlot(int32_t selector) {
    HandOverride& hand = selector != 0 ? mainHand : offHand;
    if (!hand.active) return false;
    const int32_t s =
        configuration ? (selector != 0 ? configuration->mainHandSlot : configuration->offHandSlot) : -1;
    bool restored = false;
    if (s >= 0 && static_cast<size_t>(s) < slots.size()) {
        const size_t at = static_cast<size_t>(s);
        if (hand.savedPartId != slots[at].partId || hand.savedPart) {
            slots[at].partId = hand.savedPartId;
            if (hand.savedPart) parts[at] = hand.savedPart;
            ResetSlotHolders(at);
            restored = true;
        }
    }
    for (HandOverride::Saved& saved : hand.related) {
        if (saved.slot >= slots.size()) continue;
        slots[saved.slot].partId = saved.partId;
        parts[saved.slot] = saved.part;
        ResetSlotHolders(saved.slot);
        restored = true;
    }
    // The saved related slots stay: the next override refreshes those it lists.
    hand.active = 0;
    hand.savedPartId = -1;
    hand.savedPart.Reset();
    if (restored) ResetCombinedHolders();
    return restored;
}

}  // namespace kel
