// The sprite preload list: its saved form, the checked read of a stored value
// into the object-icon list, the round trip through the store "ObjCache", the
// use of a sprite before and after preloading and the build time.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/preload_list.h"
#include "app/storage_owner.h"
#include "asset/image/object_icon_list.h"
#include "asset/texture/texture_manager.h"
#include "cache/kvstore_test_support.h"

namespace kel {
namespace {

// Checks a list of 64-bit sprite keys by driving it from both ends. Keys enter either through
// Record on the shared ObjectIconList or as raw bytes handed to OnRow, and the tests then compare
// the key order, the pin counts, the changed flag or the bytes from Encode. The fixture owns the
// folder, the store owner, the icons and the textures, while each test holds its list as a local.
// The list therefore goes first, which matters because its destructor still saves through the
// owner. The timestamp test at the end stands apart and uses none of this.
ByteArray Bytes(const std::vector<uint8_t>& v) {
    ByteArray out;
    out.Resize(v.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty()) std::memcpy(out.Data(), v.data(), v.size());
    return out;
}

// A saved value that says `count` entries and holds `present` of them, the
// keys 1, 2, 3 and so on.
std::vector<uint8_t> Saved(uint32_t count, uint32_t present, uint8_t format = 3, uint8_t version = 4) {
    // The count is stored high byte first, so 2000 (0x07D0) becomes 7, 208. It has 16 bits, so
    // 65535 is the largest count this can express.
    std::vector<uint8_t> v = {format, version, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    // Keys are stored low byte first, the opposite of the count: key 1 becomes 1 followed by seven
    // zeros.
    for (uint32_t i = 1; i <= present; ++i)
        for (int b = 0; b < 8; ++b) v.push_back(static_cast<uint8_t>(uint64_t{i} >> (8 * b)));
    return v;
}

class PreloadListTest : public ::testing::Test {
protected:
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        owner_ = std::make_unique<KeyValueStorageOwner>("Game");
    }
    // Makes a list on `icons` and lets its read of the stored value finish.
    std::unique_ptr<SpritePreloadList> Open() { return Open(icons_); }
    std::unique_ptr<SpritePreloadList> Open(ObjectIconList& icons) {
        auto list = std::make_unique<SpritePreloadList>(nullptr, *owner_, icons);
        EXPECT_TRUE(list->HasStore());
        EXPECT_TRUE(owner_->FlushStores(20000));
        return list;
    }
    // A sprite made as the graphic components record it.
    void Use(SpritePreloadList& list, uint64_t key) { list.Icons().Record(key, textures_); }
    kvtest::TempFolder temp_;
    std::unique_ptr<KeyValueStorageOwner> owner_;
    ObjectIconList icons_;
    TextureManager textures_{nullptr};
};

TEST_F(PreloadListTest, ThreeKeysSaveAsExactly28Bytes) {
    auto list = Open();
    Use(*list, 0x0102030405060708ull);
    Use(*list, 2);
    Use(*list, 3);
    ByteArray saved = list->Encode();
    // Four header bytes plus three keys of eight give the 28. The first key has eight different
    // bytes, so any slip in byte order shows.
    std::vector<uint8_t> expected = {3, 4, 0, 3, 8, 7, 6, 5, 4, 3, 2, 1, 2, 0,
                                     0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), expected);
}

TEST_F(PreloadListTest, TheStoredCountIsCheckedAgainstTheValuesLength) {
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        size_t loaded;
    };
    // The number loaded is the smallest of the stated count, the whole entries present and the
    // limit of 1536. A wrong format or version loads nothing, even when the entries are intact.
    const Case cases[] = {
        {"2000 entries", Saved(2000, 2000), 1536},
        {"whole", Saved(5, 5), 5},
        {"count beyond the bytes", Saved(5, 2), 2},
        {"count beyond, a partial entry",
         [] {
             // This makes 4 + 8 + 3 = 15 bytes. The 11 after the header hold one whole key, and
             // the three left over must not become a second.
             auto v = Saved(3, 1);
             v.insert(v.end(), {9, 9, 9});
             return v;
         }(),
         1},
        {"header only", Saved(0, 0), 0},
        {"huge count, no entries", Saved(0xFFFF, 0), 0},
        {"shorter than the header", {3, 4, 0}, 0},
        {"empty", {}, 0},
        {"another format", Saved(2, 2, 61), 0},
        {"another version", Saved(2, 2, 3, 5), 0},
    };
    int run = 0;
    for (const Case& c : cases) {
        // A folder per case: each list saves itself when it goes.
        owner_ = std::make_unique<KeyValueStorageOwner>("Case" + std::to_string(run++));
        // Open binds to the fixture's icons, so keys left from the previous case would be counted
        // in this one.
        icons_ = ObjectIconList{};
        auto list = Open();
        // Hands the bytes straight to the list's row handler, so malformed values need not be put
        // in the store first.
        list->OnRow("PreloadList", Bytes(c.value));
        EXPECT_EQ(list->Icons().Keys().size(), c.loaded) << c.what;
        if (c.loaded > 0) {
            EXPECT_EQ(list->Icons().Keys().front(), 1u) << c.what << ": oldest first";
        }
    }
}

TEST_F(PreloadListTest, TheListIsThereOnTheNextRun) {
    {
        auto list = Open();
        EXPECT_TRUE(list->Icons().Keys().empty()) << "nothing stored yet";
        for (uint64_t key : {7u, 8u, 9u}) Use(*list, key);
    }  // the destructor saves
    // The destructor's save must be finished here, because the next line builds the second owner
    // of "Game" before it destroys the first.
    ASSERT_TRUE(owner_->FlushStores(20000));
    owner_ = std::make_unique<KeyValueStorageOwner>("Game");
    // The fixture's icons still hold 7, 8 and 9, so only a fresh list proves that the keys came
    // from the store.
    ObjectIconList nextIcons;
    auto next = Open(nextIcons);
    EXPECT_EQ(next->Icons().Keys(), (std::vector<uint64_t>{7, 8, 9}));
}

TEST_F(PreloadListTest, UsingASpriteMovesItOrAppendsItEvictingTheOldest) {
    auto list = Open();
    for (uint64_t key = 1; key <= SpritePreloadList::kCapacity; ++key) Use(*list, key);
    list->ready = true;
    EXPECT_TRUE(list->Icons().preloaded) << "the components read the list's ready flag";
    // Filling the list set this flag. It is cleared so that the checks below see only the effect
    // of the next use.
    list->Icons().changed = false;
    // Key 5 sits at index 4. Once it moves to the back, 6 slides into that index and the count
    // stays the same.
    Use(*list, 5);
    EXPECT_EQ(list->Icons().Keys().back(), 5u);
    EXPECT_EQ(list->Icons().Keys()[4], 6u) << "the others keep their order";
    EXPECT_EQ(list->Icons().Count(), SpritePreloadList::kCapacity);
    EXPECT_FALSE(list->Icons().changed) << "reordering alone is not a change to save";
    Use(*list, 9999);
    EXPECT_FALSE(list->Icons().Holds(1)) << "the oldest leaves";
    SharedRef<TextureEntry> oldest = textures_.Acquire(1);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->pinCount, 0) << "and its pin with it";
    EXPECT_EQ(list->Icons().Count(), SpritePreloadList::kCapacity);
    EXPECT_EQ(list->Icons().Keys().back(), 9999u);
    EXPECT_TRUE(list->Icons().changed);
}

// Here ready is never set, unlike in the test above, so using a listed key adds a second entry
// instead of moving the first. Keys can therefore repeat in the list during this phase.
TEST_F(PreloadListTest, BeforePreloadingEndsAListedKeyIsAppendedAgain) {
    auto list = Open();
    Use(*list, 1);
    Use(*list, 2);
    list->Icons().changed = false;
    Use(*list, 1);
    EXPECT_EQ(list->Icons().Keys(), (std::vector<uint64_t>{1, 2, 1})) << "entries already passed keep their places";
    EXPECT_TRUE(list->Icons().changed);
}

TEST_F(PreloadListTest, IconsRecordedByComponentsAreWhatIsSavedAndStayThroughTheRead) {
    TextureManager textures(nullptr);
    icons_.Record(0x0A, textures);
    icons_.Record(0x0B, textures);
    auto list = Open();
    EXPECT_EQ(&list->Icons(), &icons_) << "one list, not a copy";
    ByteArray saved = list->Encode();
    std::vector<uint8_t> expected = {3, 4, 0, 2, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), expected);
    // A stored value read after the recording: keys already listed are not
    // taken twice, the rest follow in their order.
    std::vector<uint8_t> stored = {3, 4, 0, 2, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0};
    list->OnRow("PreloadList", Bytes(stored));
    EXPECT_EQ(icons_.Keys(), (std::vector<uint64_t>{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(textures.Acquire(0x0C)->pinCount, 0) << "read keys are pinned by preloading, not by the read";
}

TEST(BuildTimestamp, ParsesTheBuildTextsAsLocalTime) {
    std::tm local{};
    local.tm_year = 2019 - 1900;
    // tm_mon counts from zero, so 10 is November.
    local.tm_mon = 10;
    local.tm_mday = 22;
    local.tm_hour = 16;
    local.tm_min = 47;
    local.tm_sec = 55;
    local.tm_isdst = 0;
    EXPECT_EQ(BuildTimestampFrom("Nov 22 2019", "16:47:55"), std::mktime(&local));
    struct Bad {
        const char* date;
        const char* time;
    };
    // "ctN" is the trap among the months: it occurs inside "OctNov", so a plain search in a joined
    // string of month names would find it at offset 28, which is not the start of a month.
    for (const Bad& b : {Bad{"garbage", "16:47:55"}, Bad{"Nov 22", "16:47:55"}, Bad{"Nov 22 2019", "16-47"},
                         Bad{"Xyz 22 2019", "16:47:55"}, Bad{"ctN 22 2019", "16:47:55"}})
        EXPECT_EQ(BuildTimestampFrom(b.date, b.time), 0) << b.date << " " << b.time;
    // Unreadable texts give 0, so a positive value shows that the program's own stamp is not that
    // failure result.
    EXPECT_GT(GetBuildTimestamp(), 0);
}

}  // namespace
}  // namespace kel
