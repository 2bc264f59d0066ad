// The hand overrides of a kit-based entity's appearance.
#include "defs/types/models/entity_model_composer.h"

#include <algorithm>
#include <cassert>

namespace kel {

// The pointer is kept, not the contents, so the configuration must outlive the composer. It may be
// null; ApplyPendingSlot then has no hand slot to restore.
EntityModelComposer::EntityModelComposer(const AppearanceConfiguration* configuration, size_t slotCount)
    : configuration(configuration) {
    ResizeSlots(slotCount);
}

// One index means the same slot in all these vectors, and other methods check it against `slots`
// alone, so their lengths must change together.
void EntityModelComposer::ResizeSlots(size_t n) {
    slots.resize(n);
    parts.resize(n);
    for (auto& holders : slotModels) holders.resize(n);
}

void EntityModelComposer::ResetSlotHolders(size_t slot) {
    for (auto& holders : slotModels)
        if (slot < holders.size()) holders[slot].Reset();
}

void EntityModelComposer::ResetCombinedHolders() {
    for (AssetHandle<Model>& h : combined) h.Reset();
}

// `slot` must be the entry at index `s`, since the part and holders are reached by index.
// Repeating a call with the same item answers false and leaves the built models in place.
bool EntityModelComposer::SetPart(HandOverride& hand, AppearanceSlot& slot, int32_t v, int32_t s,
                                  const std::vector<uint32_t>& related) {
    assert(s >= 0 && static_cast<size_t>(s) < slots.size() && &slot == &slots[static_cast<size_t>(s)]);
    const auto at = static_cast<size_t>(s);
    if (!hand.active) {
        // The first override of a run keeps the appearance from before it;
        // later ones while it is active do not overwrite that.
        hand.active = 1;
        hand.savedItemId = slot.itemId;
        hand.savedPart = parts[at];
        for (uint32_t k : related) {
            // Keeps the saved list sorted with one entry per slot: 7, 3, 7 is stored as 3, 7. A
            // slot out of range gets an empty entry, which the restore passes over while it stays
            // out of range.
            auto it =
                std::lower_bound(hand.related.begin(), hand.related.end(), k,
                                 [](const HandOverride::Saved& e, uint32_t key) { return e.slot < key; });
            if (it == hand.related.end() || it->slot != k)
                it = hand.related.insert(it, HandOverride::Saved{k, -1, {}});
            if (k < slots.size()) {
                it->itemId = slots[k].itemId;
                it->part = parts[k];
            }
        }
    }
    bool changed = false;
    if (v == kHandValueNone) {
        if (slot.itemId != -1) {
            slot.itemId = -1;
            ResetSlotHolders(at);
            // The same item still counts as a change when the slot has an override, because the
            // models shown differ once that is cleared.
            changed = true;
        }
    } else if (!(v == slot.itemId && slot.itemId != -1 && !parts[at])) {
        slot.itemId = v;
        ResetSlotHolders(at);
        changed = true;
    }
    // The hand shows the item as it is, whatever the look did to the slot.
    parts[at].reset();
    // Only the item id is cleared here; the slot's kit and override stay.
    for (uint32_t k : related) {
        if (k >= slots.size() || slots[k].itemId == -1) continue;
        slots[k].itemId = -1;
        ResetSlotHolders(k);
        changed = true;
    }
    if (changed) ResetCombinedHolders();
    return changed;
}

// Related slots are put back even when no hand slot is configured. Clearing `active` at the end
// lets the next SetPart save the appearance afresh.
bool EntityModelComposer::ApplyPendingSlot(int32_t selector) {
    HandOverride& hand = selector != 0 ? mainHand : offHand;
    if (!hand.active) return false;
    const int32_t s =
        configuration ? (selector != 0 ? configuration->mainHandSlot : configuration->offHandSlot) : -1;
    bool restored = false;
    if (s >= 0 && static_cast<size_t>(s) < slots.size()) {
        const auto at = static_cast<size_t>(s);
        // A saved override is put back even if the item id is the same, since SetPart cleared the
        // slot's own.
        if (hand.savedItemId != slots[at].itemId || hand.savedPart) {
            slots[at].itemId = hand.savedItemId;
            if (hand.savedPart) parts[at] = hand.savedPart;
            ResetSlotHolders(at);
            restored = true;
        }
    }
    for (HandOverride::Saved& saved : hand.related) {
        if (saved.slot >= slots.size()) continue;
        slots[saved.slot].itemId = saved.itemId;
        parts[saved.slot] = saved.part;
        ResetSlotHolders(saved.slot);
        restored = true;
    }
    // The saved related slots stay: the next override refreshes those it lists.
    hand.active = 0;
    hand.savedItemId = -1;
    hand.savedPart.reset();
    // The combined models are built from the slots, so they are dropped once any slot was put
    // back.
    if (restored) ResetCombinedHolders();
    return restored;
}

}  // namespace kel
