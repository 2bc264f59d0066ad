// The process-wide pool of animation players (heap when full); a holder
// returns its player to where it came from.
#pragma once

#include <memory>

#include "model/anim/animation_player.h"

namespace kel {

class AnimationPlayerPool {
public:
    static constexpr int32_t kCapacity = 4096;

    struct Deleter {
        void operator()(AnimationPlayer* player) const noexcept { Release(player); }
    };
    using Holder = std::unique_ptr<AnimationPlayer, Deleter>;

    static Holder Acquire();
    static void Release(AnimationPlayer* player) noexcept;
    static int32_t InUse();
};

}  // namespace kel
