// A zone record applied over a live scene: which squares are marked, which
// parts move to their previous slots and which scenery chunks go.
#include <gtest/gtest.h>

#include "core/memory/shared_block.h"
#include "gl/device/gl_device.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_parts.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

SceneNode* NewNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 8);
}

// A record over squares (10, 10)..(11, 10): 16 x 8 zones, every zone
// copying itself from (100 + row, 200 + column) on level 0.
SharedRef<ZoneRecord> Record() {
    auto record = MakeShared<ZoneRecord>();
    for (auto& level : record->levels) level.assign(16, std::vector<int32_t>(8, ZoneRef::kNone));
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 8; ++c) record->levels[0][r][c] = ZoneRef::Make(0, 100 + r, 200 + c, 0);
    return record;
}

class ZoneRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = state.CreateScene(SharedRef<WorldAreaDefinition>(), 10, 10, 11, 10, 4, Record());
        ASSERT_NE(scene, nullptr);
        for (int32_t x = 10; x <= 11; ++x) AddSquare(x, 10);
    }
    // A built square with an environment builder and an 8 x 8 chunk grid.
    void AddSquare(int32_t x, int32_t z) {
        SquareCell& cell = scene->GetSquareCell(x, z);
        SceneNode* node = NewNode();
        auto square =
            MakeShared<MapSquare>(node, state.worlds[0].scene, x, z, scene->MakeZoneMapFromRecord(x, z));
        square->ownsNode = true;
        scene->rootNode->AddChild(node);
        square->currentBand = square->targetBand = 0;
        square->environment = new EnvironmentBuilder(x, z, square->zoneMap);
        square->environmentTag = AllocTag{1, 1};
        square->sceneryChunksBuilt = 1;
        square->chunkBandsDirty = 0;
        square->sceneryChunks.assign(8, std::vector<SceneryChunk*>(8, nullptr));
        for (auto& row : square->sceneryChunks)
            for (SceneryChunk*& chunk : row) {
                SceneNode* chunkNode = NewNode();
                chunk = new SceneryChunk(nullptr, chunkNode, state.worlds[0].scene, x, z, 0, 0, 7, 7, {});
                chunk->ownsNode = true;
                node->AddChild(chunkNode);
            }
        cell.square = square;
    }
    MapSquare& Square(int32_t x) { return *scene->GetSquareCell(x, 10).square; }
    int32_t Chunks(int32_t x) {
        int32_t n = 0;
        for (auto& row : Square(x).sceneryChunks)
            for (SceneryChunk* chunk : row) n += chunk != nullptr;
        return n;
    }
    bool Marked(int32_t x) { return Square(x).currentBand == kNoDetailBand; }

    // The world state is a GL resource: a device without a context holds it.
    GlDevice device;
    WorldState state{nullptr, nullptr, nullptr, nullptr, nullptr};
    WorldScene* scene = nullptr;
};

TEST_F(ZoneRebuildTest, SameRecordTwiceMarksNothing) {
    EXPECT_FALSE(scene->ApplyZoneRecord(Record(), 5, false));
    EXPECT_EQ(scene->zoneMode, 5);
    EXPECT_FALSE(Marked(10));
    EXPECT_FALSE(Marked(11));
    EXPECT_EQ(Chunks(10), 64);
    EXPECT_NE(Square(10).environment, nullptr);
}

TEST_F(ZoneRebuildTest, TurnedZoneMarksItsSquareAndDropsOnlyItsChunk) {
    SharedRef<ZoneRecord> record = Record();
    // Square 11's zone (2, 5): record row 8 + 2.
    record->levels[0][10][5] = ZoneRef::Make(0, 110, 205, 1);
    const SquareZoneMap* before = Square(11).zoneMap.Get();
    ASSERT_TRUE(scene->ApplyZoneRecord(record, 7, false));
    EXPECT_EQ(scene->zoneRecord.Get(), record.Get());
    EXPECT_EQ(scene->zoneMode, 7);
    EXPECT_TRUE(Marked(11));
    EXPECT_EQ(Chunks(11), 63);
    EXPECT_EQ(Square(11).sceneryChunks[2][5], nullptr);
    EXPECT_EQ(Square(11).environment, nullptr);
    EXPECT_NE(Square(11).previousEnvironment, nullptr);
    EXPECT_EQ(Square(11).chunkBandsDirty, 1);
    EXPECT_EQ(Square(11).sceneryChunksBuilt, 0);
    EXPECT_NE(Square(11).zoneMap.Get(), before);
    EXPECT_EQ(Square(11).zoneMap->Find(0, 3, 6)->rotation, 1);
    // Square 10 sees the change only in its border column: not marked.
    EXPECT_FALSE(Marked(10));
    EXPECT_EQ(Chunks(10), 64);
}

TEST_F(ZoneRebuildTest, EmptiedRecordMarksEverySquareAndDropsTheChunksOfItsZones) {
    SharedRef<ZoneRecord> record = Record();
    // Square 10 keeps its zones; square 11 loses its first row of zones.
    for (int32_t c = 0; c < 8; ++c) record->levels[0][8][c] = ZoneRef::kNone;
    ASSERT_TRUE(scene->ApplyZoneRecord(record, 5, false));
    EXPECT_TRUE(Marked(11));
    EXPECT_EQ(Chunks(11), 56);
    // Square 10's border row 9 changed, its own zones did not.
    EXPECT_FALSE(Marked(10));
}

TEST_F(ZoneRebuildTest, ForcedApplyRebuildsEverySquareWithoutChunks) {
    ASSERT_TRUE(scene->ApplyZoneRecord(Record(), 5, true));
    for (int32_t x : {10, 11}) {
        EXPECT_TRUE(Marked(x));
        EXPECT_TRUE(Square(x).sceneryChunks.empty());
        EXPECT_NE(Square(x).previousEnvironment, nullptr);
    }
    // The chunks' nodes are gone from the squares' nodes.
    EXPECT_EQ(Square(10).node->children.Size(), 0u);
}

TEST_F(ZoneRebuildTest, NoRecordCountsAsChangedEverywhere) {
    ASSERT_TRUE(scene->ApplyZoneRecord(SharedRef<ZoneRecord>(), 5, false));
    for (int32_t x : {10, 11}) {
        EXPECT_TRUE(Marked(x));
        EXPECT_FALSE(Square(x).zoneMap);
        EXPECT_TRUE(Square(x).sceneryChunks.empty());
    }
}

TEST(ZoneRebuildEmptyWindowTest, EmptyWindowStoresTheRecordOnly) {
    GlDevice device;
    WorldState state(nullptr, nullptr, nullptr, nullptr, nullptr);
    WorldScene* scene = state.CreateScene(SharedRef<WorldAreaDefinition>(), 5, 5, 4, 4, 4);
    SharedRef<ZoneRecord> record = Record();
    EXPECT_FALSE(scene->ApplyZoneRecord(record, 5, false));
    EXPECT_EQ(scene->zoneRecord.Get(), record.Get());
    EXPECT_EQ(scene->zoneMode, 5);
}

}  // namespace
}  // namespace kel
