// Pivots and transform application on poses.
#include "model/anim/pose_transforms.h"

#include "core/math/matrix3.h"
#include "model/anim/animation_frame.h"
#include "model/anim/frame_base.h"

namespace kel {

namespace {

// Finds the point a transform works about and applies a single transform to the pose. Matrix steps
// act after whatever the bone already does, in the pose's own space, so they build on earlier
// steps. Colour and texture steps change a label's values in place. Each apply function first
// checks that the type is its own, and labels outside the pose are skipped.
Vec3f Apply(const BoneMatrix& m, float x, float y, float z) {
    const float* a = m.m;
    return Vec3f{a[0] * x + a[3] * y + a[6] * z + a[9], a[1] * x + a[4] * y + a[7] * z + a[10],
                 a[2] * x + a[5] * y + a[8] * z + a[11]};
}

// R x v with R's columns the rows of `r`.
void Rotate(const Matrix3& r, float* v) {
    // Copied out first, because the loop overwrites v while it still needs all three old values.
    const float x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i) v[i] = x * r.m[i] + y * r.m[3 + i] + z * r.m[6 + i];
}

}  // namespace

// Origin belongs here although ApplyMatrixTransform refuses it: its labels are bones, and frame
// baking sizes the pose by them.
bool IsMatrixTransform(uint8_t type) {
    return type == kTransformOrigin || type == kTransformTranslate || type == kTransformRotate ||
           type == kTransformScale;
}
bool IsColourTransform(uint8_t type) {
    return type == kTransformAlpha || type == kTransformColour;
}
bool IsTextureTransform(uint8_t type) {
    return type == kTransformTextureTranslate || type == kTransformTextureRotate ||
           type == kTransformTextureScale;
}

void FindPivot(uint8_t type, uint32_t transform, int32_t pivotGroup, const Vec3f& value, Vec3f& pivot,
               const FrameBase& base, const Pose& pose, BonePoints points) {
    uint32_t group;
    if (type == kTransformOrigin) {
        // An Origin without a group uses its own labels as the group.
        group = pivotGroup == -1 ? transform : static_cast<uint32_t>(pivotGroup);
    } else {
        if (pivotGroup == -1) return;
        group = static_cast<uint32_t>(pivotGroup);
    }
    double sx = 0, sy = 0, sz = 0;
    int64_t total = 0;
    if (group < base.labels.size()) {
        for (uint16_t k : base.labels[group]) {
            // A bone needs both a centre point and a matrix to count towards the pivot.
            if (k >= points.count || k >= pose.boneCount) continue;
            const BonePoint& bp = points.points[k];
            const Vec3f p = Apply(pose.matrices[k], bp.x, bp.y, bp.z);
            // Weighted by vertices: a bone with 3 vertices at x = 2 and one with a single vertex
            // at x = 10 give (6 + 10) / 4 = 4.
            sx += static_cast<double>(bp.vertexCount) * p.x;
            sy += static_cast<double>(bp.vertexCount) * p.y;
            sz += static_cast<double>(bp.vertexCount) * p.z;
            total += bp.vertexCount;
        }
    }
    if (total != 0) {
        pivot = Vec3f{static_cast<float>(sx / total), static_cast<float>(sy / total),
                      static_cast<float>(sz / total)};
    } else {
        // A group with no vertices resets the pivot to zero instead of keeping the last one; an
        // Origin then still adds its value.
        pivot = Vec3f{0, 0, 0};
    }
    if (type == kTransformOrigin) pivot = Vec3f{pivot.x + value.x, pivot.y + value.y, pivot.z + value.z};
}

bool ApplyMatrixTransform(uint8_t type, const std::vector<uint16_t>& labels, const Vec3f& value,
                          const Vec3f& cosines, const Vec3f& pivot, const Quaternion& quaternion,
                          bool useQuaternion, Pose& pose) {
    if (type != kTransformTranslate && type != kTransformRotate && type != kTransformScale) return false;
    // Built once before the loop, since every label of the entry gets the same rotation.
    Matrix3 r;
    if (type == kTransformRotate) {
        if (useQuaternion) {
            Matrix3::FromQuaternion(r, quaternion);
        } else {
            r = EulerRotation(value, cosines);
        }
    }
    for (uint16_t label : labels) {
        if (label >= pose.boneCount) continue;
        float* m = pose.matrices[label].m;
        if (type == kTransformTranslate) {
            m[9] += value.x;
            m[10] += value.y;
            m[11] += value.z;
        } else if (type == kTransformRotate) {
            // The three axes are directions and turn without the pivot. The translation is a
            // position, so it's moved to be relative to the pivot, turned and moved back; a bone
            // placed exactly on the pivot stays there.
            Rotate(r, m);
            Rotate(r, m + 3);
            Rotate(r, m + 6);
            float t[3] = {m[9] - pivot.x, m[10] - pivot.y, m[11] - pivot.z};
            Rotate(r, t);
            m[9] = t[0] + pivot.x;
            m[10] = t[1] + pivot.y;
            m[11] = t[2] + pivot.z;
        } else {
            // Each factor scales one output coordinate across all three axes, so the stretch
            // follows the pose's directions and not the bone's. A translation of 10 about pivot 4
            // with factor 2 becomes (10 - 4) x 2 + 4 = 16.
            for (int axis = 0; axis < 3; ++axis) {
                m[3 * axis] *= value.x;
                m[3 * axis + 1] *= value.y;
                m[3 * axis + 2] *= value.z;
            }
            m[9] = (m[9] - pivot.x) * value.x + pivot.x;
            m[10] = (m[10] - pivot.y) * value.y + pivot.y;
            m[11] = (m[11] - pivot.z) * value.z + pivot.z;
        }
    }
    return true;
}

bool ApplyColourTransform(uint8_t type, const std::vector<uint16_t>& labels, const Vec3f& value,
                          bool fromCurves, Pose& pose) {
    if (!IsColourTransform(type)) return false;
    for (uint16_t label : labels) {
        const uint64_t at = uint64_t{label} * kPoseColourStride;
        // The whole entry has to fit: label 2 starts at float 8 and needs a count of at least 12.
        if (at + kPoseColourStride > pose.colourCount) continue;
        float* c = pose.colourValues + at;
        if (type == kTransformAlpha) {
            // Curve values say how much alpha remains, so 0.25 takes off 0.75 and 1 takes off
            // nothing. Frame values say how much to remove: 10 takes off about 0.31.
            c[3] -= fromCurves ? 1.0f - value.x : value.x * 0.03137255f;
        } else if (fromCurves) {
            c[0] += value.x / 255.0f;
            c[1] += value.y / 255.0f;
            c[2] += value.z / 255.0f;
        } else {
            // The third channel has a finer step than the other two: a value of 32 in each adds
            // 0.5, 0.5 and 0.125.
            c[0] += value.x / 64.0f;
            c[1] += value.y / 64.0f;
            c[2] += value.z / 256.0f;
        }
    }
    return true;
}

bool ApplyTextureTransform(uint8_t type, const std::vector<uint16_t>& labels, const Vec3f& value,
                           Pose& pose) {
    if (!IsTextureTransform(type)) return false;
    for (uint16_t label : labels) {
        const uint64_t at = uint64_t{label} * kPoseTextureStride;
        if (at + kPoseTextureStride > pose.textureCount) continue;
        float* t = pose.textureValues + at;
        // Offsets and rotation add up from 0, while scales multiply from 1, matching the default
        // entry. Two scale steps of 2 and 1.5 give 3.
        if (type == kTransformTextureTranslate) {
            t[0] += value.x;
            t[1] += value.y;
        } else if (type == kTransformTextureRotate) {
            t[4] += value.x;
        } else {
            t[2] *= value.x;
            t[3] *= value.y;
        }
    }
    return true;
}

}  // namespace kel
