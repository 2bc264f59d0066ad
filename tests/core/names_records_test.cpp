// Tile coordinates, the social lists' two-key order, resource references and
// the shared-program list of a render-thread context.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/text/coord_grid.h"
#include "core/text/resource_ref.h"
#include "core/text/shared_object_list.h"
#include "core/text/social_record_order.h"

namespace kel {
namespace {

// The level sits in bits 28 and 29, x in bits 14 to 27 and z in bits 0 to 13, so x and z reach
// 16383 at most. The value -1 has to be caught before unpacking, since its bits would otherwise
// read as level 3, x 16383, z 16383, which the third row shows to be a real coordinate.
TEST(CoordGrid, FromPackedTable) {
    const struct {
        int32_t packed;
        int32_t level;
        uint32_t x;
        uint32_t z;
    } cases[] = {
        {-1, -1, 0, 0},
        {(1 << 28) | (1 << 14) | 1, 1, 1, 1},
        {(3 << 28) | (16383 << 14) | 16383, 3, 16383, 16383},
        {0, 0, 0, 0},
        {(2 << 28) | (3200 << 14) | 3200, 2, 3200, 3200},
        {(5 << 28) | 7, 1, 0, 7},  // level keeps two bits
        {-2, 3, 16383, 16382},     // only -1 means none
    };
    for (const auto& c : cases) {
        CoordGrid g = CoordGrid::FromPacked(c.packed);
        EXPECT_EQ(g.level, c.level) << "packed " << c.packed;
        EXPECT_EQ(g.x, c.x) << "packed " << c.packed;
        EXPECT_EQ(g.z, c.z) << "packed " << c.packed;
    }
}

// The first field that differs decides: {1, 1, 9} comes before {1, 2, 0} although its z is larger.
// The level must be compared as signed, or -1 would sort last.
TEST(CoordGrid, LessOrdersByLevelThenXThenZ) {
    const struct {
        CoordGrid a;
        CoordGrid b;
        bool less;
    } cases[] = {
        {{-1, 0, 0}, {0, 0, 0}, true},                                  // no coordinate sorts first
        {{0, 0, 0}, {-1, 0, 0}, false}, {{1, 5, 5}, {1, 5, 5}, false},  // equal is not less
        {{0, 9, 9}, {1, 0, 0}, true},   {{1, 1, 9}, {1, 2, 0}, true},      {{1, 2, 0}, {1, 1, 9}, false},
        {{1, 2, 3}, {1, 2, 4}, true},   {{1, 16383, 0}, {1, 1, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoordGrid::Less(c.a, c.b), c.less) << c.a.level << "," << c.a.x << "," << c.a.z << " < "
                                                     << c.b.level << "," << c.b.x << "," << c.b.z;
}

// A friends-list record with two columns; -1 is a missing value.
struct Friend {
    std::string name;
    int32_t world;
    int32_t rank;
};

// A negative result puts a first and zero is a tie. The unnamed flag is ignored here, yet
// descending lists still come out reversed, so SortRecordsByKeys does the reversing. Columns other
// than 0 and 1 compare names.
int32_t CompareFriends(const Friend& a, const Friend& b, int32_t column, bool) {
    if (column == 0) return a.world - b.world;
    if (column == 1) return a.rank - b.rank;
    return a.name.compare(b.name);
}

// Takes the list by value, so the caller's stays unsorted for the next set of keys. std::sort does
// not keep tied records in order, so the keys passed in must leave no ties.
std::string SortedNames(std::vector<Friend> list, const SocialSortKeys& keys) {
    std::sort(list.begin(), list.end(), [&](const Friend& a, const Friend& b) {
        return SortRecordsByKeys(a, b, keys, CompareFriends);
    });
    std::string names;
    for (const Friend& f : list) names += f.name;
    return names;
}

TEST(SortRecordsByKeys, ThePrimaryKeyDecidesAndTheSecondaryBreaksTies) {
    const std::vector<Friend> list = {{"a", 2, 1}, {"b", 1, 5}, {"c", 2, 3}, {"d", 3, 2}};
    // The keys read as primary column, descending, secondary column, descending. World puts b
    // first and d last; a and c tie on world 2, and rank 1 against 3 puts a ahead.
    EXPECT_EQ(SortedNames(list, {0, false, 1, false}), "bacd");
    // Only the secondary key is reversed, so a and c change places while b and d stay.
    EXPECT_EQ(SortedNames(list, {0, false, 1, true}), "bcad");
    EXPECT_EQ(SortedNames(list, {0, true, 1, false}), "dacb");
    // Column -1 means no secondary key. The ranks 5, 3, 2 and 1 are distinct, so none is needed.
    EXPECT_EQ(SortedNames(list, {1, true, -1, false}), "bcda");
}

// A tie must give false both ways round, also when descending. Reversing by negating the ascending
// answer would give true for both orders, which breaks the strict ordering std::sort requires.
TEST(SortRecordsByKeys, EqualPrimaryKeysWithoutSecondaryAreNotOrdered) {
    const Friend a{"a", 2, 1};
    const Friend b{"b", 2, 3};
    for (bool descending : {false, true}) {
        EXPECT_FALSE(SortRecordsByKeys(a, b, {0, descending, -1, false}, CompareFriends)) << descending;
        EXPECT_FALSE(SortRecordsByKeys(b, a, {0, descending, -1, false}, CompareFriends)) << descending;
    }
}

// The fields are key, object and index, in that order. Zero is a valid key and a valid index; only
// the largest unsigned value marks either as missing.
TEST(ResourceRef, IsValidNeedsObjectIndexAndKey) {
    int object = 0;
    const struct {
        const char* what;
        ResourceRef ref;
        bool valid;
    } cases[] = {
        {"all set", {5, &object, 0}, true},
        {"no object", {5, nullptr, 0}, false},
        {"index -1", {5, &object, UINT32_MAX}, false},
        {"key -1", {UINT64_MAX, &object, 0}, false},
        {"default", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ResourceRef::IsValid(c.ref), c.valid) << c.what;
}

// A program that records its destruction.
struct Program {
    // The log is only pointed to, so it must outlive the last reference to the program. The tests
    // declare it ahead of the list for that reason.
    Program(std::vector<int>* log, int id) : log_(log), id_(id) {}
    ~Program() { log_->push_back(id_); }
    std::vector<int>* log_;
    int id_;
};

TEST(SharedObjectList, DestructionDropsSoleProgramsInOrderAndKeepsSharedOnes) {
    std::vector<int> destroyed;
    SharedRef<Program> kept1;
    SharedRef<Program> kept3;
    {
        SharedObjectList<Program> list;
        {
            std::lock_guard<std::mutex> lock(list.lock);
            for (int id = 0; id < 5; ++id)
                list.entries.PushBack({uint64_t(id), MakeShared<Program>(&destroyed, id)});
            // The copies give programs 1 and 3 a second holder, so the list is no longer their
            // only owner when it is destroyed.
            kept1 = list.entries[1].handle;
            kept3 = list.entries[3].handle;
        }
        EXPECT_TRUE(destroyed.empty());
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 2, 4}));
    ASSERT_TRUE(kept1);
    ASSERT_TRUE(kept3);
    // The list has let go of its own share, leaving this reference as the only one.
    EXPECT_EQ(kept1.UseCount(), 1);
    EXPECT_EQ(kept3->id_, 3);
    // Dropping the last references destroys the two programs now, which appends 1 and then 3 to
    // the log.
    kept1.Reset();
    kept3.Reset();
    EXPECT_EQ(destroyed, (std::vector<int>{0, 2, 4, 1, 3}));
}

// Sole programs side by side: the walk stays in place after a removal and
// must not skip the one that moved down.
TEST(SharedObjectList, NeighbouringSoleProgramsAreAllDropped) {
    std::vector<int> destroyed;
    {
        SharedObjectList<Program> list;
        // Declared after the list, so it unlocks before the list and its mutex are destroyed.
        std::lock_guard<std::mutex> lock(list.lock);
        for (int id = 0; id < 4; ++id)
            list.entries.PushBack({uint64_t(id), MakeShared<Program>(&destroyed, id)});
    }
    // Once 0 is removed, 1 moves into its slot. A walk that stepped on regardless would reach 2
    // next, and the log would begin 0, 2.
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace kel
