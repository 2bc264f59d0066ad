// The quicksort of parallel integer arrays.
#include "core/containers/parallel_sort.h"

#include <cassert>
#include <climits>
#include <utility>

namespace kel {

namespace {

void SwapPair(int32_t* keys, int32_t* values, int32_t a, int32_t b) {
    std::swap(keys[a], keys[b]);
    std::swap(values[a], values[b]);
}

// Middle element as pivot; an element equal to the pivot goes to the lower
// part at odd positions and to the upper one at even positions.
int32_t Partition(int32_t* keys, int32_t* values, int32_t first, int32_t last) {
    const int32_t middle = first + (last - first) / 2;
    SwapPair(keys, values, middle, last);
    const int32_t pivot = keys[last];
    const int32_t bump = pivot != INT32_MAX ? 1 : 0;
    int32_t i = first;
    for (int32_t j = first; j < last; ++j) {
        if (keys[j] < pivot + (bump & (j & 1))) {
            SwapPair(keys, values, i, j);
            ++i;
        }
    }
    SwapPair(keys, values, i, last);
    return i;
}

}  // namespace

void SortParallelIntArrays(int32_t* keys, int32_t* values, int32_t first, int32_t last) {
    while (first < last) {
        const int32_t split = Partition(keys, values, first, last);
        // The parts are disjoint, so the order they are sorted in does not
        // change the result; taking the smaller one by recursion keeps the
        // stack within log2(n) frames on any input.
        if (split - first < last - split) {
            SortParallelIntArrays(keys, values, first, split - 1);
            first = split + 1;
        } else {
            SortParallelIntArrays(keys, values, split + 1, last);
            last = split - 1;
        }
    }
}

void SortParallelIntArrays(IntArray& keys, IntArray& values, int32_t first, int32_t last) {
    if (first >= last) return;
    assert(first >= 0 && static_cast<uint64_t>(last) < keys.Count() &&
           static_cast<uint64_t>(last) < values.Count());
    SortParallelIntArrays(keys.Data(), values.Data(), first, last);
}

}  // namespace kel
