// Picking on a model's projected triangles: the coarse box, the point and
// segment tests, culled vertices, skipped meshes and box-only answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/memory_manager.h"
#include "model/model.h"
#include "model/records/model_mesh.h"
#include "model/records/vertex_records.h"
#include "world/actors/picking.h"

namespace kel {
namespace {

// An orthographic view of 200 x 200 pixels: x, y in [-100, 100] map onto the
// screen with y up; z in [-1, 1] after the projection's 0.01 scale.
PickQuery Ortho() {
    PickQuery q;
    q.viewWidth = q.viewHeight = 200;
    q.viewProjection = Matrix4::Identity;
    q.viewProjection.At(0, 0) = q.viewProjection.At(1, 1) = q.viewProjection.At(2, 2) = 0.01f;
    return q;
}

PackedPosition P(int16_t x, int16_t y, int16_t z = 0) {
    PackedPosition p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// One triangle whose box spans screen x 100..150 and y 100..150.
struct Triangle {
    std::vector<PackedPosition> vertices{P(0, 0), P(50, 0), P(0, 50)};
    std::vector<uint16_t> indices{0, 1, 2};
    std::vector<PickMesh> Parts(bool skip = false) const {
        PickMesh m;
        m.vertices = vertices.data();
        m.vertexCount = static_cast<uint32_t>(vertices.size());
        m.indices = indices.data();
        m.indexCount = static_cast<uint32_t>(indices.size());
        m.skip = skip;
        return {m};
    }
};

TEST(Picking, APointHitsTheTrianglesScreenBoxEdgesIncluded) {
    struct Case {
        std::string what;
        int32_t x, y;
        bool hit;
    };
    const std::vector<Case> cases = {
        {"inside the triangle", 110, 110, true}, {"inside the box, outside the triangle", 145, 145, true},
        {"on the right edge", 150, 120, true},   {"on the top edge", 120, 150, true},
        {"right of the box", 151, 120, false},   {"below the box", 120, 99, false},
    };
    const Triangle t;
    for (const Case& c : cases) {
        PickQuery q = Ortho();
        q.pointX = c.x;
        q.pointY = c.y;
        EXPECT_EQ(HitTestModel(q, Matrix4::Identity, t.Parts(), false), c.hit) << c.what;
    }
}

TEST(Picking, ASegmentHitsOnlyAcrossAnEdge) {
    const Triangle t;
    PickQuery q = Ortho();
    q.pointMode = false;
    q.segmentX0 = 105, q.segmentY0 = 105, q.segmentX1 = 110, q.segmentY1 = 108;
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, t.Parts(), false)) << "wholly inside, touching no edge";
    q.segmentX0 = 90, q.segmentY0 = 110, q.segmentX1 = 120, q.segmentY1 = 110;
    EXPECT_TRUE(HitTestModel(q, Matrix4::Identity, t.Parts(), false)) << "across the left edge";
}

TEST(Picking, BehindTheCameraSkippedAndBoxOnly) {
    Triangle behind;
    for (PackedPosition& p : behind.vertices) p.z = -200;  // z / w below -1
    PickQuery q = Ortho();
    q.pointX = q.pointY = 110;
    q.ranges = {0, 3};
    const PickRect none = ProjectMeshOutline(q, behind.vertices.data(), behind.indices.data(), q.ranges, 0,
                                             1.0f, 3, false, false);
    EXPECT_EQ(none.x, 2147483647);
    EXPECT_EQ(none.y, 2147483647);
    EXPECT_EQ(none.width, 1);
    EXPECT_EQ(none.height, 1);
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, behind.Parts(), false));

    Triangle oneBehind;
    oneBehind.vertices[2].z = -200;
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, oneBehind.Parts(), false))
        << "a triangle with a culled vertex is skipped";

    const Triangle t;
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, t.Parts(true), true)) << "a skipped mesh, box only too";
    q.pointX = q.pointY = 145;
    EXPECT_TRUE(HitTestModel(q, Matrix4::Identity, t.Parts(), true));
}

TEST(Picking, TheModelMatrixMovesTheModelOnTheScreen) {
    const Triangle t;
    PickQuery q = Ortho();
    Matrix4 moved = Matrix4::Identity;
    moved.At(3, 0) = -80;  // 80 pixels left
    q.pointX = 30;
    q.pointY = 110;
    EXPECT_TRUE(HitTestModel(q, moved, t.Parts(), false));
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, t.Parts(), false));
}

TEST(Picking, CollinearSegmentsIntersectOnlyWhereTheyOverlap) {
    EXPECT_TRUE(SegmentsIntersect(0, 0, 10, 0, 5, 0, 15, 0));
    EXPECT_FALSE(SegmentsIntersect(0, 0, 10, 0, 11, 0, 15, 0));
    EXPECT_TRUE(SegmentsIntersect(0, 0, 10, 10, 0, 10, 10, 0));
    const PickRect r{10, 10, 10, 10};
    EXPECT_TRUE(SegmentRectIntersect(r, 0, 15, 30, 15)) << "through it";
    EXPECT_FALSE(SegmentRectIntersect(r, 0, 0, 0, 30)) << "both left";
    EXPECT_TRUE(SegmentRectIntersect(r, 0, 0, 15, 15)) << "ending inside";
}

// A skinned part is placed bone by bone: its vertices of bone 1, moved 80
// pixels left by the bone, are hit there and not where they rest.
TEST(Picking, ASkinnedPartIsHitWhereItsBonesPutIt) {
    Triangle t;
    for (PackedPosition& p : t.vertices) p.vertexGroup = 1;
    std::vector<PickMesh> parts = t.Parts();
    parts[0].skinned = true;
    parts[0].bones.assign(2, Matrix4x3::Identity);
    parts[0].bones[1].m[9] = -80;  // the translation's x
    PickQuery q = Ortho();
    q.pointX = 30;
    q.pointY = 110;
    EXPECT_TRUE(HitTestModel(q, Matrix4::Identity, parts, false));
    q.pointX = 110;
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, parts, false));
    parts[0].skinned = false;
    EXPECT_TRUE(HitTestModel(q, Matrix4::Identity, parts, false)) << "unskinned: where it rests";
}

// The mesh parts of a drawn model carry the pose the draw left in each mesh:
// a mesh with vertex groups is skinned with its pose's bones, one without
// is not.
TEST(Picking, AModelsPartsCarryTheMeshesPose) {
    Model model;
    for (int i = 0; i < 2; ++i) {
        model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
        MeshGeometry& g = model.meshes[i]->Geometry();
        g.packedCount = 3;
        g.packedPositions = static_cast<PackedPosition*>(MemAlloc(3 * sizeof(PackedPosition)));
        const Triangle t;
        for (int v = 0; v < 3; ++v) {
            g.packedPositions[v] = t.vertices[v];
            g.packedPositions[v].vertexGroup = i == 0 ? 1 : 0;
            g.indexLists[0].PushBack(static_cast<uint16_t>(v));
        }
        g.positionScale = 1.0f;
    }
    ModelMesh& skinned = *model.meshes[0];
    skinned.Geometry().nextVertexGroup = 2;
    skinned.pose.Reserve(2, 0, 0);
    skinned.pose.matrices[1].m[9] = -80;

    const std::vector<PickMesh> parts = PickMeshesOf(model);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0].skinned);
    ASSERT_EQ(parts[0].bones.size(), 2u);
    EXPECT_EQ(parts[0].bones[1].m[9], -80.0f);
    EXPECT_FALSE(parts[1].skinned);
    PickQuery q = Ortho();
    q.pointX = 30;
    q.pointY = 110;
    EXPECT_TRUE(HitTestModel(q, Matrix4::Identity, {parts[0]}, false)) << "the posed mesh, moved left";
    EXPECT_FALSE(HitTestModel(q, Matrix4::Identity, {parts[1]}, false)) << "the other stays";
}

// A merged model holds two objects' triangles in one mesh, each run of them
// under its object's code: an object is hit on its own triangles only.
TEST(Picking, AMergedObjectIsHitOnItsOwnTrianglesOfTheBatchModel) {
    Model model;
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    ModelMesh& mesh = *model.meshes[0];
    MeshGeometry& g = mesh.Geometry();
    // The first object's triangle at the screen's middle, the second's 60 pixels right.
    const PackedPosition corners[6] = {P(0, 0), P(50, 0), P(0, 50), P(60, 0), P(90, 0), P(60, 30)};
    g.packedCount = 6;
    g.packedPositions = static_cast<PackedPosition*>(MemAlloc(6 * sizeof(PackedPosition)));
    for (int v = 0; v < 6; ++v) {
        g.packedPositions[v] = corners[v];
        g.indexLists[0].PushBack(static_cast<uint16_t>(v));
    }
    g.positionScale = 1.0f;
    constexpr int32_t kFirst = 1 << 23 | 9, kSecond = 1 << 23 | 17;
    mesh.drawBatches.Clear();
    for (int k = 0; k < 2; ++k) {
        DrawBatch b;
        b.modelId = k == 0 ? kFirst : kSecond;
        b.lods[0] = {static_cast<uint32_t>(3 * k), static_cast<uint32_t>(3 * k + 3)};
        mesh.drawBatches.PushBack(b);
    }
    struct Case {
        const char* what;
        int32_t key, x;
        bool hit;
    };
    const Case cases[] = {
        {"the first on its own", kFirst, 110, true},
        {"the first where the second stands", kFirst, 165, false},
        {"the second on its own", kSecond, 165, true},
        {"the second where the first stands", kSecond, 110, false},
        {"a code the model does not hold", 1 << 23 | 25, 110, false},
    };
    for (const Case& c : cases) {
        PickQuery q = Ortho();
        q.pointX = c.x;
        q.pointY = 105;
        EXPECT_EQ(HitTestModel(q, Matrix4::Identity, PickMeshesOf(model, c.key), false), c.hit) << c.what;
    }
}

}  // namespace
}  // namespace kel
