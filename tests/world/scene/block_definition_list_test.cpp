// The world area of a tile: which zone of which square's table a tile falls
// in, and what the lookup answers before the world area list has loaded.
#include "world/scene/block_definition_list.h"

#include <gtest/gtest.h>

#include "defs/types/records/world_area_definition.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

TEST(BlockDefinitionList, ATileReadsItsZoneOfItsSquaresTable) {
    SquareAreaTable table;
    // Zone (zx, zz) of the square, at index zx * 8 + zz, holds 1000 + index.
    for (int32_t i = 0; i < 64; ++i) table.areaIds[static_cast<size_t>(i)] = 1000 + i;
    struct Case {
        int32_t x, z, id;
    } cases[] = {
        {64, 0, 1000},     // first tile of square (1, 0)
        {71, 7, 1000},     // last tile of the same zone
        {72, 0, 1008},     // next zone along x: eight entries on
        {64, 8, 1001},     // next zone along z: the next entry
        {127, 63, 1063},   // last zone of the square
        {3200, 3263, 1007},  // square (50, 50): zone x 0, zone z 7
        {3263, 3200, 1056},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockDefinitionList::AreaIdAt(table, c.x, c.z), c.id) << "tile (" << c.x << ", " << c.z << ")";
}

TEST(BlockDefinitionList, WaitsForTheWorldAreaList) {
    WorldState world(nullptr, nullptr, nullptr, nullptr, nullptr);
    SharedRef<WorldAreaDefinition> out;
    EXPECT_EQ(world.blockDefinitions.GetAt(out, 3200, 3200), LoadStatus::kNotYet);
    EXPECT_FALSE(out);
}

}  // namespace
}  // namespace kel
