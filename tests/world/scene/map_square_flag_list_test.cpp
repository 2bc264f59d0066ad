// The sorted flag list a scenery batch keeps for the objects inside it.
#include "world/scene/map_square_flag_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel {
namespace {

// Drives a MapSquareFlagList through inserts, range lookups and a script of set and clear steps,
// checking what it holds after them. Asking for a key with FlagsFor inserts it, while FlagsOf just
// looks. Two state bytes are followed as well: anyRemoved, which stays 1 while some key still has
// bits, and dirty, which the caller resets.
std::vector<int32_t> Keys(const MapSquareFlagList& list) {
    std::vector<int32_t> keys;
    for (const MapSquareFlagList::Element& e : list.Elements()) keys.push_back(e.key);
    return keys;
}

TEST(MapSquareFlagList, KeysStaySortedAndUniqueAsTheyArrive) {
    MapSquareFlagList list;
    for (int32_t key : {40, 7, 900, 7, -3, 40, 12}) list.FlagsFor(key);
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{-3, 7, 12, 40, 900}));
    // Index 2 holds 12, and ranges are half open, so one match gives {2, 3}.
    EXPECT_EQ(list.EqualRange(12), (std::pair<size_t, size_t>{2, 3}));
    EXPECT_EQ(list.EqualRange(13), (std::pair<size_t, size_t>{3, 3})) << "absent: the lower bound twice";
    EXPECT_EQ(list.EqualRange(1000), (std::pair<size_t, size_t>{5, 5}));
    EXPECT_EQ(list.FlagsOf(13), 0) << "a look does not put the key in";
    EXPECT_EQ(list.Elements().size(), 5u);
}

// Setting is refused when one of the bits is already there, and clearing unless all of them are,
// so a refused 0x03 leaves 0x01 as it was rather than being applied in part.
TEST(MapSquareFlagList, SettingAndClearingFollowTheAnyRemovedByte) {
    struct Step {
        enum { kSet, kClear } op;
        int32_t key;
        uint8_t bits;
        bool changed;
        uint8_t flagsAfter;
        uint8_t anyRemovedAfter;
    };
    const Step steps[] = {
        {Step::kSet, 5, 0x01, true, 0x01, 1},
        {Step::kSet, 5, 0x01, false, 0x01, 1},  // already set: nothing changes
        {Step::kSet, 5, 0x03, false, 0x01, 1},  // one of the bits is there already
        {Step::kSet, 9, 0x01, true, 0x01, 1},
        {Step::kClear, 5, 0x03, false, 0x01, 1},  // not all of the bits are set
        {Step::kClear, 5, 0x01, true, 0x00, 1},   // the other key is still removed
        {Step::kClear, 5, 0x01, false, 0x00, 1},
        {Step::kClear, 9, 0x01, true, 0x00, 0},
        {Step::kClear, 77, 0x01, false, 0x00, 0},  // absent
    };
    MapSquareFlagList list;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // Without this reset an earlier step's mark would remain and the steps that change nothing
        // would fail.
        list.dirty = 0;
        const bool changed =
            s.op == Step::kSet ? list.SetFlags(s.key, s.bits) : list.ClearFlagsIfAllSet(s.key, s.bits);
        EXPECT_EQ(changed, s.changed) << "step " << i;
        EXPECT_EQ(list.FlagsOf(s.key), s.flagsAfter) << "step " << i;
        EXPECT_EQ(list.anyRemoved, s.anyRemovedAfter) << "step " << i;
        EXPECT_EQ(list.dirty, s.changed ? 1 : 0) << "step " << i << ": only a change marks the list dirty";
    }
}

}  // namespace
}  // namespace kel
