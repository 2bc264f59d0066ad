// What the sequence list asks of the model library for animation data: the
// decoded base, keyframe and curve objects are the model library's, seen here
// only through these bases; the application hands the list a codec that makes
// them. A codec throws kel::KelException for bytes it cannot read.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory/shared_ref.h"

namespace kel {

class ByteBuffer;

// The frame of reference that keyframes and curves are stored against.
class AnimationBase {
public:
    virtual ~AnimationBase() = default;
    // The transforms that curves may target.
    virtual uint32_t TargetCount() const = 0;
};

// The values of an animation base's transforms at one moment.
class Keyframe {
public:
    virtual ~Keyframe() = default;
};

// The curves of one skeletal animation, by target and slot.
class CurveSet {
public:
    virtual ~CurveSet() = default;
};

// Per-job sampling state over one curve set (one cursor per curve).
class CurveSampler {
public:
    virtual ~CurveSampler() = default;
};

// The header values of a skeletal animation file that travel with its curves.
struct SkeletalHeader {
    uint16_t valueA = 65535;
    uint16_t frameCount = 0;
    uint8_t headerByte = 0;
};

// Any thread: a codec keeps no state of its own.
class AnimationCodec {
public:
    virtual ~AnimationCodec() = default;
    // File 0 of the base's group; `id` is the group.
    virtual SharedRef<AnimationBase> DecodeBase(int32_t id, ByteBuffer& file) = 0;
    // A whole frame file, read from its start.
    virtual SharedRef<Keyframe> DecodeFrame(const SharedRef<AnimationBase>& base, ByteBuffer& file) = 0;
    virtual SharedRef<CurveSet> MakeCurveSet(const SharedRef<AnimationBase>& base,
                                             const SkeletalHeader& header) = 0;
    // Reads one curve body at the file's position. A target without slots
    // gets `slotCount` of them first; the curve goes to `slot`, or is read
    // and dropped when `slot` is -1 or lies outside the target's slots.
    virtual void DecodeCurve(CurveSet& set, uint32_t target, uint32_t slotCount, int32_t slot,
                             ByteBuffer& file) = 0;
    virtual std::unique_ptr<CurveSampler> MakeSampler(const CurveSet& set) = 0;
    // The keyframe of the set at tick `time`.
    virtual SharedRef<Keyframe> SampleSkeletal(const SharedRef<CurveSet>& set, CurveSampler& sampler,
                                               float time) = 0;
};

}  // namespace kel
