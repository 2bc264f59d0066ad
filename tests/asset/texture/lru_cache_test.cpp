// The texture manager's least-recently-used cache with a budget of entries:
// the oldest goes when the budget is overdrawn, a key stored again moves to
// the front without pushing anything out, and a budget of 0 never evicts.
#include <gtest/gtest.h>

#include <cstdint>

#include "asset/texture/lru_cache.h"

namespace kel {
namespace {

TEST(LruCacheTest, ABudgetOfTwoKeepsTheTwoNewestKeys) {
    LruCache<int> cache(2);
    for (uint64_t key = 1; key <= 3; ++key) cache.Insert(key, MakeShared<int>(int(key) * 10), 1);
    EXPECT_FALSE(cache.Contains(1));
    EXPECT_TRUE(cache.Contains(2));
    EXPECT_TRUE(cache.Contains(3));
    EXPECT_EQ(cache.Remaining(), 0);

    // Key 2 again: its old entry gives its place back, so nothing is evicted.
    cache.Insert(2, MakeShared<int>(21), 1);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_TRUE(cache.Contains(3));
    ASSERT_NE(cache.Find(2), nullptr);
    EXPECT_EQ(**cache.Find(2), 21);
    // 2 is now the newest: a fourth key pushes 3 out.
    cache.Insert(4, MakeShared<int>(40), 1);
    EXPECT_FALSE(cache.Contains(3));
    EXPECT_TRUE(cache.Contains(2));
}

TEST(LruCacheTest, AnUnboundedCacheNeverEvicts) {
    LruCache<int> cache(0);
    for (uint64_t key = 0; key < 5; ++key) cache.Insert(key, MakeShared<int>(1), 1);
    EXPECT_EQ(cache.Size(), 5u);
}

}  // namespace
}  // namespace kel
