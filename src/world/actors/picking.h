// Whether an entity's model covers a place on the screen: a point (the
// mouse) or a short segment. Every vertex is projected once into integer
// pixels, the projected box rejects most models, and only then are the
// triangles looked at. Screen y grows from the bottom of the view upward.
// Main thread only; one query is reused for every entity of a pick.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"

namespace kel {

class Model;
struct PackedPosition;

struct ScreenPoint {
    int32_t x = 0, y = 0;
};
struct PickRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Edges included.
    bool Contains(int32_t px, int32_t py) const;
};

inline constexpr int32_t kCulledPoint = -999999;

// What a pick reads of one mesh part of a model.
struct PickMesh {
    const PackedPosition* vertices = nullptr;
    uint32_t vertexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    float scale = 1.0f;
    bool skip = false;
    bool skinned = false;
    std::vector<Matrix4x3> bones;  // the pose of a skinned part
};

struct PickQuery {
    Matrix4 modelViewProjection = Matrix4::Identity;
    Matrix4 viewProjection = Matrix4::Identity;
    Matrix4 modelMatrix = Matrix4::Identity;
    int32_t viewWidth = 0, viewHeight = 0;
    int32_t pointX = 0, pointY = 0;
    int32_t segmentX0 = 0, segmentY0 = 0, segmentX1 = 0, segmentY1 = 0;
    bool pointMode = true;
    std::vector<Matrix4> boneMatrices;
    std::vector<ScreenPoint> screenPoints;
    std::vector<uint32_t> ranges;

    void BuildBoneMatrices(const std::vector<Matrix4x3>& pose);
};

bool SegmentsIntersect(int32_t p1x, int32_t p1y, int32_t q1x, int32_t q1y, int32_t p2x, int32_t p2y, int32_t q2x,
                       int32_t q2y);
bool SegmentRectIntersect(const PickRect& rect, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y);
// The screen box of the vertices the ranges reach; unless boxOnly each
// vertex's screen point is kept in the query at its number - firstVertex.
PickRect ProjectMeshOutline(PickQuery& q, const PackedPosition* vertices, const uint16_t* indices,
                              const std::vector<uint32_t>& ranges, uint32_t firstVertex, float scale,
                              uint32_t vertexEnd, bool skinned, bool boxOnly);
bool HitTestModel(PickQuery& q, const Matrix4& modelMatrix, const std::vector<PickMesh>& parts, bool boxOnly);
// The mesh parts of a drawn model, read from its packed positions and full-detail indices.
std::vector<PickMesh> PickMeshesOf(const Model& model);
// Only the parts of the draw batches that carry `modelId`: one object's
// meshes inside a merged model.
std::vector<PickMesh> PickMeshesOf(const Model& model, int32_t modelId);

}  // namespace kel
