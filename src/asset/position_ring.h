// Two small containers of the scene code: the position ring an actor's
// movement keeps (a growable circular buffer; head = tail means empty unless
// the non-empty flag is set), and the search of a render-pass context's entry
// list for its kind-4 entry. Owner's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

struct PositionRingEntry {
    int32_t plane = 0;  // positions are compared only on the same plane
    float x = 0.0f;
    uint32_t value = 0;
    float z = 0.0f;
    uint64_t extra = 0;
};

// Any entry type: the path queue keeps its waypoints in one.
template <typename Entry>
class BasicPositionRing {
public:
    struct Cursor {
        BasicPositionRing* ring = nullptr;
        size_t slot = 0;
    };

    // Moves a cursor at or past the storage end back by the storage size.
    static void Wrap(Cursor& cursor) {
        const size_t size = cursor.ring->slots.size();
        if (size != 0 && cursor.slot >= size) cursor.slot -= size;
    }
    // One slot on; from the last slot to the first.
    static void Advance(Cursor& cursor) {
        Wrap(cursor);
        const size_t size = cursor.ring->slots.size();
        cursor.slot = cursor.slot + 1 >= size ? 0 : cursor.slot + 1;
    }
    // Keeps only the head entry; a one-slot ring grows to two slots.
    static void CollapseToHead(BasicPositionRing& ring) {
        ring.nonEmpty = 1;
        const size_t size = ring.slots.size();
        if (size > 1) {
            ring.tail = ring.head + 1 >= size ? 0 : ring.head + 1;
            return;
        }
        if (size == 1) {
            // Head onward in ring order up to the tail; one slot holds only the head.
            std::vector<Entry> grown(2);
            grown[0] = ring.slots[ring.head];
            ring.slots = std::move(grown);
            ring.head = 0;
            ring.tail = 1;
        }
    }

    std::vector<Entry> slots;
    size_t head = 0;
    size_t tail = 0;
    uint64_t nonEmpty = 0;
};

using PositionRing = BasicPositionRing<PositionRingEntry>;

struct PassContextEntry {
    int32_t kind = 0;
    uint32_t value = 0;
};

struct PassContext {
    std::vector<const PassContextEntry*> entries;

    // The first entry of kind 4, or null.
    static const PassContextEntry* FindKind4Entry(const PassContext& context);
};

}  // namespace kel
