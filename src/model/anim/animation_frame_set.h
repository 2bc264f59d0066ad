// The frames of one animation baked for one model, with their durations and
// the rules its players read. Built once on an asset worker; `ready` is set
// last and the set is read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/types/anim/sequence_animation_data.h"
#include "model/anim/bone_points.h"
#include "model/anim/curve_animation.h"
#include "model/anim/pose_frame.h"

namespace kel {

class AnimationFrameSet final : public SequenceAnimationData {
public:
    bool Ready() const override { return ready; }

    // Bakes every frame (from curves when `curves` is given) and sums the
    // durations; a missing duration counts 0.
    static void Build(AnimationFrameSet& set, const std::vector<SharedRef<AnimationFrame>>& frames,
                      const std::vector<uint32_t>& durations, BonePoints points,
                      const SharedRef<CurveAnimation>& curves);
    // Stands where an animation has no frames yet: not ready, no frames.
    static const SharedRef<AnimationFrameSet>& Empty();

    // End minus start of the range, else the number of frames.
    uint32_t FrameCount() const {
        return hasRange ? static_cast<uint32_t>(rangeEnd > rangeStart ? rangeEnd - rangeStart : 0)
                        : static_cast<uint32_t>(frames.size());
    }
    uint32_t Duration(uint32_t frame) const { return frame < durations.size() ? durations[frame] : 0; }

    bool ready = false;
    std::vector<SharedRef<PoseFrame>> frames;
    std::vector<uint32_t> durations;
    int32_t totalTicks = 0;
    bool alphaUsed = false;
    uint8_t colourMode = 2;
    SharedRef<CurveAnimation> curves;
    uint32_t modeValue = 0;
    // A set sampled from curves plays one tick per frame over this range.
    bool hasRange = false;
    uint16_t rangeStart = 0;
    uint16_t rangeEnd = 0;
};

}  // namespace kel
