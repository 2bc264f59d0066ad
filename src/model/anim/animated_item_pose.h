// The per-frame pose step of one animated draw item, as the model's
// animation update runs it for each of its items: a new frame stamp either
// posts the state's live pose task (once per stamp for all items of the
// state) or evaluates the baked frames into the item's pose at once.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "model/anim/animation_state.h"

namespace kel {

class ThreadPool;

// What a draw item remembers of the stamps it saw.
struct AnimatedItemStamps {
    int32_t last = 0;
    // The stamp whose live pose the item draws; 0 on the baked way.
    int32_t applied = 0;
};

struct AnimatedItemPose {
    Pose* pose = nullptr;
    std::span<const PoseMapping> boneMapping;
    std::span<const PoseMapping> colourMapping;
    std::span<const PoseMapping> textureMapping;  // empty: the item has no texture labels
};

// Runs the item's step for frame stamp `stamp`; false when the stamp was
// already seen and nothing happened.
bool UpdateAnimatedItem(AnimationState& state, AnimatedItemStamps& stamps, int32_t stamp, BonePoints points,
                        const AnimatedItemPose& item, ThreadPool& pool);

}  // namespace kel
