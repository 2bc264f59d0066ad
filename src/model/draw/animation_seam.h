// Not built yet: what the mesh draws read of an animation state (its playing
// flag, its mode and the pose evaluation), which the animation layer gives.
// Until it exists a mesh with a state counts as playing, nothing is
// evaluated, and the draw uploads the pose as it stands (identity bones).
#pragma once

namespace kel {

class AnimationState;

// The state plays, or animates in another mode than 2 (both read the same here).
inline bool AnimationAnimates(const AnimationState* state) {
    return state != nullptr;
}
inline bool AnimationPlaying(const AnimationState* state) {
    return state != nullptr;
}

}  // namespace kel
