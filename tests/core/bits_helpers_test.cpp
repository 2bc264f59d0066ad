// Local-time texts, the parallel-array sort, 64-bit bit sets and the column
// rows of server messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/containers/bit_set.h"
#include "core/containers/column_row.h"
#include "core/containers/parallel_sort.h"
#include "core/containers/time_text.h"
#include "core/diag/kel_exception.h"
#include "text_test_support.h"

namespace kel {
namespace {

using test::Text;

// Sets a POSIX time zone for one test and puts the process's back after it.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        // The text is copied, because the pointer from getenv may go stale once Zone calls setenv.
        if (had_) saved_ = tz;
    }
    void TearDown() override {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            // Unset and empty are different states: with no TZ the C library uses the system's
            // zone, with an empty one it uses UTC. That is why had_ is kept apart from saved_.
            unsetenv("TZ");
        }
        // The C library caches the zone, so a change of TZ is sure to count only after tzset.
        tzset();
    }
    // POSIX offsets say what to add to local time to reach UTC, so their sign looks reversed:
    // XST-1 is an hour ahead, and YST+5 is five hours behind, where time 0 is still 19:00 on
    // 31/12/69. The setting holds for the whole process, not just the calling thread.
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    bool had_ = false;
    std::string saved_;
};

TEST_F(LocalTimeTest, TextsFollowTheLocalZone) {
    const struct {
        const char* zone;
        uint64_t time;
        const char* format;
        const char* text;
    } cases[] = {
        {"XST-1", 0, nullptr, "01:00:00"},  // one hour ahead of UTC
        {"UTC0", 0, nullptr, "00:00:00"},          {"YST+5", 0, nullptr, "19:00:00"},
        {"UTC0", 1797314518, nullptr, "06:01:58"}, {"XST-1", 0, "%d/%m/%y %H:%M", "01/01/70 01:00"},
        {"YST+5", 0, "%d/%m/%y", "31/12/69"},      {"UTC0", 0, "", ""},
    };
    for (const auto& c : cases) {
        Zone(c.zone);
        // A null format picks the call without a format, while an empty one goes through
        // FormatLocalTimeAs and has to give an empty text.
        String text = c.format == nullptr ? FormatLocalTime(c.time) : FormatLocalTimeAs(c.time, c.format);
        EXPECT_EQ(Text(text), c.text) << "TZ=" << c.zone << " time " << c.time;
    }
}

TEST_F(LocalTimeTest, ATextOver255CharactersIsEmpty) {
    Zone("UTC0");
    // With no % in the format the result is as long as the format itself, so 255 and 256 sit on
    // either side of the limit. One character too many loses the whole text; it is not cut to fit.
    EXPECT_EQ(Text(FormatLocalTimeAs(0, std::string(255, 'x').c_str())), std::string(255, 'x'));
    EXPECT_EQ(Text(FormatLocalTimeAs(0, std::string(256, 'x').c_str())), "");
}

TEST_F(LocalTimeTest, ATimeWithNoLocalFormIsEmpty) {
    Zone("UTC0");
    // INT64_MAX is the largest time a signed 64-bit count holds, some 292 billion years, while the
    // int tm_year ends near 2.1 billion.
    EXPECT_EQ(Text(FormatLocalTime(uint64_t{INT64_MAX})), "");  // the year passes int
}

IntArray Ints(const std::vector<int32_t>& v) {
    // Resize has to come first, since std::copy writes over existing elements and adds none.
    IntArray a;
    a.Resize(v.size());
    std::copy(v.begin(), v.end(), a.begin());
    return a;
}

std::vector<int32_t> Vec(const IntArray& a) {
    return std::vector<int32_t>(a.begin(), a.end());
}

TEST(SortParallelIntArrays, Table) {
    const struct {
        const char* what;
        std::vector<int32_t> keys;
        std::vector<int32_t> values;
        // Both ends are inclusive: 1 to 3 in the five-element case sorts 5, 4, 3 and leaves the
        // outer 9 and 0 where they are.
        int32_t first;
        int32_t last;
        std::vector<int32_t> sortedKeys;
        std::vector<int32_t> sortedValues;
    } cases[] = {
        {"three", {3, 1, 2}, {30, 10, 20}, 0, 2, {1, 2, 3}, {10, 20, 30}},
        {"first = last", {3, 1, 2}, {30, 10, 20}, 1, 1, {3, 1, 2}, {30, 10, 20}},
        {"first > last", {3, 1, 2}, {30, 10, 20}, 2, 0, {3, 1, 2}, {30, 10, 20}},
        {"a sub-range only",
         {9, 5, 4, 3, 0},
         {90, 50, 40, 30, 0},
         1,
         3,
         {9, 3, 4, 5, 0},
         {90, 30, 40, 50, 0}},
        {"largest keys",
         {INT32_MAX, 0, INT32_MAX, INT32_MIN},
         {1, 2, 3, 4},
         0,
         3,
         {INT32_MIN, 0, INT32_MAX, INT32_MAX},
         {}},
        {"reversed", {5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}, 0, 5, {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        IntArray keys = Ints(c.keys);
        IntArray values = Ints(c.values);
        SortParallelIntArrays(keys, values, c.first, c.last);
        EXPECT_EQ(Vec(keys), c.sortedKeys) << c.what;
        // No values given: equal keys, which may come out in either order.
        if (!c.sortedValues.empty()) {
            EXPECT_EQ(Vec(values), c.sortedValues) << c.what;
        }
    }
}

TEST(SortParallelIntArrays, ValuesTravelWithTheirKeys) {
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 random(77);
    for (int range : {2, 10, 100000}) {  // 2: runs of equal keys
        const size_t n = 5000;
        std::vector<int32_t> k(n), v(n);
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (size_t i = 0; i < n; ++i) {
            // The cast comes before the subtraction so that keys can go below zero: range 10 gives
            // -5 to 4, and range 2 gives only -1 and 0.
            k[i] = static_cast<int32_t>(random() % static_cast<uint32_t>(range)) - range / 2;
            // The value is the starting index, so every pair is distinct even where keys repeat.
            v[i] = static_cast<int32_t>(i);
            pairs.emplace_back(k[i], v[i]);
        }
        IntArray keys = Ints(k);
        IntArray values = Ints(v);
        SortParallelIntArrays(keys, values, 0, static_cast<int32_t>(n - 1));
        std::vector<int32_t> sorted = Vec(keys);
        // Order is checked on the keys as they came out; the sort of the pairs further down would
        // hide a wrong order.
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << "range " << range;
        std::vector<std::pair<int32_t, int32_t>> after;
        for (size_t i = 0; i < n; ++i) after.emplace_back(keys[i], values[i]);
        // Sorting both lists takes the order of equal keys out of the comparison. What remains
        // shows whether a pair was lost, doubled or split.
        std::sort(pairs.begin(), pairs.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, pairs) << "range " << range;
    }
}

// Nothing here measures depth: halving 2^20 elements nests about 20 levels, while a split that
// took off one key at a time would nest about a million and probably exhaust the stack.
TEST(SortParallelIntArrays, ManyEqualKeysSortWithoutDeepRecursion) {
    // All keys equal: the alternating split halves every range.
    const size_t n = 1 << 20;
    IntArray keys;
    IntArray values;
    keys.Resize(n);
    values.Resize(n);
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<int32_t>(i);
    SortParallelIntArrays(keys, values, 0, static_cast<int32_t>(n - 1));
    std::vector<int32_t> v = Vec(values);
    std::sort(v.begin(), v.end());
    // The values went in as 0 to n-1, so finding each at its own index once sorted proves none was
    // lost or repeated. ASSERT stops at the first mismatch instead of reporting up to a million.
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(v[i], static_cast<int32_t>(i));
}

TEST(SetBit64, SetsBitNModulo64OfWordNOver64) {
    const struct {
        uint32_t n;
        size_t word;
        uint64_t mask;
    } cases[] = {{0, 0, 1},  {1, 0, 2},   {63, 0, uint64_t{1} << 63},
                 {64, 1, 1}, {130, 2, 4}, {191, 2, uint64_t{1} << 63}};
    for (const auto& c : cases) {
        uint64_t words[3] = {0, 0, 0};
        // The call returns the mask and not the word's index: bit 130 is 2 * 64 + 2, so word 2
        // gets 1 << 2, which is 4.
        EXPECT_EQ(SetBit64(words, c.n), c.mask) << "bit " << c.n;
        for (size_t w = 0; w < 3; ++w)
            EXPECT_EQ(words[w], w == c.word ? c.mask : 0) << "bit " << c.n << " word " << w;
    }
    uint64_t words[1] = {0x10};
    SetBit64(words, 0);
    EXPECT_EQ(words[0], 0x11u);  // other bits stay
}

// Pin and cell are derived from the entry, so 3 becomes id 3, pin 30 and list {300}, and Columns
// can tell when they part. columnIds stays empty.
ColumnRow Row(int32_t id, std::vector<uint32_t> entries) {
    ColumnRow row(id);
    for (uint32_t e : entries) {
        row.entryIds.PushBack(e);
        row.entryPins.PushBack(e * 10);
        Vector<uint32_t> list;
        list.PushBack(e * 100);
        row.entryCells.PushBack(std::move(list));
    }
    return row;
}

std::vector<uint32_t> Columns(const ColumnRow& row) {
    // Each entry as first, second and list values, to show the columns stay parallel.
    std::vector<uint32_t> out;
    for (size_t k = 0; k < row.EntryCount(); ++k) {
        out.push_back(row.entryIds[k]);
        EXPECT_EQ(row.entryPins[k], row.entryIds[k] * 10) << "entry " << k;
        EXPECT_EQ(row.entryCells[k][0], row.entryIds[k] * 100) << "entry " << k;
    }
    return out;
}

TEST(ColumnRow, StartsEmptyWithRoomReserved) {
    ColumnRow row(42);
    EXPECT_EQ(row.id, 42);
    EXPECT_EQ(row.EntryCount(), 0u);
    // These are lower bounds, as a vector may reserve more than it was asked for.
    EXPECT_GE(row.columnIds.Capacity(), 4u);
    EXPECT_GE(row.entryIds.Capacity(), 20u);
    EXPECT_GE(row.entryPins.Capacity(), 20u);
    EXPECT_GE(row.entryCells.Capacity(), 20u);
}

// The entry is taken out and the ones between close up, so 0 to 3 turns 1,2,3,4 into 2,3,4,1; a
// swap would give 4,2,3,1.
TEST(ColumnRow, MoveEntryMovesAllThreeColumnsAndNotTheValues) {
    const struct {
        int32_t from;
        int32_t to;
        std::vector<uint32_t> after;
    } cases[] = {
        {0, 3, {2, 3, 4, 1}},
        {3, 0, {4, 1, 2, 3}},
        {1, 2, {1, 3, 2, 4}},
        {2, 2, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        ColumnRow row = Row(7, {1, 2, 3, 4});
        // columnIds is not one of the entry columns, and this lone value shows that a move leaves
        // it alone.
        row.columnIds.PushBack(99);
        row.MoveEntry(c.from, c.to);
        EXPECT_EQ(Columns(row), c.after) << c.from << " to " << c.to;
        ASSERT_EQ(row.columnIds.Size(), 1u);
        EXPECT_EQ(row.columnIds[0], 99u);
    }
}

TEST(ColumnRow, MoveEntryOutsideTheColumnsThrowsAndChangesNothing) {
    // With four entries the valid indexes are 0 to 3 at both ends, so 4 does not mean append.
    for (auto [from, to] : {std::pair{4, 0}, std::pair{0, 4}, std::pair{-1, 0}, std::pair{0, -1}}) {
        ColumnRow row = Row(7, {1, 2, 3, 4});
        EXPECT_THROW(row.MoveEntry(from, to), KelException) << from << " to " << to;
        EXPECT_EQ(Columns(row), (std::vector<uint32_t>{1, 2, 3, 4}));
    }
    // Columns of different lengths: the short one decides.
    ColumnRow row = Row(7, {1, 2, 3});
    // Index 2 now exists in the ids and cells but not in the pins. All lengths must be checked
    // before any column moves, or the ids would already have changed when the throw comes.
    row.entryPins.PopBack();
    EXPECT_THROW(row.MoveEntry(2, 0), KelException);
    EXPECT_EQ(row.entryIds[0], 1u);
}

std::vector<int32_t> Ids(const ColumnRowList& list) {
    std::vector<int32_t> ids;
    for (const ColumnRow& r : list.Rows()) ids.push_back(r.id);
    return ids;
}

TEST(ColumnRowList, InsertUniqueKeepsFiveRowsWithDistinctIds) {
    ColumnRowList list;
    for (int32_t id : {10, 20, 30}) {
        ColumnRow row = Row(id, {1});
        const int32_t expected = static_cast<int32_t>(list.Size());
        // Position -1 appends, and the result is the index where the row landed, which equals the
        // size before the call.
        EXPECT_EQ(list.InsertUnique(row, -1), expected);
        EXPECT_EQ(row.EntryCount(), 0u);  // moved from
    }
    ColumnRow front = Row(5, {8, 9});
    EXPECT_EQ(list.InsertUnique(front, 0), 0);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{5, 10, 20, 30}));
    EXPECT_EQ(Columns(list.Rows()[0]), (std::vector<uint32_t>{8, 9}));

    ColumnRow duplicate = Row(20, {3});
    // Position 1 is valid, so only the repeated id can cause the refusal. A refused row must keep
    // its entries, since the caller still owns them.
    EXPECT_EQ(list.InsertUnique(duplicate, 1), -1);
    EXPECT_EQ(Columns(duplicate), (std::vector<uint32_t>{3}));  // left as it was

    ColumnRow outside = Row(25, {3});
    // The list holds four rows here, so 5 lies past the end, and -2 is not taken as another way to
    // append.
    EXPECT_EQ(list.InsertUnique(outside, 5), -1);
    EXPECT_EQ(list.InsertUnique(outside, -2), -1);
    EXPECT_EQ(outside.EntryCount(), 1u);

    ColumnRow middle = Row(15, {3});
    EXPECT_EQ(list.InsertUnique(middle, 2), 2);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{5, 10, 15, 20, 30}));

    ColumnRow sixth = Row(40, {4});
    // The id is new and -1 is a valid position, so the limit of five rows alone refuses this one.
    EXPECT_EQ(list.InsertUnique(sixth, -1), -1);
    EXPECT_EQ(sixth.EntryCount(), 1u);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{5, 10, 15, 20, 30}));
    // Every row survived the moves into grown storage whole.
    EXPECT_EQ(Columns(list.Rows()[1]), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace kel
