// The CPU side of finishing a model: materials applied to meshes and
// billboards, the batch-flags byte, shader keys, slot codes and vertex colours
// written by the slot assignment, the tile footprint and the group centres.
#include <gtest/gtest.h>

#include <cmath>

#include "build_test_support.h"
#include "core/memory/shared_block.h"

namespace kel::test {
namespace {

// Builds tiny models by hand, runs them through the model's finishing steps and compares what
// those leave on draw states, vertices and the material list. Data runs from the record table
// through ApplyMaterials to meshes and billboards, then through AssignMaterialSlots into texture
// sets and vertex bytes; where a test calls both, ApplyMaterials comes first. Other tests fill in
// material entries themselves or call BuildShaderKeys directly. Each test gets a new fixture, but
// the atlas page kept per thread outlives it and may hold slots from earlier tests.
class ModelMaterialsTest : public ::testing::Test {
protected:
    TextureAtlasSet atlases_{nullptr};
    // A batch's material id is a position in this table's records. Draw states keep pointers into
    // it, so refilling the table would change or move the records under a model still in use.
    MaterialRecordTable table_;
};

TEST_F(ModelMaterialsTest, AppliesTheBatchMaterialToEveryMesh) {
    MaterialRecord cutout = PlainMaterial(0);
    cutout.alphaMode = 1;
    cutout.alphaCutoff = 77;
    MaterialRecord reflecting = PlainMaterial(1);
    reflecting.alphaMode = 2;
    reflecting.reflectionAmount = 0.5f;
    reflecting.refractiveIndex = 1.5f;
    std::vector<MaterialRecord> records(64, PlainMaterial(5));
    records[0] = cutout;
    records[1] = reflecting;
    table_.records = records;
    // The id of -1 marks the default later on: the entry of mesh c carries the id of the record it
    // got, not the 70 of its batch.
    table_.defaultRecord = PlainMaterial(-1);
    table_.defaultRecord.alphaMode = 0;

    Model model;
    ModelMesh& a = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 0);
    ModelMesh& b = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 1);
    ModelMesh& c = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 70);
    ModelMesh& d = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 5);
    // The flag alone switches the mode; the face alpha values are still the kNoAlpha that AddMesh
    // wrote.
    d.Geometry().hasFaceAlpha = 1;
    model.ApplyMaterials(table_, atlases_);

    EXPECT_EQ(model.State(), kModelMaterialsApplied);
    EXPECT_EQ(a.drawState.alphaMode, &AlphaMode::Cutout);
    EXPECT_EQ(a.drawState.alphaCutoff, 77);
    EXPECT_EQ(a.drawState.materialRecord, &table_.records[0]);
    EXPECT_EQ(b.drawState.alphaMode, &AlphaMode::Opaque) << "a reflecting blend is drawn solid";
    // A plain 1 / 1.5 would be 0.666667, about 0.0002 lower, so the tolerance of 1e-6 tells the
    // two apart.
    EXPECT_NEAR(b.material.refractionRatio, 0.666862f, 1e-6f);
    EXPECT_FLOAT_EQ(b.material.reflectionAmount, 0.5f);
    EXPECT_EQ(c.drawState.materialRecord, &table_.defaultRecord) << "70 lies past a table of 64";
    EXPECT_EQ(d.drawState.alphaMode, &AlphaMode::Blend) << "face alpha wins over an opaque material";
    // Switches 6 and 7 reach render flags 7 and 8 and the material bits.
    EXPECT_EQ(a.drawState.renderFlags & 0x3FF, 0x180u);
    EXPECT_EQ(a.materialBits & 3, 3);
    ASSERT_EQ(a.materialEntries.Size(), 1u);
    EXPECT_EQ(a.materialEntries[0].materialId, 0);
    EXPECT_EQ(c.materialEntries[0].materialId, -1);

    // With an invalid default record a mesh that needs it only becomes blended.
    table_.defaultRecord.defined = false;
    Model other;
    ModelMesh& e = AddMesh(other, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 70);
    other.ApplyMaterials(table_, atlases_);
    EXPECT_EQ(e.drawState.alphaMode, &AlphaMode::Blend);
    EXPECT_TRUE(e.materialEntries.Empty());
}

// The whole byte is compared, so a stray bit fails too. In the first case 0x01 for switch 1, 0x10
// for switch 4 and 0x20 for texture B make 0x31. Bit 0x08 has two sources: switch 8 in the second
// case, and alpha mode 2 in the last, where 0x10 + 0x08 = 0x18.
TEST_F(ModelMaterialsTest, WritesTheBatchFlagsByteFromTheSwitches) {
    struct Case {
        uint8_t s1, s4, b, s8, alpha;
        uint8_t want;
    };
    // Plain layout: switch 1 is flag bit 1, switch 4 bit 4, texture B bit 5.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0x31}, {0, 0, 0, 1, 0, 0x08}, {0, 0, 0, 0, 0, 0x00},
        {0, 0, 1, 0, 0, 0x20}, {0, 1, 0, 0, 2, 0x18},
    };
    for (const Case& c : cases) {
        // Texture A is present in all five cases, even the one that wants 0x00, so it adds no bit
        // of its own.
        MaterialRecord r = PlainMaterial(0, 4, 64);
        r.switch1 = c.s1;
        r.switch4 = c.s4;
        r.textureBFlag = c.b;
        r.switch8 = c.s8;
        r.alphaMode = c.alpha;
        FillTable(table_, {r});
        Model model;
        ModelMesh& mesh = AddMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {0, 1, 1}, 0);
        model.ApplyMaterials(table_, atlases_);
        for (const VertexAttributes& v : mesh.Geometry().attributes)
            EXPECT_EQ(v.batchFlags, c.want)
                << int(c.s1) << int(c.s4) << int(c.b) << int(c.s8) << int(c.alpha);
    }
}

TEST_F(ModelMaterialsTest, GivesBillboardsTheirPassRecordAndABlendedMode) {
    FillTable(table_, {PlainMaterial(0)});
    Model model;
    const float centre[3] = {0, 0, 0};
    BillboardMesh& billboard = AddBillboard(model, centre, 1, 1, 0);
    billboard.Geometry().nextLabelB = 2;
    // Bit 0 is raised beforehand so that the later check shows it being cleared, not merely left
    // unset.
    billboard.drawState.renderFlags |= 1;
    model.ApplyMaterials(table_, atlases_);
    const ShaderFeatureKey& key = billboard.drawState.requests[3].requested;
    EXPECT_EQ(key.words[0],
              0x0840840008000000ull | uint64_t{1} << 49 | uint64_t{1} << 61 | uint64_t{1} << 62);
    EXPECT_EQ(key.words[1], 2u);
    EXPECT_EQ(billboard.drawState.passMask, 8u);
    EXPECT_EQ(billboard.drawState.alphaMode, &AlphaMode::Blend);
    EXPECT_EQ(billboard.drawState.renderFlags & 1, 0u);
    EXPECT_EQ(billboard.materialEntries.Size(), 1u);
}

// The number of sets decides how they are handed out. A single set goes to every part; three sets
// go out by position, with billboards counted before meshes, so the billboard takes set 0, the
// first mesh set 1 and the second mesh set 2.
TEST_F(ModelMaterialsTest, HandsOneMaterialEntryToEveryPartOrOneEach) {
    Model model;
    const float centre[3] = {0, 0, 0};
    BillboardMesh& billboard = AddBillboard(model, centre, 1, 1);
    ModelMesh& first = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0});
    ModelMesh& second = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0});
    const SharedRef<TextureSet> one = MakeShared<TextureSet>();
    model.materialList.PushBack(one);
    model.BuildShaderKeys();
    EXPECT_EQ(billboard.drawState.materialEntry.Get(), one.Get());
    EXPECT_EQ(first.drawState.materialEntry.Get(), one.Get());
    EXPECT_EQ(second.drawState.materialEntry.Get(), one.Get());

    const SharedRef<TextureSet> two = MakeShared<TextureSet>(), three = MakeShared<TextureSet>();
    model.materialList.PushBack(two);
    model.materialList.PushBack(three);
    model.BuildShaderKeys();
    EXPECT_EQ(billboard.drawState.materialEntry.Get(), one.Get()) << "billboards come first";
    EXPECT_EQ(first.drawState.materialEntry.Get(), two.Get());
    EXPECT_EQ(second.drawState.materialEntry.Get(), three.Get());

    // Pass records of a drawn mesh: the see-through features follow the mode.
    second.drawState.alphaMode = &AlphaMode::Blend;
    second.Geometry().nextVertexGroup = 3;
    model.BuildShaderKeys();
    EXPECT_TRUE(second.drawState.requests[2].requested.Has(67));
    EXPECT_TRUE(second.drawState.requests[0].requested.Has(53));
    EXPECT_TRUE(second.drawState.requests[3].requested.Has(61));
    EXPECT_FALSE(first.drawState.requests[0].requested.Has(53)) << "opaque: no texture in the depth pass";
    EXPECT_FALSE(first.drawState.requests[2].requested.Has(67));
}

TEST_F(ModelMaterialsTest, WritesSlotCodesAndColoursAndEndsInStateThree) {
    MaterialRecord textured = PlainMaterial(0, 9, 64);
    textured.tintWeight = 128;
    textured.brightnessBoost = 255;
    MaterialRecord plain = PlainMaterial(1);
    plain.tintWeight = 128;
    FillTable(table_, {textured, plain});
    Model model;
    ModelMesh& a = AddMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {0, 1, 2}, 0);
    ModelMesh& b = AddMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {0, 1, 2}, 1);
    a.Geometry().faceColours[0] = 127;  // the lightest grey
    b.Geometry().faceColours[0] = 0x4020;
    b.Geometry().faceAlpha[0] = 9;
    b.drawBatches[0].tint = 127;
    ModelMesh& white = AddMesh(model, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {0, 1, 2}, 1);
    white.Geometry().faceColours[0] = 0x4020;
    white.drawBatches[0].tint = 128;
    const float centre[3] = {0, 0, 0};
    // This record has a tint weight of 128 and a boost of 255, yet the billboard's expected colour
    // is the bare palette value: neither is applied to it.
    BillboardMesh& billboard = AddBillboard(model, centre, 1, 1, 0, 0x0102, 33);
    model.ApplyMaterials(table_, atlases_);
    model.AssignMaterialSlots(table_, atlases_, true);

    EXPECT_EQ(model.State(), kModelSlotsAssigned);
    ASSERT_EQ(model.materialList.Size(), 1u) << "the whole model fits one page";
    const TextureSet& set = *model.materialList[0];
    ASSERT_TRUE(set.atlas);
    uint32_t code = 0;
    // The result is checked as well as the code, because 0 is also what the vertices of a material
    // without a slot carry.
    ASSERT_TRUE(set.atlas->SlotCode(0, code));
    // The saturation checked below relies on this: a channel of 201 mixes to (128 * 128 + 201 *
    // 128) >> 8 = 164, high enough for the boost to reach the limit.
    ASSERT_GT(PaletteChannel(127, 0), 200);
    for (const VertexAttributes& v : a.Geometry().attributes) {
        EXPECT_EQ(v.materialSlotTile[0], code & 0xFF);
        EXPECT_EQ(v.materialSlotTile[1], code >> 8);
        for (int c = 0; c < 3; ++c) {
            // Half-way to the tint's grey 128 (tint 64) gives above 164; the
            // boost of 255 then passes 65535 and stops at 255.
            EXPECT_EQ(v.colour[c], 255) << "channel " << c;
            EXPECT_EQ(v.unwhitenedColourLevel[c], PaletteChannel(127, c)) << "the untinted colour";
        }
    }
    // The grey is twice the tint, 64 giving 128 and 127 giving 254. At half weight a channel of
    // 100 becomes (32512 + 12800) >> 8 = 177.
    for (const VertexAttributes& v : b.Geometry().attributes) {
        EXPECT_EQ(v.materialSlotTile[0], 0) << "a material without textures has no slot";
        EXPECT_EQ(v.materialSlotTile[1], 0);
        // Tint 127 is grey 254, weighed 128 of 256 against the face colour.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(v.colour[c], (254 * 128 + PaletteChannel(0x4020, c) * 128) >> 8) << "channel " << c;
        EXPECT_EQ(v.colour[3], 9);
    }
    // Doubling 128 would give 256, one more than a byte holds, so white is 255. At half weight the
    // result is (255 + c) / 2 rounded down: a channel of 101 gives 178, where grey 254 would give
    // 177.
    for (const VertexAttributes& v : white.Geometry().attributes)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(v.colour[c], (255 * 128 + PaletteChannel(0x4020, c) * 128) >> 8) << "tint 128 is white";
    for (const BillboardVertex& v : billboard.Geometry().vertices) {
        EXPECT_EQ(v.materialSlot[0], code & 0xFF);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v.colour[c], PaletteChannel(0x0102, c)) << "channel " << c;
        EXPECT_EQ(v.colour[3], 33);
    }
    // Switch 4 and texture B are only read for the plain layout; none set here.
    EXPECT_EQ(a.drawState.renderFlags & (1u << 4 | 1u << 5 | 1u << 9), 0u);
}

TEST_F(ModelMaterialsTest, RequestsNothingForAModelWithoutBatches) {
    Model model;
    ModelMesh& mesh = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0});
    // The geometry stays in place, so a write to vertices that no batch covers would show in the
    // last check.
    mesh.drawBatches.Clear();
    model.materialList.PushBack(MakeShared<TextureSet>());
    model.AssignMaterialSlots(table_, atlases_, true);
    EXPECT_EQ(model.State(), kModelSlotsAssigned);
    EXPECT_TRUE(model.materialList.Empty()) << "the old sets are released";
    EXPECT_TRUE(atlases_.records.empty());
    EXPECT_EQ(mesh.Geometry().attributes[0].colour[3], 0) << "no vertex written";
}

TEST_F(ModelMaterialsTest, GivesEachPartItsOwnSetWhenThePageCannotHoldTheModel) {
    // A texture larger than any page: neither the estimate nor the placement
    // can take it (the thread's page may have been made by another caller
    // with larger pages).
    const uint32_t huge = 1u << 20;
    FillTable(table_, {PlainMaterial(0, 3, huge), PlainMaterial(1)});
    Model model;
    AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 0);
    AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 1);
    model.ApplyMaterials(table_, atlases_);
    model.AssignMaterialSlots(table_, atlases_, false);
    ASSERT_EQ(model.materialList.Size(), 2u);
    // The empty entry keeps its place in the list. Dropping it would leave a single set, and
    // BuildShaderKeys hands a single set to every part, including the mesh that has none.
    EXPECT_FALSE(model.materialList[0]) << "no atlas takes the huge texture";
    ASSERT_TRUE(model.materialList[1]);
    EXPECT_EQ(model.materialList[1]->requests.size(), 1u);
    EXPECT_EQ(model.materialList[1]->requests[0].materialId, 1);
}

// A new page of 1764 slots has 1760 left beside the four reserved ones, so 1763 entries ending in
// one set show that the estimate decided. With 1765 the real placement is tried, fails, and leaves
// one set for each of the two meshes.
TEST_F(ModelMaterialsTest, EstimatesUpTo1763EntriesAndPlacesMoreForReal) {
    FillTable(table_, {PlainMaterial(0), PlainMaterial(1)});
    for (const size_t count : {size_t{1763}, size_t{1765}}) {
        Model model;
        ModelMesh& a = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 0);
        AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 1);
        // Materials without textures: the estimate always takes them, but
        // no page has 1765 slots, emptied or not.
        for (size_t i = 0; i < count; ++i) {
            MaterialRequest entry;
            entry.materialId = 5000 + static_cast<int32_t>(i);
            a.materialEntries.PushBack(entry);
        }
        model.AssignMaterialSlots(table_, atlases_, false);
        EXPECT_EQ(model.materialList.Size(), count == 1763 ? 1u : 2u) << count << " entries";
    }
}

// The thread's trial page empties itself when a model's materials fill it,
// so the next model is not split into one set per mesh too.
TEST_F(ModelMaterialsTest, AFullTrialPageStartsAgainForTheNextModel) {
    FillTable(table_, {PlainMaterial(0), PlainMaterial(1)});
    TextureAtlas& page = TextureAtlas::ForThread(atlases_.parameters, Model().MaterialAtlasKey(), false);
    // Everything on this thread shares the page, so earlier tests may have used part of it.
    // Clearing it and laying it out again gives a known start; otherwise the first result would
    // depend on test order.
    page.ClearLayout();
    page.InitLayout();
    ASSERT_EQ(page.usedSlots, 4);
    // Past the estimate's reach; 1764 slots less the four reserved ones are too few.
    for (const size_t sets : {size_t{2}, size_t{1}}) {
        Model model;
        ModelMesh& a = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 0);
        AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 1);
        for (int32_t i = 0; i < 1764; ++i) {
            MaterialRequest entry;
            entry.materialId = 7000 + i;
            a.materialEntries.PushBack(entry);
        }
        model.AssignMaterialSlots(table_, atlases_, false);
        EXPECT_EQ(model.materialList.Size(), sets) << (sets == 2 ? "first model" : "second model");
    }
}

TEST_F(ModelMaterialsTest, MaterialsAreReadyOnceNoTextureWaitsAndStayReady) {
    FillTable(table_, {PlainMaterial(0, 9, 64)});
    Model model;
    AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 0);
    model.ApplyMaterials(table_, atlases_);
    model.AssignMaterialSlots(table_, atlases_, false);
    ASSERT_EQ(model.materialList.Size(), 1u);
    TextureAtlas& atlas = *model.materialList[0]->atlas;
    model.materialList.PushBack(SharedRef<TextureSet>());  // an empty entry is ready
    atlas.pendingUploads[9] = 0;
    EXPECT_FALSE(model.AreMaterialsReady());
    atlas.pendingUploads.clear();
    atlas.recentlyUploaded[9] = 0;
    EXPECT_FALSE(model.AreMaterialsReady()) << "just uploaded is not settled yet";
    atlas.recentlyUploaded.clear();
    // The slot assignment left this block behind, one for the one material placed; the uploads
    // above were entered by hand.
    ASSERT_EQ(atlas.pendingBlocks.size(), 1u);
    EXPECT_FALSE(model.AreMaterialsReady()) << "the material's own settings are not written yet";
    atlas.pendingBlocks.clear();
    EXPECT_TRUE(model.AreMaterialsReady());
    // Putting the upload back must not undo the answer, since readiness is remembered for an entry
    // once found.
    atlas.pendingUploads[9] = 0;
    EXPECT_TRUE(model.AreMaterialsReady()) << "an entry found ready stays ready";
    EXPECT_TRUE(Model().AreMaterialsReady()) << "an empty list";
}

// Readiness hangs on the programs in the draw requests. A request without an entry holds nothing
// up, which is why the drawn mesh counts as ready until it is given an unfinished program.
TEST_F(ModelMaterialsTest, IsReadyWhenEveryDrawnMeshHasItsProgramsReady) {
    Model model;
    ModelMesh& drawn = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0});
    ModelMesh& cpuOnly = AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0});
    cpuOnly.drawState.renderFlags |= kMeshFlagCpuOnly;
    cpuOnly.drawState.requests[3].entry = MakeShared<CachedProgram>();
    EXPECT_TRUE(model.IsReady()) << "a mesh that is not drawn does not count";
    drawn.drawState.requests[2].entry = MakeShared<CachedProgram>();
    EXPECT_FALSE(model.IsReady()) << "a program still building";
    EXPECT_TRUE(Model().IsReady());
}

// Id 7 comes from a mesh and a billboard but is listed once. -1 is listed like other ids, and a
// batch's second material counts too.
TEST_F(ModelMaterialsTest, CollectsMaterialIdsAscendingOnce) {
    Model model;
    AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 7);
    AddMesh(model, {{0, 0, 0, 0, 0}}, {0, 0, 0}, 2);
    const float centre[3] = {0, 0, 0};
    AddBillboard(model, centre, 1, 1, 7).drawBatches[0].secondMaterialId = -1;
    const InlineVector<int32_t, 128> ids = model.CollectMaterialIds();
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{-1, 2, 7}));
}

TEST(ModelFootprintTest, CoversTheTilesUnderTheObject) {
    struct Case {
        float x, z;
        int32_t sizeX, sizeZ;
        float want[4];
    };
    // Tiles are 512 units wide and the upper edge is included. Size 1 at 1000 starts at 1000 - 256
    // = 744, in tile 1, giving 512 to 1023. Size 2 starts at 1000 - 512 = 488, in tile 0, giving 0
    // to 1023; size 3 starts at 232, also in tile 0, giving 0 to 1535.
    const Case cases[] = {
        {1000, 1000, 1, 1, {512, 512, 1023, 1023}},
        {1000, 1000, 2, 3, {0, 0, 1023, 1535}},
        {256, 256, 1, 1, {0, 0, 511, 511}},
    };
    for (const Case& c : cases) {
        Model model;
        model.SetTileFootprint(c.x, 0, c.z, c.sizeX, c.sizeZ);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(model.tileFootprint[i], c.want[i]) << c.x << " " << c.sizeX << " " << i;
    }
}

// Centres are stored by file label but vertices are listed by group, and the map joins the two.
// Label 2 leads to group 1 and vertices 0 and 1, whose mean is (0 + 2) / 2 = 1, (0 + 4) / 2 = 2,
// (0 + 6) / 2 = 3. Label 5 leads to group 2 and vertex 2.
TEST(ModelGroupCentresTest, AveragesEachFileLabelsVertices) {
    Model model;
    ModelMesh& mesh = AddMesh(model, {{0, 0, 0, 1, 0}, {2, 4, 6, 1, 0}, {10, 10, 10, 2, 0}}, {0, 1, 2});
    MeshGeometry& g = mesh.Geometry();
    g.vertexGroupMap.FindOrInsert(uint16_t{2}, uint16_t{1});
    g.vertexGroupMap.FindOrInsert(uint16_t{5}, uint16_t{2});
    g.groupVertices.FindOrInsert(uint16_t{1}, Vector<uint16_t>());
    g.groupVertices.Find(1)->value.PushBack(0);
    g.groupVertices.Find(1)->value.PushBack(1);
    g.groupVertices.FindOrInsert(uint16_t{2}, Vector<uint16_t>());
    g.groupVertices.Find(2)->value.PushBack(2);
    g.nextVertexGroup = 3;
    model.ComputeGroupCentres();
    // The array is indexed by label, so the highest label, 5, makes six places. Labels without a
    // group keep a count of 0.
    ASSERT_EQ(model.groupCentreCount, 6u);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(model.groupCentres[i].count, 0) << i;
    EXPECT_EQ(model.groupCentres[2].count, 2);
    EXPECT_FLOAT_EQ(model.groupCentres[2].x, 1.0f);
    EXPECT_FLOAT_EQ(model.groupCentres[2].y, 2.0f);
    EXPECT_FLOAT_EQ(model.groupCentres[2].z, 3.0f);
    EXPECT_FLOAT_EQ(model.groupCentres[5].x, 10.0f);
}

}  // namespace
}  // namespace kel::test
