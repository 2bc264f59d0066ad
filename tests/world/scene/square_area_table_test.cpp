// Square area tables decoded from hand-typed runs.
#include "world/scene/square_area_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel {
namespace {

// Each case pairs the bytes of a file with the table they must decode to. A run is a three-byte
// id, high byte first, and a one-byte count, and runs fill the 64 entries in order.
struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // {id, count} spans expected from index 0 on.
    std::vector<std::pair<int32_t, int32_t>> spans;
    // Goes by the runs read, not by the entries: a single run of 2 gives its id 5 although 62
    // entries stay 0. Two runs give -1 even if one of them fills nothing, and an empty file gives
    // 0.
    int32_t uniform;
};

TEST(SquareAreaTableTest, RunsFillTheTable) {
    const Case cases[] = {
        {"an empty file", {}, {{0, 64}}, 0},
        {"one run of the whole square", {0x01, 0x02, 0x03, 64}, {{0x010203, 64}}, 0x010203},
        {"an id alone fills the rest", {0x00, 0x00, 0x07}, {{7, 64}}, 7},
        {"two runs, the rest 0",
         {0x00, 0x00, 0x05, 10, 0x00, 0x00, 0x06, 20},
         {{5, 10}, {6, 20}, {0, 34}},
         -1},
        {"a run past 64 is cut", {0x00, 0x00, 0x05, 60, 0x00, 0x00, 0x06, 200}, {{5, 60}, {6, 4}}, -1},
        {"a run of length 0 fills nothing",
         {0x00, 0x00, 0x05, 0, 0x00, 0x00, 0x06, 3},
         {{6, 3}, {0, 61}},
         -1},
        {"a last run whose id is cut is ignored", {0x00, 0x00, 0x05, 2, 0x00, 0x01}, {{5, 2}, {0, 62}}, 5},
        {"an id after the last run ends it", {0x00, 0x00, 0x05, 2, 0x00, 0x00, 0x09}, {{5, 2}, {9, 62}}, -1},
        {"a run after a full table fills nothing, yet the file held two",
         {0x00, 0x00, 0x05, 64, 0x00, 0x00, 0x06, 8},
         {{5, 64}},
         -1},
    };
    for (const Case& c : cases) {
        SquareAreaTable table;
        SquareAreaTable::Decode(c.bytes.data(), c.bytes.size(), table);
        size_t index = 0;
        for (auto [id, count] : c.spans)
            for (int32_t i = 0; i < count; ++i, ++index)
                ASSERT_EQ(table.areaIds[index], id) << c.what << " at " << index;
        // Checks the case itself: its spans must add up to the full table, as 10 + 20 + 34 do.
        EXPECT_EQ(index, 64u) << c.what;
        EXPECT_EQ(table.uniformId, c.uniform) << c.what;
    }
}

TEST(SquareAreaTableTest, ListWithoutCacheFails) {
    SquareAreaTableList list(nullptr, nullptr);
    SharedRef<SquareAreaTable> table;
    EXPECT_EQ(list.Get(table, 1, 2), LoadStatus::kFailed);
    EXPECT_FALSE(table);
}

}  // namespace
}  // namespace kel
