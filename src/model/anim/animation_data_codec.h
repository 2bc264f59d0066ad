// The model library's answer to the sequence list's animation codec: frame
// bases, frames and curve sets in their pooled shared blocks.
#pragma once

#include "defs/types/anim/animation_codec.h"

namespace kel {

class AnimationDataCodec final : public AnimationCodec {
public:
    SharedRef<AnimationBase> DecodeBase(int32_t id, ByteBuffer& file) override;
    SharedRef<Keyframe> DecodeFrame(const SharedRef<AnimationBase>& base, ByteBuffer& file) override;
    SharedRef<CurveSet> MakeCurveSet(const SharedRef<AnimationBase>& base,
                                     const SkeletalHeader& header) override;
    void DecodeCurve(CurveSet& set, uint32_t target, uint32_t slotCount, int32_t slot,
                     ByteBuffer& file) override;
    std::unique_ptr<CurveSampler> MakeSampler(const CurveSet& set) override;
    SharedRef<Keyframe> SampleSkeletal(const SharedRef<CurveSet>& set, CurveSampler& sampler,
                                       float time) override;

    // The program's codec; it holds no state.
    static AnimationDataCodec& Instance();
};

}  // namespace kel
