// The water body meshes: a record's rectangle as tile cells, turned by its
// rotation and lifted to its height, and the resource that makes them on an
// asset worker (nothing to make for bodies of no area).
#include "world/scene/water_body_mesh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "asset/asset_manager.h"
#include "core/memory/shared_block.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/terrain/terrain_tile_mesher.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene_test_support.h"

namespace kel {
namespace {

WaterBodyRecord Body(int32_t tilesX, int32_t tilesZ, float height,
                     std::array<float, 4> rotation = {0, 0, 0, 1}, uint32_t sizeY = 0) {
    WaterBodyRecord r;
    r.parameters[1] = sizeY;
    r.centreX = 10 * 512 + 256;
    r.centreZ = 20 * 512 + 256;
    r.sizeX = tilesX * 512;
    r.sizeZ = tilesZ * 512;
    r.height = height;
    for (int i = 0; i < 4; ++i) r.rotation[i] = rotation[i];
    return r;
}

const WaterVertex* Vertices(const WaterBodyMeshRecord& m) {
    return reinterpret_cast<const WaterVertex*>(m.vertices.data());
}

TEST(WaterBodyMeshTest, ARecordBecomesItsRectangleOfTileCells) {
    const float quarter = 0.70710678f;
    struct Case {
        const char* name;
        WaterBodyRecord record;
        size_t vertices, indices;
        float min[3], max[3];
    } cases[] = {
        {"flat", Body(4, 2, 40.0f), 15, 48, {-1024, 40, -512}, {1024, 40, 512}},
        {"half turn about y", Body(4, 2, 0.0f, {0, 1, 0, 0}), 15, 48, {-1024, 0, -512}, {1024, 0, 512}},
        {"quarter turn about y",
         Body(4, 2, 0.0f, {0, quarter, 0, quarter}),
         15,
         48,
         {-512, 0, -1024},
         {512, 0, 1024}},
        {"tilted about x",
         Body(2, 2, 100.0f, {quarter, 0, 0, quarter}),
         9,
         24,
         {-512, -412, 0},
         {512, 612, 0}},
        {"no area", Body(0, 3, 0.0f), 0, 0, {0, 0, 0}, {0, 0, 0}},
        // Half the size y (op 8) above and below the height, turned as the rest.
        {"with a height", Body(4, 2, 40.0f, {0, 0, 0, 1}, 200), 15, 48, {-1024, -60, -512}, {1024, 140, 512}},
        {"with a height, tilted about x",
         Body(2, 2, 100.0f, {quarter, 0, 0, quarter}, 200),
         9,
         24,
         {-512, -412, -100},
         {512, 612, 100}},
    };
    for (const Case& c : cases) {
        const WaterBodyMeshRecord m = BuildWaterBodyMesh(c.record);
        EXPECT_EQ(m.x, c.record.centreX) << c.name;
        EXPECT_EQ(m.z, c.record.centreZ) << c.name;
        ASSERT_EQ(m.vertices.size(), c.vertices * sizeof(WaterVertex)) << c.name;
        ASSERT_EQ(m.indices.size(), c.indices) << c.name;
        if (c.indices == 0) continue;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(m.box.min[a], c.min[a], 0.5f) << c.name << " axis " << a;
            EXPECT_NEAR(m.box.max[a], c.max[a], 0.5f) << c.name << " axis " << a;
        }
        for (uint16_t i : m.indices) ASSERT_LT(i, c.vertices) << c.name;
        // The first corner, as the drawable reads it: x and z less 16383.
        const WaterVertex& v = Vertices(m)[0];
        float corner[3] = {static_cast<float>(v.x + 16383), static_cast<float>(v.surface),
                           static_cast<float>(v.z + 16383)};
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(corner[a], c.min[a] - 1.0f) << c.name;
            EXPECT_LE(corner[a], c.max[a] + 1.0f) << c.name;
        }
        EXPECT_GT(v.depth, 0) << c.name;
    }
}

// A body of sizes x 512, y 0, z 256, unturned at height 100: its box runs
// from (-256, 100, -128) to (256, 100, 128) about its origin.
TEST(WaterBodyMeshTest, TheBoxOfAnUnturnedBodyIsItsHalfSizesAboutItsHeight) {
    WaterBodyRecord r = Body(1, 1, 100.0f);
    r.sizeZ = 256;
    const WaterBodyMeshRecord m = BuildWaterBodyMesh(r);
    ASSERT_FALSE(m.indices.empty());
    const float min[3] = {-256, 100, -128}, max[3] = {256, 100, 128};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(m.box.min[a], min[a]) << "axis " << a;
        EXPECT_EQ(m.box.max[a], max[a]) << "axis " << a;
    }
    EXPECT_EQ(m.box.radius, -1.0f);
}

// The y of (b - a) x (c - a) over x and z: which way a triangle winds seen
// from above.
float Turn(float ax, float az, float bx, float bz, float cx, float cz) {
    return (bz - az) * (cx - ax) - (bx - ax) * (cz - az);
}

// The way the terrain's own flat tile winds, from the tile mesher itself.
float TerrainTileTurn() {
    TerrainTileMeshers::Init();
    TileGrid<TileRecord> tiles(66, std::vector<TileRecord>(66));
    for (auto& row : tiles)
        for (TileRecord& tile : row) {
            tile.slots[0].enabled = 1;
            tile.slots[0].valid = 1;
            tile.slots[0].material.materialId = 1;
            tile.slots[0].shape = 0;
        }
    TerrainMeshBuilder builder(tiles, 64, 512);
    TileRecord& tile = tiles[10][10];
    const std::vector<TerrainVertex>* made = TerrainTileMeshers::ForShape(0)->Build(
        tile, TerrainMeshBuilder::BaseLayer(tile), TerrainMeshBuilder::CoverLayer(tile), 10, 10, builder);
    if (made == nullptr || made->size() < 3) return 0.0f;
    const TerrainVertex* v = made->data();
    return Turn(v[0].x, v[0].z, v[1].x, v[1].z, v[2].x, v[2].z);
}

// Every triangle winds as the terrain's flat tile does, so the world's
// back-face culling keeps the body wherever it keeps the ground under it: a
// body wound the other way was culled from every camera above it, and the
// lake showed its bare bed.
TEST(WaterBodyMeshTest, EveryTriangleWindsAsTheTerrainsTile) {
    const float terrain = TerrainTileTurn();
    ASSERT_NE(terrain, 0.0f) << "the flat tile makes a triangle";
    const float quarter = 0.70710678f;
    for (const WaterBodyRecord& record : {Body(4, 2, 40.0f), Body(3, 5, 0.0f, {0, quarter, 0, quarter})}) {
        const WaterBodyMeshRecord m = BuildWaterBodyMesh(record);
        ASSERT_FALSE(m.indices.empty());
        const WaterVertex* v = Vertices(m);
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const WaterVertex &a = v[m.indices[t]], &b = v[m.indices[t + 1]], &c = v[m.indices[t + 2]];
            const float turn = Turn(a.x, a.z, b.x, b.z, c.x, c.z);
            ASSERT_GT(turn * terrain, 0.0f)
                << "triangle " << t / 3 << " winds " << turn << ", the tile " << terrain;
        }
    }
}

TEST(WaterBodyMeshTest, TheDefinitionsColourTintsTheVertices) {
    WaterBodyRecord red = Body(1, 1, 0.0f);
    red.parameters[14] = 0xFF0000;
    const WaterBodyMeshRecord m = BuildWaterBodyMesh(red);
    ASSERT_FALSE(m.indices.empty());
    EXPECT_EQ(Vertices(m)[0].colour[0], 255);
    EXPECT_EQ(Vertices(m)[0].colour[1], 0);
    EXPECT_EQ(Vertices(m)[0].colour[2], 0);
    const WaterBodyMeshRecord plain = BuildWaterBodyMesh(Body(1, 1, 0.0f));
    EXPECT_GT(Vertices(plain)[0].colour[2], Vertices(plain)[0].colour[0]) << "the default water is blue";
}

// The lake's drawable takes its colour, foam and waves from the body's water
// definition, as the terrain's water does: the period is the field after
// the second scale (op 21), the waves the third and fourth texture slots
// (ops 3 and 30); the first two slots (ops 1 and 29) and the height (op 8)
// animate nothing.
TEST(WaterBodyMeshTest, TheBodysWaterReachesItsDrawable) {
    WaterBodyRecord lake = Body(2, 2, 0.0f);
    const float foamScale = 0.5f, foamDepth = 0.25f;
    lake.parameters[1] = 40;
    std::memcpy(&lake.parameters[4], &foamScale, sizeof foamScale);
    std::memcpy(&lake.parameters[5], &foamDepth, sizeof foamDepth);
    lake.parameters[14] = 0x2E5A7A;
    lake.parameters[16] = 5;
    lake.parameters[17] = 6;
    lake.parameters[19] = 7;
    lake.parameters[20] = 0xFFFFFFFFu;
    lake.parameters[22] = 12;
    const WaterBodyMeshRecord m = BuildWaterBodyMesh(lake);
    ASSERT_FALSE(m.indices.empty());
    EXPECT_EQ(m.params.colour, 0x2E5A7Au);
    EXPECT_EQ(m.params.foamScale, 0.5f);
    EXPECT_EQ(m.params.foamDepth, 0.25f);
    EXPECT_EQ(m.params.wavePeriod, 12);
    EXPECT_TRUE(m.params.animated[0]);
    EXPECT_FALSE(m.params.animated[1]) << "-1 names no wave input";
}

bool PassUntil(AssetManager& manager, const SharedRef<AssetResource>& resource) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int pass = 0; pass < 20000 && std::chrono::steady_clock::now() < end; ++pass) {
        manager.Update();
        if (resource->State() == kAssetDone) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(WaterBodyMeshTest, TheResourceMakesTheMeshesOfBodiesWithAnArea) {
    AssetManager manager{nullptr, nullptr};
    auto records = MakeShared<std::vector<WaterBodyRecord>>();
    records->push_back(Body(0, 0, 0.0f));  // the default record of a square's own water
    records->push_back(Body(3, 2, 10.0f));
    SharedRef<AssetResource> resource =
        WaterBodyMeshResource::Create(WaterBodyMeshResource::kPriorityInView, 50, 50, 0, records);
    EXPECT_EQ(resource->Priority(), 0x800C);
    manager.Submit(resource);
    ASSERT_FALSE(resource->Cancelled());
    ASSERT_TRUE(PassUntil(manager, resource));
    ASSERT_EQ(resource->Code(), kAssetResult);
    const WaterBodyMeshList* meshes = static_cast<const WaterBodyMeshResource&>(*resource).Meshes();
    ASSERT_NE(meshes, nullptr);
    ASSERT_EQ(meshes->size(), 1u) << "the body of no area makes nothing";
    EXPECT_EQ((*meshes)[0].indices.size(), 3u * 2u * 6u);

    auto none = MakeShared<std::vector<WaterBodyRecord>>();
    none->push_back(Body(0, 0, 0.0f));
    SharedRef<AssetResource> empty =
        WaterBodyMeshResource::Create(WaterBodyMeshResource::kPriorityOther, 50, 50, 0, none);
    manager.Submit(empty);
    ASSERT_TRUE(PassUntil(manager, empty));
    EXPECT_EQ(empty->Code(), kAssetNothingToDecode);
    EXPECT_EQ(static_cast<const WaterBodyMeshResource&>(*empty).Meshes(), nullptr);
}

// The square's body set over its settled terrain: bodies with an area give
// one placed entity each, bodies of no area end the build with none, and a
// terrain without records is built and done at the first call.
TEST(WaterBodySetTest, BuildsFromTheSettledTerrainsRecords) {
    struct Case {
        const char* name;
        std::vector<WaterBodyRecord> records;
        size_t entities;
        bool doneAtOnce;
    } cases[] = {
        {"two bodies", {Body(4, 2, 40.0f), Body(1, 1, 0.0f)}, 2, false},
        {"a body of no area", {Body(0, 0, 0.0f)}, 0, false},
        {"no records", {}, 0, true},
    };
    for (const Case& c : cases) {
        test::BareWorld world;
        WorldScene& scene = world.Create(49, 49, 51, 51);
        test::UpdateAtTile(scene, 50 * 64 + 32, 50 * 64 + 32);
        MapSquare& square = *scene.GetSquareCell(50, 50).square;
        test::SettleTerrains(scene);
        ASSERT_NE(square.SettledTerrain(), nullptr) << c.name;
        auto records = MakeShared<std::vector<WaterBodyRecord>>(c.records);
        square.SettledTerrain()->waterBodyRecords = records;
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 0);
        ASSERT_NE(node, nullptr);
        node->localPosition[0] = 50 * 32768.0f;
        node->localPosition[2] = 50 * 32768.0f;
        SceneNode::MarkSubtreeDirty(node);
        WaterBodySet set(node, SharedRef<WorldScene>(), 50, 50, records);
        set.square = &square;
        AssetManager manager{nullptr, nullptr};
        bool built = set.Build(0, nullptr, &manager);
        EXPECT_EQ(built, c.doneAtOnce) << c.name;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!built && std::chrono::steady_clock::now() < end) {
            manager.Update();
            built = set.Build(0, nullptr, &manager);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(built) << c.name << ": the build never ended";
        EXPECT_EQ(set.setBuilt, 1) << c.name;
        ASSERT_EQ(set.entities.size(), c.entities) << c.name;
        for (size_t i = 0; i < set.entities.size(); ++i) {
            const WaterBodyEntity& body = *set.entities[i];
            ASSERT_TRUE(body.drawable) << c.name;
            EXPECT_GT(body.drawable->TriangleCount(), 0u) << c.name;
            // The body's node stands at its record's centre in the square.
            const float* at = body.node->GetWorldPosition();
            EXPECT_FLOAT_EQ(at[0], 50 * 32768.0f + static_cast<float>(c.records[i].centreX)) << c.name;
            EXPECT_FLOAT_EQ(at[2], 50 * 32768.0f + static_cast<float>(c.records[i].centreZ)) << c.name;
        }
        if (c.doneAtOnce) {
            EXPECT_EQ(set.done, 1) << c.name << ": nothing to wait for";
        }
    }
}

}  // namespace
}  // namespace kel
