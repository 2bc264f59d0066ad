// What meshes, billboards and emitters offer to be moved in place. The mesh
// and billboard forms mark their geometry's vertex data changed.
#pragma once

#include <cstdint>

namespace kel {

struct Matrix4;
struct Quaternion;

class VertexTransformable {
public:
    // Positions through the affine matrix (translation in elements 12 to 14).
    virtual void ApplyMatrix(const Matrix4& matrix) = 0;
    virtual void Translate(float x, float y, float z) = 0;
    // With `normals`, a mesh turns its normals and tangents too.
    virtual void Rotate(const Quaternion& rotation, bool normals) = 0;
    // k quarter turns about the vertical axis; 0 and 4 and above move nothing.
    virtual void RotateQuarterTurns(uint8_t turns, bool normals) = 0;

protected:
    ~VertexTransformable() = default;
};

}  // namespace kel
