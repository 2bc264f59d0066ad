// Checks on an object pool's index list that the pool tests share: the list as
// a vector, and that it is still a permutation of the slot numbers, whatever
// sequence of takes and give-backs (from however many threads) came before.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/memory/object_pool.h"

namespace kel::test {

inline std::vector<int32_t> IndexList(const ObjectPool& pool) {
    std::vector<int32_t> list;
    for (int32_t p = 0; p < pool.Capacity(); ++p) list.push_back(pool.IndexAt(p));
    return list;
}

inline void ExpectPermutation(const ObjectPool& pool) {
    std::vector<int32_t> sorted = IndexList(pool);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> identity(pool.Capacity());
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity) << "index list is not a permutation";
}

}  // namespace kel::test
