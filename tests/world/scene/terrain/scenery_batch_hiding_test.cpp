// Which records of a scenery batch its draws leave out, over real squares:
// the default world's house in square 50_50 hides its roof while the player
// stands inside, and a batch's roof-level records go with it (the footprint
// of shapes 10 and 11 tested tile by tile); without roof hiding the level
// shown hides records above it unless their tiles show the level below.
// The records' stand-ins follow in the main passes only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "defs/types/scenery_definition.h"
#include "scene_draw/scene_node.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/map_square_flag_list.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/terrain/ground_world.h"
#include "world/scene/terrain/roof_hide_grid.h"

namespace kel {
namespace {

using test::GroundWorld;

constexpr int32_t S50 = 50 * 64;
const test::Bytes kLowerLevel{0x20, 0x01, 0x00, 0x00};

struct RecordCase {
    const char* what;
    int32_t level, roofLevel, x, z;
    uint8_t shape;
    int32_t wide, deep;
    bool hidden;
};

struct Batch {
    GroundWorld world;
    std::unique_ptr<TileLevelMask> mask = std::make_unique<TileLevelMask>();
    SharedRef<SceneryBatchEntity> batch;

    void Make(const std::vector<RecordCase>& cases) {
        std::vector<SceneryMergedPlacement> records;
        for (size_t i = 0; i < cases.size(); ++i) {
            const RecordCase& c = cases[i];
            SceneryMergedPlacement r;
            r.placementCode = static_cast<uint32_t>(1u << 23 | i);
            r.level = c.level;
            r.roofLevel = c.roofLevel;
            r.absoluteTileX = S50 + c.x;
            r.absoluteTileZ = S50 + c.z;
            r.tilesWide = c.wide;
            r.tilesDeep = c.deep;
            r.shape = c.shape;
            records.push_back(r);
        }
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
        SharedRef<Definition> d(MakeShared<SceneryDefinition>(nullptr, 3));
        batch = MakeShared<SceneryBatchEntity>(node, world.Scene().selfRef.Lock(), SharedRef<Model>(), 0, S50,
                                               S50, 64, 64, std::move(records),
                                               [&](const SceneryMergedPlacement&) { return d; });
        ASSERT_TRUE(batch);
        batch->ownsNode = true;
    }
    bool Hidden(SceneryBatchEntity::PassFamily family, size_t i) const {
        const int32_t key = static_cast<int32_t>(batch->Records()[i].placementCode);
        return (batch->List(family).FlagsOf(key) & MapSquareFlagList::kHidden) != 0;
    }
    void Check(SceneryBatchEntity::PassFamily family, const std::vector<RecordCase>& cases,
               const std::string& when, bool standInsFollow) {
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(Hidden(family, i), cases[i].hidden) << when << ": " << cases[i].what;
            const BatchedSceneryObjectEntity* e = batch->OwnEntity(i);
            ASSERT_NE(e, nullptr);
            if (standInsFollow) {
                EXPECT_EQ(e->hiddenByRoof != 0, cases[i].hidden) << when << ": " << cases[i].what;
            }
        }
    }
};

// The player inside the house (51, 44): level 1 over tiles 47..56 x 39..48
// is hidden, two tiles out is not.
TEST(SceneryBatchHidingTest, RoofHidingLeavesOutTheRecordsOnHiddenTiles) {
    const std::vector<RecordCase> cases = {
        {"the roof over the player", 1, 0, 51, 44, 10, 1, 1, true},
        {"a roof two tiles out", 1, 0, 57, 44, 10, 1, 1, false},
        {"a wide shape-10 object reaching in", 1, 0, 46, 44, 10, 2, 1, true},
        {"a wide shape-11 object reaching in", 1, 0, 46, 44, 11, 2, 1, true},
        {"a wide shape-9 object reaching in", 1, 0, 46, 44, 9, 2, 1, false},
        {"an object on the player's level", 0, -1, 51, 44, 10, 1, 1, false},
        {"a record of level -1", -1, 0, 51, 44, 10, 1, 1, false},
    };
    Batch b;
    b.world.LoadAll();
    ASSERT_NO_FATAL_FAILURE(b.Make(cases));
    WorldScene& scene = b.world.Scene();
    scene.roofHide.enabled = true;
    scene.roofHide.Update(7, RoofViewer{0, S50 + 51, S50 + 44}, scene.grid, *b.mask, 50, 50);
    ASSERT_GT(scene.roofHide.Count(), 0);
    b.batch->UpdateHiddenRecords(SceneryBatchEntity::kMainPasses, 4, true);
    b.Check(SceneryBatchEntity::kMainPasses, cases, "inside", true);
    EXPECT_TRUE(b.batch->List(SceneryBatchEntity::kMainPasses).anyHidden);
    EXPECT_TRUE(b.batch->List(SceneryBatchEntity::kMainPasses).dirty);

    // The other passes keep their own lists and leave the stand-ins alone.
    b.batch->UpdateHiddenRecords(SceneryBatchEntity::kSecondaryPasses, 4, false);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(b.Hidden(SceneryBatchEntity::kSecondaryPasses, i));

    // Stepping out: the next frame's stamp hides nothing, and every record shows again.
    scene.roofHide.Update(8, RoofViewer{0, S50 + 40, S50 + 44}, scene.grid, *b.mask, 50, 50);
    ASSERT_EQ(scene.roofHide.Count(), 0);
    b.batch->UpdateHiddenRecords(SceneryBatchEntity::kMainPasses, 4, true);
    std::vector<RecordCase> shown = cases;
    for (RecordCase& c : shown) c.hidden = false;
    b.Check(SceneryBatchEntity::kMainPasses, shown, "outside", true);
    EXPECT_FALSE(b.batch->List(SceneryBatchEntity::kMainPasses).anyHidden);
}

// Level 3's tiles (8, 8) and (9, 8) show the level below.
TEST(SceneryBatchHidingTest, TheLevelShownHidesRecordsAboveItsRoofs) {
    const std::vector<RecordCase> atTwo = {
        {"level 3 under roof level 2, plain tile", 3, 2, 20, 20, 10, 1, 1, true},
        {"level 3 under roof level 1, below the limit", 3, 1, 20, 20, 10, 1, 1, false},
        {"level 3 without a roof level", 3, -1, 20, 20, 10, 1, 1, false},
        {"level 3 under roof level 2, its tile shows the level below", 3, 2, 8, 8, 9, 1, 1, false},
        {"shape 10 whose whole footprint shows the level below", 3, 2, 8, 8, 10, 2, 1, false},
        {"shape 10 whose footprint's second tile does not", 3, 2, 9, 8, 10, 2, 1, true},
        {"shape 9 whose own tile does", 3, 2, 9, 8, 9, 2, 1, false},
        {"level 2 itself", 2, 2, 20, 20, 10, 1, 1, false},
    };
    Batch b;
    // The typed records count their tiles from 1.
    b.world.LoadTypedLevels(
        50, 50, {{0, {}}, {1, {}}, {2, {}}, {3, {{{9, 9}, kLowerLevel}, {{10, 9}, kLowerLevel}}}});
    ASSERT_NO_FATAL_FAILURE(b.Make(atTwo));
    b.world.Scene().roofHide.enabled = false;
    b.batch->UpdateHiddenRecords(SceneryBatchEntity::kMainPasses, 2, true);
    b.Check(SceneryBatchEntity::kMainPasses, atTwo, "limit 2", true);
    EXPECT_TRUE(b.batch->List(SceneryBatchEntity::kMainPasses).anyHidden);

    // Every level shown again: what was hidden shows, once.
    b.batch->UpdateHiddenRecords(SceneryBatchEntity::kMainPasses, 4, true);
    std::vector<RecordCase> all = atTwo;
    for (RecordCase& c : all) c.hidden = false;
    b.Check(SceneryBatchEntity::kMainPasses, all, "limit 4", true);
    EXPECT_FALSE(b.batch->List(SceneryBatchEntity::kMainPasses).anyHidden);
}

// A record the server takes away is left out of every family's draws and
// its stand-in is marked removed; put back, both are undone.
TEST(SceneryBatchHidingTest, ARemovedRecordLeavesEveryListAndComesBack) {
    const std::vector<RecordCase> cases = {{"a fence", 0, -1, 5, 5, 0, 1, 1, false},
                                           {"a rock", 0, -1, 6, 5, 10, 1, 1, false}};
    Batch b;
    ASSERT_NO_FATAL_FAILURE(b.Make(cases));
    const uint32_t rock = b.batch->Records()[1].placementCode;
    ASSERT_TRUE(b.batch->RemoveRecord(rock));
    EXPECT_FALSE(b.batch->RemoveRecord(rock)) << "removed twice";
    for (auto family : {SceneryBatchEntity::kMainPasses, SceneryBatchEntity::kSecondaryPasses,
                        SceneryBatchEntity::kViewPasses}) {
        EXPECT_EQ(b.batch->List(family).FlagsOf(static_cast<int32_t>(rock)), MapSquareFlagList::kRemoved);
        EXPECT_TRUE(b.batch->List(family).anyRemoved);
    }
    EXPECT_TRUE(b.batch->OwnEntity(1)->removed);
    EXPECT_FALSE(b.batch->OwnEntity(1)->Shown());
    EXPECT_FALSE(b.batch->OwnEntity(0)->removed);
    ASSERT_TRUE(b.batch->RestoreRecord(rock));
    EXPECT_FALSE(b.batch->OwnEntity(1)->removed);
    for (auto family : {SceneryBatchEntity::kMainPasses, SceneryBatchEntity::kSecondaryPasses,
                        SceneryBatchEntity::kViewPasses})
        EXPECT_FALSE(b.batch->List(family).anyRemoved);
}

}  // namespace
}  // namespace kel
