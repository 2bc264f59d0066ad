// The whole-model edits of the builders: colours, materials, scaling and
// moving, terrain fitting and the tile stamp.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "core/text/byte_buffer.h"
#include "model/edit/terrain_height_field.h"
#include "model/model.h"
#include "model/model_file_fixtures.h"

namespace kel {
namespace {

// Decodes a fixture into the model.
void Load(Model& model, const std::vector<uint8_t>& bytes) {
    // The buffer is exactly as long as the fixture, so the decoder meets the end of its data where
    // the fixture ends.
    ByteBuffer buffer(bytes.size());
    std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    // ASSERT_TRUE returns from this helper only. After a failed decode the calling test is marked
    // failed but still runs on.
    ASSERT_TRUE(model.LoadFromData(buffer));
}

// A model with one mesh of the given vertex heights (x = z = 0), one triangle
// over the first three, and one point emitter at height `emitterY`.
void MakeColumn(Model& model, const std::vector<float>& heights, float emitterY = 0.0f) {
    ModelMeshPtr mesh = MakePooled<ModelMeshPool>(&model, uint16_t{1});
    MeshGeometry& g = mesh->Geometry();
    for (float y : heights) {
        // Positions and attributes grow together, because both lists are indexed by the same
        // vertex number and must stay equally long.
        g.positions.PushBack(GeometryVertex{0.0f, y, 0.0f, 0, 0});
        g.attributes.PushBack(VertexAttributes{});
        // The box is grown by hand since no decoder runs here. The blend, hang and stretch modes
        // measure heights against it, so it must span every vertex. The temporary array lives
        // until the end of this full expression, long enough for the call.
        BoundingBox::ExtendByPoint(model.bounds, std::array<float, 3>{0.0f, y, 0.0f}.data());
    }
    model.meshes.PushBack(std::move(mesh));
    // The emitter is left out of the box, so its height never changes how the mesh is fitted.
    model.pointEmitters.PushBack(ModelEmitter::CreatePoint(1, EmitterPoint{0.0f, emitterY, 0.0f, 0}));
}

// A field of one height everywhere (or none).
class FlatField : public TerrainHeightField {
public:
    explicit FlatField(int32_t height) : height_(height) {}
    int32_t SampleRotated(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t base) const override {
        // The "no height" marker is passed through before the base is taken off. Subtracting first
        // would turn it into an ordinary height for any base other than 0.
        return height_ == kNoTerrainHeight ? kNoTerrainHeight : height_ - base;
    }

private:
    int32_t height_;
};

// A factor of 128 leaves the lightness as it is, so the result is lightness * factor / 128, cut to
// a whole number and held to 127. For example 64 * 127 / 128 = 63.5 gives 63, and 200 * 100 / 128
// = 156 is held to 127.
TEST(ModelEdit, ScaleLightnessClampsAndStampsTheTint) {
    struct Case {
        uint16_t factor;
        uint16_t lightness;
        uint16_t expected;
    };
    const Case cases[] = {{128, 100, 100}, {64, 100, 50}, {64, 127, 63}, {200, 100, 127}, {0, 90, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        Model model;
        Load(model, model_fixtures::kPlainMesh);
        Load(model, model_fixtures::kPlainMesh);
        const uint16_t hueSat = 0xAB80;  // hue and saturation bits stay
        // The lightness sits in the low seven bits. They are clear in 0xAB80, so the OR puts in
        // the case's value without disturbing the bits above.
        model.meshes[0]->Geometry().faceColours[0] = hueSat | c.lightness;
        model.ScaleLightness(c.factor);
        EXPECT_EQ(model.meshes[0]->Geometry().faceColours[0], hueSat | c.expected);
        // The tint takes the raw factor, even where the face colour was clamped: the case of 200
        // stamps 200, not 127.
        EXPECT_EQ(model.meshes[0]->drawBatches[0].tint, c.factor);
    }
}

TEST(ModelEdit, RecoloursApplyTheirPairsInOrder) {
    Model model;
    Load(model, model_fixtures::kFullMesh);  // face colours 0x1234, 0x5678
    const uint16_t find[] = {0x1234, 0x5678};
    const uint16_t replace[] = {0x5678, 0x0042};
    // Each pair runs over the result of the pair before it. Face 0 goes 0x1234 to 0x5678 by the
    // first pair and on to 0x0042 by the second, so both faces end equal. Matching against the
    // original colours would leave face 0 at 0x5678.
    model.ApplyRecolours(find, replace);
    // A reference to the live list, so the checks after the later calls read the edited colours
    // and not a snapshot.
    const Vector<uint16_t>& colours = model.meshes[0]->Geometry().faceColours;
    EXPECT_EQ(colours[0], 0x0042);
    EXPECT_EQ(colours[1], 0x0042);

    // The shorter list decides; an empty replace list changes nothing.
    const uint16_t one[] = {0x0042};
    model.ApplyRecolours(find, one);
    EXPECT_EQ(colours[0], 0x0042);
    model.ApplyRecolours(one, {});
    EXPECT_EQ(colours[0], 0x0042);
}

TEST(ModelEdit, RetexturesTreatFFFFAsNoMaterial) {
    Model model;
    Load(model, model_fixtures::kFullMesh);  // material none
    Model billboards;
    Load(billboards, model_fixtures::kBillboard);  // material 2, second none
    const uint16_t find[] = {0xFFFF};
    const uint16_t replace[] = {5};
    // A file-side 0xFFFF has to match the stored -1. The mesh without a material therefore takes
    // 5, while on the billboard only the empty second slot changes and material 2 stays.
    model.ApplyRetextures(find, replace);
    billboards.ApplyRetextures(find, replace);
    EXPECT_EQ(model.meshes[0]->drawBatches[0].materialId, 5);
    EXPECT_EQ(billboards.billboards[0]->drawBatches[0].materialId, 2);
    EXPECT_EQ(billboards.billboards[0]->drawBatches[0].secondMaterialId, 5);

    const uint16_t back[] = {0xFFFF};
    const uint16_t fromFive[] = {5};
    // The way back: a replacement of 0xFFFF is stored as -1, not as material 65535.
    model.ApplyRetextures(fromFive, back);
    EXPECT_EQ(model.meshes[0]->drawBatches[0].materialId, -1);
}

TEST(ModelEdit, ScaleAndTranslateMoveEveryPart) {
    Model model;
    Load(model, model_fixtures::kEmitters);
    Model mesh;
    Load(mesh, model_fixtures::kPlainMesh);
    // Each axis has its own factor, and emitters scale along with the vertices: the point
    // emitter's z goes 2 * 4 = 8, the triangle's second corner 1 * 3 = 3 in y.
    model.Scale(2, 3, 4);
    const ModelEmitter& point = *model.pointEmitters[0];
    for (const EmitterPoint& p : point.points) EXPECT_EQ(p.z, 8.0f);
    EXPECT_EQ(model.triangleEmitters[0]->points[1].y, 3.0f);

    mesh.Scale(2, 3, 4);
    EXPECT_EQ(mesh.meshes[0]->Geometry().positions[0].y, 6.0f);
    EXPECT_EQ(mesh.meshes[0]->Geometry().vertexDataChanged, 1);
    // Scaling touches positions only; the normal keeps its decoded 127 even though the factors
    // differ by axis.
    EXPECT_EQ(mesh.meshes[0]->Geometry().attributes[0].normal[0], 127);

    // An empty box stays empty; a valid one moves.
    mesh.Translate(1, 1, 1);
    // A minimum above the maximum marks the empty box. The positions have moved by this call all
    // the same, which the last check of the test counts on.
    EXPECT_GT(mesh.bounds.min[0], mesh.bounds.max[0]);
    const float corner[3] = {0, 0, 0};
    BoundingBox::ExtendByPoint(mesh.bounds, corner);
    mesh.Translate(1, 2, 3);
    EXPECT_EQ(mesh.bounds.min[1], 2.0f);
    EXPECT_EQ(mesh.bounds.max[2], 3.0f);
    // Vertex 0 starts at x = 1, is doubled by the scale and then moved by both translations of 1:
    // 2 + 1 + 1 = 4.
    EXPECT_EQ(mesh.meshes[0]->Geometry().positions[0].x, 2 * 1.0f + 2);
}

TEST(ModelEdit, FitToTerrainFollowsItsMode) {
    const FlatField ground(100);
    const FlatField upper(1000);
    const FlatField none(kNoTerrainHeight);
    struct Case {
        const char* name;
        int32_t mode;
        int32_t parameter;
        const TerrainHeightField* upper;
        std::vector<float> heights;  // the box spans them
        std::vector<float> expected;
        float emitterY;
        float emitterExpected;
    };
    // Worked numbers: following the ground gives 5.5 + 100 = 105.5, cut to 105. Hanging puts the
    // top of the box on the upper surface, so 5 becomes 1000 - 10 + 5 = 995. Stretching gives 100
    // + 890 * 5 / 10 = 545. Fractions are dropped towards zero, so -2.7 becomes -2, not -3.
    const std::vector<Case> cases = {
        {"other mode truncates", 3, 0, &upper, {-2.7f, 1.9f, 10.0f}, {-2.0f, 1.0f, 10.0f}, -0.5f, 0.0f},
        {"follow the ground", 1, 0, &upper, {0.0f, 5.5f, 10.0f}, {100.0f, 105.0f, 110.0f}, 2.0f, 102.0f},
        // k = 65535 y / 100: the top stays, the foot takes the whole ground.
        {"blend the low part",
         2,
         65535,
         &upper,
         {0.0f, 50.0f, 100.0f},
         {100.0f, 100.0f, 100.0f},
         100.0f,
         100.0f},
        {"hang without upper data", 4, 0, &none, {0.0f, 3.5f, 10.0f}, {0.0f, 3.0f, 10.0f}, 4.2f, 4.0f},
        {"hang from the upper surface",
         4,
         0,
         &upper,
         {0.0f, 5.0f, 10.0f},
         {990.0f, 995.0f, 1000.0f},
         10.0f,
         1000.0f},
        // (U - D - a) = 890 spread over H = 10, from the ground up.
        {"stretch between the surfaces",
         5,
         10,
         &upper,
         {0.0f, 5.0f, 10.0f},
         {100.0f, 545.0f, 990.0f},
         10.0f,
         990.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        MakeColumn(model, c.heights, c.emitterY);
        // The mesh and the emitter go through the same call, so one case checks that both follow
        // the same rule.
        model.FitToTerrain(c.mode, c.parameter, 512, 512, 0, ground, *c.upper, 0);
        const MeshGeometry& g = model.meshes[0]->Geometry();
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(g.positions[i].y, c.expected[i]) << i;
        EXPECT_EQ(g.vertexDataChanged, 1);
        EXPECT_EQ(model.pointEmitters[0]->points[0].y, c.emitterExpected);
    }
}

TEST(ModelEdit, TileStampHoldsToTheFootprintAndTo63) {
    Model model;
    Load(model, model_fixtures::kPlainMesh);
    MeshGeometry& g = model.meshes[0]->Geometry();
    // A tile is 512 units wide. The extra 10 puts the vertex inside its tile rather than on the
    // edge.
    g.positions[0].x = 3 * 512.0f + 10;   // tile 3
    g.positions[1].x = 40 * 512.0f + 10;  // tile 40
    g.positions[2].x = 70 * 512.0f;       // tile 70
    g.positions[0].z = 0;
    g.positions[1].z = 0;
    g.positions[2].z = 0;
    // The footprint starts at tile 10 and is 2 wide, so x is held to 10..11: tile 3 is raised to
    // 10, tiles 40 and 70 are lowered to 11.
    model.TileLocalLighting(2, 0, 1, 10, 0, 2, 100);
    EXPECT_EQ(g.attributes[0].materialSlotTile[2], 10);
    EXPECT_EQ(g.attributes[1].materialSlotTile[2], 11);
    EXPECT_EQ(g.attributes[2].materialSlotTile[2], 11);
    EXPECT_EQ(g.attributes[0].materialSlotTile[3], 1);  // origin z of one tile
    EXPECT_EQ(g.attributes[1].unwhitenedColourLevel[3], 2);

    // With a footprint 200 tiles wide, tile 70 lies inside it, so the upper limit of 63 is what
    // decides.
    model.TileLocalLighting(0, 0, 0, 0, 0, 200, 1);
    EXPECT_EQ(g.attributes[2].materialSlotTile[2], 63);
}

TEST(ModelEdit, DirtyFlagRenewsTheRevisionAndFlagsReachEveryPart) {
    Model model;
    Load(model, model_fixtures::kPlainMesh);
    // Set to 1 first, so that the 0 read below can only come from the call.
    model.meshes[0]->Geometry().vertexDataChanged = 1;
    const int32_t before = model.revision;
    model.SetMeshDirtyFlag(0);
    EXPECT_EQ(model.meshes[0]->Geometry().vertexDataChanged, 0);
    // Even clearing the flag gives the model a new revision, larger than the old one.
    EXPECT_GT(model.revision, before);

    Model billboard;
    Load(billboard, model_fixtures::kBillboard);
    EXPECT_FALSE(billboard.HasFlaggedMesh());
    billboard.SetMeshesFlagged(true);
    EXPECT_TRUE(billboard.HasFlaggedMesh());
    EXPECT_EQ(billboard.billboards[0]->materialBits, 4 | 8);
    billboard.SetMeshesFlagged(false);
    EXPECT_FALSE(billboard.HasFlaggedMesh());
    // Bit 8 set directly on a mesh is enough, so this bit is what the query looks for, in meshes
    // as well as in billboards.
    model.meshes[0]->materialBits |= 8;
    EXPECT_TRUE(model.HasFlaggedMesh());
}

// Builds on several workers renew revisions at once: no two may get one value.
TEST(ModelEdit, RevisionsFromSeveralThreadsAreAllDistinct) {
    constexpr int kThreads = 4, kEach = 5000;
    // All the inner lists exist before the first thread starts, and each thread appends only to
    // its own, so no lock is needed.
    std::vector<std::vector<int32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i) seen[t].push_back(Model::NextRevision());
        });
    // The lists may be read only after every worker has been joined.
    for (std::thread& t : threads) t.join();
    std::vector<int32_t> all;
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    // Sorting brings equal values next to each other, so looking at neighbours is enough to find
    // any duplicate among the 20,000.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

}  // namespace
}  // namespace kel
