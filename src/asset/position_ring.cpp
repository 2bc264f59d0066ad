// The position ring and the kind-4 entry search; see position_ring.h.
#include "asset/position_ring.h"

namespace kel {

void PositionRing::Wrap(Cursor& cursor) {
    const size_t size = cursor.ring->slots.size();
    if (size != 0 && cursor.slot >= size) cursor.slot -= size;
}

void PositionRing::Advance(Cursor& cursor) {
    Wrap(cursor);
    const size_t size = cursor.ring->slots.size();
    cursor.slot = cursor.slot + 1 >= size ? 0 : cursor.slot + 1;
}

void PositionRing::CollapseToHead(PositionRing& ring) {
    ring.nonEmpty = 1;
    const size_t size = ring.slots.size();
    if (size > 1) {
        ring.tail = ring.head + 1 >= size ? 0 : ring.head + 1;
        return;
    }
    if (size == 1) {
        // Head onward in ring order up to the tail; one slot holds only the head.
        std::vector<PositionRingEntry> grown(2);
        grown[0] = ring.slots[ring.head];
        ring.slots = std::move(grown);
        ring.head = 0;
        ring.tail = 1;
    }
}

const PassContextEntry* PassContext::FindKind4Entry(const PassContext& context) {
    for (const PassContextEntry* entry : context.entries)
        if (entry != nullptr && entry->kind == 4) return entry;
    return nullptr;
}

}  // namespace kel
