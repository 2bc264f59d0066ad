// The detail class of a block's still objects: given by the definition, or
// chosen from the detail rule, the shape, the footprint and the roofs round
// it; and the bands that show each class. The roofs are the default
// world's house floor in square 50_50 (an 8 x 8 block of roofed tiles).
#include <gtest/gtest.h>

#include <string>

#include "core/memory/shared_block.h"
#include "defs/types/scenery_definition.h"
#include "world/scene/level_record.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/ground_world.h"

namespace kel {
namespace {

using test::GroundWorld;

struct ClassCase {
    const char* what;
    int32_t given;  // the definition's class; 5 chooses
    int32_t rule;
    uint8_t shape;
    int32_t sizeX, sizeZ;
    uint8_t rotation;
    bool underRoofs;  // placed in the middle of the house floor, else on open grass
    uint8_t detailClass;
};

SharedRef<SceneryObjectPlacement> Placed(const ClassCase& c, int32_t x, int32_t z, bool variants = false) {
    SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, 7);
    d->byte196 = static_cast<uint8_t>(c.given);
    d->byte197 = static_cast<uint8_t>(c.rule);
    d->value14 = c.sizeX;
    d->value15 = c.sizeZ;
    if (variants) d->variants = {8, 9};
    SharedRef<SceneryObjectPlacement> p = SceneryObjectPlacement::Make(
        0, x, z, 7, c.shape, c.rotation, SceneryObjectTransform{}, c.shape == 2, 1, c.shape == 8);
    p->definition = SharedRef<Definition>(d);
    return p;
}

class SceneryDetailClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.LoadAll();
        // The first roofed tile of the square: the floor's corner.
        for (int32_t x = 0; x < 64 && roofX < 0; ++x)
            for (int32_t z = 0; z < 64 && roofX < 0; ++z)
                if (Roofed(x, z)) {
                    roofX = x;
                    roofZ = z;
                }
        ASSERT_GE(roofX, 0) << "the default world's house floor has no roofed tiles";
        // A 2 x 2 object two tiles in: its footprint and its border of one.
        for (int32_t x = roofX + 1; x <= roofX + 4; ++x)
            for (int32_t z = roofZ + 1; z <= roofZ + 4; ++z)
                ASSERT_TRUE(Roofed(x, z)) << "tile " << x << ", " << z << " of the floor is open";
        ASSERT_FALSE(Roofed(10, 10));
    }
    bool Roofed(int32_t x, int32_t z) {
        const int32_t flags = world.Grid().GetTileFlags(0, 50 * 64 + x, 50 * 64 + z);
        return flags != -1 && HasTileFlag(static_cast<uint8_t>(flags), TileFlag::Roof);
    }
    GroundWorld world;
    int32_t roofX = -1, roofZ = -1;
};

TEST_F(SceneryDetailClassTest, TheDefinitionTheRuleTheShapeAndTheRoofsGiveTheClass) {
    const ClassCase cases[] = {
        {"given 0", 0, 0, 10, 2, 2, 0, false, 0},
        {"given 1 becomes 0", 1, 0, 10, 2, 2, 0, false, 0},
        {"given 2", 2, 0, 10, 1, 1, 0, false, 2},
        {"given 3 becomes 2", 3, 0, 10, 1, 1, 0, false, 2},
        {"given 4", 4, 0, 22, 1, 1, 0, false, 4},
        {"rule 1", 5, 1, 0, 2, 2, 0, false, 0},
        {"a wall", 5, 0, 0, 1, 1, 0, false, 2},
        {"a corner wall", 5, 0, 2, 1, 1, 0, false, 2},
        {"a diagonal wall", 5, 0, 9, 1, 1, 0, false, 2},
        {"shape 23", 5, 0, 23, 1, 1, 0, false, 2},
        {"a wall decoration", 5, 0, 4, 1, 1, 0, false, 0},
        {"a two-faced decoration", 5, 0, 8, 1, 1, 0, false, 0},
        {"a ground decoration", 5, 0, 22, 2, 2, 0, false, 0},
        {"shape 24", 5, 0, 24, 1, 1, 0, false, 0},
        {"a roof shape", 5, 0, 12, 1, 1, 0, false, 2},
        {"shape 21", 5, 0, 21, 1, 1, 0, false, 2},
        {"rule 2, one tile", 5, 2, 10, 1, 1, 0, false, 0},
        {"rule 2, 2 x 1", 5, 2, 10, 2, 1, 1, false, 2},
        {"rule 2 under roofs", 5, 2, 10, 2, 2, 0, true, 2},
        {"one tile in the open", 5, 0, 10, 1, 1, 0, false, 0},
        {"2 x 2 in the open", 5, 0, 10, 2, 2, 0, false, 2},
        {"2 x 2 shape 11 in the open", 5, 0, 11, 2, 2, 0, false, 2},
        {"2 x 2 under roofs all round", 5, 0, 10, 2, 2, 0, true, 0},
        {"2 x 2 shape 25 under roofs", 5, 0, 25, 2, 2, 0, true, 0},
    };
    for (const ClassCase& c : cases) {
        const int32_t x = c.underRoofs ? roofX + 2 : 10, z = c.underRoofs ? roofZ + 2 : 10;
        EXPECT_EQ(int{SceneryChunk::DetailClassOf(*Placed(c, x, z), &world.Grid(), 50, 50)},
                  int{c.detailClass})
            << c.what;
    }
    // The tiles round a 2 x 2 object reaching out of the house floor are
    // not all roofed.
    const ClassCase edge{"at the floor's edge", 5, 0, 10, 2, 2, 0, true, 2};
    EXPECT_EQ(SceneryChunk::DetailClassOf(*Placed(edge, roofX, roofZ + 2), &world.Grid(), 50, 50), 2);
    // Outside every loaded square counts as roofed.
    EXPECT_EQ(SceneryChunk::DetailClassOf(*Placed(edge, 10, 10), &world.Grid(), 60, 60), 0);
    // An object whose variant a variable picks is shown at every band.
    EXPECT_EQ(SceneryChunk::DetailClassOf(*Placed(edge, 10, 10, true), &world.Grid(), 50, 50),
              kUnsetDetailClass);
}

// A chunk at band 2 places and shows the objects of classes 4 and 2 and not
// those of class 0, which come with band 0; a band of 2 again lets class 0
// go unless the hidden classes are kept.
TEST_F(SceneryDetailClassTest, AChunkShowsTheClassesOfItsBandOnly) {
    const ClassCase tree{"2 x 2 in the open", 5, 0, 10, 2, 2, 0, false, 2};
    const ClassCase stone{"one tile in the open", 5, 0, 10, 1, 1, 0, false, 0};
    const ClassCase beacon{"given 4", 4, 0, 10, 1, 1, 0, false, 4};
    SceneryPlacementList all{Placed(tree, 2, 2), Placed(stone, 5, 5), Placed(beacon, 8, 8)};
    SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
    SceneryChunk chunk(nullptr, node, world.Scene().selfRef.Lock(), 50, 50, 0, 0, 15, 15, all);
    chunk.ownsNode = true;
    chunk.lookup = [](int32_t, SharedRef<Definition>& out) {
        out = SharedRef<Definition>();
        return LoadStatus::kFailed;
    };
    auto placed = [&] {
        std::string out;
        for (const auto& e : chunk.sceneryObjects)
            out += std::to_string(e->detailClass) + (e->node->parent != nullptr ? "a" : "") +
                   (e->settled ? "s" : "") + " ";
        return out;
    };
    chunk.targetBand = 2;
    ASSERT_TRUE(chunk.Update(nullptr, &world.Grid())) << placed();
    EXPECT_EQ(placed(), "2as 0 4as ") << "class 0 waits for band 0";
    EXPECT_TRUE(chunk.ClassShown(4));
    EXPECT_TRUE(chunk.ClassShown(2));
    EXPECT_FALSE(chunk.ClassShown(0));
    chunk.currentBand = 2;
    chunk.targetBand = 0;
    ASSERT_TRUE(chunk.Update(nullptr, &world.Grid())) << placed();
    EXPECT_EQ(placed(), "2as 0as 4as ");
    chunk.currentBand = 0;
    chunk.targetBand = 2;
    ASSERT_TRUE(chunk.Update(nullptr, &world.Grid(), true)) << placed();
    EXPECT_EQ(placed(), "2as 0as 4as ") << "kept while the zone is rebuilt in place";
    ASSERT_TRUE(chunk.Update(nullptr, &world.Grid())) << placed();
    EXPECT_EQ(placed(), "2as 0 4as ") << "class 0 let go at band 2";
    chunk.targetBand = 3;
    ASSERT_TRUE(chunk.Update(nullptr, &world.Grid())) << placed();
    EXPECT_EQ(placed(), "2 0 4as ") << "only class 4 at band 3";
}

}  // namespace
}  // namespace kel
