// Where an actor stands: on its square's ground at the point itself, the
// four corner heights of the tile blended by how far into the tile it is,
// and over water on the water's surface. The square's grids are set by hand
// so each height follows from the blend by hand.
#include <gtest/gtest.h>

#include <memory>

#include "../scene/terrain/ground_world.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"

namespace kel {
namespace {

constexpr int32_t kTile = 512;
constexpr int32_t kSquare = 50;
constexpr float Fine(int32_t tile, int32_t into) {
    return static_cast<float>((kSquare * 64 + tile) * kTile + into);
}

class ActorGroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.LoadAll();
        TerrainGrids& grids = world.Grids(kSquare, kSquare);
        // Flat at 50, but the corners of tile (10, 20) climb to 100, 300, 200
        // and 600; the tile (30, 30) lies under water whose surface is 400.
        auto ground = std::make_shared<TerrainGrids::HeightGrid>(
            TerrainGrids::kGridSide, std::vector<int32_t>(TerrainGrids::kGridSide, 50));
        (*ground)[11][21] = 100;
        (*ground)[12][21] = 300;
        (*ground)[11][22] = 200;
        (*ground)[12][22] = 600;
        auto surface = std::make_shared<TerrainGrids::HeightGrid>(*ground);
        for (int x : {31, 32})
            for (int z : {31, 32}) (*surface)[x][z] = 400;
        grids.SetLevel(0, ground, grids.tileFlagGrids[0]);
        grids.SetWaterSurface(surface);
        services.actorGround = [this](int32_t level, float x, float z) {
            return MapSquareGrid::ActorGroundHeight(&world.Grid(), level, x, z, 0);
        };
    }

    test::GroundWorld world;
    ActorServices services;
};

TEST_F(ActorGroundTest, BetweenTheCornersOfASlopeTheActorStandsOnTheirBlend) {
    NpcEntity npc(&services, 1);
    npc.level = 0;
    // A quarter of a tile into x, three quarters into z: along x
    // (100 * 384 + 300 * 128) / 512 = 150 and (200 * 384 + 600 * 128) / 512
    // = 300, then (150 * 128 + 300 * 384) / 512 = 262.5, cut to 262.
    npc.SetPosition(Fine(10, 128), 0, Fine(20, 384));
    EXPECT_EQ(npc.GetHeightAt(0, Fine(10, 128), Fine(20, 384)), 262 + 5);
    float drawn[3];
    npc.GetDrawPosition(drawn);
    EXPECT_EQ(drawn[1], 262.0f + 5) << "the tile's middle is 300";
    // On a corner the corner's own height, and along one edge only that
    // edge's two corners: (100 * 256 + 300 * 256) / 512.
    EXPECT_EQ(npc.GetHeightAt(0, Fine(11, 0), Fine(21, 0)), 600 + 5);
    EXPECT_EQ(npc.GetHeightAt(0, Fine(10, 256), Fine(20, 0)), 200 + 5);
}

TEST_F(ActorGroundTest, OnAWaterTileTheActorStandsOnTheSurface) {
    NpcEntity npc(&services, 1);
    npc.level = 0;
    npc.SetPosition(Fine(30, 100), 0, Fine(30, 300));
    float drawn[3];
    npc.GetDrawPosition(drawn);
    EXPECT_EQ(drawn[1], 400.0f + 5) << "the ground under the water is 50";
    // Half a tile off the water's edge, half its surface and half the shore.
    EXPECT_EQ(npc.GetHeightAt(0, Fine(31, 256), Fine(30, 0)), (400 + 50) / 2 + 5);
}

// The roof level of an actor: the highest level below its own on which a
// tile of its footprint lies in a roof area. The default world's house has
// its roof area on level 0 from tile (48, 40) to (55, 47); its wall ring at
// (47, 40) has none.
TEST(ActorRoofLevel, IsTheHighestRoofAreaUnderItsFootprint) {
    test::GroundWorld world;
    world.LoadAll();
    const SharedRef<WorldScene> scene = world.Scene().selfRef.Lock();
    ActorServices services;
    struct Case {
        const char* what;
        int32_t level, tileX, tileZ, size;
        int32_t roofLevel;
    } cases[] = {
        {"level 1 in the house", 1, 50, 43, 1, 0},
        {"level 2 in the house", 2, 50, 43, 1, 0},
        {"level 1 on the wall ring", 1, 47, 40, 1, -1},
        {"a size-2 footprint reaching into the house", 1, 47, 40, 2, 0},
        {"level 0 searches nothing", 0, 50, 43, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcEntity npc(&services, 1);
        npc.level = c.level;
        npc.size = c.size;
        npc.position[0] = Fine(c.tileX, 0);
        npc.position[2] = Fine(c.tileZ, 0);
        npc.display = MakeShared<ActorSceneEntity>(npc, scene);
        EXPECT_TRUE(npc.positionChanged);
        npc.display->UpdateRoofLevel();
        EXPECT_EQ(npc.display->roofLevel, c.roofLevel);
        EXPECT_FALSE(npc.positionChanged);
        npc.display = SharedRef<ActorSceneEntity>();
    }
}

}  // namespace
}  // namespace kel
