// The instances of spot-effect models.
#include "world/actors/spot_effect_model.h"

#include "scene_draw/scene_node.h"
#include "model/model.h"

namespace kel {

// Takes a pooled copy of the built model and gives its box to the node, unless an axis has its
// maximum below its minimum.
SharedRef<Model> AcquireSpotEffectModel(const Model& built, SceneNode& node) {
    SharedRef<Model> copy = ModelPool::AcquireCopy(built, 2);
    if (!copy) return copy;
    const BoundingBox& b = copy->bounds;
    if (b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2]) node.SetLocalBounds(b);
    return copy;
}

}  // namespace kel
