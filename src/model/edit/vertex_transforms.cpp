// Moving the parts of a model in place: meshes (positions, and on request
// normals and tangents), billboards (quad centres) and emitters (their
// points). Billboard corners, sizes and texture corners never move.
#include <cmath>
#include <cstdint>

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "core/math/vec3f.h"
#include "model/records/billboard_mesh.h"
#include "model/records/mesh_geometry.h"
#include "model/records/model_emitter.h"
#include "model/records/model_mesh.h"

namespace kel {

namespace {

void TransformPoint(float& x, float& y, float& z, const Matrix4& matrix) {
    const float* m = matrix.m;
    const float nx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float ny = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float nz = m[2] * x + m[6] * y + m[10] * z + m[14];
    x = nx;
    y = ny;
    z = nz;
}

void RotatePoint(float& x, float& y, float& z, const Quaternion& q) {
    Vec3f v{x, y, z};
    Quat::RotateVector(v, q);
    x = v.x;
    y = v.y;
    z = v.z;
}

// One quarter-turn step about the vertical axis for any value type; k is 1 to 3.
template <typename T, typename Negate>
void TurnXZ(T& x, T& z, uint8_t k, Negate negate) {
    const T ox = x;
    const T oz = z;
    if (k == 1) {
        x = oz;
        z = negate(ox);
    } else if (k == 2) {
        x = negate(ox);
        z = negate(oz);
    } else {
        x = negate(oz);
        z = ox;
    }
}

// Sign flip, so 0 becomes -0.
float NegateFloat(float v) {
    return -v;
}
// 8-bit two's complement: -(-128) stays -128.
int8_t NegateByte(int8_t v) {
    return static_cast<int8_t>(static_cast<uint8_t>(0u - static_cast<uint8_t>(v)));
}

// A normal or tangent of three signed bytes through the rotation.
void RotateDirectionBytes(int8_t* bytes, const Quaternion& q) {
    constexpr float kByteToUnit = 0.007874016f;  // 1 / 127
    Vec3f n{bytes[0] * kByteToUnit, bytes[1] * kByteToUnit, bytes[2] * kByteToUnit};
    Quat::RotateVector(n, q);
    bytes[0] = static_cast<int8_t>(std::trunc(n.x * 127.0f));
    bytes[1] = static_cast<int8_t>(std::trunc(n.y * 127.0f));
    bytes[2] = static_cast<int8_t>(std::trunc(n.z * 127.0f));
}

}  // namespace

void MeshGeometry::RotateVertices(const Quaternion& rotation, bool normals) {
    for (size_t i = 0; i < positions.Size(); ++i) {
        GeometryVertex& p = positions[i];
        RotatePoint(p.x, p.y, p.z, rotation);
        if (normals && i < attributes.Size()) {
            RotateDirectionBytes(attributes[i].normal, rotation);
            // The tangent's fourth byte, its handedness, is left as it is.
            RotateDirectionBytes(attributes[i].tangent, rotation);
        }
    }
    vertexDataChanged = 1;
}

void ModelMesh::ApplyMatrix(const Matrix4& matrix) {
    MeshGeometry& g = Geometry();
    for (GeometryVertex& p : g.positions) TransformPoint(p.x, p.y, p.z, matrix);
    g.vertexDataChanged = 1;
}

void ModelMesh::Translate(float x, float y, float z) {
    MeshGeometry& g = Geometry();
    for (GeometryVertex& p : g.positions) {
        p.x += x;
        p.y += y;
        p.z += z;
    }
    g.vertexDataChanged = 1;
}

void ModelMesh::Rotate(const Quaternion& rotation, bool normals) {
    Geometry().RotateVertices(rotation, normals);
}

void ModelMesh::RotateQuarterTurns(uint8_t turns, bool normals) {
    if (turns == 0) return;
    MeshGeometry& g = Geometry();
    if (turns < 4) {
        // Record i and position i together, as far as both reach.
        const size_t count =
            g.attributes.Size() < g.positions.Size() ? g.attributes.Size() : g.positions.Size();
        for (size_t i = 0; i < count; ++i) {
            TurnXZ(g.positions[i].x, g.positions[i].z, turns, NegateFloat);
            if (normals) {
                VertexAttributes& a = g.attributes[i];
                TurnXZ(a.normal[0], a.normal[2], turns, NegateByte);
                TurnXZ(a.tangent[0], a.tangent[2], turns, NegateByte);
            }
        }
    }
    g.vertexDataChanged = 1;
}

void BillboardMesh::ApplyMatrix(const Matrix4& matrix) {
    BillboardGeometry& g = Geometry();
    for (BillboardVertex& v : g.vertices) TransformPoint(v.centre[0], v.centre[1], v.centre[2], matrix);
    g.vertexDataChanged = 1;
}

void BillboardMesh::Translate(float x, float y, float z) {
    BillboardGeometry& g = Geometry();
    for (BillboardVertex& v : g.vertices) {
        v.centre[0] += x;
        v.centre[1] += y;
        v.centre[2] += z;
    }
    g.vertexDataChanged = 1;
}

void BillboardMesh::Rotate(const Quaternion& rotation, bool) {
    BillboardGeometry& g = Geometry();
    for (BillboardVertex& v : g.vertices) RotatePoint(v.centre[0], v.centre[1], v.centre[2], rotation);
    g.vertexDataChanged = 1;
}

void BillboardMesh::RotateQuarterTurns(uint8_t turns, bool) {
    if (turns == 0) return;
    BillboardGeometry& g = Geometry();
    if (turns < 4)
        for (BillboardVertex& v : g.vertices) TurnXZ(v.centre[0], v.centre[2], turns, NegateFloat);
    g.vertexDataChanged = 1;
}

// A matrix, a translation or a rotation moves a point emitter's first point
// alone; quarter turns move all three.
void ModelEmitter::ApplyMatrix(const Matrix4& matrix) {
    const int count = IsTriangle() ? 3 : 1;
    for (int i = 0; i < count; ++i) TransformPoint(points[i].x, points[i].y, points[i].z, matrix);
}

void ModelEmitter::Translate(float x, float y, float z) {
    const int count = IsTriangle() ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        points[i].x += x;
        points[i].y += y;
        points[i].z += z;
    }
}

void ModelEmitter::Rotate(const Quaternion& rotation, bool) {
    const int count = IsTriangle() ? 3 : 1;
    for (int i = 0; i < count; ++i) RotatePoint(points[i].x, points[i].y, points[i].z, rotation);
}

void ModelEmitter::RotateQuarterTurns(uint8_t turns, bool) {
    if (turns == 0 || turns >= 4) return;
    for (EmitterPoint& p : points) TurnXZ(p.x, p.z, turns, NegateFloat);
}

}  // namespace kel
