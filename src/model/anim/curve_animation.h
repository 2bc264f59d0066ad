// A keyframe-curve animation: per transform of its frame base up to three
// curves (x, y, z), sampled at whole ticks into frames that are then used
// like decoded ones. Read-only once its file is decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/types/anim/animation_codec.h"
#include "model/anim/animation_curve.h"
#include "model/anim/frame_base.h"

namespace kel {

class CurveAnimation final : public CurveSet {
public:
    SharedRef<FrameBase> base;
    SkeletalHeader header;
    // One list of curve slots per transform of the base; empty: no curves.
    std::vector<std::vector<AnimationCurve>> channels;

    // The bone set the frames' Origin transforms take their bones from.
    uint32_t BoneSet() const { return header.headerByte; }
    // The frame range of a frame set sampled from this animation.
    uint16_t FirstTick() const { return 0; }
    uint16_t LastTick() const { return header.frameCount; }
};

// The sampler's cursors, one per curve slot of each channel.
class CurveCursors final : public CurveSampler {
public:
    explicit CurveCursors(const CurveAnimation& animation) {
        cursors.resize(animation.channels.size());
        for (size_t j = 0; j < animation.channels.size(); ++j)
            cursors[j].resize(animation.channels[j].size());
    }
    std::vector<std::vector<CurveCursor>> cursors;
};

}  // namespace kel
