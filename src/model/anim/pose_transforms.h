// The transform steps shared by frame baking and live poses: the pivot of a
// transform's group and the application of one transform to bone matrices,
// colour values or texture values.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vec3f.h"
#include "model/anim/bone_points.h"
#include "model/anim/pose.h"

namespace kel {

class FrameBase;

bool IsMatrixTransform(uint8_t type);
bool IsColourTransform(uint8_t type);
bool IsTextureTransform(uint8_t type);

// The vertex-weighted centre of the group's labels through the pose's
// matrices, plus the entry's value for an Origin transform. A non-Origin
// transform without a group leaves `pivot` as it is.
void FindPivot(uint8_t type, uint32_t transform, int32_t pivotGroup, const Vec3f& value, Vec3f& pivot,
               const FrameBase& base, const Pose& pose, BonePoints points);

// Moves the matrices of `labels` below the pose's bone count; false for a
// type that is not a matrix transform. Rotate uses `quaternion` when
// `useQuaternion` is set, else the sines `value` and `cosines`.
bool ApplyMatrixTransform(uint8_t type, const std::vector<uint16_t>& labels, const Vec3f& value,
                          const Vec3f& cosines, const Vec3f& pivot, const Quaternion& quaternion,
                          bool useQuaternion, Pose& pose);
bool ApplyColourTransform(uint8_t type, const std::vector<uint16_t>& labels, const Vec3f& value,
                          bool fromCurves, Pose& pose);
bool ApplyTextureTransform(uint8_t type, const std::vector<uint16_t>& labels, const Vec3f& value, Pose& pose);

}  // namespace kel
