// The paired quicksort of two int arrays: the keys are sorted ascending and
// every swap is applied to the values too. Scripts rely on the exact order it
// leaves among equal keys, so its steps are fixed: a middle pivot, and a key
// equal to the pivot counts as smaller at odd positions.
#pragma once

#include <cstdint>
#include <utility>

namespace kel {

// Sorts keys[lo..hi] (both ends included) with values in step.
inline void SortIntPairs(int32_t* keys, int32_t* values, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const int32_t middle = static_cast<int32_t>((static_cast<int64_t>(lo) + hi) / 2);
        std::swap(keys[middle], keys[hi]);
        std::swap(values[middle], values[hi]);
        const int32_t pivot = keys[hi];
        // The largest key cannot be raised by one.
        const int32_t bump = pivot != INT32_MAX ? 1 : 0;
        int32_t i = lo;
        for (int32_t j = lo; j < hi; ++j) {
            if (static_cast<int64_t>(keys[j]) < static_cast<int64_t>(pivot) + (j & bump)) {
                std::swap(keys[j], keys[i]);
                std::swap(values[j], values[i]);
                ++i;
            }
        }
        std::swap(keys[i], keys[hi]);
        std::swap(values[i], values[hi]);
        SortIntPairs(keys, values, lo, i - 1);
        lo = i + 1;
    }
}

}  // namespace kel
