// Vertex group welding: the first vertex seen at a position decides the
// group label of every later vertex there, across meshes; and the position
// map behind it.
#include <gtest/gtest.h>

#include <set>

#include "merge_fixtures.h"
#include "model/merge/position_hash_map.h"

namespace kel {
namespace {

using merge_test::MakeMesh;

// A mesh of one vertex per position, with the given dense groups.
ModelMeshPtr MeshAt(Model& model, std::initializer_list<std::array<float, 3>> points,
                    std::initializer_list<uint8_t> groups) {
    ModelMeshPtr mesh = MakeMesh(model, static_cast<uint32_t>(points.size()));
    MeshGeometry& g = mesh->Geometry();
    size_t i = 0;
    for (const auto& p : points) {
        g.positions[i].x = p[0];
        g.positions[i].y = p[1];
        g.positions[i].z = p[2];
        ++i;
    }
    i = 0;
    for (uint8_t group : groups) g.positions[i++].vertexGroup = group;
    return mesh;
}

void Label(MeshGeometry& g, uint16_t label, uint16_t index) {
    g.vertexGroupMap.FindOrInsert(label, index);
    if (index >= g.nextVertexGroup) g.nextVertexGroup = static_cast<uint8_t>(index + 1);
}

TEST(MergeWeld, ModelWithoutVertexGroupsIsLeftAlone) {
    Model model;
    model.meshes.PushBack(MeshAt(model, {{{1, 2, 3}}}, {0}));
    model.meshes.PushBack(MeshAt(model, {{{1, 2, 3}}}, {0}));
    // A stray group byte on a mesh whose counter says it has no groups.
    model.meshes[1]->Geometry().positions[0].vertexGroup = 5;
    model.WeldVertexGroups();
    EXPECT_EQ(model.meshes[1]->Geometry().positions[0].vertexGroup, 5);
    EXPECT_TRUE(model.meshes[1]->Geometry().vertexGroupMap.Empty());
}

TEST(MergeWeld, LaterMeshTakesTheFirstVertexsLabel) {
    struct Case {
        const char* name;
        bool secondHasLabel7;
        uint8_t expected;
    };
    // Label 7 of the first mesh; the second mesh labels its vertex 9, and
    // either has label 7 already (as index 3) or gains it (as index 2).
    for (const Case& c : {Case{"label gained", false, 2}, Case{"label present", true, 3}}) {
        SCOPED_TRACE(c.name);
        Model model;
        model.meshes.PushBack(MeshAt(model, {{{1, 2, 3}}}, {1}));
        Label(model.meshes[0]->Geometry(), 7, 1);
        model.meshes.PushBack(MeshAt(model, {{{1, 2, 3}}, {{4, 5, 6}}}, {1, 1}));
        MeshGeometry& second = model.meshes[1]->Geometry();
        Label(second, 9, 1);
        if (c.secondHasLabel7) Label(second, 7, 3);
        model.WeldVertexGroups();
        EXPECT_EQ(second.positions[0].vertexGroup, c.expected);
        EXPECT_EQ(second.vertexGroupMap.Find(7)->value, c.expected);
        // A position seen once keeps its group.
        EXPECT_EQ(second.positions[1].vertexGroup, 1);
        EXPECT_EQ(model.meshes[0]->Geometry().positions[0].vertexGroup, 1);
    }
}

TEST(MergeWeld, FirstVertexWithoutAGroupClearsTheLaterOnes) {
    Model model;
    model.meshes.PushBack(MeshAt(model, {{{1, 1, 1}}, {{0.0f, 2, 0}}}, {0, 1}));
    Label(model.meshes[0]->Geometry(), 4, 1);
    // -0.0 and +0.0 are one position.
    model.meshes.PushBack(MeshAt(model, {{{1, 1, 1}}, {{-0.0f, 2, -0.0f}}}, {1, 0}));
    Label(model.meshes[1]->Geometry(), 8, 1);
    model.WeldVertexGroups();
    const MeshGeometry& second = model.meshes[1]->Geometry();
    EXPECT_EQ(second.positions[0].vertexGroup, 0);
    EXPECT_EQ(second.positions[1].vertexGroup, 2);
    EXPECT_EQ(second.vertexGroupMap.Find(4)->value, 2);
}

TEST(MergeWeld, FullGroupMapKeepsTheVertexsGroup) {
    Model model;
    model.meshes.PushBack(MeshAt(model, {{{1, 2, 3}}}, {1}));
    Label(model.meshes[0]->Geometry(), 7, 1);
    model.meshes.PushBack(MeshAt(model, {{{1, 2, 3}}}, {1}));
    MeshGeometry& second = model.meshes[1]->Geometry();
    Label(second, 9, 1);
    second.nextVertexGroup = 56;
    model.WeldVertexGroups();
    EXPECT_EQ(second.positions[0].vertexGroup, 1);
    EXPECT_FALSE(second.vertexGroupMap.Find(7) != second.vertexGroupMap.end());
    EXPECT_EQ(second.nextVertexGroup, 56);
}

TEST(MergeWeld, MoreDistinctPositionsThanThePoolHoldsStillWeld) {
    // 6,000 positions: the thread's pool of 4,352 nodes runs out and the
    // rest come from the heap.
    constexpr uint32_t kCount = 6000;
    Model model;
    model.meshes.PushBack(MakeMesh(model, kCount));
    model.meshes.PushBack(MakeMesh(model, kCount));
    MeshGeometry& first = model.meshes[0]->Geometry();
    MeshGeometry& second = model.meshes[1]->Geometry();
    for (uint16_t label = 1; label <= 4; ++label) Label(first, label, label);
    Label(second, 50, 1);
    for (uint32_t i = 0; i < kCount; ++i) {
        first.positions[i].y = static_cast<float>(i % 7);
        first.positions[i].vertexGroup = static_cast<uint8_t>(1 + i % 4);
        second.positions[i].y = first.positions[i].y;
        second.positions[i].vertexGroup = 1;
    }
    for (int round = 0; round < 2; ++round) {
        model.WeldVertexGroups();
        for (uint32_t i = 0; i < kCount; ++i) {
            const uint16_t label = static_cast<uint16_t>(1 + i % 4);
            ASSERT_EQ(second.positions[i].vertexGroup, second.vertexGroupMap.Find(label)->value)
                << "vertex " << i;
        }
    }
}

TEST(MergeWeld, PositionMapGrowsThroughPrimeBucketCounts) {
    PositionHashMap<uint16_t> map;
    EXPECT_EQ(map.BucketCount(), 1u);
    std::set<uint64_t> counts;
    for (int i = 0; i < 1000; ++i) {
        const float f = static_cast<float>(i) * 0.25f;
        ASSERT_EQ(map.Find(f, -f, 1.0f), nullptr);
        map.Insert(f, -f, 1.0f, static_cast<uint16_t>(i));
        EXPECT_LE(map.Size(), map.BucketCount());
        counts.insert(map.BucketCount());
    }
    EXPECT_GT(counts.size(), 3u);
    for (int i = 0; i < 1000; ++i) {
        const float f = static_cast<float>(i) * 0.25f;
        const auto* node = map.Find(f, -f, 1.0f);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, i);
    }
    EXPECT_EQ(map.Find(0.1f, 0, 1.0f), nullptr);
    // Out-of-range products do not make the hash undefined.
    map.Insert(3.0e38f, -3.0e38f, 1.0f, 7);
    EXPECT_EQ(map.Find(3.0e38f, -3.0e38f, 1.0f)->value, 7);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.BucketCount(), 1u);
}

}  // namespace
}  // namespace kel
