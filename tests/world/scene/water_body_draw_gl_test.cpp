// A water body over the ground on llvmpipe, through the world view: the
// body made from its record covers a bed cut and wound as the terrain's own
// tiles, from whichever side of the view's handedness the ground shows.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "render/terrain_drawable.h"
#include "render/world_view_gl_fixture.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/terrain/terrain_tile_mesher.h"
#include "world/scene/water_body_list.h"
#include "world/scene/water_body_mesh.h"

namespace kel::test {
namespace {

using world_view_gl::DownCamera;
using world_view_gl::kHeight;
using world_view_gl::kWidth;
using world_view_gl::TestScene;

constexpr int16_t kBedHalf = 3000;
constexpr uint8_t kBed[4] = {200, 40, 40, 255};

// The terrain mesher's flat tile, stretched to a square of the given half
// side at height 0 in the bed's colour; its triangles keep their order.
void BuildBed(TerrainDrawable& bed) {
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
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->size(), 6u);
    const float centre = 10.5f * 512.0f, scale = 2.0f * kBedHalf / 512.0f;
    for (const TerrainVertex& t : *made) {
        uint8_t v[36] = {};
        const int16_t xyz[3] = {static_cast<int16_t>((static_cast<float>(t.x) - centre) * scale), 0,
                                static_cast<int16_t>((static_cast<float>(t.z) - centre) * scale)};
        std::memcpy(v, xyz, sizeof xyz);
        v[16 + 1] = 127;  // normal up
        std::memcpy(v + 24, kBed, 4);
        bed.surfaceStream.insert(bed.surfaceStream.end(), v, v + 36);
    }
    bed.surfaceVertexCount = 6;
    bed.triangleCount = 2;
    for (int i = 0; i < 3; ++i) {
        bed.boxMin[i] = i == 1 ? 0 : -kBedHalf;
        bed.boxMax[i] = i == 1 ? 0 : kBedHalf;
    }
    bed.drawRecords[3].features = ShaderFeaturesFromIndices({65, 67});
    bed.drawRecords[2].features = ShaderFeaturesFromIndices({65});
}

// The camera looking straight down, or its mirror image.
ViewProjection Camera(bool mirrored) {
    ViewProjection vp = DownCamera();
    if (!mirrored) return vp;
    Matrix4 projection = vp.projection;
    projection.m[0] = -projection.m[0];
    ViewProjection::Set(vp, vp.view, projection);
    return vp;
}

class WaterBodyDrawTest : public world_view_gl::WorldViewGlFixture {};

// The lake's case: a body of 8 x 8 tiles 48 over a bed at 0. The water
// shows over the ground wherever the ground itself shows; a body wound
// against the terrain was culled, and one at fade -1 drawn see-through.
TEST_F(WaterBodyDrawTest, ABodyOverTheBedShowsItsWater) {
    features().Enable(79);
    TerrainDrawable bed;
    ASSERT_NO_FATAL_FAILURE(BuildBed(bed));
    ASSERT_TRUE(bed.UploadBuffers());
    view_->AddDrawable(&bed);
    TestScene scene;

    // The handedness under which the ground faces the camera.
    int shown = 0;
    bool mirrored = false;
    for (bool m : {false, true}) {
        FramesUntilBuilt(scene, Camera(m), 3);
        const std::array<uint8_t, 4> p = Pixel(kWidth / 2, kHeight / 2);
        if (std::abs(p[0] - kBed[0]) <= 3 && std::abs(p[1] - kBed[1]) <= 3 && std::abs(p[2] - kBed[2]) <= 3) {
            ++shown;
            mirrored = m;
        }
    }
    ASSERT_EQ(shown, 1) << "the bed shows from one side of the handedness and is culled from the other";

    WaterBodyRecord record;
    record.sizeX = record.sizeZ = 8 * 512;
    record.height = 48.0f;
    WaterBodyMeshRecord mesh = BuildWaterBodyMesh(record);
    ASSERT_FALSE(mesh.indices.empty());
    // The body's node stands at the bed's middle.
    Matrix4 at = Matrix4::Identity;
    at.m[12] = at.m[14] = world_view_gl::kCentre;
    SharedRef<WaterBodyDrawable> body =
        MakeWaterBodyDrawable(nullptr, mesh.vertices, mesh.indices, mesh.box, mesh.params, at.m);
    view_->AddDrawable(body.Get());
    FramesUntilBuilt(scene, Camera(mirrored), 3);
    ASSERT_TRUE(body->programs.requests[3].Prepared());
    const std::array<uint8_t, 4> p = Pixel(kWidth / 2, kHeight / 2);
    // The default water is a dark blue drawn 0.85 over the red bed.
    EXPECT_LT(p[0], 100) << "the bed's red is covered: " << int{p[0]} << " " << int{p[1]} << " " << int{p[2]};
    EXPECT_GT(p[2], 30) << "the water's blue, more than the bed's own under it: " << int{p[2]};
    // Beyond the body the bed shows as it was.
    const std::array<uint8_t, 4> edge = Pixel(kWidth / 2 + 5 * kWidth / 16, kHeight / 2);
    EXPECT_NEAR(edge[0], kBed[0], 3) << "the bed beyond the body";
    view_->RemoveDrawable(body.Get());
    view_->RemoveDrawable(&bed);
}

}  // namespace
}  // namespace kel::test
