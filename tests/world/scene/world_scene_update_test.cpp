// The streaming update: the window and its order, making and releasing
// squares, the build step driven until squares complete, and the progress.
#include <gtest/gtest.h>

#include "core/allocator_watch.h"
#include "world/scene/world_scene_test_support.h"

namespace kel {
namespace {

constexpr int32_t kMiddle = 50 * 64 + 32;  // the middle tile of square 50

std::vector<std::pair<int32_t, int32_t>> Squares(const WorldScene& scene) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const StreamingEntry& e : scene.streaming) out.emplace_back(e.x, e.z);
    return out;
}

TEST(WorldSceneUpdate, AViewerAtTheOriginChangesNothing) {
    test::BareWorld world;
    WorldScene& scene = world.Create(0, 0, 2, 2);
    const float origin[3] = {0, 0, 0};
    EXPECT_EQ(scene.Update(origin, 0, 0, nullptr), 0);
    EXPECT_TRUE(scene.streaming.empty());
    EXPECT_EQ(scene.rootNode->children.Size(), 0u);
}

TEST(WorldSceneUpdate, TheWindowFollowsTheDrawLevelAndTheGrid) {
    struct Case {
        uint8_t drawLevel;
        int32_t entries;
    };
    const Case cases[] = {{0, 9}, {1, 9}, {2, 9}, {3, 25}, {4, 25}, {5, 9}, {9, 9}};
    for (const Case& c : cases) {
        test::BareWorld world;
        WorldScene& scene = world.Create(40, 40, 60, 60);
        scene.drawLevel = c.drawLevel;
        test::UpdateAtTile(scene, kMiddle, kMiddle);
        EXPECT_EQ(static_cast<int32_t>(scene.streaming.size()), c.entries) << int(c.drawLevel);
    }
    test::BareWorld world;
    WorldScene& clipped = world.Create(49, 49, 51, 51);
    clipped.drawLevel = 3;
    test::UpdateAtTile(clipped, 49 * 64 + 10, 49 * 64 + 10);
    EXPECT_EQ(clipped.streaming.size(), 9u) << "5 x 5 clipped to the grid";
    EXPECT_EQ(clipped.window, (std::array<int32_t, 4>{49, 49, 51, 51}));
}

TEST(WorldSceneUpdate, NearestSquaresComeFirstAndTiesKeepTheirOrder) {
    test::BareWorld world;
    WorldScene& scene = world.Create(40, 40, 60, 60);
    // Three quarters into square 50 on both axes: the four squares at its
    // far corner are the nearest.
    test::UpdateAtTile(scene, 50 * 64 + 48, 50 * 64 + 48);
    const auto squares = Squares(scene);
    ASSERT_EQ(squares.size(), 9u);
    EXPECT_EQ(std::vector(squares.begin(), squares.begin() + 4),
              (std::vector<std::pair<int32_t, int32_t>>{{50, 50}, {50, 51}, {51, 50}, {51, 51}}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scene.streaming[static_cast<size_t>(i)].distance, 0);
    EXPECT_EQ(std::vector(squares.begin() + 4, squares.begin() + 7),
              (std::vector<std::pair<int32_t, int32_t>>{{49, 50}, {50, 49}, {49, 49}}))
        << "distance 1, then 2 in x-then-z order";
    // Edge bits only off the viewer's row and column.
    for (const StreamingEntry& e : scene.streaming) {
        if (e.x == 49 && e.z == 49) {
            EXPECT_EQ(e.edgeMask, kEdgeMinX | kEdgeMinZ);
        }
        if (e.x == 51 && e.z == 51) {
            EXPECT_EQ(e.edgeMask, kEdgeMaxX | kEdgeMaxZ);
        }
        if (e.x == 50 || e.z == 50) {
            EXPECT_EQ(e.edgeMask, 0u);
        }
    }
}

TEST(WorldSceneUpdate, SquaresStayInTheirZoneAndGoWhenTheyLeaveTheWindow) {
    test::BareWorld world;
    WorldScene& scene = world.Create(40, 40, 60, 60);
    test::UpdateAtTile(scene, kMiddle, kMiddle);
    EXPECT_EQ(scene.rootNode->children.Size(), 9u);
    MapSquare* corner = scene.GetSquareCell(49, 49).square.Get();
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->node->localPosition[0], 49 * 32768.0f);
    // Within the same 8-tile zone the list is kept.
    test::UpdateAtTile(scene, kMiddle + 3, kMiddle + 2);
    EXPECT_EQ(scene.GetSquareCell(49, 49).square.Get(), corner);
    // Two squares east: the west column leaves the window.
    test::UpdateAtTile(scene, kMiddle + 128, kMiddle);
    EXPECT_FALSE(scene.GetSquareCell(49, 49).square);
    EXPECT_FALSE(scene.GetSquareCell(50, 50).square);
    EXPECT_TRUE(scene.GetSquareCell(52, 50).square);
    EXPECT_EQ(scene.rootNode->children.Size(), 9u);
}

TEST(WorldSceneUpdate, SquaresCompleteOnceTheirTerrainIsSettled) {
    test::BareWorld world;
    WorldScene& scene = world.Create(49, 49, 51, 51);
    EXPECT_EQ(test::UpdateAtTile(scene, kMiddle, kMiddle, 10), 0) << "the nearest terrain is not built";
    MapSquare& middle = *scene.GetSquareCell(50, 50).square;
    ASSERT_NE(middle.terrain, nullptr) << "made by the first step";
    EXPECT_EQ(middle.currentBand, 6);
    EXPECT_EQ(scene.GetSquareCell(50, 50).status, LoadStatus::kReady) << "still building";
    test::SettleTerrains(scene);
    // The frame the chunks settle they are recorded in the new-area list,
    // and a square is not complete while the list holds entries.
    test::UpdateAtTile(scene, kMiddle, kMiddle, 11);
    EXPECT_EQ(middle.currentBand, 6);
    EXPECT_EQ(scene.counts.squaresCompleted, 0u);
    const auto recorded = [&](int32_t tileX, int32_t tileZ) {
        for (const NewAreaRect& r : scene.newAreas)
            if (r.tileX == tileX && r.tileZ == tileZ) return r.spanX == 15 && r.spanZ == 15;
        return false;
    };
    EXPECT_TRUE(recorded(50 * 64, 50 * 64)) << "absolute first tile, span 15 for chunks of 16 tiles";
    EXPECT_TRUE(recorded(50 * 64 + 48, 50 * 64 + 16));
    // The next frame finds the chunks settled: the squares complete.
    EXPECT_EQ(test::UpdateAtTile(scene, kMiddle, kMiddle, 12), 100);
    EXPECT_EQ(middle.currentBand, 0) << "the viewer stands in it";
    EXPECT_EQ(scene.GetSquareCell(49, 49).square->currentBand, 1);
    EXPECT_EQ(scene.counts.squaresCompleted, 9u);
    EXPECT_EQ(scene.counts.windowCompletePass, 12);
    EXPECT_EQ(middle.sceneryChunks.size(), 4u) << "4 x 4 chunks without a zone map";
    EXPECT_EQ(middle.sceneryChunks[0].size(), 4u);
    EXPECT_EQ(scene.viewerSquareRef.Get(), &middle);
    // Complete and unchanged: the next update leaves them alone.
    EXPECT_EQ(test::UpdateAtTile(scene, kMiddle, kMiddle, 13), 100);
    EXPECT_EQ(scene.GetSquareCell(50, 50).status, LoadStatus::kReady);
    EXPECT_EQ(scene.counts.squaresCompleted, 9u);
}

TEST(WorldSceneUpdate, ACompleteWindowUpdatesWithoutAllocating) {
    test::BareWorld world;
    WorldScene& scene = world.Create(49, 49, 51, 51);
    test::UpdateAtTile(scene, kMiddle, kMiddle);
    test::SettleTerrains(scene);
    test::UpdateAtTile(scene, kMiddle, kMiddle);  // settled; complete a frame later
    ASSERT_EQ(test::UpdateAtTile(scene, kMiddle, kMiddle), 100);
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    for (int i = 0; i < 10; ++i) test::UpdateAtTile(scene, kMiddle, kMiddle);
    watch.Stop();
    EXPECT_EQ(watch.Allocations(), 0);
}

}  // namespace
}  // namespace kel
