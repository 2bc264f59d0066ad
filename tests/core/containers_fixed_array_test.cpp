// The fixed array's reset rule: a new count takes storage only from empty;
// the same count re-initialises in place; 0 frees.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/containers/fixed_array.h"

namespace kel {
namespace {

TEST(FixedArrayTest, ResetsOnlyFromEmpty) {
    FixedArray<float> a;
    a.Reset(422);
    EXPECT_EQ(a.Count(), 422u);
    a[5] = 3.0f;
    a.Reset(422);
    EXPECT_EQ(a[5], 0.0f);
    a.Reset(500);
    EXPECT_EQ(a.Count(), 422u);
    a.Reset(0);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(FixedArrayTest, FillsWithTheGivenInitialElement) {
    FixedArray<int16_t> a(int16_t{-1});
    a.Reset(3);
    a[1] = 9;
    a.Resize(3);
    EXPECT_EQ(a[1], -1) << "the same count puts the given element back, by either name";
    EXPECT_EQ(a.Size(), 3u);
}

}  // namespace
}  // namespace kel
