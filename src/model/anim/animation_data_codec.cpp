// Decoded animation objects live in pooled shared blocks: bases in a pool of
// 256, frames (decoded or sampled) in one of 10,240.
#include "model/anim/animation_data_codec.h"

#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "model/anim/animation_frame.h"
#include "model/anim/curve_animation.h"

namespace kel {

namespace {

using FrameBasePool = SharedObjectPool<FrameBase, 256, struct FrameBasePoolTag>;
using AnimationFramePool = SharedObjectPool<AnimationFrame, 10240, struct AnimationFramePoolTag>;

// The bases this codec hands out are always its own.
SharedRef<FrameBase> AsFrameBase(const SharedRef<AnimationBase>& base) {
    if (!base) return SharedRef<FrameBase>();
    // Same block, the derived object: take a use of the block for it.
    base.Block()->AddRef();
    // Adopt takes over the use added above; without that extra use the block would be given up
    // once too often.
    return SharedRef<FrameBase>::Adopt(base.Block(), static_cast<FrameBase*>(base.Get()));
}

}  // namespace

AnimationDataCodec& AnimationDataCodec::Instance() {
    static AnimationDataCodec codec;
    return codec;
}

SharedRef<AnimationBase> AnimationDataCodec::DecodeBase(int32_t id, ByteBuffer& file) {
    SharedRef<FrameBase> base = MakePooledShared<FrameBasePool>();
    FrameBase::Decode(*base, id, file);
    return base;
}

// The frame keeps its own reference to the base. A null base is accepted and gives a decoded frame
// with no entries.
SharedRef<Keyframe> AnimationDataCodec::DecodeFrame(const SharedRef<AnimationBase>& base, ByteBuffer& file) {
    SharedRef<AnimationFrame> frame = MakePooledShared<AnimationFramePool>();
    AnimationFrame::Decode(*frame, AsFrameBase(base), file);
    return frame;
}

SharedRef<CurveSet> AnimationDataCodec::MakeCurveSet(const SharedRef<AnimationBase>& base,
                                                     const SkeletalHeader& header) {
    SharedRef<CurveAnimation> set = MakeShared<CurveAnimation>();
    set->base = AsFrameBase(base);
    set->header = header;
    // One channel list for each target of the base, still empty until DecodeCurve meets a curve
    // for it. Without a base there are none, and DecodeCurve drops every curve.
    set->channels.resize(base ? base->TargetCount() : 0);
    return set;
}

void AnimationDataCodec::DecodeCurve(CurveSet& set, uint32_t target, uint32_t slotCount, int32_t slot,
                                     ByteBuffer& file) {
    // Holds only for sets made by MakeCurveSet, as the cast is unchecked.
    auto& animation = static_cast<CurveAnimation&>(set);
    std::vector<AnimationCurve>* slots =
        target < animation.channels.size() ? &animation.channels[target] : nullptr;
    // The first curve of a target fixes its slot count; a different slotCount in a later call
    // changes nothing.
    if (slots != nullptr && slots->empty()) slots->resize(slotCount);
    if (slots == nullptr || slot < 0 || static_cast<size_t>(slot) >= slots->size()) {
        // A curve with no place to go is still decoded, because that moves the file on to whatever
        // follows it.
        AnimationCurve dropped;
        AnimationCurve::Decode(dropped, file);
        return;
    }
    AnimationCurve::Decode((*slots)[static_cast<size_t>(slot)], file);
}

std::unique_ptr<CurveSampler> AnimationDataCodec::MakeSampler(const CurveSet& set) {
    return std::make_unique<CurveCursors>(static_cast<const CurveAnimation&>(set));
}

// The set must not be null, and the sampler must come from MakeSampler for this same set: cursors
// are looked up by channel index and keep coefficients of the curve they last served.
SharedRef<Keyframe> AnimationDataCodec::SampleSkeletal(const SharedRef<CurveSet>& set, CurveSampler& sampler,
                                                       float time) {
    SharedRef<AnimationFrame> frame = MakePooledShared<AnimationFramePool>();
    const auto& animation = static_cast<const CurveAnimation&>(*set);
    AnimationFrame::FromCurves(*frame, animation.base, animation, static_cast<CurveCursors&>(sampler), time);
    return frame;
}

}  // namespace kel
