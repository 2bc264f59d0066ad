// The render queue: keys per sort mode, the order a sub-list is drawn in
// after its preparation and sort, the visibility test, and that every item
// pushed is released exactly once.
#include "render/render_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "render/render_list.h"
#include "render/renderer.h"

namespace kel::test {
namespace {

struct ItemLog {
    std::vector<int> drawn;
    int released = 0;
};

// A pool of 4 slots, so that a fifth item comes from the heap.
class LoggedItem final : public PooledDrawItem<LoggedItem, 4> {
public:
    LoggedItem(int itemId, float depth, ItemLog* itemLog) : id(itemId), log(itemLog) { viewDepth = depth; }
    ~LoggedItem() override { ++log->released; }
    void Draw(Renderer&, const RenderList&, int32_t, RenderFeatureSet&) override { log->drawn.push_back(id); }
    void* GetDrawContext(Renderer&) override { return nullptr; }

    int id;
    ItemLog* log;
};

class RenderQueueTest : public ::testing::Test {
protected:
    void SetUp() override { RenderList::Reset(list_); }

    // Pushes an item with the key its sub-list's mode asks for.
    void Push(int id, float depth, uint16_t program, int32_t subList, int32_t row = 3, uint8_t order = 0,
              uint32_t flags = 0) {
        DrawItemRef item = LoggedItem::Make(id, depth, &log_);
        item->flags = flags;
        const uint64_t key = MakeSortKey(queue_.SortModeOf(row, subList), 2, depth, order, program);
        queue_.Push(key, item, &submitter_, subList, row);
        EXPECT_FALSE(item);
    }
    std::vector<int> DrawLayer(int32_t subList, int32_t row = 3, VisibilityTest test = nullptr,
                               void* context = nullptr) {
        log_.drawn.clear();
        queue_.DrawLayer(renderer_, features_, list_, row, subList, test, context);
        return log_.drawn;
    }

    Renderer renderer_;
    RenderFeatureSet features_;
    RenderList list_;
    ItemLog log_;
    DrawSubmitter submitter_;
    RenderQueue queue_;
};

TEST(SortKeyTest, LayoutPerMode) {
    struct Case {
        uint32_t mode;
        float depth;
        uint8_t order;
        uint16_t program;
        uint64_t key;
    };
    const Case cases[] = {
        // Depth 10.4 rounds to 10, 10.5 to 11.
        {0, 10.4f, 3, 7, (uint64_t{2} << 56) | (uint64_t{10} << 24) | (uint64_t{252} << 16) | 7},
        {0, 10.5f, 3, 7, (uint64_t{2} << 56) | (uint64_t{11} << 24) | (uint64_t{252} << 16) | 7},
        {1, 10.4f, 3, 7, (uint64_t{2} << 56) | (uint64_t{0xFFFFFFFFu - 10} << 24) | (uint64_t{3} << 16) | 7},
        {2, 10.4f, 3, 7, (uint64_t{2} << 56) | (uint64_t{7} << 40) | (uint64_t{10} << 8) | 252},
        {3, 10.4f, 3, 7, (uint64_t{2} << 56) | (uint64_t{7} << 40) | (uint64_t{0xFFFFFFFFu - 10} << 8) | 3},
        // At the eye or behind it: depth field 0 (modes 0, 2) or all ones (1, 3).
        {0, 0.0f, 0, 1, (uint64_t{2} << 56) | (uint64_t{255} << 16) | 1},
        {1, -5.0f, 0, 1, (uint64_t{2} << 56) | (uint64_t{0xFFFFFFFFu} << 24) | 1},
        {2, 0.0f, 0, 1, (uint64_t{2} << 56) | (uint64_t{1} << 40) | 255},
        {3, -1.0f, 0, 1, (uint64_t{2} << 56) | (uint64_t{1} << 40) | (uint64_t{0xFFFFFFFFu} << 8)},
        {4, 10.0f, 3, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSortKey(c.mode, 2, c.depth, c.order, c.program), c.key)
            << "mode " << c.mode << " depth " << c.depth << std::hex << " got "
            << MakeSortKey(c.mode, 2, c.depth, c.order, c.program);
}

TEST_F(RenderQueueTest, BuiltWithModesTwoTwoOneOneTwoTwoInEveryRow) {
    const uint32_t modes[] = {2, 2, 1, 1, 2, 2};
    for (int32_t row = 0; row < RenderQueue::kRows; ++row)
        for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) {
            EXPECT_EQ(queue_.SortModeOf(row, s), modes[s]) << row << "/" << s;
            EXPECT_EQ(queue_.Get(row, s).index, static_cast<uint32_t>(s));
        }
}

// A table of entries and the order each sub-list draws them in.
TEST_F(RenderQueueTest, DrawOrderOfATable) {
    // Sub-list 0 (grouped near first): program 5 at depths 100 and 300
    // (average 200), program 9 at 50 and 70 (average 60): program 9's group
    // goes first, each group nearest draw first.
    Push(1, 100.0f, 5, 0);
    Push(2, 300.0f, 5, 0);
    Push(3, 70.0f, 9, 0);
    Push(4, 50.0f, 9, 0);
    // Sub-list 2 (far first): farthest first whatever the program.
    Push(11, 10.0f, 1, 2);
    Push(12, 500.0f, 2, 2);
    Push(13, 40.0f, 1, 2);
    // Sub-list 4 with grouped far first: farthest group first, and within it
    // the farthest draw first.
    queue_.SetSortMode(3, 4, SortMode::GroupedFarFirst);
    Push(21, 10.0f, 1, 4);
    Push(22, 20.0f, 1, 4);
    Push(23, 400.0f, 2, 4);
    // Another row is its own.
    Push(31, 5.0f, 1, 0, 5);

    EXPECT_EQ(DrawLayer(0), (std::vector<int>{4, 3, 1, 2}));
    EXPECT_EQ(DrawLayer(2), (std::vector<int>{12, 13, 11}));
    EXPECT_EQ(DrawLayer(4), (std::vector<int>{23, 22, 21}));
    EXPECT_EQ(DrawLayer(0, 5), (std::vector<int>{31}));
    // Every drawn entry marks its submitter.
    EXPECT_NE(submitter_.submitterFlags & kSubmitterDrawn, 0u);
}

TEST_F(RenderQueueTest, OrderByteBreaksEqualDepths) {
    // Near first: 255 - order, so the higher order byte draws first.
    queue_.SetSortMode(1, 0, SortMode::NearFirst);
    Push(1, 10.0f, 1, 0, 1, 10);
    Push(2, 10.0f, 1, 0, 1, 200);
    EXPECT_EQ(DrawLayer(0, 1), (std::vector<int>{2, 1}));
}

TEST_F(RenderQueueTest, GroupAtOrBehindTheEyeSortsFirstNearAndLastFar) {
    Push(1, 10.0f, 1, 0);
    Push(2, 0.0f, 2, 0);
    EXPECT_EQ(DrawLayer(0), (std::vector<int>{2, 1}));
    const uint64_t field = (queue_.Get(3, 0).entries[0].sortKey >> 40) & 0xFFFF;
    EXPECT_EQ(field, 0u);

    queue_.SetSortMode(3, 5, SortMode::GroupedFarFirst);
    Push(3, 10.0f, 1, 5);
    Push(4, -3.0f, 2, 5);
    EXPECT_EQ(DrawLayer(5), (std::vector<int>{3, 4}));
    EXPECT_EQ((queue_.Get(3, 5).entries[1].sortKey >> 40) & 0xFFFF, 0xFFFFu);
}

TEST_F(RenderQueueTest, PreparedOnceBetweenClears) {
    // An empty grouped sub-list gets only its prepared bit.
    queue_.PrepareSortKeys(3, 1);
    EXPECT_EQ(queue_.Get(3, 1).preparedFlags, 1u);
    // A sub-list of a plain mode is never prepared.
    queue_.PrepareSortKeys(3, 2);
    EXPECT_EQ(queue_.Get(3, 2).preparedFlags, 0u);

    Push(1, 100.0f, 5, 0);
    Push(2, 300.0f, 5, 0);
    DrawLayer(0);
    std::vector<uint64_t> keys;
    for (const DrawEntry& e : queue_.Get(3, 0).entries) keys.push_back(e.sortKey);
    EXPECT_EQ(DrawLayer(0), (std::vector<int>{1, 2}));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(queue_.Get(3, 0).entries[i].sortKey, keys[i]) << i;
    queue_.Clear();
    EXPECT_EQ(queue_.Get(3, 0).preparedFlags, 0u);
}

bool RejectAll(void* calls, const Bounds&, const RenderList&) {
    ++*static_cast<int*>(calls);
    return false;
}

TEST_F(RenderQueueTest, NeverCullItemIsDrawnWithoutTheTest) {
    queue_.SetSortMode(3, 2, SortMode::NearFirst);
    Push(1, 10.0f, 1, 2, 3, 0, kSubmitterNeverCull);
    Push(2, 20.0f, 1, 2);
    int calls = 0;
    EXPECT_EQ(DrawLayer(2, 3, &RejectAll, &calls), (std::vector<int>{1}));
    EXPECT_EQ(calls, 1);
}

TEST_F(RenderQueueTest, EveryItemReleasedOnceAtClearAndPoolFallsBackToHeap) {
    // Four fit the pool; the other four come from the heap. A sanitizer
    // build gives the pool no slots, so all eight do.
    const int slots = LoggedItem::Pool::Instance().Capacity();
    for (int i = 0; i < 8; ++i) Push(i, float(i), 1, i % 6, i % 7);
    int pooled = 0;
    for (int32_t r = 0; r < RenderQueue::kRows; ++r)
        for (int32_t s = 0; s < RenderQueue::kSubLists; ++s)
            for (const DrawEntry& e : queue_.Get(r, s).entries)
                pooled += static_cast<LoggedItem*>(e.item)->InPool();
    EXPECT_EQ(pooled, slots);
    queue_.Clear();
    EXPECT_EQ(log_.released, 8);
    // The storage stays for the next frame.
    EXPECT_GE(queue_.Get(0, 0).entries.capacity(), 1u);
    queue_.Clear();
    EXPECT_EQ(log_.released, 8);
    // The slots went back: four more come from the pool again.
    for (int i = 0; i < 4; ++i) Push(i, 1.0f, 1, 0);
    for (const DrawEntry& e : queue_.Get(3, 0).entries)
        EXPECT_EQ(static_cast<LoggedItem*>(e.item)->InPool(), slots == 4);
}

TEST(RenderQueueLifetime, ReservedSubListsDoNotGrowUpToTheirRoom) {
    ItemLog log;
    RenderQueue queue;
    queue.Reserve(16);
    const DrawEntry* storage = queue.Get(2, 4).entries.data();
    for (int i = 0; i < 16; ++i) queue.Push(uint64_t(i), LoggedItem::Make(i, 1.0f, &log), nullptr, 4, 2);
    EXPECT_EQ(queue.Get(2, 4).entries.data(), storage);
    // The 17th doubles the room.
    queue.Push(99, LoggedItem::Make(99, 1.0f, &log), nullptr, 4, 2);
    EXPECT_EQ(queue.Get(2, 4).entries.capacity(), 32u);
}

TEST(RenderQueueLifetime, DestroyedQueueReleasesWhatItStillHolds) {
    ItemLog log;
    {
        RenderQueue queue;
        for (int i = 0; i < 5; ++i) queue.Push(uint64_t(i), LoggedItem::Make(i, 1.0f, &log), nullptr, 5, 6);
        queue.Push(1, LoggedItem::Make(9, 1.0f, &log), nullptr, 0, 0);
    }
    EXPECT_EQ(log.released, 6);
}

bool KeepOdd(void*, DrawSubmitter*, DrawItem* item) {
    return static_cast<LoggedItem*>(item)->id % 2 == 1;
}

TEST_F(RenderQueueTest, FilterInStepKeepsTwinsTogether) {
    for (int i = 0; i < 5; ++i) {
        Push(i, float(i + 1), 1, 0, 2);
        Push(100 + i, float(i + 1), 1, 0, 3);
    }
    queue_.FilterInStep(2, 0, &KeepOdd, nullptr);
    EXPECT_EQ(log_.released, 6);
    ASSERT_EQ(queue_.Get(2, 0).entries.size(), 2u);
    ASSERT_EQ(queue_.Get(3, 0).entries.size(), 2u);
    EXPECT_EQ(static_cast<LoggedItem*>(queue_.Get(2, 0).entries[1].item)->id, 3);
    EXPECT_EQ(static_cast<LoggedItem*>(queue_.Get(3, 0).entries[1].item)->id, 103);
    queue_.RemoveFailing(0, &KeepOdd, nullptr);
    EXPECT_EQ(queue_.Get(3, 0).entries.size(), 2u);
}

TEST_F(RenderQueueTest, LargeSubListSortsLikeStdSort) {
    std::mt19937_64 random(7);
    queue_.SetSortMode(1, 3, SortMode::NearFirst);
    std::vector<uint64_t> keys;
    for (int i = 0; i < 5000; ++i) {
        const uint64_t key = random() & 0x00FFFF0000FFFFFFull;
        keys.push_back(key);
        queue_.Push(key, LoggedItem::Make(i, 1.0f, &log_), nullptr, 3, 1);
    }
    std::sort(keys.begin(), keys.end());
    queue_.Sort(1, 3);
    const auto& entries = queue_.Get(1, 3).entries;
    ASSERT_EQ(entries.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(entries[i].sortKey, keys[i]) << i;
}

}  // namespace
}  // namespace kel::test
