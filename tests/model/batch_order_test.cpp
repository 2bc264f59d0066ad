// Draw batch ordering on hand-made meshes: the stable order by sort layer,
// the geometry rewritten to follow it, the part spans by source model, and
// billboards keeping their further level spans.
#include <gtest/gtest.h>

#include <vector>

#include "build_test_support.h"

namespace kel::test {
namespace {

// A mesh of `layers.size()` batches, batch b one triangle over its own three
// vertices whose x is b, with face colour 100 + b and model id ids[b].
ModelMesh& BatchedMesh(Model& model, const std::vector<uint8_t>& layers, const std::vector<int32_t>& ids) {
    ModelMesh& mesh = AddMesh(model, {}, {});
    // Whatever batches and face records AddMesh made are dropped, so that the loop below alone
    // decides what the mesh holds.
    mesh.drawBatches.Clear();
    MeshGeometry& g = mesh.Geometry();
    g.faceColours.Clear();
    g.faceAlpha.Clear();
    g.indexListCount = 1;
    for (auto& list : g.indexLists) list.Clear();
    for (size_t b = 0; b < layers.size(); ++b) {
        // Batches share no vertices: batch b owns 3b to 3b + 2, so batch 2 starts at vertex 6.
        const auto first = static_cast<uint32_t>(3 * b);
        for (uint32_t v = 0; v < 3; ++v) {
            g.positions.PushBack(GeometryVertex{static_cast<float>(b), static_cast<float>(v), 0, 0, 0});
            g.attributes.PushBack(VertexAttributes{});
            g.indexLists[0].PushBack(static_cast<uint16_t>(first + v));
        }
        g.faceColours.PushBack(static_cast<uint16_t>(100 + b));
        g.faceAlpha.PushBack(static_cast<uint8_t>(b));
        DrawBatch batch;
        batch.sortLayer = layers[b];
        batch.modelId = ids[b];
        // Spans are half open. The index span and the vertex span have equal numbers here only
        // because each vertex is used by exactly one index; batch 1 gets {3, 6} for both.
        batch.lods[0] = {first, first + 3};
        batch.vertices = {first, first + 3};
        mesh.drawBatches.PushBack(batch);
    }
    return mesh;
}

// Batches 1 and 3 tie on layer 0 and have to keep their order, which is what makes the sort
// stable. Each batch carries its old number in its face colour and in x, so the new order can be
// read straight off the geometry.
TEST(SortDrawBatches, OrdersByLayerStablyAndRewritesTheGeometry) {
    Model model;
    ModelMesh& mesh = BatchedMesh(model, {2, 0, 1, 0}, {-1, -1, -1, -1});
    model.SortDrawBatches();
    const MeshGeometry& g = mesh.Geometry();
    // The second, fourth, third and first batch.
    EXPECT_EQ(std::vector<uint16_t>(g.faceColours.begin(), g.faceColours.end()),
              (std::vector<uint16_t>{101, 103, 102, 100}));
    std::vector<float> xs;
    for (const GeometryVertex& v : g.positions) xs.push_back(v.x);
    EXPECT_EQ(xs, (std::vector<float>{1, 1, 1, 3, 3, 3, 2, 2, 2, 0, 0, 0}));
    // Batch 1 used indices 3, 4, 5. Its vertices now start at 0, so its indices have to become 0,
    // 1, 2; moving the vertices without renumbering would leave it drawing another batch's
    // triangle.
    EXPECT_EQ(std::vector<uint16_t>(g.indexLists[0].begin(), g.indexLists[0].end()),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}))
        << "each batch's indices follow its vertices";
    ASSERT_EQ(mesh.drawBatches.Size(), 4u);
    EXPECT_EQ(mesh.drawBatches[1].sortLayer, 0);
    // The former batch 0, alone on layer 2, comes last. Three batches of three entries lie ahead
    // of it, so both its spans start at 9.
    EXPECT_EQ(mesh.drawBatches[3].lods[0].first, 9u);
    EXPECT_EQ(mesh.drawBatches[3].vertices.first, 9u);
    EXPECT_TRUE(mesh.partSpans.Empty()) << "no batch has a model id";
}

// All layers are equal, so the order stays and only the cutting is tested. The two neighbours with
// id 5 join into one span, 0 to 6, and the batch with id 7 gets 6 to 9.
TEST(SortDrawBatches, CutsRunsOfOneSourceModelIntoPartSpans) {
    Model model;
    ModelMesh& mesh = BatchedMesh(model, {0, 0, 0}, {5, 5, 7});
    model.SortDrawBatches();
    ASSERT_EQ(mesh.partSpans.Size(), 2u);
    EXPECT_EQ(mesh.partSpans[0].modelId, 5);
    EXPECT_EQ(mesh.partSpans[0].lods[0].first, 0u);
    EXPECT_EQ(mesh.partSpans[0].lods[0].end, 6u);
    EXPECT_EQ(mesh.partSpans[1].modelId, 7);
    EXPECT_EQ(mesh.partSpans[1].lods[0].first, 6u);
    EXPECT_EQ(mesh.partSpans[1].lods[0].end, 9u);
}

TEST(SortDrawBatches, LeavesMeshesWithoutBatchesAndKeepsABillboardsFurtherSpans) {
    Model model;
    // A mesh with geometry but no batches: the sort has nothing to rebuild it from, so its one
    // vertex must survive.
    ModelMesh& bare = AddMesh(model, {{1, 2, 3, 0, 0}}, {0, 0, 0});
    bare.drawBatches.Clear();
    const float a[3] = {0, 0, 0};
    const float b[3] = {5, 0, 0};
    // The colours 11 and 22 tell the two quads apart after the sort, as do the centres at x 0 and
    // 5.
    BillboardMesh& first = AddBillboard(model, a, 1, 1, -1, 11);
    BillboardMesh& second = AddBillboard(model, b, 1, 1, -1, 22);
    // Join the second quad into the first billboard as a lower layer.
    BillboardGeometry& g = first.Geometry();
    for (const BillboardVertex& v : second.Geometry().vertices) g.vertices.PushBack(v);
    // The first quad owns vertices 0 to 3, so the appended quad's indices move up by four, to the
    // range 4 to 7.
    for (uint16_t i : second.Geometry().indices) g.indices.PushBack(static_cast<uint16_t>(i + 4));
    g.quadColours.PushBack(22);
    g.quadAlpha.PushBack(0xFF);
    first.drawBatches[0].sortLayer = 3;
    // A recognisable value on a further level, there to show that the sort hands it on unchanged
    // with its batch.
    first.drawBatches[0].lods[2] = {7, 9};
    DrawBatch low = second.drawBatches[0];
    low.sortLayer = 1;
    // Each quad has six indices and four vertices, so the second one occupies indices 6 to 12 and
    // vertices 4 to 8 of the joined geometry.
    low.lods[0] = {6, 12};
    low.vertices = {4, 8};
    first.drawBatches.PushBack(low);
    // The second billboard's contents were copied above, batch included, so it can go; `second`
    // must not be used after this.
    model.billboards.PopBack();
    model.SortDrawBatches();
    EXPECT_EQ(bare.Geometry().positions.Size(), 1u);
    EXPECT_EQ(std::vector<uint16_t>(g.quadColours.begin(), g.quadColours.end()),
              (std::vector<uint16_t>{22, 11}));
    // Layer 1 goes before layer 3, so the quad centred at x 5 now leads the vertices.
    EXPECT_FLOAT_EQ(g.vertices[0].centre[0], 5.0f);
    EXPECT_EQ(g.indices[0], 0);
    EXPECT_EQ(g.indices[6], 4) << "the first quad's indices move behind the second's vertices";
    ASSERT_EQ(first.drawBatches.Size(), 2u);
    // Only the span of level 0 is worked out anew: this batch started at index 0 and now follows
    // the other quad's six, while its level 2 span keeps 7 to 9.
    EXPECT_EQ(first.drawBatches[1].lods[0].first, 6u);
    EXPECT_EQ(first.drawBatches[1].lods[2].first, 7u) << "spans 1 to 4 are copied";
    EXPECT_EQ(first.drawBatches[1].lods[2].end, 9u);
}

}  // namespace
}  // namespace kel::test
