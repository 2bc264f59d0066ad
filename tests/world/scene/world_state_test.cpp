// The world state's scene list and its reset, cell lookups, ground heights
// for the renderer, the GL events and the brightness term.
#include <gtest/gtest.h>

#include "core/memory/shared_block.h"
#include "world/scene/light_entity.h"
#include "world/scene/world_scene_test_support.h"

namespace kel {
namespace {

TEST(WorldState, StartsWithNoActiveScene) {
    test::BareWorld world;
    EXPECT_EQ(world.state->GetActiveWorld().scene.Get(), nullptr);
    EXPECT_EQ(world.state->activeIndex, -1);
    EXPECT_EQ(world.state->preloadKey.areaId, -1);
    EXPECT_EQ(world.state->requiredArchives, (std::array<int32_t, 6>{16, 5, 47, 26, 29, 27}));
}

TEST(WorldState, ASecondSceneReplacesTheFirst) {
    test::BareWorld world;
    // Held weakly on purpose: a strong reference would keep the first scene alive and Expired
    // could not become true.
    WeakRef<WorldScene> first = world.Create(10, 10, 12, 12).selfRef;
    WorldScene& second = world.Create(20, 20, 22, 22);
    EXPECT_TRUE(first.Expired()) << "the reset inside the second creation dropped it";
    EXPECT_EQ(world.state->worlds.size(), 1u);
    // The new scene takes slot 0 again instead of being appended after the old one.
    EXPECT_EQ(world.state->activeIndex, 0);
    EXPECT_EQ(world.state->ActiveScene(), &second);
    EXPECT_TRUE(world.state->environmentChanged == false);
}

TEST(WorldState, CellLookupsOutsideTheGridAnswerTheEmptyCell) {
    test::BareWorld world;
    // Both corners of the rectangle are inclusive, so equal corners make a grid of one cell.
    WorldScene& one = world.Create(5, 7, 5, 7);
    ASSERT_EQ(one.cells.size(), 1u);
    EXPECT_EQ(&one.GetSquareCell(5, 7), &one.cells[0][0]);
    SquareCell& outside = one.GetSquareCell(4, 7);
    // Lookups off either axis return the same object, so anything written to it would show up in
    // other lookups outside the grid.
    EXPECT_EQ(&outside, &one.GetSquareCell(5, 8));
    EXPECT_FALSE(outside.square);
    EXPECT_EQ(one.cells[0][0].status, LoadStatus::kFailed) << "a new cell";

    // Creating this scene resets the state first, so the references taken from the previous one
    // must not be used below.
    WorldScene& preload = world.Create(0, 0, 98, 198);
    EXPECT_EQ(preload.cells.size(), 99u);
    EXPECT_EQ(preload.cells[0].size(), 199u);
    // The first two extents are one less than the cell counts: 98 for 99 rows, 198 for 199
    // columns.
    EXPECT_EQ(preload.gridExtent, (std::array<int32_t, 3>{98, 198, 198}));
    world.state->Reset();
    EXPECT_FALSE(world.state->ActiveScene());
}

TEST(WorldState, AResetSceneAnswersTheEmptyCellEverywhere) {
    test::BareWorld world;
    WorldScene& scene = world.Create(49, 49, 51, 51);
    // Keeps the scene alive past Reset; otherwise the lookups below would go through a dangling
    // reference.
    SharedRef<WorldScene> held = scene.selfRef.Lock();
    test::UpdateAtTile(scene, 50 * 64 + 32, 50 * 64 + 32);
    // Proves there was a square to drop, so the empty answers after the reset mean something.
    ASSERT_TRUE(scene.GetSquareCell(50, 50).square);
    world.state->Reset();
    EXPECT_FALSE(scene.GetSquareCell(50, 50).square);
    EXPECT_FALSE(scene.GetSquareCell(49, 49).square);
    EXPECT_EQ(scene.rootNode->children.Size(), 0u);
}

TEST(WorldState, AResetSceneGoesWhileItsLastFramesListsHoldEntitiesOfIt) {
    // Each list holds an entity that holds the scene back.
    using Hold = void (*)(WorldScene&, const SharedRef<WorldScene>&);
    struct Case {
        const char* list;
        Hold hold;
    };
    const Case cases[] = {
        {"on screen",
         [](WorldScene& s, const SharedRef<WorldScene>& self) {
             s.onScreen.push_back(MakeShared<SceneEntity>(nullptr, self, kEntityNpc, 0));
         }},
        {"visible on the viewer's level",
         [](WorldScene& s, const SharedRef<WorldScene>& self) {
             s.visibleEntities.Add(MakeShared<SceneEntity>(nullptr, self, kEntityPlayer, 0));
         }},
        {"retired lights",
         [](WorldScene& s, const SharedRef<WorldScene>& self) {
             s.lightRetire.push_back(
                 MakeShared<LightEntity>(nullptr, self, SharedRef<SquareLight>(), 0, nullptr));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // A fresh world for each list, so a scene kept alive by one case cannot affect the next.
        test::BareWorld world;
        WorldScene& scene = world.Create(10, 10, 12, 12);
        const WeakRef<WorldScene> weak = scene.selfRef;
        // The locked reference is a temporary that ends with this statement. After it, the entity
        // in the list holds the test's only added strong reference to the scene.
        c.hold(scene, scene.selfRef.Lock());
        // Reset has to empty the list itself: scene, list, entity and scene again form a ring
        // whose counts would not reach zero on their own.
        world.state->Reset();
        EXPECT_TRUE(weak.Expired()) << "the scene and the entity hold each other";
    }
}

TEST(WorldState, GroundHeightsNeedALoadedSquare) {
    test::BareWorld world;
    // The 7s are markers that tell an untouched array from a written one.
    int32_t heights[5] = {7, 7, 7, 7, 7};
    // A square is 64 tiles of 512 units, or 32768, so this point lies 100 units inside square (50,
    // 50) on both axes.
    const float p[3] = {50 * 32768.0f + 100.0f, 0.0f, 50 * 32768.0f + 100.0f};
    EXPECT_FALSE(world.state->GetGroundHeights(heights, p)) << "no scene";
    WorldScene& scene = world.Create(49, 49, 51, 51);
    // Creating a scene makes no squares; the update further down does.
    EXPECT_FALSE(world.state->GetGroundHeights(heights, p)) << "no square";
    EXPECT_EQ(heights[0], 7) << "left alone";
    test::UpdateAtTile(scene, 50 * 64 + 32, 50 * 64 + 32);
    // The square exists but its terrain has no ground: every level -1.
    EXPECT_FALSE(world.state->GetGroundHeights(heights, p));
    // A false answer does not promise an untouched array: here all five slots are overwritten, the
    // fifth with 4095 rather than -1.
    EXPECT_EQ((std::vector<int32_t>(heights, heights + 5)), (std::vector<int32_t>{-1, -1, -1, -1, 4095}));
}

TEST(WorldState, CellChangedOnTileOrHeightBand) {
    test::BareWorld world;
    struct Case {
        float a[3], b[3];
        bool changed;
    };
    // Tiles are 512 units wide, so in the first case 100 to 300 and 100 to 500 stay in tile 0, and
    // heights 10 and 200 are both below 256. The last two cases cross from 511 to 512 on one axis
    // each.
    const Case cases[] = {
        {{100, 10, 100}, {300, 200, 500}, false},
        {{100, 250, 100}, {100, 260, 100}, true},  // straddles 256
        {{511, 0, 0}, {512, 0, 0}, true},
        {{0, 0, 511}, {0, 0, 512}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(world.state->CellChanged(c.a, c.b), c.changed);
}

TEST(WorldState, GlEventsReachTheScenesAndOthersAreIgnored) {
    test::BareWorld world;
    world.Create(0, 0, 0, 0);
    world.state->OnGlEvent(2);
    world.state->OnGlEvent(0);
    world.state->OnGlEvent(1);
    // Checks just that the scene is still active after the three events, not what each one did to
    // it.
    EXPECT_TRUE(world.state->ActiveScene());
}

TEST(WorldScene, BrightnessTermIsAQuarterPerStepAroundTwo) {
    test::BareWorld world;
    WorldScene& scene = world.Create(0, 0, 0, 0);
    // The term is (value - 2) / 4, so 0 gives -0.5 and 4 gives 0.5. Quarters are exact in a float,
    // which is why plain equality works below.
    for (auto [value, term] : {std::pair{2, 0.0f}, {0, -0.5f}, {4, 0.5f}}) {
        // Cleared on each pass, or the flag left by the pass before would satisfy the check. Value
        // 2 must raise it too, although its term is 0.
        world.state->environmentChanged = false;
        scene.OnBrightnessChanged(value);
        EXPECT_EQ(scene.brightness, term);
        EXPECT_TRUE(world.state->environmentChanged);
    }
}

}  // namespace
}  // namespace kel
