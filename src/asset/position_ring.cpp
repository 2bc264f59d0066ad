// The kind-4 entry search; see position_ring.h.
#include "asset/position_ring.h"

namespace kel {

const PassContextEntry* PassContext::FindKind4Entry(const PassContext& context) {
    for (const PassContextEntry* entry : context.entries)
        if (entry != nullptr && entry->kind == 4) return entry;
    return nullptr;
}

}  // namespace kel
