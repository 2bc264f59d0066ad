// Frame files and frames sampled from curves.
#include "model/anim/animation_frame.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix3.h"
#include "core/text/byte_buffer.h"
#include "model/anim/anim_file_counts.h"
#include "model/anim/curve_animation.h"

namespace kel {

namespace {

constexpr float kRotationScale = 6.103888e-05f;         // 16385 / 2^28
constexpr float kTextureRotationScale = 0.0001917593f;  // pi / 16383

// Types whose resting value in the file is 128, which decodes to 1, instead of 0.
bool ScaleLike(uint8_t type) {
    return type == kTransformScale || type == kTransformTextureScale;
}
// Only these types can take over the pivot of an Origin that has no entry.
bool MovesBones(uint8_t type) {
    return type == kTransformTranslate || type == kTransformRotate || type == kTransformScale;
}

float& Component(Vec3f& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}
float ComponentOf(const Vec3f& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

Quaternion QuaternionOf(const Vec3f& s, const Vec3f& c) {
    Quaternion q;
    Quaternion::FromMatrix3(q, EulerRotation(s, c));
    return q;
}

Matrix4 RotationOfAngles(const Vec3f& angles) {
    Quaternion q;
    Quaternion::FromEuler(q, angles.y, angles.x, angles.z);
    Matrix3 r;
    Matrix3::FromQuaternion(r, q);
    Matrix4 m;
    Matrix4::FromRotationAndPosition(m, r, Vec3f{0, 0, 0});
    return m;
}

}  // namespace

// Works from sines and cosines because frame files store those directly, so decoding needs no
// trigonometry. Sines 0 with cosines 1 give the identity.
Matrix3 EulerRotation(const Vec3f& s, const Vec3f& c) {
    return Matrix3{{s.x * s.y * s.z + c.y * c.z, c.x * s.z, s.x * c.y * s.z - s.y * c.z,  //
                    s.x * s.y * c.z - c.y * s.z, c.x * c.z, s.x * c.y * c.z + s.y * s.z,  //
                    c.x * s.y, -s.x, c.x * c.y}};
}

Vec3f MatrixToEuler(const Matrix4& m) {
    Vec3f a{0, 0, 0};
    // Rounding can leave the element slightly past 1, where asin would return NaN.
    a.x = -std::asin(std::clamp(m.At(1, 2), -1.0f, 1.0f));
    // Both atan2 pairs shrink with cos x, so near a quarter turn they would be mostly rounding
    // noise. The limit 0.005 is reached at about 89.7 degrees; beyond it z is fixed at 0.
    if (std::fabs(std::cos(a.x)) > 0.005f) {
        a.y = std::atan2(m.At(0, 2), m.At(2, 2));
        a.z = std::atan2(m.At(1, 0), m.At(1, 1));
    } else {
        a.y = std::atan2(m.At(0, 1), m.At(0, 0));
        a.z = 0;
    }
    return a;
}

// Walks two runs of the file side by side: one flag byte per transform, then the packed values,
// which are read in transform order. The frame counts as decoded only at the very end, so an
// exception on the way leaves it marked undecoded.
void AnimationFrame::Decode(AnimationFrame& frame, const SharedRef<FrameBase>& base, ByteBuffer& file) {
    frame.decoded = false;
    frame.base = base;
    frame.entries.clear();
    frame.entryCount = 0;
    const uint8_t version = file.ReadU8();
    file.ReadU16();  // the base id, read by whoever fetched the base
    const uint32_t n = file.ReadU16();
    RequireItems(file, n, 1, "frame flags");
    const uint64_t flagsAt = file.Position();
    // The flags are read in place through the pointer below, while the file position moves past
    // them to the values.
    file.SetPosition(flagsAt + n);
    const uint8_t* flags = file.Data() + flagsAt;
    // Against the base's types as far as both go.
    const uint32_t transforms = std::min(n, base ? base->transformCount : 0u);
    uint32_t count = 0;
    // Counted by the same test that creates entries below, so the index `at` cannot run past the
    // array.
    for (uint32_t j = 0; j < transforms; ++j) count += flags[j] != 0 ? 1 : 0;
    frame.entries.resize(count);

    int32_t pendingOrigin = -1;
    size_t at = 0;
    for (uint32_t j = 0; j < transforms; ++j) {
        const uint8_t type = base->types[j];
        const uint8_t f = flags[j];
        // Has to come before the skip, since the Origins that matter here are those with a zero
        // flag. If transform 4 is such an Origin and 5 and 6 are a rotation and a translation with
        // entries, 5 gets pivotGroup 4 and 6 gets none.
        if (type == kTransformOrigin) pendingOrigin = f == 0 ? static_cast<int32_t>(j) : -1;
        if (f == 0) continue;
        FrameEntry& e = frame.entries[at++];
        e.transform = j;
        // Bits 0 to 2 tell which components are stored, bits 3 and 4 are kept as flags. With f 13,
        // x and z are read, y takes its resting value and flags is 1.
        e.flags = (f >> 3) & 3u;
        const float absent = ScaleLike(type) ? 128.0f : 0.0f;
        for (int i = 0; i < 3; ++i) {
            const bool present = (f >> i) & 1;
            // A stored rotation component is a sine followed by its cosine. The resting pair 0 and
            // 16383 scales to 0 and almost exactly 1, which is no turn.
            if (type == kTransformRotate) {
                Component(e.value, i) = present ? file.ReadSignedSmart() : 0.0f;
                Component(e.cosines, i) = present ? file.ReadSignedSmart() : 16383.0f;
            } else if (type == kTransformColour && version > 1) {
                Component(e.value, i) = present ? file.ReadSignedSmart() : absent;
                // The second value is not kept, but must be read so that the next component starts
                // at the right byte.
                if (present) file.ReadSignedSmart();
            } else {
                Component(e.value, i) = present ? file.ReadSignedSmart() : absent;
            }
        }
        switch (type) {
            case kTransformRotate:
                // For example, a sine of 8192 and a cosine of 14188 become about 0.5 and 0.866, a
                // turn of 30 degrees.
                e.value =
                    Vec3f{e.value.x * kRotationScale, e.value.y * kRotationScale, e.value.z * kRotationScale};
                e.cosines = Vec3f{e.cosines.x * kRotationScale, e.cosines.y * kRotationScale,
                                  e.cosines.z * kRotationScale};
                e.quaternion = QuaternionOf(e.value, e.cosines);
                break;
            case kTransformScale:
            case kTransformTextureScale:
                // Makes 128 the factor 1, so an absent component leaves the size alone and 192
                // gives 1.5.
                e.value = Vec3f{e.value.x / 128.0f, e.value.y / 128.0f, e.value.z / 128.0f};
                break;
            case kTransformTextureRotate:
                e.value = Vec3f{e.value.x * -kTextureRotationScale, e.value.y * kTextureRotationScale,
                                e.value.z * kTextureRotationScale};
                break;
            case kTransformOrigin:
            case kTransformTranslate:
                e.value.y = -e.value.y;
                break;
            default:
                break;
        }
        // An Origin without an entry of its own gives its pivot to the first
        // bone-moving entry after it, once.
        if (MovesBones(type) && pendingOrigin >= 0) {
            e.pivotGroup = pendingOrigin;
            pendingOrigin = -1;
        }
    }
    frame.entryCount = count;
    frame.decoded = true;
}

// Samples up to three component curves, fills in components without keys from the bone if there is
// one, then stores the result in the form its type needs. `cursors` must have an element for each
// curve used.
void FrameEntry::FromCurves(float time, FrameEntry& entry, uint8_t type, uint32_t transform,
                            const std::vector<AnimationCurve>& curves, std::vector<CurveCursor>& cursors,
                            const Vec3f& pivot, const BoneRecord* bone) {
    entry = FrameEntry{};
    entry.transform = transform;
    Vec3f v{0, 0, 0};
    bool keyed[3] = {false, false, false};
    for (size_t i = 0; i < 3 && i < curves.size(); ++i) {
        const AnimationCurve& c = curves[i];
        // Kept apart from the value, because a curve without keys means "use the bone's own
        // value", while a keyed 0 is a real 0.
        keyed[i] = !c.keys.empty();
        float value;
        if (!keyed[i]) {
            value = 0;
        } else if (time < c.keys.front().time) {
            value = c.before;
        } else if (time > c.keys.back().time) {
            value = c.after;
        } else {
            value = AnimationCurve::Evaluate(&c, cursors[i], time);
        }
        Component(v, static_cast<int>(i)) = value;
    }
    bool boneTranslate = false;
    if (type == kTransformTranslate && bone != nullptr) {
        for (int i = 0; i < 3; ++i)
            if (!keyed[i]) Component(v, i) = bone->matrix.At(3, i);
        float p[4];
        // Row 3 is added here, making v a point in the bone's space, but left out in `dot`, which
        // only turns the result into world axes. With no rotation, a bone at y 10 and a keyed y of
        // 13 give an offset of 3.
        for (int c = 0; c < 4; ++c)
            p[c] = v.x * bone->matrixInverse.At(0, c) + v.y * bone->matrixInverse.At(1, c) +
                   v.z * bone->matrixInverse.At(2, c) + bone->matrixInverse.At(3, c);
        auto dot = [&](int column) {
            return p[0] * bone->world.At(0, column) + p[1] * bone->world.At(1, column) +
                   p[2] * bone->world.At(2, column);
        };
        v = Vec3f{dot(0), dot(1), -dot(2)};
        boneTranslate = true;
    } else if (type == kTransformRotate && bone != nullptr) {
        const Vec3f rest = MatrixToEuler(bone->matrixInverse);
        for (int i = 0; i < 3; ++i)
            if (!keyed[i]) Component(v, i) = ComponentOf(rest, i);
        // Puts the sampled turn under the parent's world matrix, inverts that and multiplies by
        // the bone's own world matrix, leaving the turn between the two. The steps work in place
        // on m, so their order matters; a root bone skips the parent.
        Matrix4 m = RotationOfAngles(v);
        if (bone->parent != nullptr) Matrix4Multiply(m, m, bone->parent->world);
        Matrix4Invert(m);
        Matrix4Multiply(m, m, bone->world);
        v = MatrixToEuler(m);
    }
    if (type == kTransformRotate) {
        // Same layout as a decoded rotation: sines in value, cosines beside them.
        entry.value = Vec3f{std::sin(v.x), std::sin(v.y), std::sin(v.z)};
        entry.cosines = Vec3f{std::cos(v.x), std::cos(v.y), std::cos(v.z)};
        entry.quaternion = QuaternionOf(entry.value, entry.cosines);
    } else if (type == kTransformTextureRotate) {
        entry.value = Vec3f{v.z, 0, 0};
    } else if (type == kTransformOrigin || type == kTransformTextureTranslate ||
               type == kTransformTranslate) {
        // A bone-relative translation is already in the frame's axes.
        if (!boneTranslate) v.y = -v.y;
        entry.value = v;
    } else {
        entry.value = v;
    }
    entry.pivot = pivot;
}

void AnimationFrame::FromCurves(AnimationFrame& frame, const SharedRef<FrameBase>& base,
                                const CurveAnimation& animation, CurveCursors& cursors, float time) {
    frame.decoded = false;
    frame.base = base;
    frame.entryCount = 0;
    // Room for every channel, so entries can be written in place; the resize at the end cuts off
    // the unused tail.
    frame.entries.assign(animation.channels.size(), FrameEntry{});
    // Without a base the frame has no entries to offer and stays marked undecoded.
    if (!base) return;
    Vec3f pivot{0, 0, 0};
    const BoneRecord* bone = nullptr;
    uint32_t origins = 0;
    const uint32_t transforms =
        std::min<uint32_t>(base->transformCount, static_cast<uint32_t>(animation.channels.size()));
    for (uint32_t j = 0; j < transforms; ++j) {
        const uint8_t type = base->types[j];
        if (type == kTransformOrigin) {
            // Counts every Origin, even one without curves, because originBones is indexed by the
            // Origin's place among the Origins.
            const uint32_t k = origins++;
            bone = nullptr;
            const uint32_t set = animation.BoneSet();
            if (k < base->originBones.size() && set < base->boneSets.size() &&
                base->originBones[k] < base->boneSets[set].size()) {
                bone = &base->boneSets[set][base->originBones[k]];
                pivot = Vec3f{bone->world.At(3, 0), bone->world.At(3, 1), -bone->world.At(3, 2)};
            }
        }
        // Comes after the Origin step on purpose: an Origin without curves makes no entry but
        // still chooses the bone for the transforms that follow.
        if (animation.channels[j].empty()) continue;
        FrameEntry::FromCurves(time, frame.entries[frame.entryCount], type, j, animation.channels[j],
                               cursors.cursors[j], pivot, bone);
        ++frame.entryCount;
    }
    frame.entries.resize(frame.entryCount);
    frame.decoded = true;
}

}  // namespace kel
