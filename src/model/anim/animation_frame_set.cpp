// Frame-set baking, on the asset workers.
#include "model/anim/animation_frame_set.h"

#include "core/memory/shared_block.h"

namespace kel {

// Turns decoded frames into pose frames and records what a player needs to run them. Each frame is
// baked with the running tick total after its own duration is added, so durations 5 and 3 pass 5
// and 8, and the total becomes 8. A set with curves also takes its tick range from them.
void AnimationFrameSet::Build(AnimationFrameSet& set, const std::vector<SharedRef<AnimationFrame>>& frames,
                              const std::vector<uint32_t>& durations, BonePoints points,
                              const SharedRef<CurveAnimation>& curves) {
    set.frames.resize(frames.size());
    set.durations = durations;
    int32_t t = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        t += static_cast<int32_t>(i < durations.size() ? durations[i] : 0);
        SharedRef<PoseFrame> baked = MakePooledShared<PoseFramePool>();
        baked->Bake(frames[i], t, points, static_cast<bool>(curves));
        if (baked->hasAlpha) set.alphaUsed = true;
        // Stays at its default of 2 when no baked frame has colour.
        if (baked->hasColour) set.colourMode = curves ? 1 : 0;
        set.frames[i] = std::move(baked);
    }
    set.totalTicks = t;
    set.curves = curves;
    set.hasRange = static_cast<bool>(curves);
    if (curves) {
        set.rangeStart = curves->FirstTick();
        set.rangeEnd = curves->LastTick();
    }
    set.ready = true;
}

const SharedRef<AnimationFrameSet>& AnimationFrameSet::Empty() {
    static const SharedRef<AnimationFrameSet> empty = MakeShared<AnimationFrameSet>();
    return empty;
}

}  // namespace kel
