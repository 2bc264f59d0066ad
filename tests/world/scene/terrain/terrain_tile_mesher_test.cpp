// The tile meshers on small hand-made levels: which triangles each shape makes
// with which layer, where the fan centres lie and how rotation turns them,
// corner blending by priority, the corner normals at the square's border, and
// the shapes that have no mesher.
#include "world/scene/terrain/terrain_tile_mesher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kel {
namespace {

// Length of a tile's side in ground units. The builder gets it as its tile size, and Describe
// divides by it, which is exact for the halves and quarters used here because it is a power of
// two.
constexpr int kT = 512;

// Assigning the result replaces the whole slot, so a height, shape or turn set earlier is lost and
// has to be set again afterwards. With the default blend of 0 the layer keeps its own attributes
// at shared corners.
TileLayer Layer(int32_t material, int32_t priority = 0, uint8_t blend = 0) {
    TileLayer layer;
    layer.enabled = 1;
    layer.valid = 1;
    layer.material.materialId = material;
    layer.blend = blend;
    layer.blendPriority = priority;
    return layer;
}

// A flat, present level of 66 x 66 records, each a full tile of material 1.
struct Level {
    // Indexed x first, then z. The square's own tiles are 1 to 64; rows 0 and 65 belong to the
    // neighbours. The grid must stay declared before the builder, which is constructed from it.
    TileGrid<TileRecord> tiles{66, std::vector<TileRecord>(66)};
    // Reads the grid in place, so tests may change tiles after construction and the next emitted
    // vertex shows the change.
    TerrainMeshBuilder builder{tiles, 64, kT};

    Level() {
        for (auto& row : tiles)
            for (TileRecord& tile : row) {
                tile.slots[0] = Layer(1);
                tile.slots[0].shape = 0;
            }
    }
    // Slot 0's height is the ground at the tile's low corner, so the four corners of tile (10, 10)
    // are stored in records (10, 10), (11, 10), (11, 11) and (10, 11).
    TileRecord& At(int x, int z) { return tiles[x][z]; }
    // A shaped tile with the layers given (material -1: none).
    TileRecord& Shaped(int x, int z, int shape, uint32_t turn, int32_t base, int32_t cover) {
        // Slot 0 keeps the shape, turn and height but loses its material, so only the cover in
        // slot 1 and the base in slot 2 can give triangles. The slots run in the opposite order to
        // the parameters.
        TileRecord& tile = At(x, z);
        tile.slots[0].shape = static_cast<int8_t>(shape);
        tile.slots[0].turn = turn;
        tile.slots[0].material.materialId = -1;
        tile.slots[0].valid = 0;
        tile.slots[1] = cover != -1 ? Layer(cover) : TileLayer{};
        tile.slots[2] = base != -1 ? Layer(base) : TileLayer{};
        return tile;
    }
    // An empty vector stands both for a shape without a mesher and for a mesher that returned
    // null; a test that must tell them apart calls Build itself.
    std::vector<TerrainVertex> Mesh(int x, int z) {
        TileRecord& tile = At(x, z);
        TileMesher* mesher = TerrainTileMeshers::ForShape(tile.slots[0].shape);
        if (mesher == nullptr) return {};
        const std::vector<TerrainVertex>* made = mesher->Build(
            tile, TerrainMeshBuilder::BaseLayer(tile), TerrainMeshBuilder::CoverLayer(tile), x, z, builder);
        return made ? *made : std::vector<TerrainVertex>{};
    }
};

// "x,z:m" per vertex in tile units relative to the tile (halves as .5).
std::string Describe(const std::vector<TerrainVertex>& vertices, int x, int z) {
    std::string out;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const TerrainVertex& v = vertices[i];
        char text[64];
        // %g drops trailing zeros, so x = 5376 in tile 10 gives 5376 / 512 - 10 and prints as 0.5.
        std::snprintf(text, sizeof text, "%g,%g:%d", v.x / kT - x, v.z / kT - z, v.materialId);
        out += text;
        // The bar closes each triangle, so a complete mesh ends in " | " and an empty one gives an
        // empty string.
        out += i % 3 == 2 ? " | " : " ";
    }
    return out;
}

TEST(TerrainTileMeshersTest, TheTableHoldsTwelveShapesAndNoneBeyond) {
    TerrainTileMeshers::Init();
    EXPECT_TRUE(TerrainTileMeshers::Made());
    for (int shape = 0; shape < 12; ++shape) {
        ASSERT_NE(TerrainTileMeshers::ForShape(shape), nullptr) << shape;
        EXPECT_EQ(TerrainTileMeshers::ForShape(shape)->shape, shape);
    }
    for (int shape : {-1, 12, 40, 63}) EXPECT_EQ(TerrainTileMeshers::ForShape(shape), nullptr) << shape;
}

TEST(TerrainTileMeshersTest, EachShapeMakesItsTrianglesWithItsLayers) {
    struct Case {
        const char* name;
        int shape;
        uint32_t turn;
        int32_t base, cover;
        const char* expected;
    };
    // Corners are C0 (0,0), C1 (0,1), C2 (1,1) and C3 (1,0). Fan slots 0 to 3 are the edges C0-C3,
    // C3-C2, C2-C1 and C1-C0. Fan 2 holds cover, cover, empty, base; turned once it holds cover,
    // empty, base, cover, and its centre offset (0, 0.5) becomes (0.5, 0), the point 1,0.5.
    const Case cases[] = {
        {"full tile, split 0", 0, 0, -1, -1, "0,0:1 1,0:1 0,1:1 | 1,0:1 1,1:1 0,1:1 | "},
        {"full tile, split 1", 0, 1, -1, -1, "0,1:1 0,0:1 1,1:1 | 0,0:1 1,0:1 1,1:1 | "},
        {"diagonal, cover only", 1, 0, -1, 7, "1,0:7 1,1:7 0,1:7 | "},
        {"diagonal, base only", 1, 0, 5, -1, "0,0:5 1,0:5 0,1:5 | "},
        {"diagonal, both, turned", 1, 1, 5, 7, "0,1:5 0,0:5 1,1:5 | 0,0:7 1,0:7 1,1:7 | "},
        {"half", 6, 0, 5, 7,
         "0.5,1:5 0,1:5 0,0:5 | 0.5,1:5 0,0:5 0.5,0:5 | 0.5,1:7 0.5,0:7 1,0:7 | 0.5,1:7 1,0:7 1,1:7 | "},
        {"corner, base in the corner", 7, 0, 5, 7,
         "0,0.5:5 0,0:5 0.5,0:5 | 0,0.5:7 1,1:7 0,1:7 | 0,0.5:7 0.5,0:7 1,1:7 | 0.5,0:7 1,0:7 1,1:7 | "},
        {"corner, cover in the corner", 8, 0, 5, 7,
         "0,0.5:7 0,0:7 0.5,0:7 | 0,0.5:5 1,1:5 0,1:5 | 0,0.5:5 0.5,0:5 1,1:5 | 0.5,0:5 1,0:5 1,1:5 | "},
        // Centre at the middle of C1-C2; slot 2 (that edge) empty, slot 3 (C1-C0) the base.
        {"fan 2", 2, 0, 5, 7, "0.5,1:7 0,0:7 1,0:7 | 0.5,1:7 1,0:7 1,1:7 | 0.5,1:5 0,1:5 0,0:5 | "},
        // Slot 0 the base, slots 1 to 3 the cover, around the tile's centre.
        {"fan 11", 11, 0, 5, 7,
         "0.5,0.5:5 0,0:5 1,0:5 | 0.5,0.5:7 1,0:7 1,1:7 | 0.5,0.5:7 1,1:7 0,1:7 | 0.5,0.5:7 0,1:7 0,0:7 | "},
        // Turned once: slot k takes the value of slot k + 1 and the centre (b, c) becomes (c, -b).
        {"fan 2 turned", 2, 1, 5, 7, "1,0.5:7 0,0:7 1,0:7 | 1,0.5:5 1,1:5 0,1:5 | 1,0.5:7 0,1:7 0,0:7 | "},
        {"fan 9 without a base", 9, 0, -1, 7, "0.25,0.75:7 0,0:7 1,0:7 | 0.25,0.75:7 1,0:7 1,1:7 | "},
    };
    for (const Case& c : cases) {
        Level level;
        // Shape 0 draws from slot 0, which Shaped would invalidate, so only the turn is set and
        // the material stays 1.
        if (c.shape == 0)
            level.At(10, 10).slots[0].turn = c.turn;
        else
            level.Shaped(10, 10, c.shape, c.turn, c.base, c.cover);
        // Comparing text also fixes the order of the triangles and of the vertices in them, and so
        // the winding.
        EXPECT_EQ(Describe(level.Mesh(10, 10), 10, 10), c.expected) << c.name;
    }
}

TEST(TerrainTileMeshersTest, AFullTileWithoutAValidLayerMakesNothing) {
    Level level;
    level.At(5, 5).slots[0].valid = 0;
    TileRecord& tile = level.At(5, 5);
    // Built directly because the result has to be null, which Mesh would turn into an empty
    // vector.
    EXPECT_EQ(TerrainTileMeshers::ForShape(0)->Build(tile, nullptr, nullptr, 5, 5, level.builder), nullptr);
}

TEST(TerrainTileMeshersTest, AFanEdgeWhoseLayerDoesNotDrawIsLeftOut) {
    Level level;
    TileRecord& tile = level.Shaped(10, 10, 11, 0, 5, 7);
    // The cover fills fan slots 1 to 3, so three triangles go and the base's single one at slot 0
    // stays.
    tile.slots[1].drawFlag = 0;
    EXPECT_EQ(Describe(level.Mesh(10, 10), 10, 10), "0.5,0.5:5 0,0:5 1,0:5 | ");
}

TEST(TerrainTileMeshersTest, ABlendingCornerTakesTheStrongerNeighboursLayer) {
    struct Case {
        const char* name;
        int32_t own, first, later;
        int32_t expected;
    };
    // Tile (9, 9) emits its corner C2, the point (10, 10): the sharers are
    // compared in the order (10, 10), (9, 9) itself, (10, 9), (9, 10).
    const Case cases[] = {
        {"a stronger neighbour wins", 1, 3, -5, 10},
        {"a weaker neighbour loses", 3, 1, -5, 9},
        {"a tie in the first comparison goes to the neighbour", 2, 2, -5, 10},
        {"a tie in a later comparison keeps the choice", 2, -5, 2, 9},
    };
    for (const Case& c : cases) {
        Level level;
        // Each sharer has its own material, 9 to 12, so the emitted id tells which tile was
        // chosen. Tile (9, 10) stays at priority -5 and never wins.
        level.At(9, 9).slots[0] = Layer(9, c.own, 1);
        level.At(10, 10).slots[0] = Layer(10, c.first, 1);
        level.At(10, 9).slots[0] = Layer(11, c.later, 1);
        level.At(9, 10).slots[0] = Layer(12, -5, 1);
        std::vector<TerrainVertex> out;
        level.builder.EmitCornerVertex(out, 10, 10, level.At(9, 9).slots[0]);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].materialId, c.expected) << c.name;
    }
    // A layer that does not blend keeps its own attributes.
    Level level;
    level.At(9, 9).slots[0] = Layer(9, 0, 0);
    // Priority 50 would win a comparison, so getting 9 shows that the own layer's blend flag of 0
    // keeps neighbours out.
    level.At(10, 10).slots[0] = Layer(10, 50, 1);
    std::vector<TerrainVertex> out;
    level.builder.EmitCornerVertex(out, 10, 10, level.At(9, 9).slots[0]);
    EXPECT_EQ(out[0].materialId, 9);
}

TEST(TerrainTileMeshersTest, CornerNormalsFollowTheSlopeButNotAcrossTheBorder) {
    Level level;
    for (int x = 0; x < 66; ++x)
        for (int z = 0; z < 66; ++z) level.At(x, z).slots[0].height = x * 100 + z * 10;
    const Vec3f inside = level.builder.CornerNormal(10, 10);
    // Differences across two tiles, lower side minus upper: 900 - 1100 = -200 along x and 90 - 110
    // = -20 along z, over a run of 2 * 512.
    const float dx = -200.0f, dz = -20.0f, up = 2.0f * kT;
    const float length = std::sqrt(dx * dx + up * up + dz * dz);
    EXPECT_NEAR(inside.x, dx / length, 1e-3);
    EXPECT_NEAR(inside.y, up / length, 1e-3);
    EXPECT_NEAR(inside.z, dz / length, 1e-3);
    for (int x : {1, 65}) {
        const Vec3f border = level.builder.CornerNormal(x, 10);
        EXPECT_EQ(border.x, 0.0f) << x;
        EXPECT_NE(border.z, 0.0f) << x;
    }
    EXPECT_EQ(level.builder.CornerNormal(10, 1).z, 0.0f);
}

TEST(TerrainTileMeshersTest, InteriorPointsAverageTheCornersAndStayOnTheBedUnderWater) {
    Level level;
    level.At(10, 10).slots[0].height = 100;
    level.At(11, 10).slots[0].height = 200;
    level.At(11, 11).slots[0].height = 300;
    level.At(10, 11).slots[0].height = 400;
    std::vector<TerrainVertex> out;
    // Offsets 0, 0 mean the tile's centre, where each corner weighs a quarter: (100 + 200 + 300 +
    // 400) / 4 = 250.
    level.builder.EmitInteriorVertex(out, level.At(10, 10), 10, 10, level.At(10, 10).slots[0], 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(out[0].y, 250.0f);
    EXPECT_FLOAT_EQ(out[0].x, 10.5f * kT);
    // Every weighted corner under its water surface: the bed, not the surface.
    for (auto [x, z] : {std::pair{10, 10}, {11, 10}, {11, 11}, {10, 11}}) {
        level.At(x, z).slots[0].waterFlag = 1;
        level.At(x, z).slots[0].waterHeight = 1000;
    }
    out.clear();
    level.builder.EmitInteriorVertex(out, level.At(10, 10), 10, 10, level.At(10, 10).slots[0], 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(out[0].y, 250.0f);
    // One corner dry: the surface counts where it lies above the ground.
    level.At(11, 11).slots[0].waterFlag = 0;
    // The dry corner counts with its ground of 300 although its waterHeight is still 1000; the
    // other three count with their surface, giving 3300 / 4 = 825.
    out.clear();
    level.builder.EmitInteriorVertex(out, level.At(10, 10), 10, 10, level.At(10, 10).slots[0], 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(out[0].y, (1000.0f * 3 + 300.0f) / 4.0f);
}

TEST(TerrainTileMeshersTest, AMissingNeighbourCountsAsGroundZero) {
    // Far smaller than the 64 tiles the builder is told of, so every neighbour beyond index 1 is
    // absent.
    TileGrid<TileRecord> small(2, std::vector<TileRecord>(2));
    small[1][1].slots[0] = Layer(1);
    small[1][1].slots[0].height = 400;
    TerrainMeshBuilder builder(small, 64, kT);
    EXPECT_EQ(builder.TileAt(2, 1), nullptr);
    EXPECT_EQ(builder.TileAt(-1, 0), nullptr);
    std::vector<TerrainVertex> out;
    builder.EmitCornerVertex(out, 2, 2, small[1][1].slots[0]);
    EXPECT_EQ(out[0].y, 0.0f);
    // Only corner (1, 1) exists, so the height is 400 / 4 = 100. The vector was not cleared, which
    // puts this vertex at index 1.
    builder.EmitInteriorVertex(out, small[1][1], 1, 1, small[1][1].slots[0], 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(out[1].y, 100.0f);
}

}  // namespace
}  // namespace kel
