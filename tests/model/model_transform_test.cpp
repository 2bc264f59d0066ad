// Moving meshes, billboards and emitters in place: the arithmetic of each
// operation and when the geometry is marked changed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "model/model.h"

namespace kel {
namespace {

// A mesh of one vertex at (x, y, z) with the given normal and tangent.
void SetOneVertex(ModelMesh& mesh, float x, float y, float z, int8_t nx = 0, int8_t ny = 0, int8_t nz = 0) {
    // Any earlier vertex is dropped first, so a test can call this again on the same mesh and
    // still find its vertex at index 0.
    MeshGeometry& g = mesh.Geometry();
    g.positions.Clear();
    g.attributes.Clear();
    g.positions.PushBack(GeometryVertex{x, y, z, 0, 0});
    VertexAttributes a;
    a.normal[0] = nx;
    a.normal[1] = ny;
    a.normal[2] = nz;
    a.tangent[0] = nx;
    a.tangent[1] = ny;
    a.tangent[2] = nz;
    // The fourth tangent byte holds a value unlike the normals used here, so a rotation that
    // wrongly touched it would show.
    a.tangent[3] = 99;
    g.attributes.PushBack(a);
    // Clearing the mark last means that a mark found afterwards comes from the operation under
    // test and not from this setup.
    g.vertexDataChanged = 0;
}

TEST(ModelTransform, QuarterTurnsFollowTheTable) {
    struct Case {
        uint8_t turns;
        float x, z;
        bool changed;
    };
    // One turn takes (x, z) to (z, -x), so (1, 2) goes to (2, -1), then (-1, -2), then (-2, 1).
    // Zero turns leave the geometry unmarked. A count of 7 is not reduced to 3: the vertex stays
    // at (1, 2), yet the geometry is marked changed.
    const Case cases[] = {
        {0, 1, 2, false}, {1, 2, -1, true}, {2, -1, -2, true}, {3, -2, 1, true}, {7, 1, 2, true},
    };
    Model model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        ModelMesh mesh(&model, 1);
        SetOneVertex(mesh, 1, 5, 2);
        mesh.RotateQuarterTurns(c.turns, false);
        EXPECT_EQ(mesh.Geometry().positions[0].x, c.x);
        EXPECT_EQ(mesh.Geometry().positions[0].y, 5.0f);
        EXPECT_EQ(mesh.Geometry().positions[0].z, c.z);
        EXPECT_EQ(mesh.Geometry().vertexDataChanged, c.changed ? 1 : 0);

        BillboardMesh billboard(&model, 1);
        BillboardVertex v;
        v.centre[0] = 1;
        v.centre[1] = 5;
        v.centre[2] = 2;
        // The corner offset is not part of the centre and must stay 3 at every turn count, so a
        // billboard moves round without its shape being turned.
        v.cornerOffset[0] = 3;
        billboard.Geometry().vertices.PushBack(v);
        billboard.RotateQuarterTurns(c.turns, false);
        EXPECT_EQ(billboard.Geometry().vertices[0].centre[0], c.x);
        EXPECT_EQ(billboard.Geometry().vertices[0].centre[2], c.z);
        EXPECT_EQ(billboard.Geometry().vertices[0].cornerOffset[0], 3.0f);
        EXPECT_EQ(billboard.Geometry().vertexDataChanged, c.changed ? 1 : 0);
    }
}

TEST(ModelTransform, FourQuarterTurnsComeBackAndZeroTurnsNegative) {
    Model model;
    ModelMesh mesh(&model, 1);
    SetOneVertex(mesh, 0, 0, 3, -128, 0, 5);
    // The normal's x and z go (-128, 5), (5, -128), (-128, -5), (-5, -128), (-128, 5). It comes
    // back only because negating -128 in a signed byte gives -128 again; a clamp to 127 would end
    // elsewhere.
    for (int i = 0; i < 4; ++i) mesh.RotateQuarterTurns(1, true);
    EXPECT_EQ(mesh.Geometry().positions[0].x, 0.0f);
    EXPECT_EQ(mesh.Geometry().positions[0].z, 3.0f);
    EXPECT_EQ(mesh.Geometry().attributes[0].normal[0], -128);
    EXPECT_EQ(mesh.Geometry().attributes[0].normal[2], 5);

    // A negated 0 is -0; a byte of -128 stays -128.
    SetOneVertex(mesh, 0, 0, 0, -128, 0, 0);
    mesh.RotateQuarterTurns(2, true);
    // The sign bit is read because -0 and 0 compare equal, so a plain comparison could not tell
    // whether the value had been negated.
    EXPECT_TRUE(std::signbit(mesh.Geometry().positions[0].x));
    EXPECT_EQ(mesh.Geometry().attributes[0].normal[0], -128);
    EXPECT_EQ(mesh.Geometry().attributes[0].tangent[0], -128);
}

TEST(ModelTransform, RotationTurnsNormalsOnlyWhenAsked) {
    Model model;
    ModelMesh mesh(&model, 1);
    Quaternion quarter;  // 90 degrees about y
    Quaternion::FromEuler(quarter, static_cast<float>(M_PI / 2), 0, 0);

    SetOneVertex(mesh, 1, 0, 0, 127, 0, 0);
    mesh.Rotate(quarter, false);
    EXPECT_EQ(mesh.Geometry().attributes[0].normal[0], 127);
    // A positive angle about y takes +x to -z, the same direction as one quarter turn. The
    // tolerance is needed because the float sine and cosine of half pi are not exact.
    EXPECT_NEAR(mesh.Geometry().positions[0].z, -1.0f, 1e-5);
    EXPECT_EQ(mesh.Geometry().vertexDataChanged, 1);

    SetOneVertex(mesh, 1, 0, 0, 127, 0, 0);
    mesh.Rotate(quarter, true);
    const VertexAttributes& a = mesh.Geometry().attributes[0];
    // Turned normals go back into signed bytes, so a difference of one step is allowed on the
    // components that move. The y component lies on the axis and must stay exactly 0.
    EXPECT_NEAR(a.normal[0], 0, 1);
    EXPECT_EQ(a.normal[1], 0);
    EXPECT_NEAR(a.normal[2], -127, 1);
    EXPECT_NEAR(a.tangent[2], -127, 1);
    EXPECT_EQ(a.tangent[3], 99);
}

TEST(ModelTransform, MatrixAndTranslationMovePositionsOnly) {
    Model model;
    ModelMesh mesh(&model, 1);
    SetOneVertex(mesh, 1, 2, 3, 10, 20, 30);
    // Even the identity marks the geometry changed, unlike zero quarter turns. The matrix is not
    // inspected first.
    mesh.ApplyMatrix(Matrix4::Identity);
    EXPECT_EQ(mesh.Geometry().positions[0].x, 1.0f);
    EXPECT_EQ(mesh.Geometry().vertexDataChanged, 1);

    Matrix4 m = Matrix4::Identity;
    // The matrix is stored by columns: elements 0, 4, 8 and 12 make up the new x. For (1, 2, 3)
    // that is 2 * 1 + 1 * 2 + 10 = 14, and z is 3 - 1 = 2.
    m.m[0] = 2;    // x doubled
    m.m[4] = 1;    // x also takes y
    m.m[12] = 10;  // moved along x
    m.m[14] = -1;
    mesh.ApplyMatrix(m);
    EXPECT_EQ(mesh.Geometry().positions[0].x, 2 * 1 + 2 + 10.0f);
    EXPECT_EQ(mesh.Geometry().positions[0].y, 2.0f);
    EXPECT_EQ(mesh.Geometry().positions[0].z, 2.0f);
    EXPECT_EQ(mesh.Geometry().attributes[0].normal[0], 10);

    // The move is added to the result of the matrix above, not to the starting vertex: 14 - 14, 2
    // + 1 and 2 + 0.5.
    mesh.Translate(-14, 1, 0.5f);
    EXPECT_EQ(mesh.Geometry().positions[0].x, 0.0f);
    EXPECT_EQ(mesh.Geometry().positions[0].y, 3.0f);
    EXPECT_EQ(mesh.Geometry().positions[0].z, 2.5f);

    // No positions: nothing moves, the mark is still set.
    ModelMesh empty(&model, 1);
    empty.ApplyMatrix(m);
    EXPECT_EQ(empty.Geometry().vertexDataChanged, 1);
}

TEST(ModelTransform, PointEmitterMovesItsFirstPointExceptForQuarterTurns) {
    SharedRef<ModelEmitter> point = ModelEmitter::CreatePoint(1, EmitterPoint{1, 0, 2, 0});
    SharedRef<ModelEmitter> triangle = ModelEmitter::CreateTriangle(
        2, std::array<EmitterPoint, 3>{EmitterPoint{1, 0, 2, 0}, EmitterPoint{1, 0, 2, 0},
                                       EmitterPoint{1, 0, 2, 0}}
               .data());
    // Both emitters start with all points at (1, 0, 2). The matrix lifts y to 4, the translation
    // makes x 2, and the half turn about y negates x and z, giving (-2, 4, -2). The order matters:
    // turning before translating would leave x at 0.
    for (ModelEmitter* e : {point.Get(), triangle.Get()}) {
        Matrix4 m = Matrix4::Identity;
        m.m[13] = 4;
        e->ApplyMatrix(m);
        e->Translate(1, 0, 0);
        Quaternion half;
        Quaternion::FromEuler(half, static_cast<float>(M_PI), 0, 0);
        e->Rotate(half, false);
    }
    EXPECT_NEAR(point->points[0].x, -2.0f, 1e-5);
    EXPECT_NEAR(point->points[0].y, 4.0f, 1e-5);
    // In a point emitter these three operations reach the first point alone, so the repeats keep
    // the place given at creation and no longer match it.
    EXPECT_EQ(point->points[1].x, 1.0f);
    EXPECT_EQ(point->points[2].y, 0.0f);
    for (const EmitterPoint& p : triangle->points) {
        EXPECT_NEAR(p.x, -2.0f, 1e-5);
        EXPECT_NEAR(p.z, -2.0f, 1e-5);
    }

    // Quarter turns do reach the repeats. The first point goes from (-2, -2) to (-2, 2), and the
    // second, still at (1, 2), goes to (2, -1).
    point->RotateQuarterTurns(1, false);
    EXPECT_NEAR(point->points[0].x, -2.0f, 1e-5);
    EXPECT_NEAR(point->points[0].z, 2.0f, 1e-5);
    EXPECT_EQ(point->points[1].x, 2.0f);
    EXPECT_EQ(point->points[1].z, -1.0f);
    // A count of 9 is not taken as one turn, which would have moved x from 2 to -1.
    point->RotateQuarterTurns(9, false);
    EXPECT_EQ(point->points[1].x, 2.0f);
}

}  // namespace
}  // namespace kel
