// A square's scenery gathered into its model request from hand-typed
// objects: the ready ones only, one model entry per key, the turned
// footprint and places, the bridge level and the stand height.
#include <gtest/gtest.h>

#include "model/jobs/scenery_instance_gather.h"
#include "scenery_test_support.h"

namespace kel::test {
namespace {

SceneryObjectEntry Object(const SharedRef<Model>& model, int32_t id, uint8_t tileX, uint8_t tileZ,
                          uint8_t rotation = 0) {
    SceneryObjectEntry e;
    e.model = model;
    e.definitionId = id;
    e.tileX = tileX;
    e.tileZ = tileZ;
    e.rotation = rotation;
    e.shape = 10;
    return e;
}

TEST(SceneryGather, CopiesTheReadyObjectsAndSharesTheirModels) {
    SharedRef<Model> rock = DefaultSceneryModel(3020);
    SharedRef<Model> building = DefaultSceneryModel(3010);
    ASSERT_TRUE(rock && building);
    // A model whose slots are assigned is already accepted; it need not have reached the final
    // ready state. The building's state does not qualify.
    rock->SetState(kModelSlotsAssigned);
    building->SetState(kModelMaterialsApplied);  // not ready yet

    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    request->squareX = 2;
    request->squareZ = 3;
    SceneryObjectEntry wide = Object(rock, 7, 12, 9, 1);
    wide.sizeX = 2;  // 2 x 1 turned a quarter: 1 x 2
    wide.offset[0] = 10;
    wide.height = 30;
    wide.offset[1] = 5;
    wide.onBridge = 1;
    wide.level = 1;
    SceneryObjectEntry twin = Object(rock, 7, 14, 9, 1);
    // The other entries of this id leave the option byte at its default, and 0 has to give the
    // same key as that default.
    twin.optionByte = 0;
    SceneryObjectEntry variant = Object(rock, 7, 16, 9, 1);
    variant.optionByte = 1;
    SceneryObjectEntry tall = Object(rock, 8, 20, 20);
    tall.standFlag = 1;
    tall.standsOnModelHeight = 1;
    tall.modelHeight = 40000.0f;
    const std::vector<SceneryObjectEntry> entries = {
        wide, twin, variant, Object(building, 9, 1, 1), tall, Object({}, 10, 2, 2)};
    // The 8 and 4 are the origin tile, which is taken off each object's tile: 12 - 8 = 4 and 9 - 4
    // = 5.
    GatherSceneryInstances(*request, 8, 4, entries);

    ASSERT_EQ(request->instances.size(), 4u) << "the house and the object without a model wait";
    const SceneryInstance& p = request->instances[0];
    EXPECT_EQ(p.tileX, 4);
    EXPECT_EQ(p.tileZ, 5);
    EXPECT_EQ(p.originTileX, 8);
    EXPECT_EQ(p.footprintWidth, 512);
    EXPECT_EQ(p.footprintDepth, 1024);
    // The place is the centre of the turned footprint, 512 units a tile: half of one tile in x,
    // 256, and half of two tiles in z, 512. The offset of 10 is added to x on top.
    EXPECT_EQ(p.positionX, 4 * 512 + 10 + 256);
    EXPECT_EQ(p.positionZ, 5 * 512 + 512);
    // The object's height and its vertical offset are summed, 30 + 5.
    EXPECT_EQ(p.positionY, 35);
    // Absolute tiles count 64 to a square and ignore the origin, so x is 128 + 12 = 140 and not
    // 128 + 4.
    EXPECT_EQ(p.absoluteTileX, 2 * 64 + 12);
    EXPECT_EQ(p.absoluteTileZ, 3 * 64 + 9);
    EXPECT_EQ(p.renderLevel, 2) << "a bridge tile draws one level up";
    // Index 3 is the tall object, as the building before it was passed over. Its 40000 does not
    // fit a signed 16-bit value, whose limit is 32767.
    EXPECT_EQ(request->instances[3].standHeightA, 1) << "past 16 bits the stand height is 1";
    // The fraction is cut towards zero; rounding down would give -13.
    EXPECT_EQ(SceneryStandHeight(-12.7f), -12);

    // The twin shares the first key; the option byte makes a key of its own.
    EXPECT_EQ(request->instances[1].ModelKey(), p.ModelKey());
    EXPECT_EQ(request->instances[2].ModelKey(), p.ModelKey() | 32);
    // Four instances need three entries: id 7 plain, id 7 with the option bit, and id 8. The last
    // two instances of id 7 share the rock but not the key.
    EXPECT_EQ(request->models.Size(), 3u);
    EXPECT_EQ(request->Find(p.ModelKey())->model.Get(), rock.Get());
}

TEST(SceneryGather, ASquareWithNothingReadyGathersNothing) {
    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    SharedRef<Model> empty = ModelPool::Acquire();
    // The state alone is not enough: this model is marked ready but was given no mesh, so it is
    // passed over like the object without a model.
    empty->SetState(kModelReady);
    const std::vector<SceneryObjectEntry> entries = {Object(empty, 1, 0, 0), Object({}, 2, 0, 0)};
    GatherSceneryInstances(*request, 0, 0, entries);
    EXPECT_TRUE(request->instances.empty());
    EXPECT_TRUE(request->models.Empty());
}

}  // namespace
}  // namespace kel::test
