// The object-icon list: 1,536 keys, oldest first; the 1,537th distinct key
// unpins the first; once preloaded, re-making an icon moves its key without
// marking the list changed, before then appends it again; a disabled list records nothing; pins keep pending entries alive;
// saved keys read back enter unpinned and once.
#include "asset/image/object_icon_list.h"

#include <gtest/gtest.h>

#include "asset/texture/texture_manager.h"

namespace kel {
namespace {

// Kind-0 keys with no sprite source: their entries stay pending, so the test
// sees pins without GL.
int32_t PinOf(TextureManager& textures, uint64_t key) { return textures.Acquire(int64_t(key))->pinCount; }

TEST(ObjectIconList, TheKeyPastCapacityUnpinsTheOldest) {
    TextureManager textures(nullptr);
    ObjectIconList list;
    for (uint64_t key = 1; key <= ObjectIconList::kCapacity; ++key) list.Record(key, textures);
    ASSERT_EQ(list.Count(), 1536u);
    EXPECT_EQ(PinOf(textures, 1), 1);
    list.changed = false;
    list.Record(5000, textures);
    EXPECT_EQ(list.Count(), 1536u);
    EXPECT_TRUE(list.changed);
    EXPECT_FALSE(list.Holds(1));
    EXPECT_EQ(list.KeyAt(0), 2u);
    EXPECT_EQ(list.KeyAt(1535), 5000u);
    EXPECT_EQ(PinOf(textures, 1), 0) << "the dropped key's pin goes";
    EXPECT_EQ(PinOf(textures, 2), 1);
    EXPECT_EQ(PinOf(textures, 5000), 1);
}

TEST(ObjectIconList, OncePreloadedReMakingAnIconMovesItsKeyToTheEndUnchanged) {
    TextureManager textures(nullptr);
    ObjectIconList list;
    list.preloaded = true;
    list.Record(10, textures);
    list.Record(11, textures);
    list.Record(12, textures);
    list.changed = false;
    list.Record(10, textures);
    list.Record(10, textures);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.KeyAt(0), 11u);
    EXPECT_EQ(list.KeyAt(1), 12u);
    EXPECT_EQ(list.KeyAt(2), 10u);
    EXPECT_FALSE(list.changed);
    EXPECT_EQ(PinOf(textures, 10), 1) << "pins do not stack";
}

// The preloading walks the keys from a cursor; a key re-made while it runs
// must not pull the later keys back under it.
TEST(ObjectIconList, BeforePreloadingEndsAReMadeKeyIsAppendedAgain) {
    TextureManager textures(nullptr);
    ObjectIconList list;
    for (uint64_t key = 1; key <= 5; ++key) list.Record(key, textures);
    const uint32_t cursor = 3;  // keys 1 to 3 preloaded, 4 next
    list.changed = false;
    list.Record(1, textures);
    EXPECT_EQ(list.Keys(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(list.KeyAt(cursor), 4u) << "the next key to preload stays under the cursor";
    EXPECT_TRUE(list.changed);
    EXPECT_EQ(PinOf(textures, 1), 1) << "pins do not stack";
}

TEST(ObjectIconList, ADisabledListRecordsAndPinsNothing) {
    TextureManager textures(nullptr);
    ObjectIconList list;
    list.enabled = false;
    list.Record(7, textures);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.changed);
    EXPECT_EQ(PinOf(textures, 7), 0);
}

TEST(ObjectIconList, PinnedPendingEntriesOutliveTheirHolders) {
    TextureManager textures(nullptr);
    ObjectIconList list;
    list.Record(20, textures);
    (void)textures.Acquire(21);  // asked for once, then let go
    ASSERT_EQ(textures.Pending().size(), 2u);
    textures.RunPendingStep();
    ASSERT_EQ(textures.Pending().size(), 1u);
    EXPECT_EQ(textures.Pending()[0]->key, 20);
}

TEST(ObjectIconList, SavedKeysLoadUnpinnedOnceAndStopWhenFull) {
    TextureManager textures(nullptr);
    ObjectIconList list;
    list.Record(3, textures);
    list.changed = false;
    EXPECT_TRUE(list.Load(4));
    EXPECT_TRUE(list.Load(3)) << "already listed: skipped, not a failure";
    EXPECT_EQ(list.Keys(), (std::vector<uint64_t>{3, 4}));
    EXPECT_FALSE(list.changed) << "what was saved is no change to save";
    EXPECT_EQ(PinOf(textures, 4), 0);
    for (uint64_t key = 100; list.Count() < ObjectIconList::kCapacity; ++key) ASSERT_TRUE(list.Load(key));
    EXPECT_FALSE(list.Load(99999));
    EXPECT_FALSE(list.Holds(99999));
}

TEST(ObjectIconList, EnterWithoutMovingAppendsAListedKeyAgain) {
    ObjectIconList list;
    list.Enter(1);
    list.Enter(2);
    list.changed = false;
    EXPECT_FALSE(list.Enter(1, false).has_value());
    EXPECT_EQ(list.Keys(), (std::vector<uint64_t>{1, 2, 1}));
    EXPECT_TRUE(list.changed);
    list.changed = false;
    EXPECT_FALSE(list.Enter(2).has_value());
    EXPECT_EQ(list.Keys(), (std::vector<uint64_t>{1, 1, 2}));
    EXPECT_FALSE(list.changed);
}

}  // namespace
}  // namespace kel
