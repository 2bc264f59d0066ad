// The draw item's pose step.
#include "model/anim/animated_item_pose.h"

namespace kel {

bool UpdateAnimatedItem(AnimationState& state, AnimatedItemStamps& stamps, int32_t stamp, BonePoints points,
                        const AnimatedItemPose& item, ThreadPool& pool) {
    if (stamps.last == stamp) return false;
    stamps.last = stamp;
    if (state.UsesLivePose()) {
        stamps.applied = stamp;
        // Another item of the same model may have posted it already.
        if (stamp != state.requestedStamp) state.ComputePoseAsync(stamp, points, pool);
        return true;
    }
    stamps.applied = 0;
    // A task posted while the state was still on the live way must end first.
    state.WaitPending();
    Pose& pose = *item.pose;
    state.EvaluatePose(pose, item.boneMapping);
    state.Sample(pose.colourValues, pose.colourCount, item.colourMapping, 0);
    if (!item.textureMapping.empty())
        state.Sample(pose.textureValues, pose.textureCount, item.textureMapping, 1);
    return true;
}

}  // namespace kel
