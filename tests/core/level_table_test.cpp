// The level table's 120 thresholds against values worked out from its rule.
#include <gtest/gtest.h>

#include "core/containers/level_table.h"

namespace kel {
namespace {

TEST(LevelTableTest, BuiltTableHoldsTheRulesValues) {
    LevelTable table;
    BuildLevelTable(table);
    ASSERT_EQ(table.entries.Count(), 120u);
    const uint32_t first[] = {83, 174, 276, 388, 512, 650, 801, 969, 1154, 1358};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(table.entries[k], first[k]) << "entry " << k;
    // Spot values from the middle up to index 119, the last of the 120 entries.
    const struct {
        int entry;
        uint32_t value;
    } known[] = {{49, 111945}, {96, 11805606}, {97, 13034431}, {98, 14391160}, {118, 104273167}, {119, 115126838}};
    for (const auto& k : known) EXPECT_EQ(table.entries[k.entry], k.value) << "entry " << k.entry;
    // Covers the entries neither list names: one out of order breaks the strict rise.
    for (int k = 1; k < 120; ++k) EXPECT_LT(table.entries[k - 1], table.entries[k]) << "entry " << k;
}

TEST(LevelTableTest, RebuildingReplacesWhatTheTableHeld) {
    LevelTable table;
    // Starts with three entries and a wrong first value. A build that appended would end with 123
    // entries and still have 7 at the front.
    table.entries.Resize(3);
    table.entries[0] = 7;
    BuildLevelTable(table);
    EXPECT_EQ(table.entries.Count(), 120u);
    EXPECT_EQ(table.entries[0], 83u);
    EXPECT_EQ(DefaultLevelTable().entries[97], 13034431u);
}

}  // namespace
}  // namespace kel
