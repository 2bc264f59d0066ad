// Screen-space picking on a model's own triangles.
#include "world/actors/picking.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/anim/pose.h"
#include "model/draw/mesh_animation.h"
#include "model/model.h"
#include "model/records/model_mesh.h"

namespace kel {

namespace {

// Tests a model's triangles against a mouse point or a short segment in integer screen pixels.
// PickMeshesOf gathers borrowed geometry and copied bone poses, and HitTestModel then takes the
// parts one by one through ProjectMeshOutline, a coarse box test and a triangle loop. The
// matrices, screen points and ranges live in the caller's PickQuery as scratch space, so each part
// overwrites what the previous one left. The model-view-projection matrix has to be set before the
// bone matrices, which are built from it.
int Orientation(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    // The 64-bit parameters widen pixel coordinates before the subtraction. For a (0,0), b (10,0),
    // c (5,5) this is 0 - 10 * 5 = -50, giving 2; c (5,-5) gives 1, and a point on the line gives
    // 0.
    const int64_t v = (by - ay) * (cx - bx) - (bx - ax) * (cy - by);
    return v == 0 ? 0 : v > 0 ? 1 : 2;
}

// Decides whether a point lies on a segment only once Orientation has returned 0 for it; for other
// points it tells no more than the bounding box. End points count as inside.
bool WithinBox(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
           py <= std::max(ay, by);
}

// (x, y, z, 1) x M in the row-vector convention of Matrix4.
void ClipOf(const Matrix4& m, float x, float y, float z, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = x * m.At(0, c) + y * m.At(1, c) + z * m.At(2, c) + m.At(3, c);
}

}  // namespace

bool PickRect::Contains(int32_t px, int32_t py) const {
    return x <= px && px <= x + width && y <= py && py <= y + height;
}

void PickQuery::BuildBoneMatrices(const std::vector<Matrix4x3>& pose) {
    // The buffer grows but is not shrunk here, so parts with fewer bones reuse it; the loop
    // rewrites the first pose.size() entries.
    if (boneMatrices.size() < pose.size()) boneMatrices.assign(pose.size(), Matrix4::Zero);
    for (size_t b = 0; b < pose.size(); ++b) {
        // Three axis rows and the translation row, as a 4x4 with (0,0,0,1) last column.
        Matrix4 bone = Matrix4::Zero;
        // Row r starts at m[3 * r], so m[9] to m[11] are the translation. The last column stays
        // zero except for the corner set below, which lets the translation through.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) bone.At(r, c) = pose[b].m[3 * r + c];
        bone.At(3, 3) = 1.0f;
        // Bone first, then the model's matrix, as row vectors need: a vertex goes through its bone
        // and on to clip space in one multiplication.
        Matrix4Multiply(boneMatrices[b], bone, modelViewProjection);
    }
}

bool SegmentsIntersect(int32_t p1x, int32_t p1y, int32_t q1x, int32_t q1y, int32_t p2x, int32_t p2y,
                       int32_t q2x, int32_t q2y) {
    const int o1 = Orientation(p1x, p1y, q1x, q1y, p2x, p2y);
    const int o2 = Orientation(p1x, p1y, q1x, q1y, q2x, q2y);
    const int o3 = Orientation(p2x, p2y, q2x, q2y, p1x, p1y);
    const int o4 = Orientation(p2x, p2y, q2x, q2y, q1x, q1y);
    // Each segment's ends fall on different sides of the other. (0,0)-(10,0) against (5,-5)-(5,5)
    // gives 1, 2 and 2, 1, a crossing.
    if (o1 != o2 && o3 != o4) return true;
    // Collinear segments give four zeros and pass the test above by, so overlap is found by an end
    // lying on the other segment: (5,0)-(15,0) meets (0,0)-(10,0) because (5,0) is within its box.
    if (o1 == 0 && WithinBox(p2x, p2y, p1x, p1y, q1x, q1y)) return true;
    if (o2 == 0 && WithinBox(q2x, q2y, p1x, p1y, q1x, q1y)) return true;
    if (o3 == 0 && WithinBox(p1x, p1y, p2x, p2y, q2x, q2y)) return true;
    if (o4 == 0 && WithinBox(q1x, q1y, p2x, p2y, q2x, q2y)) return true;
    return false;
}

bool SegmentRectIntersect(const PickRect& r, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y) {
    const int32_t right = r.x + r.width, bottom = r.y + r.height;
    if ((p0x < r.x && p1x < r.x) || (p0x > right && p1x > right)) return false;
    if (p0y < r.y) {
        if (p1y < r.y) return false;
    } else if (p0y > bottom) {
        if (p1y > bottom) return false;
    } else if (r.x <= p0x && p0x <= right) {
        // Reached only when p0y is already between the bottom and top edges, so a fitting p0x puts
        // the first end inside.
        return true;
    }
    if (r.Contains(p1x, p1y)) return true;
    // With both ends outside, the segment can only meet the rectangle through an edge. For a box
    // from (0,0) to (10,10), (-5,5)-(15,5) is caught by the left edge.
    return SegmentsIntersect(p0x, p0y, p1x, p1y, r.x, r.y, r.x, bottom) ||
           SegmentsIntersect(p0x, p0y, p1x, p1y, right, r.y, right, bottom) ||
           SegmentsIntersect(p0x, p0y, p1x, p1y, r.x, r.y, right, r.y) ||
           SegmentsIntersect(p0x, p0y, p1x, p1y, r.x, bottom, right, bottom);
}

PickRect ProjectMeshOutline(PickQuery& q, const PackedPosition* vertices, const uint16_t* indices,
                            const std::vector<uint32_t>& ranges, uint32_t firstVertex, float scale,
                            uint32_t vertexEnd, bool skinned, bool boxOnly) {
    if (!boxOnly && q.screenPoints.size() < vertexEnd - firstVertex)
        q.screenPoints.assign(vertexEnd - firstVertex, ScreenPoint{});
    const float halfWidth = static_cast<float>(q.viewWidth) * 0.5f;
    const float halfHeight = static_cast<float>(q.viewHeight) * 0.5f;
    // The corner at the largest int32 makes Contains fail for ordinary pixels.
    if (ranges.empty()) return {2147483647, 2147483647, 1, 1};
    int32_t minX = 2147483647, minY = 2147483647, maxX = -2147483647 - 1, maxY = -2147483647 - 1;
    // Ranges are pairs of first and end positions in the index list, the end excluded; an unpaired
    // last entry is ignored.
    for (size_t r = 0; r + 1 < ranges.size(); r += 2)
        for (uint32_t k = ranges[r]; k < ranges[r + 1]; ++k) {
            const PackedPosition& v = vertices[indices[k]];
            // Stays at the culled mark unless the vertex projects, so the triangle loop can
            // recognise it.
            ScreenPoint point{kCulledPoint, kCulledPoint};
            const Matrix4& m = skinned && v.vertexGroup < q.boneMatrices.size()
                                   ? q.boneMatrices[v.vertexGroup]
                                   : q.modelViewProjection;
            float clip[4];
            ClipOf(m, v.x * scale, v.y * scale, v.z * scale, clip);
            // Drops vertices behind the eye or in front of the near plane; they do not widen the
            // box either.
            if (clip[3] >= 0 && clip[2] / clip[3] >= -1.0f) {
                // Maps -1..1 to 0..viewWidth: at a width of 800, a ratio of 0.5 gives 400 * 1.5 =
                // 600. The cast drops the fraction.
                point.x = static_cast<int32_t>(halfWidth * (clip[0] / clip[3] + 1.0f));
                point.y = static_cast<int32_t>(halfHeight * (clip[1] / clip[3] + 1.0f));
                minX = std::min(minX, point.x);
                maxX = std::max(maxX, point.x);
                minY = std::min(minY, point.y);
                maxY = std::max(maxY, point.y);
            }
            if (!boxOnly) q.screenPoints[indices[k] - firstVertex] = point;
        }
    // Wrapping arithmetic: nothing projected gives the empty list's answer.
    const auto width = static_cast<int32_t>(static_cast<uint32_t>(maxX) - static_cast<uint32_t>(minX));
    // With no vertex projected, 0x80000000 - 0x7fffffff is 1, which matches the early return for
    // empty ranges.
    const auto height = static_cast<int32_t>(static_cast<uint32_t>(maxY) - static_cast<uint32_t>(minY));
    return {minX, minY, width, height};
}

bool HitTestModel(PickQuery& q, const Matrix4& modelMatrix, const std::vector<PickMesh>& parts,
                  bool boxOnly) {
    q.modelMatrix = modelMatrix;
    // Must come before the loop, because BuildBoneMatrices multiplies each bone by this product.
    Matrix4Multiply(q.modelViewProjection, modelMatrix, q.viewProjection);
    for (const PickMesh& part : parts) {
        if (part.skip || part.vertices == nullptr || part.indices == nullptr) continue;
        if (part.skinned) q.BuildBoneMatrices(part.bones);
        q.ranges.assign({0u, part.indexCount});
        // A first vertex of 0 lets the triangle loop look up screen points directly by index.
        const PickRect rect = ProjectMeshOutline(q, part.vertices, part.indices, q.ranges, 0, part.scale,
                                                 part.vertexCount, part.skinned, boxOnly);
        const bool coarse =
            q.pointMode ? rect.Contains(q.pointX, q.pointY)
                        : SegmentRectIntersect(rect, q.segmentX0, q.segmentY0, q.segmentX1, q.segmentY1);
        if (!coarse) continue;
        // The box decides alone here; no screen points were stored for the triangles to use.
        if (boxOnly) return true;
        for (size_t r = 0; r + 1 < q.ranges.size(); r += 2)
            for (uint32_t i = q.ranges[r]; i + 2 < q.ranges[r + 1]; i += 3) {
                const ScreenPoint& a = q.screenPoints[part.indices[i]];
                const ScreenPoint& b = q.screenPoints[part.indices[i + 1]];
                const ScreenPoint& c = q.screenPoints[part.indices[i + 2]];
                // One culled corner drops the whole triangle; it is not clipped to the visible
                // part.
                if (a.x == kCulledPoint || b.x == kCulledPoint || c.x == kCulledPoint ||
                    a.y == kCulledPoint || b.y == kCulledPoint || c.y == kCulledPoint)
                    continue;
                const int32_t lx = std::min({a.x, b.x, c.x}), hx = std::max({a.x, b.x, c.x});
                const int32_t ly = std::min({a.y, b.y, c.y}), hy = std::max({a.y, b.y, c.y});
                if (q.pointMode) {
                    // The point is held against the triangle's bounding box, not its exact shape:
                    // (9,9) hits the triangle (0,0), (10,0), (0,10).
                    if (lx <= q.pointX && q.pointX <= hx && ly <= q.pointY && q.pointY <= hy) return true;
                    continue;
                }
                const int32_t x0 = q.segmentX0, y0 = q.segmentY0, x1 = q.segmentX1, y1 = q.segmentY1;
                if ((x0 < lx && x1 < lx) || (hx < x0 && hx < x1) || (y0 < ly && y1 < ly) ||
                    (hy < y0 && hy < y1))
                    continue;
                // Only the three edges are tested, so a segment wholly inside a triangle without
                // touching an edge is no hit on that triangle.
                if (SegmentsIntersect(x0, y0, x1, y1, a.x, a.y, b.x, b.y) ||
                    SegmentsIntersect(x0, y0, x1, y1, b.x, b.y, c.x, c.y) ||
                    SegmentsIntersect(x0, y0, x1, y1, a.x, a.y, c.x, c.y))
                    return true;
            }
    }
    return false;
}

// The parts point into the meshes' own vertex and index storage, so they must not outlive it; only
// the bones are copied.
std::vector<PickMesh> PickMeshesOf(const Model& model) {
    std::vector<PickMesh> parts;
    for (const ModelMeshPtr& mesh : model.meshes) {
        const ModelMesh& m = *mesh;
        const MeshGeometry& g = m.Geometry();
        PickMesh p;
        p.vertices = g.packedPositions;
        p.vertexCount = static_cast<uint32_t>(g.packedCount);
        p.indices = g.indexLists[0].begin();
        p.indexCount = static_cast<uint32_t>(g.indexLists[0].Size());
        p.scale = g.positionScale;
        // A part the draw poses is picked in the pose it was last drawn in,
        // bone by bone as the shaders place it.
        p.skinned = g.nextVertexGroup > 1 || AnimationAnimates(m.animationState);
        if (p.skinned) {
            const BoneMatrix* matrices = m.pose.matrices != nullptr ? m.pose.matrices : DefaultPoseMatrices();
            // Takes the smaller of the bones available and the groups the mesh uses: a 60-bone
            // pose on a mesh with 25 groups copies 25.
            const uint64_t bones = m.pose.matrices != nullptr
                                       ? std::min<uint64_t>(m.pose.boneCount, g.nextVertexGroup)
                                       : std::min<uint64_t>(g.nextVertexGroup, kPoseDefaultEntries);
            p.bones.resize(bones);
            for (uint64_t b = 0; b < bones; ++b) std::copy(matrices[b].m, matrices[b].m + 12, p.bones[b].m);
        }
        parts.push_back(std::move(p));
    }
    return parts;
}

std::vector<PickMesh> PickMeshesOf(const Model& model, int32_t modelId) {
    std::vector<PickMesh> parts;
    for (const ModelMeshPtr& mesh : model.meshes) {
        const MeshGeometry& g = mesh->Geometry();
        for (const DrawBatch& b : mesh->drawBatches) {
            const BatchSpan& span = b.lods[0];
            // A span running past the index list is skipped, since its indices would be read
            // beyond the end.
            if (b.modelId != modelId || span.end <= span.first || span.end > g.indexLists[0].Size()) continue;
            PickMesh p;
            p.vertices = g.packedPositions;
            p.vertexCount = static_cast<uint32_t>(g.packedCount);
            // Only the index pointer moves to the span; the indices still count from the mesh's
            // first vertex, so the vertex count stays that of the whole mesh. A span of 300 to 360
            // gives 60 indices. These parts stay unskinned and are placed by the model matrix
            // alone.
            p.indices = g.indexLists[0].begin() + span.first;
            p.indexCount = span.end - span.first;
            p.scale = g.positionScale;
            parts.push_back(std::move(p));
        }
    }
    return parts;
}

}  // namespace kel
