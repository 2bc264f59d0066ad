// The batch order of a mesh: batches in ascending sort layer (equal layers
// in their old order), the geometry gathered after them with its indices
// rebased, and the part spans of the source models.
#include <gtest/gtest.h>

#include <vector>

#include "model/model.h"

namespace kel::test {
namespace {

// A mesh of `layers.size()` batches; batch b has one triangle (indices b*3
// to b*3+2 on its own three vertices, vertex x = b), face colour 100 + b and
// the model id `ids[b]`.
ModelMesh& AddMesh(Model& model, const std::vector<uint8_t>& layers, const std::vector<int32_t>& ids) {
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    ModelMesh& mesh = *model.meshes[model.meshes.Size() - 1];
    MeshGeometry& g = mesh.Geometry();
    g.indexListCount = 2;
    for (uint32_t b = 0; b < layers.size(); ++b) {
        for (uint16_t k = 0; k < 3; ++k) {
            g.indexLists[0].PushBack(static_cast<uint16_t>(b * 3 + k));
            // The second list runs backwards, 5, 4, 3 for batch 1, so lists that were mixed up or
            // copied from one another would be noticed.
            g.indexLists[1].PushBack(static_cast<uint16_t>(b * 3 + (2 - k)));
            GeometryVertex v;
            v.x = float(b);
            // Groups alternate by batch, so the vertex numbers belonging to a group change when
            // batches move.
            v.vertexGroup = static_cast<uint8_t>(b % 2);
            g.positions.PushBack(v);
            VertexAttributes a;
            // The old batch number goes into the attributes, as it does into x, so a later check
            // can tell which batch a moved vertex came from.
            a.batchFlags = static_cast<uint8_t>(b);
            g.attributes.PushBack(a);
        }
        g.faceColours.PushBack(static_cast<uint16_t>(100 + b));
        g.faceAlpha.PushBack(static_cast<uint8_t>(200 + b));
        DrawBatch batch;
        batch.sortLayer = layers[b];
        batch.modelId = ids[b];
        for (auto& l : batch.lods) l = {b * 3, b * 3 + 3};
        batch.vertices = {b * 3, b * 3 + 3};
        mesh.drawBatches.PushBack(batch);
    }
    return mesh;
}

TEST(DrawBatchOrder, PutsBatchesInLayerOrderAndGathersTheirGeometry) {
    struct Case {
        const char* what;
        std::vector<uint8_t> layers;
        std::vector<int32_t> ids;
        std::vector<uint32_t> order;  // old batch numbers in the new order
        std::vector<std::pair<int32_t, std::pair<uint32_t, uint32_t>>> spans;  // id, LOD 0 span
    };
    // In the first case layer 0 belongs to batches 1 and 3, layer 1 to batch 2 and layer 2 to
    // batch 0, hence 1, 3, 2, 0. Part spans are formed after sorting: ids 5, 7, 5 become 5, 5, 7,
    // so both batches of id 5 join in one span of indices 0 to 6, end excluded. Where all ids are
    // -1 there are no spans, but beside a real id the -1 batches get theirs.
    const Case cases[] = {
        {"stable by layer", {2, 0, 1, 0}, {-1, -1, -1, -1}, {1, 3, 2, 0}, {}},
        {"one batch", {5}, {4}, {0}, {{4, {0, 3}}}},
        {"adjacent ids join", {0, 0, 1}, {5, 5, 7}, {0, 1, 2}, {{5, {0, 6}}, {7, {6, 9}}}},
        {"an id split by sorting", {0, 1, 0}, {5, 7, 5}, {0, 2, 1}, {{5, {0, 6}}, {7, {6, 9}}}},
        {"-1 forms runs too", {1, 0, 2}, {-1, 3, -1}, {1, 0, 2}, {{3, {0, 3}}, {-1, {3, 9}}}},
    };
    for (const Case& c : cases) {
        Model model;
        ModelMesh& mesh = AddMesh(model, c.layers, c.ids);
        // Just an empty list for group 0 goes in, although odd batches use group 1. The count at
        // the end still expects all vertices, so the sort has to build the lists from the moved
        // vertices.
        mesh.Geometry().groupVertices.FindOrInsert(uint16_t{0});
        model.SortDrawBatches();
        const MeshGeometry& g = mesh.Geometry();
        ASSERT_EQ(mesh.drawBatches.Size(), c.order.size()) << c.what;
        for (uint32_t k = 0; k < c.order.size(); ++k) {
            const uint32_t old = c.order[k];
            const DrawBatch& batch = mesh.drawBatches[k];
            EXPECT_EQ(batch.sortLayer, c.layers[old]) << c.what << " batch " << k;
            EXPECT_EQ(batch.lods[0].first, k * 3) << c.what;
            EXPECT_EQ(batch.lods[4].end, k * 3 + 3) << c.what << ": every span is rewritten";
            EXPECT_EQ(batch.vertices.first, k * 3) << c.what;
            EXPECT_EQ(g.faceColours[k], 100 + old) << c.what;
            EXPECT_EQ(g.faceAlpha[k], 200 + old) << c.what;
            for (uint32_t v = 0; v < 3; ++v) {
                EXPECT_EQ(g.positions[k * 3 + v].x, float(old)) << c.what;
                EXPECT_EQ(g.attributes[k * 3 + v].batchFlags, old) << c.what;
                // Rebased onto the batch's new vertices, in each list's own order.
                EXPECT_EQ(g.indexLists[0][k * 3 + v], k * 3 + v) << c.what;
                EXPECT_EQ(g.indexLists[1][k * 3 + v], k * 3 + 2 - v) << c.what;
            }
        }
        ASSERT_EQ(mesh.partSpans.Size(), c.spans.size()) << c.what;
        for (size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_EQ(mesh.partSpans[i].modelId, c.spans[i].first) << c.what;
            EXPECT_EQ(mesh.partSpans[i].lods[0].first, c.spans[i].second.first) << c.what;
            EXPECT_EQ(mesh.partSpans[i].lods[0].end, c.spans[i].second.second) << c.what;
        }
        // The group lists follow the new vertex numbers.
        uint64_t listed = 0;
        // Checking each listed vertex against its group would pass on empty lists; the count makes
        // sure that the lists together are as long as the vertex array.
        for (auto it = mesh.Geometry().groupVertices.begin(); it != mesh.Geometry().groupVertices.end(); ++it)
            for (uint16_t v : it->value) {
                EXPECT_EQ(g.positions[v].vertexGroup, it->key) << c.what;
                ++listed;
            }
        EXPECT_EQ(listed, g.positions.Size()) << c.what;
    }
}

// Geometry is gathered batch by batch, so a mesh without batches would lose all its indices if it
// went through the same steps. The lone index 2 points at no vertex and must come through
// untouched, and no part span may appear.
TEST(DrawBatchOrder, LeavesAMeshWithoutBatchesAlone) {
    Model model;
    ModelMesh& mesh = AddMesh(model, {}, {});
    mesh.Geometry().indexLists[0].PushBack(uint16_t{2});
    model.SortDrawBatches();
    ASSERT_EQ(mesh.Geometry().indexLists[0].Size(), 1u);
    EXPECT_EQ(mesh.Geometry().indexLists[0][0], 2);
    EXPECT_EQ(mesh.partSpans.Size(), 0u);
}

TEST(DrawBatchOrder, CopiesABillboardsOtherSpans) {
    Model model;
    model.billboards.PushBack(MakePooled<BillboardMeshPool>(&model, uint16_t{2}));
    BillboardMesh& billboard = *model.billboards[0];
    BillboardGeometry& g = billboard.Geometry();
    for (uint32_t q = 0; q < 2; ++q) {
        for (uint16_t k = 0; k < 6; ++k) g.indices.PushBack(static_cast<uint16_t>(q * 4 + k % 4));
        for (int v = 0; v < 4; ++v) {
            BillboardVertex vertex;
            vertex.centre[0] = float(q);
            g.vertices.PushBack(vertex);
        }
        g.quadColours.PushBack(static_cast<uint16_t>(q));
        g.quadAlpha.PushBack(static_cast<uint8_t>(q));
        DrawBatch batch;
        // Quad 0 gets layer 1 and quad 1 layer 0, so sorting swaps the two and everything
        // belonging to a quad has to move.
        batch.sortLayer = static_cast<uint8_t>(1 - q);
        batch.lods[0] = {q * 6, q * 6 + 6};
        // These numbers lie far outside the 12 indices, so a copied span can't be confused with a
        // rewritten one. Old batch 1 ends up first and brings its 101 along.
        for (int i = 1; i < DrawBatch::kLodCount; ++i) batch.lods[i] = {100 + q, 200 + q};
        batch.vertices = {q * 4, q * 4 + 4};
        billboard.drawBatches.PushBack(batch);
    }
    model.SortDrawBatches();
    EXPECT_EQ(billboard.drawBatches[0].lods[0].first, 0u);
    EXPECT_EQ(billboard.drawBatches[0].lods[1].first, 101u) << "spans 1 to 4 are copied";
    EXPECT_EQ(g.quadColours[0], 1);
    EXPECT_EQ(g.vertices[0].centre[0], 1.0f);
    // Old quad 1 started with index 4 on vertices from 4; less its old start and plus its new one
    // that is 4 - 4 + 0 = 0. Old quad 0 goes the other way, 0 - 0 + 4 = 4, at index position 6.
    EXPECT_EQ(g.indices[0], 0) << "rebased onto the quad's new vertices";
    EXPECT_EQ(g.indices[6], 4);
}

}  // namespace
}  // namespace kel::test
