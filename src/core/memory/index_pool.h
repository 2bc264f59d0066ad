// The index part of an object pool: a permutation of slot numbers whose first
// `count` entries are the slots in use, and for each slot in use its position
// in that list. Removal swaps with the last in-use entry, so it is constant time.
#pragma once

#include <cassert>
#include <cstdint>

namespace kel {

// Not thread-safe: the owning pool's mutex guards every field.
struct IndexPool {
    int32_t* index = nullptr;          // slot numbers; [0, count) in use, [count, capacity) free
    int32_t* backReference = nullptr;  // for a slot in use, its position in `index`
    int32_t count = 0;
    int32_t capacity = 0;

    // Takes the entry at `position` out of the in-use part. The removed slot's
    // own back-reference is left stale; the next hand-out rewrites it.
    void Remove(int32_t position) {
        assert(position >= 0 && position < count);
        int32_t item = index[position];
        int32_t last = index[count - 1];
        backReference[last] = backReference[item];
        index[position] = last;
        index[count - 1] = item;
        --count;
    }
};

}  // namespace kel
