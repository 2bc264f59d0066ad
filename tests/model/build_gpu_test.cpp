// Models built to the ready state on a real GL context and their buffers read
// back: a model file typed by hand built in place, the 16-bit positions of
// boxes that fit and boxes that need a scale, the levels of detail kept, the
// two billboard vertex forms, and a spot effect's model built at once
// through its definition with the record's scale, substitutions and
// lightness.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "../defs/types/record_fixture.h"
#include "asset/asset_manager.h"
#include "build_test_support.h"
#include "core/memory/shared_block.h"
#include "defs/types/records/spot_effect_definition.h"
#include "model/build/model_in_place_build.h"
#include "model/build/model_vertex_layouts.h"
#include "model/jobs/asset_model_build_service.h"
#include "render/renderer_test_fixture.h"

namespace kel::test {
namespace {

// Copies `count` elements from the start of a GL buffer, which must hold at least that many. T has
// to match the uploaded layout byte for byte, as nothing is converted. The call names the buffer
// directly, so no binding is disturbed; it needs direct state access (GL 4.5 or the extension).
template <typename T>
std::vector<T> ReadBack(uint32_t buffer, size_t count) {
    std::vector<T> out(count);
    if (count != 0)
        glGetNamedBufferSubData(buffer, 0, static_cast<GLsizeiptr>(count * sizeof(T)), out.data());
    return out;
}

// Gives each test an open renderer with the model vertex layouts set up on it, and takes the
// layouts down again afterwards.
class ModelBuildGlTest : public RendererFixture {
protected:
    void SetUp() override {
        // A fatal assertion inside Open() returns from Open() only. The wrapper ends SetUp() as
        // well, so the layouts are never set up on a renderer that did not open.
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        ModelVertexLayouts::Use(*renderer_);
    }
    void TearDown() override {
        // Goes before the base class's TearDown(), because it still needs `renderer_`.
        ModelVertexLayouts::Forget(*renderer_);
        RendererFixture::TearDown();
    }
};

// One mesh with face colours: material 0 (texture A 5 of 64 texels, switch 1),
// two faces, a full list of six indices and a coarse list of three, four
// vertices.
std::vector<uint8_t> HandTypedFile() {
    // The file has no field names or offsets, so the order of these writes is the format: a value
    // added or dropped shifts the meaning of everything behind it.
    FileBytes f;
    f.U8(0), f.U8(0), f.U8(0);
    f.U16(1);  // meshes
    f.U8(0), f.U8(0), f.U8(0);
    f.U32(0x01);  // face colours
    f.U8(0);      // sort layer
    // Material ids are stored one higher than they are, so 1 means material 0.
    f.U16(1);     // material 0
    f.U16(2);     // faces
    f.U16(0x1234), f.U16(0x5678);
    f.U8(2);  // index lists
    f.U16(6);
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) f.U16(i);
    f.U16(3);
    for (uint16_t i : {0, 1, 2}) f.U16(i);
    f.U16(4);  // vertices
    // x and z reach both ends of the 16-bit range, so the box only just fits without a scale.
    const int16_t positions[4][3] = {{-13, 0, 5}, {12, -7, 300}, {32767, 2, -32768}, {0, 0, 0}};
    for (const auto& p : positions) f.I16(p[0]), f.I16(p[1]), f.I16(p[2]);
    // Each attribute is written for all four vertices before the next attribute starts.
    for (int v = 0; v < 4; ++v) f.U8(0x7F), f.U8(0), f.U8(0);                    // normals
    for (int v = 0; v < 4; ++v) f.U8(1), f.U8(2), f.U8(3), f.U8(4);              // tangents
    // As half floats, 1.0 is 0x3C00 and 0.5 is 0x3800, the values the test reads back. In each
    // group of four bytes u's high byte comes first and v's comes last.
    for (int v = 0; v < 4; ++v) f.U8(0x3C), f.U8(0x00), f.U8(0x00), f.U8(0x38);  // u 1.0, v 0.5
    return f.bytes;
}

TEST_F(ModelBuildGlTest, BuildsAHandTypedFileInPlaceToReady) {
    MaterialRecord material = PlainMaterial(0, 5, 64);
    // The one switch set here is expected to come back as bit 0 of every vertex's `batchFlags`.
    material.switch1 = 1;
    FillTable(renderer_->materialTable, {material});
    const std::vector<uint8_t> bytes = HandTypedFile();
    ByteBuffer file(bytes.size());
    file.WriteBytes(bytes.data(), bytes.size());
    // Writing moved the position to the end, and the build reads from wherever it stands.
    file.SetPosition(0);

    Model model;
    // This one call covers everything from reading the file to the GPU buffers; no separate
    // Finalise() follows.
    ASSERT_TRUE(model.Build(*renderer_, file));
    EXPECT_EQ(model.State(), kModelReady);
    ASSERT_EQ(model.meshes.Size(), 1u);
    const ModelMesh& mesh = *model.meshes[0];
    const MeshGeometry& g = mesh.Geometry();

    // The coarse list saves 3 of 6 indices, fewer than 200: only list 0 stays.
    EXPECT_EQ(g.indexListCount, 1u);
    EXPECT_EQ(g.indexBuffers[0].indexType, GL_UNSIGNED_SHORT);
    EXPECT_EQ(g.indexBuffers[0].indexCount, 6u);
    // An index type of -1 marks a level that was not uploaded.
    EXPECT_EQ(g.indexBuffers[1].indexType, -1);
    EXPECT_EQ(ReadBack<uint16_t>(g.indexBuffers[0].name, 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(g.indexLists[1].Empty());

    // The box fits 16 bits, so the positions go as they are.
    EXPECT_FLOAT_EQ(g.positionScale, 1.0f);
    const auto packed = ReadBack<PackedPosition>(g.positionBuffer.name, 4);
    const int16_t want[4][3] = {{-13, 0, 5}, {12, -7, 300}, {32767, 2, -32768}, {0, 0, 0}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(packed[v].x, want[v][0]) << "vertex " << v;
        EXPECT_EQ(packed[v].y, want[v][1]) << "vertex " << v;
        EXPECT_EQ(packed[v].z, want[v][2]) << "vertex " << v;
    }
    // The CPU copies are released once uploaded, so anything that wants the vertices after this
    // has to read them back from the buffers.
    EXPECT_TRUE(g.positions.Empty());
    EXPECT_TRUE(g.attributes.Empty()) << "the attribute records live on the GPU only";

    // Material 0 took the first slot after the atlas's four defaults: code 0x0004.
    const auto attributes = ReadBack<VertexAttributes>(g.attributeBuffer.name, 4);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(attributes[v].materialSlotTile[0], 4) << "vertex " << v;
        EXPECT_EQ(attributes[v].materialSlotTile[1], 0) << "vertex " << v;
        EXPECT_EQ(attributes[v].batchFlags, 1) << "switch 1 is batch flag bit 0";
        EXPECT_EQ(attributes[v].u, 0x3C00);
        EXPECT_EQ(attributes[v].v, 0x3800);
    }
    // Vertex 1 is only in face 0 (0x1234); vertex 3 only in face 1 (0x5678).
    for (int c = 0; c < 3; ++c) {
        // Vertices 0 and 2 belong to both faces, so only 1 and 3 can show a single face's colour
        // unmixed.
        EXPECT_EQ(attributes[1].colour[c], PaletteChannel(0x1234, c)) << "channel " << c;
        EXPECT_EQ(attributes[3].colour[c], PaletteChannel(0x5678, c)) << "channel " << c;
        EXPECT_EQ(attributes[3].unwhitenedColourLevel[c], PaletteChannel(0x5678, c)) << "channel " << c;
    }
    // Guards the checks above: if both colours gave the same channel, a build that swapped the
    // faces would pass unnoticed.
    EXPECT_NE(PaletteChannel(0x1234, 0), PaletteChannel(0x5678, 0)) << "the two faces tell apart";
    // The file carries no face alpha, which has to come out as fully opaque.
    EXPECT_EQ(attributes[1].colour[3], 0xFF);

    // Shader keys and one texture set serving the mesh.
    ASSERT_EQ(model.materialList.Size(), 1u);
    // Compares pointers: the mesh shares the model's own list entry and does not hold an equal
    // copy.
    EXPECT_EQ(mesh.drawState.materialEntry.Get(), model.materialList[0].Get());
    EXPECT_TRUE(mesh.drawState.requests[3].requested.Has(24));
    EXPECT_TRUE(mesh.drawState.requests[3].requested.Has(53)) << "textured";
    EXPECT_FALSE(mesh.drawState.requests[3].requested.Has(61)) << "no vertex groups";
    EXPECT_TRUE(mesh.drawState.requests[1].requested.Has(72));
    EXPECT_EQ(mesh.drawState.passMask, 0x1Fu);
    EXPECT_NE(g.vertexArray.name, 0u);
    // The vertex array points at the geometry's own index buffer record, so that record has to
    // stay where it is for as long as the vertex array is used.
    EXPECT_EQ(g.vertexArray.indexBuffer, &g.indexBuffers[0]);
    EXPECT_EQ(g.vertexArray.layout, &renderer_->worldLayouts.mesh);

    // The bounds are still right although the CPU positions are gone by now.
    EXPECT_FLOAT_EQ(model.bounds.min[0], -13.0f);
    EXPECT_FLOAT_EQ(model.bounds.max[0], 32767.0f);
    EXPECT_FLOAT_EQ(model.bounds.min[2], -32768.0f);
}

// The first mesh reaches 40000, past the 16-bit limit of 32767, and needs a scale; the second
// touches both limits without crossing them. Each mesh gets a scale of its own, so one wide mesh
// does not cost the others precision.
TEST_F(ModelBuildGlTest, PacksPositionsWithAScaleOnlyWhenTheBoxNeedsOne) {
    Model model;
    AddMesh(model, {{-100, 0, 0, 0, 0}, {40000, 10, 20, 3, 4}, {0, 0, 0, 0, 0}}, {0, 1, 2});
    AddMesh(model, {{12.9f, -12.9f, 0, 0, 0}, {32767, -32768, 1, 0, 0}, {0, 0, 0, 0, 0}}, {0, 1, 2});
    model.ComputeBounds();
    model.QuantisePositions();
    model.BuildShaderKeys();
    model.CreateGpuBuffers();

    const MeshGeometry& wide = model.meshes[0]->Geometry();
    // The scale is the largest extent over the largest short, 40000 / 32767. A stored value times
    // this gives model units again.
    EXPECT_FLOAT_EQ(wide.positionScale, 1.2207403f);
    const auto a = ReadBack<PackedPosition>(wide.positionBuffer.name, 3);
    EXPECT_EQ(a[0].x, -81);  // -100 x 0.819175
    // The farthest coordinate lands exactly on the limit, so the whole 16-bit range is used.
    EXPECT_EQ(a[1].x, 32767);
    EXPECT_EQ(a[1].y, 8);
    // The two group numbers travel with the packed position and are not scaled.
    EXPECT_EQ(a[1].vertexGroup, 3);
    EXPECT_EQ(a[1].faceGroup, 4);

    const MeshGeometry& fits = model.meshes[1]->Geometry();
    EXPECT_FLOAT_EQ(fits.positionScale, 1.0f);
    const auto b = ReadBack<PackedPosition>(fits.positionBuffer.name, 3);
    // Fractions are cut towards zero, not rounded: 12.9 becomes 12 and -12.9 becomes -12.
    EXPECT_EQ(b[0].x, 12);
    EXPECT_EQ(b[0].y, -12);
    EXPECT_EQ(b[1].x, 32767);
    EXPECT_EQ(b[1].y, -32768);

    // The bounds of packed positions come back in model units.
    model.ComputeBounds();
    EXPECT_NEAR(wide.bounds.max[0], 40000.0f, 0.5f);
    // The cut fraction shows: -100 was stored as -81, and -81 x 1.22074 is about -98.9. One step
    // of the packed form is 1.22 units here, so that is the most a coordinate can lose.
    EXPECT_NEAR(wide.bounds.min[0], -98.9f, 0.1f);
}

// Levels are dropped from the last one down, each compared with the level before it, until one
// saves enough. That one and everything below it stay, so a weak level survives if a good one
// follows it.
TEST_F(ModelBuildGlTest, KeepsTheLevelsOfDetailThatSaveEnough) {
    struct Case {
        // Index counts of the five lists; the first is the full mesh, which is kept whatever the
        // others save.
        std::vector<size_t> lengths;
        uint32_t kept;
    };
    const Case cases[] = {
        {{3000, 3000, 3000, 3000, 3000}, 1},
        // List 4 saves only 100; list 3 saves 950 and stops the trimming, so
        // list 2 stays although it saves only 50.
        {{3000, 2000, 1950, 1000, 900}, 4},
        {{300, 0, 0, 0, 0}, 1},
        {{3000, 2400, 2100, 1500, 1200}, 5},
        // 2940 of 3000 is exactly 0.98 of it but saves only 60.
        {{3000, 2940, 2940, 2940, 2940}, 1},
    };
    for (const Case& c : cases) {
        Model model;
        ModelMesh& mesh = AddMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}, {0, 1, 2});
        MeshGeometry& g = mesh.Geometry();
        for (size_t i = 0; i < 5; ++i) {
            std::vector<uint16_t> list(c.lengths[i], 0);
            // The values repeat 0, 1, 2 so that they stay within the three vertices; only the
            // lengths matter to the test.
            for (size_t k = 0; k < list.size(); ++k) list[k] = static_cast<uint16_t>(k % 3);
            g.indexLists[i].Assign(list.begin(), list.end());
        }
        model.QuantisePositions();
        model.CreateGpuBuffers();
        EXPECT_EQ(g.indexListCount, c.kept) << "lists " << c.lengths[1] << ", " << c.lengths[4];
        for (uint32_t i = 0; i < 5; ++i) {
            if (i < c.kept) {
                EXPECT_EQ(g.indexBuffers[i].indexCount, c.lengths[i]) << "list " << i;
            } else {
                EXPECT_EQ(g.indexBuffers[i].indexType, -1) << "list " << i;
            }
            // The further lists are emptied on the CPU whether they were uploaded or dropped; only
            // the full list keeps its indices there.
            if (i > 0) {
                EXPECT_TRUE(g.indexLists[i].Empty()) << "list " << i;
            }
        }
        EXPECT_EQ(g.indexLists[0].Size(), c.lengths[0]);
    }
}

// One billboard lies inside the 16-bit range and the other, at x 40000, outside it. The choice is
// made for each billboard: the packed one drops the fractions of its centre, the other stays in
// floats.
TEST_F(ModelBuildGlTest, UploadsBillboardsPackedOnlyWhenTheirBoxFitsShorts) {
    Model model;
    const float near[3] = {100.7f, -20.2f, 7.0f};
    const float far[3] = {40000.0f, 0.0f, 0.0f};
    AddBillboard(model, near, 2.0f, 1.0f);
    AddBillboard(model, far, 2.0f, 1.0f);
    model.ComputeBounds();
    model.BuildShaderKeys();
    model.CreateGpuBuffers();

    const BillboardGeometry& packed = model.billboards[0]->Geometry();
    EXPECT_EQ(packed.fits16Bit, 1);
    // Four corners to a quad, at 28 bytes each when packed against 36 with float centres.
    EXPECT_EQ(packed.vertexBuffer.size, 4u * 28u);
    const auto bytes = ReadBack<uint8_t>(packed.vertexBuffer.name, 28);
    int16_t centre[4];
    // The fields are copied out of the raw bytes at their offsets, which checks the real layout
    // without leaning on a struct or on alignment.
    std::memcpy(centre, bytes.data(), sizeof centre);
    EXPECT_EQ(centre[0], 100);
    EXPECT_EQ(centre[1], -20);
    EXPECT_EQ(centre[2], 7);
    EXPECT_EQ(centre[3], 3) << "the quad parameter";
    float corner[2];
    std::memcpy(corner, bytes.data() + 12, sizeof corner);
    // The corner offsets stay floats in the packed form too; the first corner is minus the size of
    // 2 by 1.
    EXPECT_EQ(corner[0], -2.0f);
    EXPECT_EQ(corner[1], -1.0f);
    EXPECT_EQ(bytes[22], 0) << "corner u";
    EXPECT_EQ(bytes[23], 1) << "corner v";
    // Two triangles that share the diagonal from corner 0 to corner 2.
    EXPECT_EQ(ReadBack<uint16_t>(packed.indexBuffer.name, 6), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(packed.vertexArray.layout, &renderer_->worldLayouts.model);

    const BillboardGeometry& plain = model.billboards[1]->Geometry();
    EXPECT_EQ(plain.fits16Bit, 0);
    EXPECT_EQ(plain.vertexBuffer.size, 4u * 36u);
    EXPECT_EQ(plain.vertexArray.layout, &renderer_->worldLayouts.modelFloat);
    for (int pass = 0; pass < 7; ++pass) {
        // The shader has to decode the vertex form that was uploaded, so this key bit must agree
        // with `fits16Bit` in every pass.
        EXPECT_TRUE(model.billboards[0]->drawState.requests[pass].requested.Has(18)) << "pass " << pass;
        EXPECT_FALSE(model.billboards[1]->drawState.requests[pass].requested.Has(18)) << "pass " << pass;
    }
    // The layouts they are set up with read vertices of those two sizes.
    EXPECT_EQ(renderer_->worldLayouts.model.strides[0], 28u);
    EXPECT_EQ(renderer_->worldLayouts.modelFloat.strides[0], 36u);
    EXPECT_EQ(renderer_->worldLayouts.mesh.strides[1], 24u);
}

TEST_F(ModelBuildGlTest, KeepsCpuOnlyMeshesOffTheGpuAndOutOfReadiness) {
    Model model;
    ModelMesh& kept = AddMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}, {0, 1, 2});
    // The CPU-only state is held twice, in the geometry and in the render flags, and the test sets
    // both by hand.
    kept.Geometry().cpuOnly = 1;
    kept.drawState.renderFlags |= kMeshFlagCpuOnly;
    ModelMesh& drawn = AddMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}, {0, 1, 2});
    // Two entries for two meshes, so that a wrong choice would show. The drawn mesh is second in
    // the model but has to take entry 0, because the CPU-only mesh before it does not count.
    model.materialList.PushBack(MakeShared<TextureSet>());
    model.materialList.PushBack(MakeShared<TextureSet>());
    model.QuantisePositions();
    // Creates the GPU buffers and hands out the material entries itself; no CreateGpuBuffers()
    // call comes before it here.
    model.Finalise();

    EXPECT_EQ(model.State(), kModelReady);
    const MeshGeometry& g = kept.Geometry();
    EXPECT_EQ(g.indexBuffers[0].name, 0u);
    EXPECT_EQ(g.vertexArray.name, 0u);
    EXPECT_TRUE(g.attributes.Empty());
    // No packed copy is made for a mesh that never goes to the GPU.
    EXPECT_EQ(g.packedPositions, nullptr);
    EXPECT_EQ(g.indexLists[4].Size(), 3u) << "its lists stay, in storage of their own length";
    // With an empty pass mask the mesh is drawn in no pass.
    EXPECT_EQ(kept.drawState.passMask, 0u);
    EXPECT_FALSE(kept.drawState.materialEntry) << "takes no material-list entry";
    EXPECT_EQ(drawn.drawState.materialEntry.Get(), model.materialList[0].Get());
    EXPECT_NE(drawn.Geometry().vertexArray.name, 0u);
    EXPECT_TRUE(model.IsReady()) << "no program asked for yet";
}

// Model files held in memory; a file is "not yet" while its id is late.
class MemoryModelFiles final : public ModelFileSource {
public:
    LoadStatus RequestModelFile(SharedRef<ByteBuffer>& out, int32_t modelId) override {
        // Recorded before any answer is given, so requests that end in "not yet" or in failure can
        // be counted too.
        asked.push_back(modelId);
        // The flag holds for the whole source and not for single ids. Like the failure below, this
        // return leaves `out` as it was.
        if (late) return LoadStatus::kNotYet;
        auto it = files.find(modelId);
        if (it == files.end()) return LoadStatus::kFailed;
        out = MakeShared<ByteBuffer>(it->second.size());
        // Fills the storage directly and makes no write call, so there is no position to rewind.
        std::copy(it->second.begin(), it->second.end(), out->Data());
        return LoadStatus::kReady;
    }
    std::map<int32_t, std::vector<uint8_t>> files;
    std::vector<int32_t> asked;
    bool late = true;
};

// Goes through the conditions in turn: no materials, materials but no file, then both. The waiting
// is done by calling again, so each early call has to leave `model` empty and ready for the next
// try.
TEST_F(ModelBuildGlTest, BuildsInPlaceOnceTheMaterialsAndTheFileAreThere) {
    TextureDefinitionTable::Process() = TextureDefinitionTable();
    MemoryModelFiles files;
    files.files[31] = HandTypedFile();
    SharedRef<Model> model;
    EXPECT_EQ(BuildModelInPlace(*renderer_, files, 31, model), LoadStatus::kNotYet);
    EXPECT_TRUE(files.asked.empty()) << "nothing is asked before the materials are read";

    FillTable(renderer_->materialTable, {PlainMaterial(0, 5, 64)});
    // Puts in a definition count by hand; together with the filled table this makes the materials
    // count as loaded.
    TextureDefinitionTable::Process().count = 1;
    // The answer is the same as before, but now it is the file that is late.
    EXPECT_EQ(BuildModelInPlace(*renderer_, files, 31, model), LoadStatus::kNotYet);
    EXPECT_FALSE(model) << "no model is taken while the file is not there";
    files.late = false;
    ASSERT_EQ(BuildModelInPlace(*renderer_, files, 31, model), LoadStatus::kReady);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->State(), kModelReady);
    EXPECT_EQ(model->modelId, 31);
    // The id the model was asked for also reaches its batches, which the part spans are later cut
    // by.
    EXPECT_EQ(model->meshes[0]->drawBatches[0].modelId, 31);

    // An existing empty model is built from its first source id.
    SharedRef<Model> existing = ModelPool::Acquire();
    existing->sourceIds.PushBack(31);
    // There is no file 99, so success alone shows that the source id 31 was used and the id
    // argument ignored.
    ASSERT_EQ(BuildModelInPlace(*renderer_, files, 99, existing), LoadStatus::kReady);
    EXPECT_EQ(files.asked.back(), 31);
    EXPECT_EQ(existing->State(), kModelReady);
    SharedRef<Model> missing;
    // A file that does not exist is a failure and not a "not yet", so a caller can stop asking.
    EXPECT_EQ(BuildModelInPlace(*renderer_, files, 5, missing), LoadStatus::kFailed);
    TextureDefinitionTable::Process() = TextureDefinitionTable();
}

// Spot effect 5 over the hand-typed model 31 scales it by 2 across and 0.5
// up, turns face colour 0x1234 into 0x0042, material 0 into 1, and keeps
// the default lightness 64; effect 6 has lightness 0 and nothing else.
TEST_F(ModelBuildGlTest, BuildsASpotEffectsModelAtOnceWithTheRecordsEdits) {
    types_test::RecordFixture records(13,
                                      {{5, {1,    0x00, 0x1F, 4,    0x01, 0x00, 5,    0x00, 0x40, 40,   1,
                                            0x12, 0x34, 0x00, 0x42, 41,   1,    0x00, 0x00, 0x00, 0x01, 0}},
                                       {6, {1, 0x00, 0x1F, 7, 0xC0, 0}}});
    // Serves the hand-typed file as file 0 of group 31, where the service looks for model 31.
    records.source.SetIndex(47, {{31, {0}}});
    records.source.SetFile(47, 31, 0, HandTypedFile());
    // Material 1 has to be in the table as well, since the effect turns material 0 into it.
    FillTable(renderer_->materialTable, {PlainMaterial(0, 5, 64), PlainMaterial(1, 6, 64)});
    TextureDefinitionTable::Process().count = 2;
    AssetManager assets(nullptr, nullptr);
    AssetModelBuildService service(renderer_.get(), assets);

    const auto* scaled = records.Get<SpotEffectDefinition>(5);
    ASSERT_TRUE(scaled);
    // Starts as "not yet", so that a ready status can only come from the call.
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Model> model = scaled->GetModel(status, &service);
    ASSERT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->State(), kModelReady) << "drawable in the same frame";
    EXPECT_EQ(assets.PendingCount(), 0u) << "nothing went to the workers";
    EXPECT_EQ(model->modelId, 31);
    // The model remembers which file it was built from, as a list with one id.
    EXPECT_EQ(std::vector<int32_t>(model->sourceIds.begin(), model->sourceIds.end()),
              std::vector<int32_t>{31});
    // x and z doubled, y halved: the file's (-13..32767, -7..2, -32768..300).
    EXPECT_FLOAT_EQ(model->bounds.min[0], -26.0f);
    EXPECT_FLOAT_EQ(model->bounds.max[0], 65534.0f);
    EXPECT_FLOAT_EQ(model->bounds.min[1], -3.5f);
    EXPECT_FLOAT_EQ(model->bounds.max[1], 1.0f);
    EXPECT_FLOAT_EQ(model->bounds.min[2], -65536.0f);
    EXPECT_FLOAT_EQ(model->bounds.max[2], 600.0f);
    ASSERT_EQ(model->meshes.Size(), 1u);
    const ModelMesh& mesh = *model->meshes[0];
    for (const DrawBatch& b : mesh.drawBatches) {
        // The substitution reaches the batches themselves, while their model id stays that of the
        // file.
        EXPECT_EQ(b.materialId, 1) << "material 0 became 1";
        EXPECT_EQ(b.modelId, 31);
        EXPECT_EQ(b.tint, 64) << "the lightness is every batch's tint";
    }
    // Face 0 (vertex 1 alone) 0x1234 -> 0x0042, lightness 66 x 64 / 128 = 33:
    // 0x0021. Face 1 (vertex 3 alone) 0x5678, lightness 120 -> 60: 0x563C.
    const MeshGeometry& g = mesh.Geometry();
    const auto attributes = ReadBack<VertexAttributes>(g.attributeBuffer.name, 4);
    for (int c = 0; c < 3; ++c) {
        // The low seven bits of a face colour are its lightness and the rest is kept: 0x5678
        // splits into 0x5600 and 120, and half of 120 is 60, which gives 0x563C. For face 0 the
        // substitution comes first, so it is the lightness of 0x0042 that is halved.
        EXPECT_EQ(attributes[1].colour[c], PaletteChannel(0x0021, c)) << "channel " << c;
        EXPECT_EQ(attributes[3].colour[c], PaletteChannel(0x563C, c)) << "channel " << c;
    }
    status = LoadStatus::kNotYet;
    // Compares addresses: the second request returns the same model and does not build an equal
    // one.
    EXPECT_EQ(scaled->GetModel(status, &service).Get(), model.Get()) << "served from the cache";
    EXPECT_EQ(status, LoadStatus::kReady);

    // Lightness 0 still applies: every face goes to lightness 0.
    const auto* dark = records.Get<SpotEffectDefinition>(6);
    ASSERT_TRUE(dark);
    const SharedRef<Model> darkModel = dark->GetModel(status, &service);
    ASSERT_TRUE(darkModel);
    // Both effects use model 31 but differ in their edits, so the cached model of effect 5 must
    // not be handed out for effect 6.
    EXPECT_NE(darkModel.Get(), model.Get());
    EXPECT_FLOAT_EQ(darkModel->bounds.max[0], 32767.0f) << "not scaled";
    // The edits of effect 5 were made on its own copy: neither the scale nor the material change
    // shows here.
    EXPECT_EQ(darkModel->meshes[0]->drawBatches[0].materialId, 0);
    const auto darkAttributes =
        ReadBack<VertexAttributes>(darkModel->meshes[0]->Geometry().attributeBuffer.name, 4);
    for (int c = 0; c < 3; ++c) {
        // A lightness of 0 clears the low seven bits and leaves the others: 0x1234 becomes 0x1200
        // and 0x5678 becomes 0x5600.
        EXPECT_EQ(darkAttributes[1].colour[c], PaletteChannel(0x1200, c)) << "channel " << c;
        EXPECT_EQ(darkAttributes[3].colour[c], PaletteChannel(0x5600, c)) << "channel " << c;
    }
    // The table belongs to the process and outlives the test, so the count set above is taken
    // back.
    TextureDefinitionTable::Process() = TextureDefinitionTable();
}

}  // namespace
}  // namespace kel::test
