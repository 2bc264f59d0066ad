// Sorted hook entries and their presence mask.
#include "ui/component_hook_table.h"

#include <algorithm>

#include "ui/layout_changes.h"

namespace kel {

namespace {

// Keeps a component's hooks in a vector sorted by kind, beside a mask with one bit for each kind
// that has a script. Set updates the bit and then fills the entry FindOrInsert gives it, while
// Find tests the bit before it searches. Both searches are binary, so entries must stay in order.
uint64_t KindBit(int32_t kind) { return uint64_t{1} << (static_cast<uint32_t>(kind) & 63); }

}  // namespace

const ComponentHook* ComponentHookTable::Find(int32_t kind) const {
    if ((presenceMask_ & KindBit(kind)) == 0) return nullptr;
    auto it = std::lower_bound(hooks_.begin(), hooks_.end(), kind,
                               [](const ComponentHook& hook, int32_t k) { return hook.kind < k; });
    if (it == hooks_.end() || it->kind != kind || it->scriptId == kNoScript) return nullptr;
    // Points into the vector, so inserting another kind can invalidate it.
    return &*it;
}

void ComponentHookTable::Set(int32_t kind, int32_t scriptId, const std::vector<AnyValue>& arguments) {
    if (scriptId != kNoScript)
        presenceMask_ |= KindBit(kind);
    else
        presenceMask_ &= ~KindBit(kind);
    // Clearing a hook keeps its entry, with script id -2; only the mask bit goes.
    ComponentHook& hook = FindOrInsert(kind);
    hook.scriptId = scriptId;
    hook.arguments = arguments;
    // A resize hook set now is announced by the next relayout.
    MarkLayoutChanged();
}

ComponentHook& ComponentHookTable::FindOrInsert(int32_t kind) {
    auto it = std::lower_bound(hooks_.begin(), hooks_.end(), kind,
                               [](const ComponentHook& hook, int32_t k) { return hook.kind < k; });
    if (it != hooks_.end() && it->kind == kind) return *it;
    ComponentHook fresh;
    fresh.kind = static_cast<uint8_t>(kind & 63);
    // Inserting at the lower bound keeps the order. The mask is left alone, so Find does not see a
    // new entry until Set gives its kind a script.
    return *hooks_.insert(it, std::move(fresh));
}

}  // namespace kel
