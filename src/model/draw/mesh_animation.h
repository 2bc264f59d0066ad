// What the mesh draws read of an animation state: whether it plays, whether
// it animates (plays, or colours in another mode than 2), the pose of a mesh
// evaluated through its geometry's group maps, and a billboard's pose
// sampled through its three label maps.
#pragma once

#include "model/anim/animation_state.h"

namespace kel {

class BillboardGeometry;
class MeshGeometry;

inline bool AnimationPlaying(const AnimationState* state) {
    if (state == nullptr) return false;
    for (const AnimationLayer& layer : state->layers)
        if (layer.active) return true;
    return false;
}

inline bool AnimationAnimates(const AnimationState* state) {
    return state != nullptr && (AnimationPlaying(state) || state->colourMode != 2);
}

// Waits for the state's pose task, then writes the mesh's bones from the
// vertex groups and its label colours from the face groups into `pose`.
void EvaluateMeshPose(AnimationState& state, const MeshGeometry& geometry, Pose& pose);

// The pose a billboard draws with, sized for its labels.
void ReserveBillboardPose(const BillboardGeometry& geometry, Pose& pose);
// Waits for the state's pose task, then writes the billboard's bones from
// its label-B groups, its colours from label A and its sizes (the texture
// transform channel) from label C into `pose`.
void SampleBillboardPose(AnimationState& state, const BillboardGeometry& geometry, Pose& pose);

}  // namespace kel
