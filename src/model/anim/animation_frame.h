// An animation frame: the values of a frame base's transforms at one moment,
// stored sparsely as entries sorted by transform. Decoded from a frame file
// or sampled from a keyframe-curve animation; read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "core/math/vec3f.h"
#include "core/memory/shared_ref.h"
#include "defs/types/anim/animation_codec.h"
#include "model/anim/frame_base.h"

namespace kel {

class ByteBuffer;
class CurveAnimation;
class CurveCursors;
struct AnimationCurve;
struct CurveCursor;

struct FrameEntry {
    uint32_t transform = 0;
    Vec3f value{0, 0, 0};    // Rotate: the sines of the three angles
    Vec3f cosines{0, 0, 0};  // Rotate only
    Vec3f pivot{0, 0, 0};    // frames sampled from curves carry their pivot
    Quaternion quaternion{0, 0, 0, 1};
    uint32_t flags = 0;  // bits 0, 1: interpolation breaks
    int32_t pivotGroup = -1;

    // One entry of a curve-sampled frame (the running pivot and the current
    // bone record come from the caller's walk over the transforms).
    static void FromCurves(float time, FrameEntry& entry, uint8_t type, uint32_t transform,
                           const std::vector<AnimationCurve>& curves, std::vector<CurveCursor>& cursors,
                           const Vec3f& pivot, const BoneRecord* bone);
};

class AnimationFrame final : public Keyframe {
public:
    // Fills `frame` from a whole frame file stored against `base`; throws
    // KelException on a damaged file (the frame is then left undecoded).
    static void Decode(AnimationFrame& frame, const SharedRef<FrameBase>& base, ByteBuffer& file);
    // Samples `frame` from `animation` at tick `time`.
    static void FromCurves(AnimationFrame& frame, const SharedRef<FrameBase>& base,
                           const CurveAnimation& animation, CurveCursors& cursors, float time);

    bool decoded = false;
    SharedRef<FrameBase> base;
    uint32_t entryCount = 0;
    std::vector<FrameEntry> entries;
};

// Angles (x, y, z) of a row-major rotation matrix.
Vec3f MatrixToEuler(const Matrix4& m);
// The rotation of sines `s` and cosines `c` as a 3x3 whose rows are the
// images of the axes.
Matrix3 EulerRotation(const Vec3f& s, const Vec3f& c);

}  // namespace kel
