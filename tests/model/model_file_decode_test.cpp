// The model file decoder against small files typed by hand: meshes with and
// without their optional blocks, billboards, emitters, and damaged files that
// fail their own model and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "model/decode/model_file_reader.h"
#include "model/model.h"
#include "model/model_file_fixtures.h"

namespace kel {
namespace {

using namespace model_fixtures;

ByteBuffer BufferOf(const std::vector<uint8_t>& bytes) {
    ByteBuffer buffer(bytes.size());
    // An empty vector may hand out a null pointer, which memcpy must not be given even for a
    // length of 0.
    if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    return buffer;
}

// Decodes with the log captured; answers the lines written.
std::string Decode(Model& model, const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
    FILE* log = std::tmpfile();
    // The logger is a single shared instance, so lines from any other thread would land in this
    // file too. Decode is therefore for tests that use one thread at a time.
    Logger::Instance().SetOutput(log);
    ByteBuffer buffer = BufferOf(bytes);
    const bool decoded = model.LoadFromData(buffer);
    // The output goes back to stderr before the file is closed; otherwise the logger would keep
    // writing to a closed stream.
    Logger::Instance().SetOutput(stderr);
    if (ok != nullptr) *ok = decoded;
    // Reading a stream just after writing to it needs a reposition in between. This one also goes
    // back to the first line.
    std::rewind(log);
    std::string text;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, log)) > 0) text.append(chunk, n);
    std::fclose(log);
    return text;
}

std::vector<uint16_t> Indices(const Vector<uint16_t>& list) {
    // Copied into a standard vector, so that gtest can compare the list with a literal and print
    // both when they differ.
    return {list.begin(), list.end()};
}

TEST(ModelFileDecode, TextureCoordinatesReadUHighFirstAndVLowFirst) {
    // The two halves are stored in opposite byte orders. U is 0x3C then 0x00, high byte first,
    // giving 0x3C00; V is 0x00 then 0x38, low byte first, giving 0x3800. Both are half-precision
    // floats.
    const uint8_t bytes[4] = {0x3C, 0x00, 0x00, 0x38};
    EXPECT_EQ(TextureU(bytes), 0x3C00);  // 1.0
    EXPECT_EQ(TextureV(bytes), 0x3800);  // 0.5
}

TEST(ModelFileDecode, PlainMeshGetsDefaultsAndOneBatch) {
    Model model;
    model.modelId = 77;
    bool ok = false;
    // An empty log is part of the check: a good file decodes without writing a line.
    EXPECT_EQ(Decode(model, kPlainMesh, &ok), "");
    ASSERT_TRUE(ok);
    EXPECT_EQ(model.State(), kModelDecoded);
    EXPECT_GE(model.revision, 0);
    ASSERT_EQ(model.meshes.Size(), 1u);
    const ModelMesh& mesh = *model.meshes[0];
    EXPECT_EQ(mesh.owner, &model);
    const MeshGeometry& g = mesh.Geometry();
    // There are five index lists whatever the file holds. The single list given here fills the
    // other four, so every level of detail can be drawn.
    EXPECT_EQ(g.indexListCount, 5u);
    for (const Vector<uint16_t>& list : g.indexLists)
        EXPECT_EQ(Indices(list), (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(g.faceColours.Size(), 1u);
    // Without a colour block or an alpha block each face still gets an entry, 0xFFFF and 0xFF, so
    // both lists are as long as the face count.
    EXPECT_EQ(g.faceColours[0], 0xFFFF);
    EXPECT_EQ(g.faceAlpha[0], 0xFF);
    ASSERT_EQ(g.VertexCount(), 3u);
    EXPECT_EQ(g.positions[0].x, 1.0f);
    EXPECT_EQ(g.positions[0].z, 3.0f);
    EXPECT_EQ(g.positions[1].x, -1.0f);
    EXPECT_EQ(g.positions[2].z, 100.0f);
    // The coordinates stay as raw half-float bits: 0x3C00 is 1.0 and 0x3800 is 0.5.
    EXPECT_EQ(g.attributes[0].u, 0x3C00);
    EXPECT_EQ(g.attributes[0].v, 0x3800);
    EXPECT_EQ(g.attributes[2].u, 0x3800);
    EXPECT_EQ(g.attributes[2].v, 0x3C00);
    EXPECT_EQ(g.attributes[0].normal[0], 127);
    EXPECT_EQ(g.attributes[2].normal[2], -127);
    EXPECT_EQ(g.attributes[1].tangent[3], 8);
    EXPECT_EQ(g.attributes[1].colour[0], 0);
    // Group 0 is kept for vertices without a label, so the first free number is 1 even when the
    // file has no labels.
    EXPECT_EQ(g.nextVertexGroup, 1);
    EXPECT_TRUE(g.groupVertices.Empty());
    EXPECT_EQ(mesh.drawState.renderFlags & kMeshFlagCpuOnly, 0u);

    ASSERT_EQ(mesh.drawBatches.Size(), 1u);
    const DrawBatch& batch = mesh.drawBatches[0];
    EXPECT_EQ(batch.modelId, 77);
    EXPECT_EQ(batch.sortLayer, 2);
    EXPECT_EQ(batch.materialId, 4);
    EXPECT_EQ(batch.tint, 64);
    // Spans are half open, from first up to but not including end. One triangle is 0..3 at every
    // level.
    for (const BatchSpan& span : batch.lods) {
        EXPECT_EQ(span.first, 0u);
        EXPECT_EQ(span.end, 3u);
    }
    EXPECT_EQ(batch.vertices.end, 3u);
}

TEST(ModelFileDecode, FullMeshReadsEveryOptionalBlock) {
    Model model;
    ASSERT_EQ(Decode(model, kFullMesh), "");
    ASSERT_EQ(model.meshes.Size(), 1u);
    const MeshGeometry& g = model.meshes[0]->Geometry();
    EXPECT_EQ(g.hasFaceColours, 1);
    EXPECT_EQ(g.hasFaceAlpha, 1);
    EXPECT_EQ(std::vector<uint16_t>(g.faceColours.begin(), g.faceColours.end()),
              (std::vector<uint16_t>{0x1234, 0x5678}));
    EXPECT_EQ(std::vector<uint8_t>(g.faceAlpha.begin(), g.faceAlpha.end()),
              (std::vector<uint8_t>{0x80, 0xFF}));
    // The full list holds both faces, 0 1 2 and 1 2 3, one after the other.
    EXPECT_EQ(Indices(g.indexLists[0]), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(Indices(g.indexLists[2]), (std::vector<uint16_t>{1, 2, 3}));
    // The file gives three lists; levels 3 and 4 repeat the last one given, not the full list.
    EXPECT_EQ(Indices(g.indexLists[3]), Indices(g.indexLists[2]));
    EXPECT_EQ(Indices(g.indexLists[4]), Indices(g.indexLists[2]));
    EXPECT_EQ(g.positions[3].x, -10.0f);

    // Vertex labels 7, 3, 7, none.
    const uint8_t groups[4] = {1, 2, 1, 0};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(g.positions[v].vertexGroup, groups[v]) << v;
    EXPECT_EQ(g.nextVertexGroup, 3);
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> lists;
    // The nodes are compared in iteration order, so the group keys must come out as 0, 1, 2.
    // Unlabelled vertices are listed too, under key 0.
    for (const auto& node : g.groupVertices) lists.push_back({node.key, Indices(node.value)});
    const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> expected = {
        {0, {3}}, {1, {0, 2}}, {2, {1}}};
    EXPECT_EQ(lists, expected);

    // Face 0's label reaches its three vertices; face 1 has none.
    const uint8_t faceGroups[4] = {1, 1, 1, 0};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(g.positions[v].faceGroup, faceGroups[v]) << v;
    EXPECT_EQ(model.meshes[0]->drawBatches[0].materialId, -1);
    // Level 1 has a shorter list than level 0, so its span ends at 3 where the full list has 6
    // indices.
    EXPECT_EQ(model.meshes[0]->drawBatches[0].lods[1].end, 3u);
}

TEST(ModelFileDecode, CpuOnlyMeshHasNoBatchAndItsFlag) {
    Model model;
    ASSERT_EQ(Decode(model, kCpuOnlyEmptyMesh), "");
    ASSERT_EQ(model.meshes.Size(), 1u);
    const ModelMesh& mesh = *model.meshes[0];
    // The flag is checked in two places, the draw state and the geometry, and both must agree.
    EXPECT_NE(mesh.drawState.renderFlags & kMeshFlagCpuOnly, 0u);
    // A mesh that is never drawn gets no batch at all, rather than one with an empty span.
    EXPECT_TRUE(mesh.drawBatches.Empty());
    EXPECT_EQ(mesh.Geometry().cpuOnly, 1);
    EXPECT_EQ(mesh.Geometry().VertexCount(), 0u);
}

TEST(ModelFileDecode, RejectedMeshIsDroppedAndTheNextReadAfterItsLength) {
    Model model;
    ASSERT_EQ(Decode(model, kRejectedThenCpuOnly), "");
    EXPECT_EQ(model.State(), kModelDecoded);
    ASSERT_EQ(model.meshes.Size(), 1u);
    // The CPU-only flag shows which mesh survived. It can only be read correctly if the reader
    // went on at the right byte after the rejected one.
    EXPECT_NE(model.meshes[0]->drawState.renderFlags & kMeshFlagCpuOnly, 0u);
}

TEST(ModelFileDecode, LastMeshRejectedAtItsFirstLengthStillLeavesADecodedModel) {
    // The mesh ends at its first index length of 1; nothing follows it.
    const std::vector<uint8_t> bytes = {
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // M 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // F 0, layer, material
        0x00, 0x00, 0x01, 0x01, 0x00,                    // N 0, L 1, C 1: rejected
    };
    Model model;
    bool ok = false;
    // The file is 8 + 7 + 2 + 1 + 2 = 20 bytes and ends right after the length. Rejecting a mesh
    // is not damage: the decoder must neither log nor try to read a following mesh.
    ASSERT_EQ(Decode(model, bytes, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(model.State(), kModelDecoded);
    EXPECT_TRUE(model.meshes.Empty());
}

TEST(ModelFileDecode, BillboardQuadsGetCornersIndicesAndLabels) {
    Model model;
    ASSERT_EQ(Decode(model, kBillboard), "");
    ASSERT_EQ(model.billboards.Size(), 1u);
    const BillboardMesh& billboard = *model.billboards[0];
    const BillboardGeometry& g = billboard.Geometry();
    ASSERT_EQ(g.vertices.Size(), 8u);
    // Corners run round the quad from (-2, -1). V falls as y rises, so the two lower corners have
    // V 1 and the upper two V 0.
    const float corners[4][2] = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
    const uint8_t uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(g.vertices[c].cornerOffset[0], corners[c][0]) << c;
        EXPECT_EQ(g.vertices[c].cornerOffset[1], corners[c][1]) << c;
        EXPECT_EQ(g.vertices[c].cornerU, uv[c][0]);
        EXPECT_EQ(g.vertices[c].cornerV, uv[c][1]);
        // All four corners share the quad's centre and parameter; only the offset and the texture
        // corner tell them apart.
        EXPECT_EQ(g.vertices[c].centre[1], 2.0f);
        EXPECT_EQ(g.vertices[c].quadParameter, 9.0f);
    }
    // Each quad is two triangles, 0 2 1 and 0 3 2, and the second quad repeats them with 4 added.
    EXPECT_EQ(Indices(g.indices), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}));
    EXPECT_EQ(g.quadColours[0], 0x1234);
    EXPECT_EQ(g.quadAlpha[0], 0x7F);
    // A 0x0105 and 0x0205 share their low byte; C is keyed by the whole label.
    EXPECT_EQ(g.vertices[0].labelA, 1);
    EXPECT_EQ(g.vertices[4].labelA, 1);
    // The C groups are numbered from 1 and stored doubled, so the two different labels read 2 and
    // 4.
    EXPECT_EQ(g.vertices[0].labelCTwice, 2);
    EXPECT_EQ(g.vertices[4].labelCTwice, 4);
    EXPECT_EQ(g.vertices[0].labelB, 0);
    EXPECT_EQ(g.vertices[4].labelB, 1);
    ASSERT_EQ(g.groupVertices.Size(), 2u);
    // A quad's label reaches all four of its vertices, so the first group lists 0 to 3.
    EXPECT_EQ(Indices(g.groupVertices.begin()->value), (std::vector<uint16_t>{0, 1, 2, 3}));

    ASSERT_EQ(billboard.drawBatches.Size(), 1u);
    const DrawBatch& batch = billboard.drawBatches[0];
    EXPECT_EQ(batch.sortLayer, 1);
    EXPECT_EQ(batch.materialId, 2);
    EXPECT_EQ(batch.secondMaterialId, -1);
    // Two quads make 2 * 6 = 12 indices over 2 * 4 = 8 vertices.
    EXPECT_EQ(batch.lods[0].end, 12u);
    EXPECT_EQ(batch.vertices.end, 8u);
}

TEST(ModelFileDecode, EmittersKeepTheirPointsAndKinds) {
    Model model;
    ASSERT_EQ(Decode(model, kEmitters), "");
    ASSERT_EQ(model.triangleEmitters.Size(), 1u);
    ASSERT_EQ(model.pointEmitters.Size(), 1u);
    const ModelEmitter& triangle = *model.triangleEmitters[0];
    EXPECT_EQ(triangle.kind, ModelEmitter::kTriangle);
    EXPECT_EQ(triangle.emitterId, 7);
    EXPECT_EQ(triangle.points[0].x, 1.0f);
    EXPECT_EQ(triangle.points[1].y, 1.0f);
    EXPECT_EQ(triangle.points[2].z, 1.0f);
    // A point without a label holds -1, so 0 remains usable as a label.
    EXPECT_EQ(triangle.points[2].label, -1);
    const ModelEmitter& point = *model.pointEmitters[0];
    EXPECT_EQ(point.kind, ModelEmitter::kPoint);
    EXPECT_EQ(point.emitterId, 8);
    // A point emitter fills each of its points with the same position and label, so code that
    // walks the points needs no case for the kind.
    for (const EmitterPoint& p : point.points) {
        EXPECT_EQ(p.z, 2.0f);
        EXPECT_EQ(p.label, 5);
    }
}

TEST(ModelFileDecode, EmptyFileGivesAnEmptyModelWithANewRevision) {
    Model first;
    Model second;
    ASSERT_EQ(Decode(first, kEmpty), "");
    ASSERT_EQ(Decode(second, kEmpty), "");
    EXPECT_EQ(first.State(), kModelDecoded);
    EXPECT_TRUE(first.meshes.Empty());
    // Even a model with no parts takes a new revision, so two empty models can still be told
    // apart.
    EXPECT_GT(second.revision, first.revision);
}

TEST(ModelFileDecode, ModelsDecodedOnSeveralThreadsGetDistinctRevisions) {
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::vector<int32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i) {
                // The model and the buffer are local to each round, so the threads share only what
                // the library itself shares.
                Model model;
                ByteBuffer buffer = BufferOf(kPlainMesh);
                // A failed decode adds nothing, so it shows up below as a list shorter than 250.
                if (model.LoadFromData(buffer)) seen[t].push_back(model.revision);
            }
        });
    for (std::thread& thread : threads) thread.join();
    // The set drops duplicates: any revision given out twice would leave fewer than 4 * 250 = 1000
    // entries.
    std::set<int32_t> distinct;
    for (const std::vector<int32_t>& list : seen) {
        EXPECT_EQ(list.size(), static_cast<size_t>(kEach));
        distinct.insert(list.begin(), list.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(ModelFileDecode, LoadingAgainReplacesTheParts) {
    Model model;
    ASSERT_EQ(Decode(model, kPlainMesh), "");
    ASSERT_EQ(Decode(model, kEmitters), "");
    // The second file has no mesh, so the mesh of the first must be gone rather than kept beside
    // the new emitters.
    EXPECT_TRUE(model.meshes.Empty());
    EXPECT_EQ(model.pointEmitters.Size(), 1u);
}

// Damaged files: each fails its own model with one line naming the model and
// the offset, and leaves it empty.
struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* offset;  // as the line gives it
};

std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    // The bytes come in by value, so the shared fixture is untouched. The patch overwrites in
    // place and must fit within the existing length.
    for (size_t i = 0; i < with.size(); ++i) bytes[at + i] = with[i];
    return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
    // The drop must not be larger than the file, because the subtraction is unsigned.
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// Two face labels over a full list of one triangle.
std::vector<uint8_t> TwoLabelsOneTriangle() {
    std::vector<uint8_t> bytes = {
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,        // M 1
        0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // F 0x04
        0x02, 0x00, 0x01, 0x00, 0x02, 0x00,                    // N 2, labels 1, 2
        0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,  // L 1, C 3: 0 1 2
        0x03, 0x00,                                            // V 3
    };
    // Three vertices at 17 bytes each make 51 zero bytes, so the streams are complete and only the
    // face labels are wrong.
    bytes.resize(bytes.size() + 3 * 17, 0x00);  // the four vertex streams
    return bytes;
}

TEST(ModelFileDecode, DamagedFilesFailTheirModelAlone) {
    const std::vector<uint8_t> kTwoLabelsOneTriangle = TwoLabelsOneTriangle();
    // An offset is where the reader stood when it gave up, not the byte that was patched. The list
    // count sits at 17 and is refused at 18, once read. A vertex number of 3 is refused at 28,
    // after the vertex count of 3 is known. The missing last byte is also reported at 28, where
    // the vertex streams begin, so their whole length is checked before they are read.
    const std::vector<DamagedCase> cases = {
        {"header cut short", {0x00, 0x00, 0x00, 0x01}, "offset 3"},
        {"last texture byte missing", Cut(kPlainMesh, 1), "offset 28"},
        {"mesh count far past the bytes", Patched(kPlainMesh, 3, {0xFF, 0xFF}), "offset 8"},
        {"quad count past the bytes", Patched(kBillboard, 13, {0xFF, 0x7F}), "offset 15"},
        {"index list count 0", Patched(kPlainMesh, 17, {0x00}), "offset 18"},
        {"index list count 6", Patched(kPlainMesh, 17, {0x06}), "offset 18"},
        {"vertex number past the vertices", Patched(kPlainMesh, 24, {0x03}), "offset 28"},
        {"face labels on a face with no triangle", kTwoLabelsOneTriangle, "offset 30"},
        {"a face count with no triangles behind it",
         {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00},
         "offset 20"},
        {"point emitters past the bytes", Patched(kEmitters, 7, {0x02}), "offset 8"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        model.modelId = 4242;
        // Starts as true, so the false below must have come from the decoder.
        bool ok = true;
        const std::string log = Decode(model, c.bytes, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(model.State(), kModelEmpty);
        EXPECT_TRUE(model.meshes.Empty());
        EXPECT_TRUE(model.billboards.Empty());
        EXPECT_TRUE(model.triangleEmitters.Empty());
        EXPECT_TRUE(model.pointEmitters.Empty());
        // A failed load gives up the storage of its lists and doesn't merely empty them.
        EXPECT_EQ(model.meshes.Capacity(), 0u);
        EXPECT_NE(log.find("model 4242"), std::string::npos) << log;
        EXPECT_NE(log.find(c.offset), std::string::npos) << log;
        // One damaged file may write exactly one line, so later errors must not follow from the
        // first.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

        // A good file still decodes into the next model.
        Model next;
        // The failure must leave nothing behind in shared decoder state that would upset the next
        // model.
        bool nextOk = false;
        Decode(next, kPlainMesh, &nextOk);
        EXPECT_TRUE(nextOk);
    }
}

}  // namespace
}  // namespace kel
