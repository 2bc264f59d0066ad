// Two small containers of the scene code: the position ring an actor's
// movement keeps (a growable circular buffer; head = tail means empty unless
// the non-empty flag is set), and the search of a render-pass context's entry
// list for its kind-4 entry. Owner's thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct PositionRingEntry {
    int32_t plane = 0;  // positions are compared only on the same plane
    float x = 0.0f;
    uint32_t value = 0;
    float z = 0.0f;
    uint64_t extra = 0;
};

class PositionRing {
public:
    struct Cursor {
        PositionRing* ring = nullptr;
        size_t slot = 0;
    };

    // Moves a cursor at or past the storage end back by the storage size.
    static void Wrap(Cursor& cursor);
    // One slot on; from the last slot to the first.
    static void Advance(Cursor& cursor);
    // Keeps only the head entry; a one-slot ring grows to two slots.
    static void CollapseToHead(PositionRing& ring);

    std::vector<PositionRingEntry> slots;
    size_t head = 0;
    size_t tail = 0;
    uint64_t nonEmpty = 0;
};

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
