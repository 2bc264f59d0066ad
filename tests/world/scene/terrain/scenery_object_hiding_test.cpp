// When a scenery object with its own entity is left out of the main passes,
// over real squares: with roof hiding on, an object on a hidden tile goes
// unless its tile shows the level below, and a wide object of shape 10 or
// 11 goes when any tile it covers is hidden; without it, the level shown
// hides an object above it under a roof at or above that level unless every
// tile it covers shows the level below.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "defs/types/scenery_definition.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/terrain/ground_world.h"
#include "world/scene/terrain/roof_hide_grid.h"

namespace kel {
namespace {

using test::GroundWorld;

constexpr int32_t S50 = 50 * 64;
const test::Bytes kLowerLevel{0x20, 0x01, 0x00, 0x00};

struct ObjectCase {
    const char* what;
    int32_t level, roofLevel, x, z;
    uint8_t shape;
    int32_t wide, deep;
    uint8_t rotation;
    bool hidden;
};

// One object of square 50_50 per case, its definition `wide` x `deep`
// before its turn.
class SceneryObjectHidingTest : public ::testing::Test {
protected:
    void Check(const std::vector<ObjectCase>& cases, const char* when) {
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        for (const ObjectCase& c : cases) {
            SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, 3);
            d->value14 = c.wide;
            d->value15 = c.deep;
            SharedRef<SceneryObjectPlacement> p = SceneryObjectPlacement::Make(
                c.level, c.x, c.z, 3, c.shape, c.rotation, SceneryObjectTransform{}, 0, 1, 0);
            p->definition = SharedRef<Definition>(d);
            SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 0);
            SceneryObjectEntity e(node, world.Scene().selfRef.Lock(), *p, 50, 50, 0, 0);
            e.ownsNode = true;
            e.roofLevel = c.roofLevel;
            EXPECT_EQ(e.HiddenInMainPasses(), c.hidden) << when << ": " << c.what;
        }
    }
    GroundWorld world;
};

// The player inside the default world's house (51, 44): level 1 over tiles
// 47..56 x 39..48 is hidden, two tiles out is not.
TEST_F(SceneryObjectHidingTest, RoofHidingTakesTheObjectsOnHiddenTiles) {
    const std::vector<ObjectCase> cases = {
        {"under the roof over the player", 1, 0, 51, 44, 10, 1, 1, 0, true},
        {"two tiles out", 1, 0, 57, 44, 10, 1, 1, 0, false},
        {"a wide shape-10 object reaching in", 1, 0, 45, 44, 10, 3, 1, 0, true},
        {"a wide shape-11 object reaching in", 1, 0, 45, 44, 11, 3, 1, 0, true},
        {"a shape-9 object of the same footprint", 1, 0, 45, 44, 9, 3, 1, 0, false},
        {"a shape-10 object reaching in along z", 1, 0, 51, 36, 10, 1, 4, 0, true},
        {"the same turned, now along x", 1, 0, 51, 36, 10, 1, 4, 1, false},
        {"on the player's own level", 0, -1, 51, 44, 10, 1, 1, 0, false},
    };
    world.LoadAll();
    WorldScene& scene = world.Scene();
    std::unique_ptr<TileLevelMask> mask = std::make_unique<TileLevelMask>();
    scene.roofHide.enabled = true;
    scene.roofHide.Update(7, RoofViewer{0, S50 + 51, S50 + 44}, scene.grid, *mask, 50, 50);
    ASSERT_GT(scene.roofHide.Count(), 0);
    Check(cases, "inside");

    // Roof hiding switched off: the level rule, every level shown, hides nothing.
    scene.roofHide.enabled = false;
    std::vector<ObjectCase> shown = cases;
    for (ObjectCase& c : shown) c.hidden = false;
    Check(shown, "roofs kept");
}

// Level 3's tiles (8, 8) and (9, 8) show the level below.
TEST_F(SceneryObjectHidingTest, TheLevelShownHidesObjectsAboveItsRoofs) {
    const std::vector<ObjectCase> atTwo = {
        {"level 3 under roof level 2, plain tile", 3, 2, 20, 20, 9, 1, 1, 0, true},
        {"level 3 under roof level 1, below the limit", 3, 1, 20, 20, 9, 1, 1, 0, false},
        {"level 3 without a roof level", 3, -1, 20, 20, 9, 1, 1, 0, false},
        {"level 3 under roof level 3", 3, 3, 20, 20, 9, 1, 1, 0, true},
        {"its tile shows the level below", 3, 2, 8, 8, 9, 1, 1, 0, false},
        {"its whole footprint shows the level below", 3, 2, 8, 8, 0, 2, 1, 0, false},
        {"its own tile does, its second tile not (any shape)", 3, 2, 9, 8, 9, 2, 1, 0, true},
        {"turned, its second tile along z does not", 3, 2, 8, 8, 9, 2, 1, 1, true},
        {"level 2 itself", 2, 2, 20, 20, 9, 1, 1, 0, false},
    };
    // The typed records count their tiles from 1.
    world.LoadTypedLevels(50, 50,
                          {{0, {}}, {1, {}}, {2, {}}, {3, {{{9, 9}, kLowerLevel}, {{10, 9}, kLowerLevel}}}});
    world.Scene().roofHide.enabled = false;
    world.Scene().levelDisplay = 2;
    Check(atTwo, "limit 2");
    world.Scene().levelDisplay = 3;
    std::vector<ObjectCase> all = atTwo;
    for (ObjectCase& c : all) c.hidden = false;
    Check(all, "limit 3");
}

// A server's object has no roof level of its own: its placement finds it
// (the house's roof, level 0, over level 1 at (51, 44); none out on the
// path), and the level shown then hides it under that roof.
TEST_F(SceneryObjectHidingTest, AServersObjectFindsItsRoofLevelAsItIsPlaced) {
    struct Case {
        const char* what;
        int32_t x, z;
        int32_t roofLevel;
        bool hiddenAtZero;
    };
    const Case cases[] = {{"under the house's roof", 51, 44, 0, true},
                          {"out on the path", 51, 30, -1, false}};
    world.LoadAll();
    world.Scene().roofHide.enabled = false;
    world.Scene().levelDisplay = 0;
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    for (const Case& c : cases) {
        SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, 3);
        SceneryObjectChange change;
        change.kind = 2;
        change.level = 1;
        change.id = 3;
        change.x = S50 + c.x;
        change.z = S50 + c.z;
        change.shape = 10;
        SceneryObjectEntity e(SceneNode::Create(*SceneNode::nodePool, 0), world.Scene().selfRef.Lock(),
                              change, SharedRef<Definition>(d), 48, 40);
        e.ownsNode = true;
        ASSERT_EQ(e.roofLevel, -1) << c.what;
        e.Place(nullptr, &world.Grid());
        EXPECT_EQ(e.roofLevel, c.roofLevel) << c.what;
        EXPECT_EQ(e.HiddenInMainPasses(), c.hiddenAtZero) << c.what;
    }
}

}  // namespace
}  // namespace kel
