// The region cache's eviction of entries outside the area around the player:
// the area from the camera, the border, the suspending modes, shared keys and
// passes that collect more keys than the inline room holds.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/myr_app.h"
#include "app/state_listeners.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

// The eviction tests fill a real RegionCache through Add, set the camera's view with ViewAt, run
// EvictOutOfArea, and then read the bounds, the surviving keys and the records. Two other tests
// call UpdateEntryArea and EraseEntryKeys directly, to check widening and erasure apart from a
// full pass. The fixture keeps the records itself, so a test can still look at one after its entry
// has gone. The use count of the shared handle shows whether the entry and its record both let go.
// The last test needs no cache and checks only the ordering of the keys.
std::string Describe(const RegionEntryKey& k) {
    std::ostringstream out;
    out << "{a " << k.a << ", b " << k.b << ", x " << k.x << ", z " << k.z << ", level " << int(k.level)
        << "}";
    return out.str();
}

class RegionCacheTest : public ::testing::Test {
protected:
    // One entry with its own record and a handle to `data`.
    void Add(const RegionEntryKey& key) {
        // The values 7, 3 and 99 differ from what a reset leaves (id -1, value 0), so a record
        // that was emptied can be told from one left alone.
        records.push_back(std::make_unique<RegionPositionRecord>());
        records.back()->id = 7;
        records.back()->counter = 3;
        records.back()->handle = data;
        records.back()->value = 99;
        // Each call raises the use count of `data` by two, one handle in the record and one in the
        // entry. The entry only points at the record.
        cache.entries.Insert(key, RegionCache::Entry{data, records.back().get()});
    }
    // Lists the keys in the map's own order, and a key held by several entries appears once for
    // each.
    std::vector<std::string> Keys() const {
        std::vector<std::string> out;
        for (const auto& node : cache.entries) out.push_back(Describe(node.key));
        return out;
    }
    void ViewAt(int32_t x0, int32_t z0, int32_t size) {
        // The lambda captures by copy because it is called later, after ViewAt's arguments are
        // gone.
        cache.cameraArea = [=] { return RegionMapArea{x0, z0, size}; };
    }

    // The order of these three matters: the application takes the registry's address and the cache
    // takes the application.
    ThreadRegistry threads;
    MyrApp app{nullptr, &threads};
    RegionCache cache{app};
    SharedRef<int> data = MakeShared<int>(1);
    std::vector<std::unique_ptr<RegionPositionRecord>> records;
};

TEST_F(RegionCacheTest, EntriesOutsideTheAreaGoAndThoseOnItsBorderStay) {
    struct Case {
        int32_t x, z;
        bool stays;
    };
    // The area is [100, 164] by [200, 264], both ends inside.
    const Case cases[] = {{100, 200, true},  {164, 264, true},  {130, 230, true},  {99, 230, false},
                          {165, 230, false}, {130, 199, false}, {130, 265, false}, {-5, 230, false},
                          {100, 264, true},  {164, 200, true}};
    for (const Case& c : cases) Add({0, 0, c.x, c.z, 0});
    ViewAt(100, 200, 64);
    cache.EvictOutOfArea();
    EXPECT_EQ(cache.minX, 100);
    EXPECT_EQ(cache.maxX, 164);
    EXPECT_EQ(cache.minZ, 200);
    EXPECT_EQ(cache.maxZ, 264);
    // Add ran in the table's order, so records[i] belongs to cases[i]. Five of the ten entries
    // stay, which makes the final use count 1 + 2 * 5 = 11.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const bool present = cache.entries.Contains({0, 0, c.x, c.z, 0});
        EXPECT_EQ(present, c.stays) << "x " << c.x << " z " << c.z;
        // An evicted entry leaves its record empty; a kept one is untouched.
        EXPECT_EQ(records[i]->id, c.stays ? 7 : -1) << "x " << c.x << " z " << c.z;
        EXPECT_EQ(records[i]->value, c.stays ? 99u : 0u) << "x " << c.x << " z " << c.z;
        EXPECT_EQ(static_cast<bool>(records[i]->handle), c.stays) << "x " << c.x << " z " << c.z;
    }
    // Each kept entry and its record hold one handle each, plus the test's.
    EXPECT_EQ(data.UseCount(), 1 + 2 * static_cast<int32_t>(cache.entries.Size()));
}

TEST_F(RegionCacheTest, SuspendingModesEvictNothingButStillTakeTheArea) {
    struct Case {
        int32_t mode;
        int32_t minX, maxX, minZ, maxZ;  // after the second view
    };
    // First view [0, 10] x [0, 10], then [20, 30] x [5, 15].
    const Case cases[] = {{RegionCache::kModeKeep, 20, 30, 5, 15}, {RegionCache::kModeWiden, 0, 30, 0, 15}};
    // Keep replaces the area with the latest view, while widen joins the two: [0, 10] with [20,
    // 30] gives 0 to 30 in x, and [0, 10] with [5, 15] gives 0 to 15 in z.
    for (const Case& c : cases) {
        cache.entries.Clear();
        // Without this reset the widening case would start from the area that the case before it
        // left behind.
        cache.minX = cache.maxX = cache.minZ = cache.maxZ = 0;
        cache.mode = c.mode;
        // 500 lies outside both views and their union, so any eviction at all would take this
        // entry.
        Add({0, 0, 500, 500, 0});
        ViewAt(0, 0, 10);
        cache.EvictOutOfArea();
        ViewAt(20, 5, 10);
        cache.EvictOutOfArea();
        EXPECT_EQ(cache.entries.Size(), 1u) << "mode " << c.mode;
        EXPECT_EQ(records.back()->id, 7) << "mode " << c.mode;
        EXPECT_EQ(cache.minX, c.minX) << "mode " << c.mode;
        EXPECT_EQ(cache.maxX, c.maxX) << "mode " << c.mode;
        EXPECT_EQ(cache.minZ, c.minZ) << "mode " << c.mode;
        EXPECT_EQ(cache.maxZ, c.maxZ) << "mode " << c.mode;
    }
}

TEST_F(RegionCacheTest, WideningStartsFromTheViewWhenTheAreaIsAllZero) {
    cache.mode = RegionCache::kModeWiden;
    // Joining with the zero area would give 0 to 48 in x. The view alone gives 40 to 40 + 8.
    cache.UpdateEntryArea({40, 50, 8});
    EXPECT_EQ(cache.minX, 40) << "an all-zero area is not widened from 0";
    EXPECT_EQ(cache.maxX, 48);
    EXPECT_EQ(cache.minZ, 50);
    EXPECT_EQ(cache.maxZ, 58);
}

TEST_F(RegionCacheTest, EntriesSharingAKeyGoTogetherEachReleasingItsHandle) {
    SharedRef<int> other = MakeShared<int>(2);
    Add({1, 2, 900, 900, 1});
    Add({1, 2, 900, 900, 1});
    // The map accepts several entries under one key. This one has a null record, so the pass must
    // release its handle without a record to empty.
    cache.entries.Insert({1, 2, 900, 900, 1}, RegionCache::Entry{other, nullptr});
    Add({1, 2, 5, 5, 1});
    ViewAt(0, 0, 10);
    cache.EvictOutOfArea();
    EXPECT_EQ(Keys(), (std::vector<std::string>{Describe({1, 2, 5, 5, 1})}));
    EXPECT_EQ(other.UseCount(), 1) << "the entry without a record still lets its handle go";
    EXPECT_EQ(data.UseCount(), 3) << "the test, the kept entry and its record";
}

TEST_F(RegionCacheTest, MoreThanSixtyFourEntriesOutsideAreAllErased) {
    // Both `a` and `x` change with i, so these are 150 distinct keys, more than twice 64.
    for (int32_t i = 0; i < 150; ++i) Add({i, 0, 1000 + i, 0, 0});
    Add({0, 0, 3, 3, 0});
    ViewAt(0, 0, 10);
    cache.EvictOutOfArea();
    EXPECT_EQ(Keys(), (std::vector<std::string>{Describe({0, 0, 3, 3, 0})}));
    for (size_t i = 0; i < 150; ++i) ASSERT_EQ(records[i]->id, -1) << "entry " << i;
}

TEST_F(RegionCacheTest, EveryEntryOutsideEmptiesTheMap) {
    for (int32_t i = 0; i < 5; ++i) Add({0, 0, -100 - i, 0, 0});
    ViewAt(0, 0, 10);
    cache.EvictOutOfArea();
    EXPECT_TRUE(cache.entries.Empty());
    EXPECT_EQ(data.UseCount(), 1);
}

TEST_F(RegionCacheTest, EraseEntryKeysRemovesOnlyTheListedKeys) {
    Add({1, 0, 0, 0, 0});
    Add({2, 0, 0, 0, 0});
    Add({2, 0, 0, 0, 0});
    Add({3, 0, 0, 0, 0});
    // No area is involved here. One listed key takes both entries stored under it.
    RegionCache::KeyList keys;
    keys.PushBack({2, 0, 0, 0, 0});
    keys.PushBack({9, 0, 0, 0, 0});  // absent: nothing
    cache.EraseEntryKeys(std::move(keys));
    EXPECT_EQ(Keys(), (std::vector<std::string>{Describe({1, 0, 0, 0, 0}), Describe({3, 0, 0, 0, 0})}));
}

TEST(RegionEntryKeyOrder, ComparesAThenLevelThenBThenUnsignedXAndZ) {
    struct Case {
        RegionEntryKey lower, higher;
        const char* why;
    };
    // In each pair the fields after the deciding one are equal or point the other way, so a
    // comparison in the wrong order fails. In the second pair b is 9 against 0, yet level 0
    // against 1 decides.
    const Case cases[] = {
        {{-1, 9, 9, 9, 9}, {0, 0, 0, 0, 0}, "a first, signed"},
        {{0, 9, 9, 9, 0}, {0, 0, 0, 0, 1}, "level before b"},
        {{0, -1, 9, 9, 0}, {0, 0, 0, 0, 0}, "b signed, before x"},
        {{0, 0, 1, 9, 0}, {0, 0, -1, 0, 0}, "x unsigned: -1 is the largest"},
        {{0, 0, 0, 5, 0}, {0, 0, 0, -5, 0}, "z unsigned"},
    };
    RegionEntryKeyLess less;
    for (const Case& c : cases) {
        // Both directions are checked because two keys that are each not less than the other would
        // count as the same key.
        EXPECT_TRUE(less(c.lower, c.higher)) << c.why;
        EXPECT_FALSE(less(c.higher, c.lower)) << c.why;
    }
}

}  // namespace
}  // namespace kel
