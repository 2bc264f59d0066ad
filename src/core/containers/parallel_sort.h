// Sorting of two parallel integer arrays by the first: the values travel with
// their keys. Not stable; runs of equal keys are split evenly between the
// parts, so they do not make it quadratic. Scripts rely on the exact order it
// leaves among equal keys, so its steps are fixed.
#pragma once

#include <cstdint>

#include "core/containers/zero_array.h"

namespace kel {

using IntArray = ZeroArray<int32_t>;

// Sorts keys[first..last] (inclusive) ascending and applies the same
// permutation to values. Requires both arrays to hold element `last`.
void SortParallelIntArrays(IntArray& keys, IntArray& values, int32_t first, int32_t last);
// The same over plain runs of ints, such as a script's int arrays.
void SortParallelIntArrays(int32_t* keys, int32_t* values, int32_t first, int32_t last);

}  // namespace kel
