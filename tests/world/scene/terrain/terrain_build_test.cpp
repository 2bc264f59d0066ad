// The terrain build step against the loopback update server and the real
// asset manager: the square's file is requested, gathered, decoded on the
// asset workers and taken over; a damaged square counts as built without
// terrain; a water definition the registry can never give holds nothing.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "asset/asset_manager.h"
#include "asset/map_square_hooks.h"
#include "cache/kx9_test_rig.h"
#include "core/captured_log.h"
#include "defs/registry/definition_registry.h"
#include "gl/device/gl_device.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/map_square_resource.h"
#include "world/scene/terrain/default_world_levels.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/terrain/terrain_squares.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

using test::Bytes;

class TerrainBuildTest : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        test::LoopbackClientTest::SetUp();
        if (GlDevice::Get() == nullptr) device_ = std::make_unique<GlDevice>();
        InstallMapSquareJobMaker(&MakeMapSquareDecodeJob);
        registry_.state = DefinitionRegistry::kReady;
    }
    void TearDown() override {
        if (scene_) {
            for (auto& row : scene_->cells)
                for (SquareCell& cell : row) cell.square = SharedRef<MapSquare>();
            scene_.Reset();
        }
        assets_.reset();
        TerrainData::SetMapArchive(nullptr);
        InstallMapSquareJobMaker(nullptr);
        test::LoopbackClientTest::TearDown();
    }

    void ServeSquares(const std::map<uint32_t, Bytes>& groups) {
        kx9peer::SourceArchive squares{kMapSquareArchive, {}};
        for (const auto& [group, bytes] : groups) {
            kx9peer::SourceGroup g;
            g.id = group;
            g.files[kMapSquareTerrainFile] = bytes;
            squares.groups.push_back(g);
        }
        Serve({squares});
        StartClient();
        TerrainData::SetMapArchive(table_->Get(kMapSquareArchive));
        assets_ = std::make_unique<AssetManager>(client_.get(), &registry_);
        scene_ = MakeShared<WorldScene>(nullptr, nullptr, client_.get(), &registry_, nullptr, assets_.get(),
                                        SharedRef<WorldAreaDefinition>(), 0, 49, 49, 51, 51,
                                        SharedRef<ZoneRecord>());
        scene_->selfRef = WeakRef<WorldScene>(scene_);
    }

    TerrainData& Terrain(int32_t x, int32_t z) {
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        SquareCell& cell = scene_->GetSquareCell(x, z);
        SharedRef<MapSquare> square = MakeShared<MapSquare>(SceneNode::Create(*SceneNode::nodePool, 8),
                                                            scene_, x, z, SharedRef<SquareZoneMap>());
        square->ownsNode = true;
        cell.square = square;
        TerrainDataConfig config;
        config.squareX = x;
        config.squareZ = z;
        SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 0);
        square->terrain = PartPool<TerrainData, 32>::Make(square->terrainTag, node, scene_, config, nullptr);
        square->terrain->ownsNode = true;
        square->node->AddChild(node);
        square->terrain->targetBand = 0;
        return *square->terrain;
    }

    // Steps the build once a tick, as the streaming does, until it answers built.
    bool BuildUntilDone(TerrainData& terrain) {
        return TickUntil([&] {
            assets_->Update();
            return terrain.BuildStep(0, *assets_, 1, registry_) != 0;
        });
    }

    DefinitionRegistry registry_;
    std::unique_ptr<GlDevice> device_;
    std::unique_ptr<AssetManager> assets_;
    SharedRef<WorldScene> scene_;
};

TEST_F(TerrainBuildTest, ASquareIsFetchedDecodedOnTheWorkersAndTakenOver) {
    const kx9peer::Bytes& file = test::DefaultWorldFiles().at({50, 50});
    ServeSquares({{50u << 7 | 50u, Bytes(file.begin(), file.end())}});
    TerrainData& terrain = Terrain(50, 50);
    // The registry holds no tile or water types: the ground has no layers,
    // the water definition can never come, and the square still builds.
    ASSERT_TRUE(BuildUntilDone(terrain));
    EXPECT_FALSE(terrain.pendingJob);
    EXPECT_EQ(terrain.requestedState, 0);
    EXPECT_EQ(terrain.builtOnce, 1);
    EXPECT_EQ(terrain.noData, 0);
    // The heights the ground queries read are the decode's of the same file.
    const test::SquareLevels levels = test::DecodeTerrainFile(Bytes(file.begin(), file.end()), 50 << 7 | 50);
    ASSERT_TRUE(terrain.grids.heightGrids[0] && terrain.grids.heightGrids[1]);
    EXPECT_EQ(*terrain.grids.heightGrids[0], *levels[0]->groundHeights);
    EXPECT_EQ(*terrain.grids.heightGrids[1], *levels[1]->groundHeights);
    EXPECT_EQ(*terrain.grids.tileFlagGrids[1], *levels[1]->tileFlags);
    EXPECT_EQ(*terrain.grids.waterSurface, *levels[0]->waterSurface);
    // Without tile definitions no tile has a layer to draw: four levels, none drawn.
    EXPECT_EQ(terrain.drawables, (std::vector<TerrainDrawable*>(4, nullptr)));
}

// The scene's renderer hands the request its material table; a square that
// names no material builds before that table has any record.
TEST_F(TerrainBuildTest, ASquareNamingNoMaterialDoesNotWaitForTheMaterialTable) {
    const kx9peer::Bytes& file = test::DefaultWorldFiles().at({50, 50});
    ServeSquares({{50u << 7 | 50u, Bytes(file.begin(), file.end())}});
    Renderer renderer;
    ASSERT_FALSE(renderer.materialTable.HasRecords());
    scene_->renderer = &renderer;
    TerrainData& terrain = Terrain(50, 50);
    EXPECT_TRUE(BuildUntilDone(terrain));
    EXPECT_EQ(terrain.builtOnce, 1);
    scene_->renderer = nullptr;
}

TEST_F(TerrainBuildTest, ADamagedSquareCountsAsBuiltWithoutTerrain) {
    test::CapturedLog log;
    Bytes damaged = test::Section(0);
    damaged.resize(damaged.size() / 2);
    ServeSquares({{49u << 7 | 49u, damaged}});
    TerrainData& terrain = Terrain(49, 49);
    ASSERT_TRUE(BuildUntilDone(terrain));
    EXPECT_FALSE(terrain.pendingJob);
    EXPECT_TRUE(terrain.drawables.empty());
    EXPECT_FALSE(terrain.grids.heightGrids[0]);
    EXPECT_NE(log.Text().find("group 6321"), std::string::npos) << log.Text();
}

TEST_F(TerrainBuildTest, ARegistryStillLoadingHoldsTheFinishedSquare) {
    const kx9peer::Bytes& file = test::DefaultWorldFiles().at({50, 50});
    ServeSquares({{50u << 7 | 50u, Bytes(file.begin(), file.end())}});
    TerrainData& terrain = Terrain(50, 50);
    EXPECT_EQ(terrain.BuildStep(0, *assets_, 1, registry_), 0);
    ASSERT_TRUE(terrain.pendingJob) << "requested";
    ASSERT_TRUE(TickUntil([&] {
        assets_->Update();
        return terrain.pendingJob->State() == kAssetDone;
    }));
    // The water definition cannot be asked for yet: the finished resource waits.
    registry_.state = DefinitionRegistry::kAwaitLoading;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(terrain.BuildStep(0, *assets_, 1, registry_), 0);
    EXPECT_TRUE(terrain.pendingJob);
    EXPECT_FALSE(terrain.grids.heightGrids[0]);
    registry_.state = DefinitionRegistry::kReady;
    EXPECT_EQ(terrain.BuildStep(0, *assets_, 1, registry_), 1);
    EXPECT_TRUE(terrain.grids.heightGrids[0]);
}

// The build waits for the registry's default water definition, which its
// water drawable is made with, keeping the finished square meanwhile.
TEST_F(TerrainBuildTest, TheFinishedSquareWaitsForTheDefaultWaterDefinition) {
    const kx9peer::Bytes& file = test::DefaultWorldFiles().at({50, 50});
    ServeSquares({{50u << 7 | 50u, Bytes(file.begin(), file.end())}});
    int32_t asked = 0;
    int32_t askedFor = 0;
    scene_->waterLookup = [&](int32_t id, std::array<uint32_t, kWaterParameters>&) {
        askedFor = id;
        return ++asked < 3 ? LoadStatus::kNotYet : LoadStatus::kReady;
    };
    TerrainData& terrain = Terrain(50, 50);
    ASSERT_TRUE(BuildUntilDone(terrain));
    EXPECT_EQ(askedFor, -1) << "the default water";
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(terrain.grids.heightGrids[0]);
}

// The registry names its default water by the second of its default ids.
TEST_F(TerrainBuildTest, TheDefaultWaterIsTheRegistrysSecondDefaultId) {
    EXPECT_EQ(registry_.DefaultWaterId(), 0);
    registry_.defaultIds = {5, 9};
    EXPECT_EQ(registry_.DefaultWaterId(), 9);
}

}  // namespace
}  // namespace kel
