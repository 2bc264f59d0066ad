// The scene's small containers: the fixed array, the flat map, the LRU cache
// and the minimap's tile-to-world step.
#include <gtest/gtest.h>

#include <cstdint>

#include "scene_draw/scene_containers.h"

namespace kel {
namespace {

TEST(SceneContainersTest, FixedArrayResetsOnlyFromEmpty) {
    FixedArray<float> a;
    a.Reset(422);
    EXPECT_EQ(a.Count(), 422u);
    a[5] = 3.0f;
    // The same count again refills the elements, so the 3 written to element 5 is gone.
    a.Reset(422);
    EXPECT_EQ(a[5], 0.0f);
    // A filled array ignores a different count: 422 stays although 500 is asked for. Reset(0)
    // empties it and leaves the pointer null.
    a.Reset(500);
    EXPECT_EQ(a.Count(), 422u);
    a.Reset(0);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(SceneContainersTest, FixedArrayFillsWithTheGivenInitialElement) {
    FixedArray<int16_t> a(int16_t{-1});
    a.Reset(3);
    a[1] = 9;
    a.Resize(3);
    EXPECT_EQ(a[1], -1) << "the same count puts the given element back, by either name";
    EXPECT_EQ(a.Size(), 3u);
}

TEST(SceneContainersTest, FlatMapKeepsTheOldValue) {
    FlatMap<int16_t> map;
    map.InsertHint(map.end(), {5, 50});
    // The hint may be wrong: 1 is offered at the end, after 5, yet the keys come out sorted.
    map.InsertHint(map.end(), {1, 10});
    map.InsertHint(map.begin(), {3, 30});
    auto again = map.InsertHint(map.end(), {5, 99});
    EXPECT_EQ(again->second, 50);
    // Reading a missing key inserts it with zero, which is why 7 is among the keys below.
    EXPECT_EQ(map[7], 0);
    std::vector<int32_t> keys;
    for (auto& p : map) keys.push_back(p.first);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 3, 5, 7}));
}

TEST(SceneContainersTest, SceneLruCacheEvictsTheOldest) {
    SceneLruCache<int> cache(true, 2);
    cache.Insert(10, 1);
    cache.Insert(20, 2);
    // Arguments are value, then key. The third key exceeds the limit of 2, so key 1 goes.
    cache.Insert(30, 3);
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_EQ(cache.Keys(), (std::vector<uint64_t>{3, 2}));
    cache.Insert(21, 2);
    EXPECT_EQ(cache.Keys(), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(*cache.Find(2), 21);
    SceneLruCache<int> unlimited(false, 1);
    for (uint64_t k = 0; k < 5; ++k) unlimited.Insert(1, k);
    EXPECT_EQ(unlimited.Size(), 5u);
}

TEST(SceneContainersTest, MinimapTileToWorld) {
    // The tile's corner, not its centre: 50 * 512 = 25600 and 60 * 512 = 30720.
    const MinimapWorldPoint p = MinimapTileToWorld({1, 50, 60});
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.x, 25600.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 30720.0f);
}

}  // namespace
}  // namespace kel
