// The map square: its releases, GL events, the ground it answers from its
// settled terrain, and the water records' definitions in the build step.
#include <gtest/gtest.h>

#include "world/scene/map_square_parts.h"
#include "world/scene/world_scene_test_support.h"

namespace kel {
namespace {

// Takes a square through its life in a bare scene: an update at a tile creates it, settling lets
// its terrain answer queries, and a rebuild sets the old terrain aside while a new one is made.
// Square (50, 50) is the subject, and this constant is its middle tile on either axis, 50 x 64 +
// 32 = 3232. One water test swaps the scene's loader and definition lookup for lambdas, so the
// answers they give decide in which update the terrain may appear.
constexpr int32_t kMiddle = 50 * 64 + 32;

class MapSquareTest : public ::testing::Test {
protected:
    WorldScene& Scene() {
        // Built on the first call and then shared, so all calls in one test see the same scene.
        if (scene_ == nullptr) scene_ = &world_.Create(49, 49, 51, 51);
        return *scene_;
    }
    MapSquare& Middle() {
        // The update is what creates the square. It runs just when the cell has none, so repeated
        // calls do not advance the scene.
        if (!Scene().GetSquareCell(50, 50).square) test::UpdateAtTile(Scene(), kMiddle, kMiddle);
        return *Scene().GetSquareCell(50, 50).square;
    }
    test::BareWorld world_;
    WorldScene* scene_ = nullptr;
};

TEST_F(MapSquareTest, ReleasingARebuildingSquareReleasesBothTerrains) {
    MapSquare& square = Middle();
    test::SettleTerrains(Scene());
    test::UpdateAtTile(Scene(), kMiddle, kMiddle);
    // The terrain moves to previousTerrain here, and its successor is not made until the next
    // update.
    Scene().RebuildSquareTerrain(1, Scene().GetSquareCell(50, 50));
    ASSERT_NE(square.previousTerrain, nullptr);
    EXPECT_EQ(square.terrain, nullptr);
    EXPECT_EQ(square.currentBand, 6);
    test::UpdateAtTile(Scene(), kMiddle, kMiddle);
    ASSERT_NE(square.terrain, nullptr) << "the new terrain is made beside the previous one";
    ASSERT_NE(square.previousTerrain, nullptr);
    // Counted before the release, which has to take children off the node.
    const size_t children = square.node->children.Size();
    square.ReleaseResources();
    EXPECT_EQ(square.terrain, nullptr);
    EXPECT_EQ(square.previousTerrain, nullptr);
    EXPECT_EQ(square.environment, nullptr);
    EXPECT_TRUE(square.sceneryChunks.empty());
    EXPECT_LT(square.node->children.Size(), children);
    EXPECT_EQ(square.currentBand, 6);
    EXPECT_FALSE(square.IsLeafEntity());
    EXPECT_FALSE(square.world) << "the scene reference goes with the resources";
}

TEST_F(MapSquareTest, RestoreOnlyMarksThePointLightsDirty) {
    MapSquare& square = Middle();
    square.OnGlEvent(1);
    EXPECT_EQ(square.pointLightsDirty, 1);
    EXPECT_NE(square.terrain, nullptr);
    // Cleared by hand, so a mark seen after event 7 could come from that event alone.
    square.pointLightsDirty = 0;
    square.OnGlEvent(7);
    EXPECT_EQ(square.pointLightsDirty, 0);
}

TEST_F(MapSquareTest, GroundComesFromTheSettledTerrainElseThePreviousOne) {
    MapSquare& square = Middle();
    // A start value that none of the answers below uses shows that the call writes h even when it
    // returns kNotYet.
    int32_t h = 5;
    EXPECT_EQ(square.GetGroundHeight(h, 0, 100, 100, false, 0), LoadStatus::kNotYet);
    EXPECT_EQ(h, -1) << "no terrain settled yet";
    test::SettleTerrains(Scene());
    EXPECT_EQ(square.SettledTerrain(), square.terrain);
    square.terrain->empty = 1;
    EXPECT_EQ(square.GetGroundHeight(h, 0, 100, 100, false, 0), LoadStatus::kFailed);
    EXPECT_EQ(h, 0) << "an empty terrain";
    square.terrain->empty = 0;
    square.MoveTerrainToPrevious();
    test::UpdateAtTile(Scene(), kMiddle + 8, kMiddle);  // a new terrain is made, not settled
    ASSERT_NE(square.terrain, nullptr);
    EXPECT_EQ(square.SettledTerrain(), square.previousTerrain);
    // The previous terrain has no grids: not yet rather than failed.
    EXPECT_EQ(square.GetGroundHeight(h, 0, 100, 100, false, 0), LoadStatus::kNotYet);
}

// A water definition that never resolves must not hold the square's terrain.
TEST_F(MapSquareTest, AWaterDefinitionThatFailsGivesTheDefaultWater) {
    WorldScene& scene = Scene();
    scene.loadWaterBodies = [](std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids, Kx9Client*,
                               int32_t x, int32_t z) {
        if (x == 50 && z == 50) {
            records.emplace_back();
            ids.push_back(7);
        }
        return true;
    };
    int32_t asked = 0;
    LoadStatus answer = LoadStatus::kNotYet;
    // Both locals are captured by reference, so changing `answer` later changes what the next
    // update is told. Id -1 asks for the default water and is not counted.
    scene.waterLookup = [&](int32_t id, std::array<uint32_t, kWaterParameters>& parameters) {
        if (id == -1) {
            parameters.fill(0xD);
            return LoadStatus::kReady;
        }
        ++asked;
        return answer;
    };
    test::UpdateAtTile(scene, kMiddle, kMiddle);
    MapSquare& square = *scene.GetSquareCell(50, 50).square;
    EXPECT_EQ(square.terrain, nullptr) << "records incomplete while the definition loads";
    test::UpdateAtTile(scene, kMiddle + 1, kMiddle);
    EXPECT_EQ(square.terrain, nullptr);
    answer = LoadStatus::kFailed;
    // The update below repeats the last tile, so a refresh is forced to have the square looked at
    // again.
    scene.forceRefresh = 1;
    test::UpdateAtTile(scene, kMiddle + 1, kMiddle);
    ASSERT_NE(square.terrain, nullptr) << "the default water stands in and the terrain is made";
    ASSERT_EQ(square.waterBodyRecords->size(), 1u);
    const WaterBodyRecord& record = (*square.waterBodyRecords)[0];
    EXPECT_TRUE(record.defaultWater);
    EXPECT_EQ(record.parameters[0], 0xDu);
    // That is at least one question for each of the three updates: a definition still loading is
    // asked for again.
    EXPECT_GE(asked, 3);
    // With the terrain settled the square completes with its water body set.
    test::SettleTerrains(scene);
    scene.forceRefresh = 1;
    test::UpdateAtTile(scene, kMiddle + 1, kMiddle);
    // Its chunks' areas were recorded as they settled: complete a frame later.
    test::UpdateAtTile(scene, kMiddle + 1, kMiddle);
    EXPECT_EQ(square.currentBand, 0);
    EXPECT_NE(square.waterBodies, nullptr);
}

TEST_F(MapSquareTest, ADefaultWaterThatIsMissingStillLetsTheSquareBuild) {
    std::vector<WaterBodyRecord> records(2);
    const std::vector<uint16_t> ids = {3, 4};
    int32_t calls = 0;
    const WaterDefinitionLookup none = [&](int32_t, std::array<uint32_t, kWaterParameters>&) {
        ++calls;
        return LoadStatus::kFailed;
    };
    EXPECT_TRUE(WaterBodyList::Resolve(records, ids, none));
    EXPECT_TRUE(records[0].resolved && records[1].resolved);
    EXPECT_EQ(records[0].parameters[16], 0xFFFFFFFFu) << "the record's own starting values";
    // Two records times two questions: each asks for its own id, then for the default.
    EXPECT_EQ(calls, 4);
    // Called directly, AddDefault reports the missing default that Resolve above lets pass.
    EXPECT_FALSE(WaterBodyList::AddDefault(records, none));
}

}  // namespace
}  // namespace kel
