// The process-wide pool of animation states (heap when full). A holder
// returns its state to where it came from; the pose block, layer arrays,
// frame handles and a pending task go with it.
#pragma once

#include <memory>

#include "model/anim/animation_state.h"

namespace kel {

class AnimationStatePool {
public:
    static constexpr int32_t kCapacity = 4096;

    struct Deleter {
        void operator()(AnimationState* state) const noexcept { Release(state); }
    };
    using Holder = std::unique_ptr<AnimationState, Deleter>;

    // Any thread; the pool's mutex is held only while a slot is taken.
    static Holder Acquire();
    static void Release(AnimationState* state) noexcept;
    // Slots in use, for the tests and the exit report.
    static int32_t InUse();
};

}  // namespace kel
