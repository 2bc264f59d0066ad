// The single-kind container instances: the id map's insert-once rule, the
// growth rules of the 32-bit vectors and the nested array's resize.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/containers/container_instances.h"

namespace kel {
namespace {

// Drives the map, the vectors, the sorted record vector and the nested array through inserts and
// resizes, and checks both the contents and the exact capacities that result. Small helpers copy a
// container into a std::vector, so that a whole sequence is compared and printed at once. The
// sorted vector is tested with records that own heap items and count their destruction, which
// shows who owns an item after each move. Each test builds its own containers, so none depends on
// another having run.
TEST(StaticsU32HashMap, TryEmplaceInsertsOnceWithValueZero) {
    U32HashMap map;
    U32HashMap::InsertResult first = map.TryEmplace(70001);
    ASSERT_NE(first.node, nullptr);
    EXPECT_TRUE(first.inserted);
    EXPECT_EQ(first.node->value, 0u) << "a new id reads as not yet seen";
    // A value other than the initial 0, so a second TryEmplace that reset the entry would show.
    first.node->value = 9;
    U32HashMap::InsertResult second = map.TryEmplace(70001);
    EXPECT_FALSE(second.inserted);
    EXPECT_EQ(second.node, first.node);
    EXPECT_EQ(second.node->value, 9u);
    EXPECT_EQ(map.Size(), 1u);
    // Keys 0 to 99 do not include 70001, so the size becomes 1 + 100. The node pointers from
    // before are not used after this loop; the value is looked up again by key.
    for (uint32_t key = 0; key < 100; ++key) map.TryEmplace(key);
    EXPECT_EQ(map.Size(), 101u);
    EXPECT_EQ(map.Find(70001)->value, 9u) << "growing the table kept the value";
}

std::vector<uint32_t> Elements(const U32Vector& v) {
    return std::vector<uint32_t>(v.begin(), v.end());
}

// Where room runs out, the expected capacity is size + max(size, n): 5 + max(5, 3) = 10, 5 +
// max(5, 9) = 14 and 0 + max(0, 3) = 3. With 2 elements in room for 8, adding 3 makes 5 and the
// capacity stays.
TEST(StaticsU32Vector, AppendZerosGrowsFromTheSize) {
    struct Case {
        size_t size;
        size_t capacity;
        size_t n;
        size_t expectedCapacity;
    };
    const Case cases[] = {
        {0, 0, 3, 3},   // empty, no room: exactly n
        {0, 0, 0, 0},   // nothing to add: no storage taken
        {5, 5, 3, 10},  // full: twice the size
        {5, 5, 9, 14},  // full, many: size + n
        {2, 8, 3, 8},   // fits: no growth
    };
    for (const Case& c : cases) {
        // No inline room, so the starting capacity is what Reserve made and the row with capacity
        // 0 really begins without storage.
        InlineVector<uint32_t, 0> v;
        v.Reserve(c.capacity);
        // The values start at 1, so an appended zero cannot be mistaken for an element that was
        // there before.
        for (size_t i = 0; i < c.size; ++i) v.PushBack(static_cast<uint32_t>(i + 1));
        AppendZeros(v, c.n);
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < c.size; ++i) expected.push_back(static_cast<uint32_t>(i + 1));
        expected.insert(expected.end(), c.n, 0u);
        EXPECT_EQ(Elements(v), expected) << "size " << c.size << " + " << c.n;
        EXPECT_EQ(v.Capacity(), c.expectedCapacity)
            << "size " << c.size << ", capacity " << c.capacity << ", n " << c.n;
    }
}

TEST(StaticsU32Vector, ZeroedVectorHoldsEightZerosOnItsInlineRoom) {
    ZeroedU32Vector v;
    EXPECT_TRUE(v.IsInline());
    EXPECT_EQ(Elements(v), std::vector<uint32_t>(8, 0u));
    EXPECT_EQ(v.Capacity(), 8u);
    // The ninth element no longer fits inline: 8 + max(8, 1) = 16, now on the heap.
    AppendZeros(v, 1);
    EXPECT_FALSE(v.IsInline());
    EXPECT_EQ(v.Capacity(), 16u);
}

std::vector<int32_t> Elements(const I32Vector& v) {
    return std::vector<int32_t>(v.begin(), v.end());
}

TEST(StaticsI32Vector, InsertFillGivesTheSameSequenceWithAndWithoutRoom) {
    constexpr int32_t F = I32Vector::kFill;
    struct Case {
        size_t position;
        size_t n;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {0, 2, {F, F, 1, 2, 3, 4}},
        {4, 3, {1, 2, 3, 4, F, F, F}},
        {1, 1, {1, F, 2, 3, 4}},
        {2, 5, {1, 2, F, F, F, F, F, 3, 4}},  // more than the tail behind the position
        {3, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // With no spare room any n above 0 has to grow the vector; with 16 spare places even the
        // largest n, 5, fits in place. Both ways must end in the same sequence.
        for (size_t room : {size_t{0}, size_t{16}}) {
            I32Vector v;
            v.Reserve(4 + room);
            for (int32_t x : {1, 2, 3, 4}) v.PushBack(x);
            v.InsertFill(v.begin() + c.position, c.n);
            EXPECT_EQ(Elements(v), c.expected)
                << "at " << c.position << ", n " << c.n << ", spare room " << room;
            if (room == 0 && c.n != 0) {
                // A full vector of 4 grows to the larger of twice its size and size + n: n = 3
                // gives max(8, 7) = 8, n = 5 gives max(8, 9) = 9.
                EXPECT_EQ(v.Capacity(), std::max<size_t>(8, 4 + c.n)) << "at " << c.position << ", n " << c.n;
            }
        }
    }
    I32Vector empty;
    // Twice a size of 0 is still 0, so here size + n decides and the capacity becomes 1.
    empty.InsertFill(empty.begin(), 1);
    EXPECT_EQ(Elements(empty), (std::vector<int32_t>{F}));
    EXPECT_EQ(empty.Capacity(), 1u);
}

TEST(StaticsI32Vector, SetCapacityIsExact) {
    I32Vector v;
    v.Reserve(8);
    for (int32_t x : {5, 6, 7}) v.PushBack(x);
    v.SetCapacity(SIZE_MAX);
    EXPECT_EQ(v.Capacity(), 3u) << "all bits set asks for exactly the size";
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{5, 6, 7}));
    v.SetCapacity(12);
    EXPECT_EQ(v.Capacity(), 12u);
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{5, 6, 7}));
    // A capacity below the size cuts elements off the end: with 5, 6, 7 held, asking for 2 drops
    // the 7.
    v.SetCapacity(2);
    EXPECT_EQ(Elements(v), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(v.Capacity(), 2u);
    v.SetCapacity(0);
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_EQ(v.Data(), nullptr) << "an empty vector holds no storage";
}

// An item the record owns and destroys through its virtual destructor.
struct OwnedItem {
    explicit OwnedItem(int* destroyed) : destroyed(destroyed) {}
    virtual ~OwnedItem() { ++*destroyed; }
    // Points at a counter in the test, which must outlive the item.
    int* destroyed;
};

// Holds raw pointers that its destructor deletes, so an item may be in one record at a time.
// Declaring the move operations removes the implicit copies, which would otherwise let two records
// delete the same item.
struct OwningRecord {
    int32_t key;
    Vector<OwnedItem*> items;

    OwningRecord(int32_t key, int* destroyed) : key(key) { items.PushBack(new OwnedItem(destroyed)); }
    OwningRecord(OwningRecord&& other) noexcept : key(other.key) { TakeItems(other); }
    OwningRecord& operator=(OwningRecord&& other) noexcept {
        // Without this check, moving a record onto itself would delete its own items and leave it
        // empty.
        if (this != &other) {
            DeleteItems();
            key = other.key;
            TakeItems(other);
        }
        return *this;
    }
    ~OwningRecord() { DeleteItems(); }

    // Appends to what is already held, so callers come here with an empty list: the constructor
    // has just made it, and the assignment has just deleted the old items. Clearing the source
    // drops its pointers without deleting; left in place, they would be deleted a second time by
    // the other record's destructor.
    void TakeItems(OwningRecord& other) {
        for (OwnedItem* item : other.items) items.PushBack(item);
        other.items.Clear();
    }
    void DeleteItems() {
        for (OwnedItem* item : items) delete item;
        items.Clear();
    }
};

std::vector<int32_t> Keys(SortedRecordVector<OwningRecord>& v) {
    std::vector<int32_t> keys;
    for (const OwningRecord& r : v) keys.push_back(r.key);
    return keys;
}

TEST(StaticsSortedRecordVector, InsertHintKeepsSignedOrderAndEmptiesTheRecord) {
    int destroyed = 0;
    SortedRecordVector<OwningRecord> v;
    struct Step {
        int32_t key;
        size_t hint;  // position in the vector before the insert
    };
    // Right hints, wrong hints and negative keys (which must sort first).
    const Step steps[] = {{10, 0}, {30, 1}, {20, 0}, {-5, 3}, {INT32_MIN, 0}, {25, 4}};
    // The hint 0 for key 20 is wrong, as 20 belongs between 10 and 30; so is the hint 3 for -5,
    // which belongs in front. The hint 4 for 25 is right: it points at 30 in INT32_MIN, -5, 10,
    // 20, 30. Compared as unsigned numbers, -5 would sort last instead.
    for (const Step& step : steps) {
        OwningRecord record(step.key, &destroyed);
        OwningRecord* at = v.InsertHint(v.begin() + step.hint, record);
        EXPECT_EQ(at->key, step.key);
        EXPECT_TRUE(record.items.Empty()) << "key " << step.key << ": the record passed in kept its items";
    }
    EXPECT_EQ(Keys(v), (std::vector<int32_t>{INT32_MIN, -5, 10, 20, 25, 30}));
    // The six records of the loop have gone out of scope by now, so a count of 0 shows that each
    // item moved into the vector and survived the shifting of its neighbours.
    EXPECT_EQ(destroyed, 0);

    OwningRecord duplicate(20, &destroyed);
    OwningRecord* at = v.InsertHint(v.end(), duplicate);
    EXPECT_EQ(at, v.begin() + 3) << "the existing record's position";
    EXPECT_EQ(v.Size(), 6u);
    EXPECT_TRUE(duplicate.items.Empty());
    EXPECT_EQ(destroyed, 1) << "the duplicate's content must be destroyed, once";
}

TEST(StaticsNestedArray, ResizeTo10LeavesTenEmptyElements) {
    NestedArray<uint32_t> array;
    array.ResizeTo10();
    ASSERT_EQ(array.Count(), 10u);
    array[3].Resize(5);
    array[9].Resize(1);
    // Elements 3 and 9 have contents at this point and the count is already 10, so a resize that
    // merely compared counts would leave their storage behind.
    array.ResizeTo10();
    ASSERT_EQ(array.Count(), 10u);
    for (uint64_t i = 0; i < 10; ++i) {
        EXPECT_EQ(array[i].Count(), 0u) << "element " << i;
        EXPECT_EQ(array[i].Data(), nullptr) << "element " << i << " still holds storage";
    }
}

}  // namespace
}  // namespace kel
