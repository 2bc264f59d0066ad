// The decode job's meshes on squares the map builder writes: the packed
// vertex against bytes typed by hand, the triangles each tile of the map
// source gives, the roof groups of the house, the lake's water mesh, and the
// covers whose shape has no mesher.
#include "world/scene/terrain/terrain_level_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/captured_log.h"
#include "world/scene/map_square_resource.h"
#include "world/scene/terrain/terrain_squares.h"

namespace kel {
namespace {

using test::Bytes;

int16_t I16(const uint8_t* at) {
    return static_cast<int16_t>(at[0] | at[1] << 8);
}

const uint8_t* Vertex(const TerrainLevelResult& level, uint32_t i) {
    return level.surfaceStream.data() + i * TerrainLevelResult::kSurfaceStride;
}

TEST(TerrainLevelMeshTest, AVertexPacksIntoTheSurfaceAndPositionStreams) {
    TerrainVertex vertex;
    vertex.materialId = 0x1234;
    vertex.textureScale = 2.0f;
    vertex.words[0] = 0x11223344u;
    vertex.attribute = 1.0f;
    vertex.layerBytes[0] = 0xAB;
    vertex.layerBytes[1] = 0xCD;
    vertex.x = 512.0f + 0x3FFF + 1.5f;  // one unit and a half past the centre
    vertex.y = -3.25f;
    vertex.z = 512.0f;  // the square's first grid line
    vertex.nx = 0.0f;
    vertex.ny = 1.0f;
    vertex.nz = -1.0f;
    LevelMaterialMap materials;
    materials[0x1234] = {0x0102, 0x3A, 0x5C};
    uint8_t surface[36];
    uint8_t position[8];
    PackTerrainVertex(vertex, &materials, surface, position);
    const uint8_t expected[36] = {
        0x01, 0x00, 0xFC, 0xFF, 0x01, 0xC0,  // x 1, y floor(-3.25) = -4, z -16383
        0x00, 0x00,                          // not written
        0x02, 0x01, 0x34, 0x12,              // slot code, material id
        0xAB, 0x00, 0xCD, 0x00,              // the layer bytes, spread
        0x00, 0x7F, 0x81, 0x7F,              // normal and the attribute, times 127
        0x10, 0x00, 0x00, 0x00,              // texture scale times 8
        0x11, 0x22, 0x33, 0x44,              // colour 0xRRGGBBAA
        0xFF, 0x00, 0x00, 0x00,              // the first slot's weight alone
        0xCA, 0x53, 0x00, 0x01,              // the map's bytes as 4-bit codes, a material
    };
    EXPECT_EQ(Bytes(surface, surface + 36), Bytes(expected, expected + 36));
    const uint8_t expectedPosition[8] = {0x01, 0x00, 0xFC, 0xFF, 0x01, 0xC0, 0x00, 0x00};
    EXPECT_EQ(Bytes(position, position + 8), Bytes(expectedPosition, expectedPosition + 8));

    // A material the map lacks draws with slot 0.
    materials.clear();
    PackTerrainVertex(vertex, &materials, surface, position);
    EXPECT_EQ(surface[8], 0);
    EXPECT_EQ(surface[9], 0);
}

// Tiles of a level of the source that draw something, by what they are.
struct SourceCounts {
    int drawn = 0;
    int roofs = 0;
};

SourceCounts CountSource(const gamedata::MapSquareSource& source, uint8_t level) {
    SourceCounts counts;
    auto it = source.levels.find(level);
    if (it == source.levels.end()) return counts;
    for (const gamedata::MapTile& tile : it->second) {
        if (tile.empty || (tile.base == -1 && tile.cover == -1)) continue;
        ++counts.drawn;
        if (tile.cover == 5) ++counts.roofs;
    }
    return counts;
}

TEST(TerrainLevelMeshTest, EveryTileOfTheDefaultWorldGivesItsTriangles) {
    for (const auto& [square, file] : test::DefaultWorldFiles()) {
        SCOPED_TRACE(std::to_string(square.first) + "_" + std::to_string(square.second));
        const gamedata::MapSquareSource& source = test::DefaultWorldSource(square.first, square.second);
        SharedRef<MapSquareDecodeResult> result =
            test::Decode(test::LoadDataFor(file, square.second << 7 | square.first));
        ASSERT_TRUE(result);
        for (uint8_t level = 0; level < 4; ++level) {
            const bool inSource = source.levels.count(level) != 0;
            ASSERT_EQ(static_cast<bool>(result->terrain[level]), inSource) << "level " << int(level);
            if (!inSource) continue;
            const TerrainLevelResult& mesh = *result->terrain[level];
            // The default world's shapes are the full tile and the diagonal
            // (path edges with both layers): two triangles a tile.
            EXPECT_EQ(mesh.VertexCount(), static_cast<uint32_t>(CountSource(source, level).drawn * 6))
                << "level " << int(level);
            EXPECT_EQ(mesh.positionStream.size(), mesh.VertexCount() * 8u);
            EXPECT_EQ(mesh.unshapedTiles, 0);
            EXPECT_EQ(mesh.groundHeights, result->levels[level]->groundHeights);
            EXPECT_EQ(mesh.tileFlags, result->levels[level]->tileFlags);
            // The groups' ranges lie one after the other over the whole stream.
            uint32_t next = 0;
            for (const TerrainGroupRange& group : mesh.groups) {
                EXPECT_EQ(group.firstVertex, next);
                next += group.vertexCount;
            }
            EXPECT_EQ(next, mesh.VertexCount());
        }
        EXPECT_TRUE(result->water);
    }
}

TEST(TerrainLevelMeshTest, TheHousesRoofIsOnePatchOverItsFootprint) {
    const gamedata::MapSquareSource& source = test::DefaultWorldSource(50, 50);
    SharedRef<MapSquareDecodeResult> result =
        test::Decode(test::LoadDataFor(test::DefaultWorldFiles().at({50, 50}), 50 << 7 | 50));
    ASSERT_TRUE(result && result->terrain[1]);
    const TerrainLevelResult& level1 = *result->terrain[1];
    // The footprint: the level-0 tiles under a roof (flag 4) in the source.
    int minX = 64, maxX = -1, minZ = 64, maxZ = -1, footprint = 0;
    const auto& ground = source.levels.at(0);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z)
            if (ground[static_cast<size_t>(x * 64 + z)].flags & 4) {
                ++footprint;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
            }
    ASSERT_GT(footprint, 0);
    ASSERT_GE(level1.groups.size(), 3u) << "open ground, roofed without a group, the roof's group";
    const TerrainGroupRange& roof = level1.groups[2];
    EXPECT_EQ(roof.tileCount, CountSource(source, 1).roofs);
    EXPECT_EQ(roof.x0, minX);
    EXPECT_EQ(roof.x1, maxX);
    EXPECT_EQ(roof.z0, minZ);
    EXPECT_EQ(roof.z1, maxZ);
    EXPECT_EQ(roof.vertexCount, static_cast<uint32_t>(roof.tileCount * 6));
    ASSERT_TRUE(level1.patchGrid);
    EXPECT_EQ((*level1.patchGrid)[minX + 1][minZ + 1], 2);
    EXPECT_EQ((*level1.patchGrid)[1][1], 0);
    // Level 0 has no roofed area above it and no patch grid.
    EXPECT_FALSE(result->terrain[0]->patchGrid);
}

// The flood-group grid holds each tile's flood group, 0 for none, and the
// level has one only when some tile has a flood group: a tile over a roof
// that joined no flood group (draw group 1) names none.
TEST(TerrainLevelMeshTest, TheFloodGroupGridNamesFloodGroupsOnly) {
    auto grid = [](auto value) {
        using T = decltype(value);
        return std::make_shared<TileGrid<T>>(kTileGridSide, std::vector<T>(kTileGridSide, value));
    };
    LevelRecord level;
    level.tileRecords = grid(TileRecord{});
    level.groundHeights = grid(int32_t{0});
    level.tileFlags = grid(uint8_t{0});
    level.hasData = true;
    TileLayer& roofed = (*level.tileRecords)[5][5].slots[0];
    roofed.enabled = 1;
    roofed.group = 1;
    const MapSquareLoadData loadData;
    SharedRef<TerrainLevelResult> alone = BuildTerrainLevelResult(level, 1, loadData);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->groups.size(), 2u) << "open ground and roofed without a group";
    EXPECT_FALSE(alone->patchGrid) << "no tile has a flood group";

    TileLayer& flooded = (*level.tileRecords)[6][7].slots[0];
    flooded.enabled = 1;
    flooded.group = 1;
    flooded.floodGroup = 3;
    SharedRef<TerrainLevelResult> both = BuildTerrainLevelResult(level, 1, loadData);
    ASSERT_TRUE(both && both->patchGrid);
    EXPECT_EQ((*both->patchGrid)[6][7], 3);
    EXPECT_EQ((*both->patchGrid)[5][5], 0) << "draw group 1 is no flood group";
}

TEST(TerrainLevelMeshTest, EveryShapeAtEveryRotationMeshesAsItsTableSays) {
    test::CapturedLog log;
    const gamedata::MapSquareSource source = test::ShapedSquareSource();
    SharedRef<MapSquareDecodeResult> result =
        test::Decode(test::LoadDataFor(test::ShapedSquareFile(), 10 << 7 | 10));
    ASSERT_TRUE(result && result->terrain[0]);
    int triangles = 0, shapeless = 0;
    std::set<int> shapes;
    for (const gamedata::MapTile& tile : source.levels.at(0)) {
        if (tile.cover == -1) {
            triangles += 2;
            continue;
        }
        shapes.insert(tile.shape);
        if (tile.shape >= 12) ++shapeless;
        // A cover without a mesher is drawn as its base, or not at all.
        triangles += tile.shape >= 12 && tile.base == -1 ? 0 : test::TrianglesOfShape(tile.shape);
    }
    EXPECT_EQ(shapes.size(), 14u);
    EXPECT_EQ(result->terrain[0]->VertexCount(), static_cast<uint32_t>(triangles * 3));
    // Those covers are logged once for the square, naming it.
    const std::string text = log.Text();
    EXPECT_NE(text.find("group 1290"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(shapeless) + " tiles"), std::string::npos) << text;
    size_t lines = 0;
    for (size_t at = text.find("without a mesher"); at != std::string::npos;
         at = text.find("without a mesher", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST(TerrainLevelMeshTest, AShapelessCoverOverABaseDrawsTheBaseMaterial) {
    const gamedata::MapSquareSource source = test::ShapedSquareSource();
    auto data = test::LoadDataFor(test::ShapedSquareFile(), 10 << 7 | 10);
    // Without blending every vertex carries its own tile's layer.
    for (auto* list : {&data->baseDefinitions, &data->coverDefinitions})
        for (auto& definition : *list) definition->blend = 0;
    SharedRef<MapSquareDecodeResult> result = test::Decode(data);
    ASSERT_TRUE(result && result->terrain[0]);
    const TerrainLevelResult& mesh = *result->terrain[0];
    // Every vertex inside a shapeless tile with a base carries the base's material.
    int checked = 0;
    const auto& tiles = source.levels.at(0);
    for (uint32_t i = 0; i < mesh.VertexCount(); i += 3) {
        // The triangle's tile: its first vertex lies on the tile's edge; its centroid inside.
        float cx = 0, cz = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            cx += I16(Vertex(mesh, i + k)) + 0x3FFF;
            cz += I16(Vertex(mesh, i + k) + 4) + 0x3FFF;
        }
        const int tx = static_cast<int>(cx / 3 / 512), tz = static_cast<int>(cz / 3 / 512);
        const gamedata::MapTile& tile = tiles[static_cast<size_t>(tx * 64 + tz)];
        if (tile.cover == -1 || tile.shape < 12) continue;
        EXPECT_NE(tile.base, -1) << "a shapeless cover without a base draws nothing";
        EXPECT_EQ(I16(Vertex(mesh, i) + 10), 100 + tile.base);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(TerrainLevelMeshTest, TheLakeGetsWaterOnlyWhereTheGroundLiesBelowItsSurface) {
    SharedRef<MapSquareDecodeResult> dry =
        test::Decode(test::LoadDataFor(test::ShapedSquareFile(), 10 << 7 | 10));
    ASSERT_TRUE(dry && dry->water);
    const WaterMesh& water = *dry->water;
    const TerrainLevelResult& ground = *dry->terrain[0];
    ASSERT_FALSE(water.indices.empty());
    EXPECT_EQ(water.indices.size() % 3, 0u);
    EXPECT_EQ(water.vertices.size(), water.indices.size());
    const TileGrid<int32_t>& surface = *dry->levels[0]->waterSurface;
    for (const WaterVertex& v : water.vertices) {
        const int32_t lx = v.x + 0x3FFF, lz = v.z + 0x3FFF;
        // The pond fills tiles 48..63 of both axes.
        EXPECT_GE(lx, 47 * 512);
        EXPECT_GE(lz, 47 * 512);
        EXPECT_EQ(v.surface, MapSquareDecodeJob::GetSideHeight(surface, lx, lz).height);
    }
    // Ground under water took its depth byte; the dry hills kept their colour.
    int wet = 0;
    for (uint32_t i = 0; i < ground.VertexCount(); ++i) {
        const uint8_t* v = Vertex(ground, i);
        const int32_t lx = I16(v) + 0x3FFF, lz = I16(v + 4) + 0x3FFF;
        if (lx < 47 * 512 || lz < 47 * 512) {
            EXPECT_EQ(v[19], 0) << "vertex " << i;
        }
        if (v[19] != 0) ++wet;
    }
    EXPECT_GT(wet, 0);

    // A square without water: no water triangles and untouched colours.
    SharedRef<MapSquareDecodeResult> hills =
        test::Decode(test::LoadDataFor(test::DefaultWorldFiles().at({49, 49}), 49 << 7 | 49));
    ASSERT_TRUE(hills && hills->terrain[0] && hills->water);
    const gamedata::MapSquareSource& source = test::DefaultWorldSource(49, 49);
    bool anyWater = false;
    for (const auto& tile : source.levels.at(0)) anyWater = anyWater || tile.water;
    if (!anyWater) {
        EXPECT_TRUE(hills->water->indices.empty());
        for (uint32_t i = 0; i < hills->terrain[0]->VertexCount(); ++i)
            EXPECT_EQ(Vertex(*hills->terrain[0], i)[19], 0);
    }
}

TEST(TerrainLevelMeshTest, AVertexExactlyAtTheSurfaceIsNotUnderWater) {
    // One water tile whose ground lies at its surface (depth byte 0): the
    // surface is there, but nothing lies under it.
    gamedata::MapSquareSource source;
    source.x = 3;
    source.z = 3;
    std::vector<gamedata::MapTile> tiles(64 * 64);
    for (gamedata::MapTile& tile : tiles) {
        tile.empty = false;
        tile.height = 1;
        tile.base = 3;
    }
    gamedata::MapTile& shore = tiles[10 * 64 + 10];
    shore.water = true;
    shore.waterHeight = 1;
    shore.height = 0;
    shore.waterCover = 4;
    source.levels[0] = tiles;
    const auto file = gamedata::EncodeMapSquares({source}).begin()->second;
    SharedRef<MapSquareDecodeResult> result = test::Decode(test::LoadDataFor(file, 3 << 7 | 3));
    ASSERT_TRUE(result && result->water);
    EXPECT_EQ((*result->levels[0]->groundHeights)[11][11], (*result->levels[0]->waterSurface)[11][11]);
    EXPECT_TRUE(result->water->indices.empty());
}

TEST(TerrainLevelMeshTest, FlowAreasGiveTheirValuesToTheWaterInsideThem) {
    auto data = test::LoadDataFor(test::ShapedSquareFile(), 10 << 7 | 10);
    WaterFlowArea area;
    area.centreX = 56 * 512;
    area.centreZ = 56 * 512;
    area.width = 4 * 512;
    area.length = 4 * 512;
    area.flow[0] = 0.5f;
    area.flow[1] = -0.25f;
    data->flowAreas.push_back(area);
    SharedRef<MapSquareDecodeResult> result = test::Decode(data);
    ASSERT_TRUE(result && result->water);
    int inside = 0, outside = 0;
    for (const WaterVertex& v : result->water->vertices) {
        const int32_t lx = v.x + 0x3FFF, lz = v.z + 0x3FFF;
        const bool in = std::abs(lx - 56 * 512) < 2 * 512 && std::abs(lz - 56 * 512) < 2 * 512;
        const bool out = std::abs(lx - 56 * 512) > 2 * 512 || std::abs(lz - 56 * 512) > 2 * 512;
        if (in) {
            EXPECT_EQ(v.flow[0], static_cast<int16_t>(0.5f * 2047));
            EXPECT_EQ(v.flow[1], static_cast<int16_t>(-0.25f * 2047));
            ++inside;
        } else if (out) {
            EXPECT_EQ(v.flow[0], 0);
            ++outside;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

TEST(TerrainLevelMeshTest, ASquareWithOnlyLevelZeroHasNoUpperMeshes) {
    SharedRef<MapSquareDecodeResult> result =
        test::Decode(test::LoadDataFor(test::ShapedSquareFile(), 10 << 7 | 10));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->terrain[0]);
    for (int level = 1; level < 4; ++level) EXPECT_FALSE(result->terrain[level]) << level;
}

}  // namespace
}  // namespace kel
