// Finding a scenery object by its id on an absolute tile among the objects
// of the scene's squares.
#include <gtest/gtest.h>

#include "gl/device/gl_device.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_file.h"
#include "world/scene/scenery_object_lookup.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

// The pools are static and made on first use, so whichever test runs first creates them and later
// calls share them.
SceneNode* NewNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 8);
}

// The scene gets one loaded square, (10, 10), made by hand with two blocks that start without
// objects. Tests fill the blocks through Put, then ask the lookup by absolute tile.
class SceneryObjectLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = state.CreateScene(SharedRef<WorldAreaDefinition>(), 10, 10, 11, 10);
        ASSERT_NE(scene, nullptr);
        SceneNode* node = NewNode();
        square =
            MakeShared<MapSquare>(node, state.worlds[0].scene, 10, 10, scene->MakeZoneMapFromRecord(10, 10));
        square->ownsNode = true;
        scene->rootNode->AddChild(node);
        // Two blocks: the west half of the square and the east half.
        for (int32_t half = 0; half < 2; ++half) {
            SceneNode* chunkNode = NewNode();
            // Half 0 covers x 0 to 31 and half 1 covers 32 to 63, both over the full z 0 to 63.
            // The empty list at the end means that no object comes from the map.
            auto* chunk = new SceneryChunk(nullptr, chunkNode, state.worlds[0].scene, 10, 10, half * 32, 0,
                                           half * 32 + 31, 63, {});
            chunk->ownsNode = true;
            node->AddChild(chunkNode);
            chunks.push_back(chunk);
        }
        // The fixture keeps plain pointers in chunks and never deletes them, so use them only
        // while the square lives.
        square->sceneryChunks = {chunks};
        scene->GetSquareCell(10, 10).square = square;
    }
    // Both handles to the square, the cell's and the fixture's, are dropped here while the world
    // state and the device still exist.
    void TearDown() override {
        scene->GetSquareCell(10, 10).square = SharedRef<MapSquare>();
        square.Reset();
    }
    // An object of the square's own at local tile (x, z) of the block.
    SharedRef<SceneryObjectEntity> Put(SceneryChunk* chunk, int32_t id, int32_t x, int32_t z,
                                       bool added = false) {
        // x and z count from the square's corner, not the block's: the door in the east block is
        // put at 40, not at 8.
        const SharedRef<SceneryObjectPlacement> p =
            SceneryObjectPlacement::Make(0, x, z, id, 10, 0, SceneryObjectTransform{}, 0, 1, 0);
        auto o = MakeShared<SceneryObjectEntity>(NewNode(), state.worlds[0].scene, *p, 10, 10, chunk->tileX0,
                                                 chunk->tileZ0);
        o->ownsNode = true;
        (added ? chunk->addedSceneryObjects : chunk->sceneryObjects).push_back(o);
        return o;
    }

    // Declared first, the device is constructed before the world state and destroyed after it.
    GlDevice device;
    WorldState state{nullptr, nullptr, nullptr, nullptr, nullptr};
    WorldScene* scene = nullptr;
    SharedRef<MapSquare> square;
    std::vector<SceneryChunk*> chunks;
};

TEST_F(SceneryObjectLookupTest, TheObjectOfTheIdOnTheTileItsBlockHolds) {
    // Square 10 begins at absolute tile 640, so the tree at local (5, 9) is looked up at (645,
    // 649).
    const int32_t x0 = 10 * 64, z0 = 10 * 64;
    const SharedRef<SceneryObjectEntity> tree = Put(chunks[0], 7, 5, 9);
    const SharedRef<SceneryObjectEntity> door = Put(chunks[1], 8, 40, 9);
    // It shares the door's tile but sits in the block's other list, so the id must decide and both
    // lists must be searched.
    const SharedRef<SceneryObjectEntity> added = Put(chunks[1], 9, 40, 9, true);
    const SharedRef<SceneryObjectEntity> gone = Put(chunks[0], 11, 6, 9);
    // Hiding is done after the object is in its list, so the lookup meets it there and has to pass
    // it over.
    gone->Hide();
    struct Case {
        const char* what;
        int32_t id, tileX, tileZ;
        SceneryObjectEntity* found;
    };
    // Tile 640 + 64 + 5 = 709 falls in square 11, whose cell was given no square; -5 lies before
    // the scene's first tile. Both must give an empty handle.
    const Case cases[] = {
        {"the west block's object", 7, x0 + 5, z0 + 9, tree.Get()},
        {"the east block's object", 8, x0 + 40, z0 + 9, door.Get()},
        {"one a server change added", 9, x0 + 40, z0 + 9, added.Get()},
        {"the right tile, another id", 8, x0 + 5, z0 + 9, nullptr},
        {"the id on another tile", 7, x0 + 5, z0 + 10, nullptr},
        {"a hidden object", 11, x0 + 6, z0 + 9, nullptr},
        {"a square not loaded", 7, x0 + 64 + 5, z0 + 9, nullptr},
        {"outside the scene", 7, -5, 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pointers are compared, so another object with the same id would not pass.
        EXPECT_EQ(FindSceneryObjectOnTile(*scene, c.id, c.tileX, c.tileZ).Get(), c.found);
    }
}

}  // namespace
}  // namespace kel
